// Sound: the mixer arithmetic on synthetic clips, playback and sound memory on the committed
// .ogg fixtures through an in-memory catalogue, and the output through openal-soft's null
// driver (set by ctest) and its wave driver, which records what the engine played.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "easing.h"   // clampf

#include "asset.h"
#include "engine.h"
#include "memoryTools.h"
#include "newSound.h"
#include "support/testSupport.h"

// The file with its last page announcing another length in frames: what a crafted mod could hold.
static std::vector<unsigned char> withDeclaredFrames(std::vector<unsigned char> bytes, uint64_t frames) {
    size_t last = 0;
    for (size_t i = 0; i + 27 <= bytes.size(); i++) {
        if (memcmp(&bytes[i], "OggS", 4) == 0) last = i;
    }
    unsigned char* page = &bytes[last];
    size_t length = 27 + page[26];
    for (int s = 0; s < page[26]; s++) length += page[27 + s];
    for (int b = 0; b < 8; b++) page[6 + b] = (unsigned char)(frames >> (8 * b));
    uint32 crc = oggPageCrc(page, length);
    for (int b = 0; b < 4; b++) page[22 + b] = (unsigned char)(crc >> (8 * b));
    return bytes;
}

// Ogg page fields, little-endian as the format stores them.
static uint64_t pageGranule(const unsigned char* page) {
    uint64_t granule = 0;
    for (int b = 7; b >= 0; b--) granule = granule << 8 | page[6 + b];
    return granule;
}

static size_t pageLength(const unsigned char* page) {
    size_t length = 27 + page[26];
    for (int s = 0; s < page[26]; s++) length += page[27 + s];
    return length;
}

static void setPageFields(unsigned char* page, unsigned char flags, uint64_t granule, uint32 sequence) {
    page[5] = flags;
    for (int b = 0; b < 8; b++) page[6 + b] = (unsigned char)(granule >> (8 * b));
    for (int b = 0; b < 4; b++) page[18 + b] = (unsigned char)(sequence >> (8 * b));
    uint32 crc = oggPageCrc(page, pageLength(page));
    for (int b = 0; b < 4; b++) page[22 + b] = (unsigned char)(crc >> (8 * b));
}

// One link whose audio pages are the file's own, times over: a sound times as long, its pages
// numbered on and their granule positions counting on, the last page ending the stream.
static std::vector<unsigned char> repeated(const std::vector<unsigned char>& bytes, int32 times) {
    std::vector<size_t> audio;   // pages after the headers: those with a granule position past 0
    std::vector<unsigned char> out;
    uint64_t length = 0;   // frames of one pass
    for (size_t at = 0; at + 27 <= bytes.size(); at += pageLength(&bytes[at])) {
        if (pageGranule(&bytes[at]) == 0) {
            out.insert(out.end(), bytes.begin() + (long)at, bytes.begin() + (long)(at + pageLength(&bytes[at])));
        } else {
            audio.push_back(at);
            length = pageGranule(&bytes[at]);
        }
    }
    uint32 sequence = 0;
    for (size_t at = 0; at + 27 <= out.size(); at += pageLength(&out[at])) sequence++;
    for (int32 pass = 0; pass < times; pass++) {
        for (size_t at : audio) {
            size_t start = out.size();
            out.insert(out.end(), bytes.begin() + (long)at, bytes.begin() + (long)(at + pageLength(&bytes[at])));
            byte last = pass == times - 1 && at == audio.back();
            setPageFields(&out[start], last ? 4 : 0, pageGranule(&bytes[at]) + (uint64_t)pass * length, sequence++);
        }
    }
    return out;
}

// The file with the granule position of each page past the headers given by granule(page
// index among them, its own granule), CRCs made anew: pages that lie about the length.
static std::vector<unsigned char> withGranules(std::vector<unsigned char> bytes,
                                               uint64_t (*granule)(int32 page, int32 pages, uint64_t own)) {
    int32 pages = 0;
    for (size_t at = 0; at + 27 <= bytes.size(); at += pageLength(&bytes[at])) pages += pageGranule(&bytes[at]) != 0;
    int32 page = 0;
    for (size_t at = 0; at + 27 <= bytes.size(); at += pageLength(&bytes[at])) {
        unsigned char* p = &bytes[at];
        uint64_t own = pageGranule(p);
        if (own == 0) continue;
        uint32 sequence = 0;
        for (int b = 3; b >= 0; b--) sequence = sequence << 8 | p[18 + b];
        setPageFields(p, p[5], granule(page++, pages, own), sequence);
    }
    return bytes;
}

// The three headers of the smallest Vorbis stream a decoder's header check takes: mono,
// 44,100 Hz, one codebook of two entries, a floor with no partitions, one residue, mapping
// and mode. About a hundred bytes: cheap links for a long chain.
static std::vector<std::vector<unsigned char>> tinyVorbisHeaders() {
    return vorbisHeadersWithBooks(1, [](HeaderPacker& setup) {
        setup.put(0x564342, 24), setup.put(1, 16), setup.put(2, 24);                          // a codebook, 2 entries
        setup.put(0, 1), setup.put(0, 1), setup.put(0, 5), setup.put(0, 5), setup.put(0, 4);   // 1 bit each, no lookup
    });
}

// The file followed by a chain of links hidden inside larger pages: each larger page of near
// the most a page holds carries whole tiny links (a header page and a setup page each) as one
// packet. A reader going front to back takes each larger page whole and sees one link: the
// first larger page continues the file's own stream, the others belong to streams that never
// begin. A reader that seeks into the middle and resyncs on the first page it meets lands on
// the hidden links, and takes each larger page for part of the link before it.
static std::vector<unsigned char> withHiddenChain(const std::vector<unsigned char>& bytes, int32 links) {
    const size_t PAGE_BODY_MAX = 255 * 254 + 254;   // one packet in 255 lacing values
    std::vector<std::vector<unsigned char>> headers = tinyVorbisHeaders();
    std::vector<unsigned char> sample;
    appendOggPage(sample, 2, 0, 0, 0, {headers[0]});
    appendOggPage(sample, 4, 0, 0, 1, {headers[1], headers[2]});
    const int32 LINKS_A_PAGE = (int32)(PAGE_BODY_MAX / sample.size());
    std::vector<unsigned char> out = bytes;
    uint32 carrierSerial = 0, carrierSequence = 0;
    for (size_t at = 0; at + 27 <= bytes.size(); ) {   // the file's own stream, continued by the first larger page
        carrierSerial = 0;
        carrierSequence = 0;
        for (int b = 3; b >= 0; b--) carrierSerial = carrierSerial << 8 | bytes[at + 14 + b];
        for (int b = 3; b >= 0; b--) carrierSequence = carrierSequence << 8 | bytes[at + 18 + b];
        size_t length = 27 + bytes[at + 26];
        for (int s = 0; s < bytes[at + 26]; s++) length += bytes[at + 27 + s];
        at += length;
    }
    carrierSequence++;
    for (int32 first = 0; first < links; first += LINKS_A_PAGE) {
        std::vector<unsigned char> hidden;
        uint32 lastSerial = 0;
        for (int32 link = first; link < links && link < first + LINKS_A_PAGE; link++) {
            lastSerial = 0x41000000u + (uint32)link;
            appendOggPage(hidden, 2, 0, lastSerial, 0, {headers[0]});
            appendOggPage(hidden, 4, 0, lastSerial, 1, {headers[1], headers[2]});
        }
        appendOggPage(out, 0, 0, carrierSerial, carrierSequence, {hidden});
        carrierSerial = lastSerial;   // the next larger page: a stream a seeking reader takes for this link's
        carrierSequence = 2;
    }
    return out;
}

// The file with its identification header announcing another sample rate (the first page, its
// CRC made anew): the decoder reads it as a file written at that rate.
static std::vector<unsigned char> withRate(std::vector<unsigned char> bytes, uint32 rate) {
    size_t length = 27 + bytes[26];
    for (int s = 0; s < bytes[26]; s++) length += bytes[27 + s];
    size_t header = 27 + bytes[26];   // "\x01vorbis", version (4), channels (1), then the rate
    for (int b = 0; b < 4; b++) bytes[header + 12 + b] = (unsigned char)(rate >> (8 * b));
    uint32 crc = oggPageCrc(&bytes[0], length);
    for (int b = 0; b < 4; b++) bytes[22 + b] = (unsigned char)(crc >> (8 * b));
    return bytes;
}

class Sound : public testing::Test {
protected:
    int32 liveBefore = 0;

    void SetUp() override {
        liveBefore = countLiveAllocations();
        engine = (Engine*)calloc(1, sizeof(Engine));
        assetSystem = &engine->assets;
        engine->sound.masterVolume = 1.0f;
    }

    void TearDown() override {
        for (int32 i = 0; i < SOUND_CHANNELS_MAX; i++) {
            if (engine->sound.channels[i].active) stopChannel(&engine->sound.channels[i]);
        }
        shutdownSound();
        releaseAllAssets();
        free(engine);
        engine = nullptr;
        assetSystem = nullptr;
        EXPECT_EQ(countLiveAllocations(), liveBefore) << "tracked blocks left behind";
    }

    // A clip decoded whole of the given frames, each frame (left, right) from the function.
    SoundClip* makeClip(int32 frames, f32 (*left)(int32), f32 (*right)(int32)) {
        for (int32 i = 0; i < SOUND_CLIPS_MAX; i++) {
            SoundClip* clip = &engine->sound.clips[i];
            if (clip->used) continue;
            memset(clip, 0, sizeof(SoundClip));
            clip->used = 1;
            clip->total = 2 * frames;
            clip->samples = (f32*)TRACKED_MALLOC(4 * (frames > 0 ? 2 * frames : 1));
            for (int32 f = 0; f < frames; f++) {
                clip->samples[2 * f] = left(f);
                clip->samples[2 * f + 1] = right(f);
            }
            return clip;
        }
        return nullptr;
    }

    SoundChannel* startChannel(SoundClip* clip, byte looping) {
        for (int32 i = 0; i < SOUND_CHANNELS_MAX; i++) {
            SoundChannel* channel = &engine->sound.channels[i];
            if (channel->active) continue;
            memset(channel, 0, sizeof(SoundChannel));
            channel->active = 1;
            channel->playing = 1;
            channel->looping = looping;
            channel->clip = clip;
            channel->volume = 1.0f;
            channel->assetVolume = 1.0f;
            channel->lastGain = channelGain(channel);
            return channel;
        }
        return nullptr;
    }
};

static f32 constantHalf(int32) { return 0.5f; }
static f32 constantPoint8(int32) { return 0.8f; }
static f32 constantQuarter(int32) { return 0.25f; }
static f32 constantFull(int32) { return 1.0f; }
static f32 silent(int32) { return 0.0f; }
static f32 rampByFrame(int32 f) { return (f32)f / 1000.0f; }

// Mixer arithmetic

TEST(SoundConversion, FloatToSampleTable) {
    struct Case {
        f32 in;
        int16_t out;
    } cases[] = {
        {-1.0f, -32768}, {1.0f, 32767},      {0.5f, 16384},       {-0.5f, -16384},      {0.99999f, 32767},
        {0.0f, 0},       {1e-6f, 0},         {-1e-6f, 0},         {2.0f, 32767},        {-3.0f, -32768},
        {INFINITY, 32767}, {-INFINITY, -32768}, {NAN, 0},          {-NAN, 0},            {1e30f, 32767},
    };
    for (const Case& c : cases) EXPECT_EQ(mixToSample(c.in), c.out) << "for " << c.in;
}

TEST_F(Sound, ChannelsSumThenClampAndVolumesAreStoredClamped) {
    SoundClip* clip = makeClip(4096, constantPoint8, constantQuarter);
    SoundChannel* a = startChannel(clip, 0);
    SoundChannel* b = startChannel(clip, 0);
    a->volume = 5.0f;   // plays at 1 and is stored as 1
    a->lastGain = 1.0f;
    mixChannels();
    EXPECT_EQ(a->volume, 1.0f);
    EXPECT_EQ(engine->sound.mix[0], 1.0f);    // 0.8 + 0.8 clamped
    EXPECT_EQ(engine->sound.mix[1], 0.5f);    // 0.25 + 0.25
    EXPECT_EQ(engine->sound.mix[8190], 1.0f);
    int16_t pcm[SOUND_MIX_FLOATS];
    convertMix(pcm);
    EXPECT_EQ(pcm[0], 32767);
    EXPECT_EQ(pcm[1], 16384);

    SoundClip* quiet = makeClip(4096, constantHalf, constantHalf);
    stopChannel(a);
    stopChannel(b);
    SoundChannel* c = startChannel(quiet, 0);
    c->volume = -1.0f;   // silent, stored as 0
    c->lastGain = 0.0f;
    mixChannels();
    EXPECT_EQ(c->volume, 0.0f);
    for (int32 i = 0; i < SOUND_MIX_FLOATS; i++) ASSERT_EQ(engine->sound.mix[i], 0.0f) << i;
}

TEST_F(Sound, MasterVolumeScalesEveryChannelAndFullScaleClips) {
    struct Case {
        f32 master;
        f32 (*sample)(int32);
        f32 expected;
    } cases[] = {
        {2.0f, constantQuarter, 0.5f}, {2.0f, constantFull, 1.0f}, {0.5f, constantHalf, 0.25f}, {0.0f, constantFull, 0.0f},
    };
    for (const Case& c : cases) {
        engine->sound.masterVolume = c.master;
        SoundClip* clip = makeClip(8192, c.sample, c.sample);
        SoundChannel* channel = startChannel(clip, 0);
        mixChannels();
        EXPECT_EQ(engine->sound.mix[0], c.expected) << "master " << c.master;
        EXPECT_EQ(engine->sound.mix[8191], c.expected) << "master " << c.master;
        stopChannel(channel);
        shutdownSound();
    }
    engine->sound.masterVolume = NAN;   // every mixed value is NaN and converts to 0
    SoundClip* clip = makeClip(8192, constantHalf, constantHalf);
    startChannel(clip, 0);
    mixChannels();
    int16_t pcm[SOUND_MIX_FLOATS];
    convertMix(pcm);
    for (int32 i = 0; i < SOUND_MIX_FLOATS; i++) ASSERT_EQ(pcm[i], 0) << i;
}

TEST_F(Sound, VolumeChangeRampsAcrossOneBufferThenHoldsExactly) {
    SoundClip* clip = makeClip(20000, constantHalf, constantQuarter);
    SoundChannel* channel = startChannel(clip, 0);
    channel->volume = 0.0f;   // from a gain of 1 to 0
    mixChannels();
    const f32* mix = engine->sound.mix;
    f32 step = (0.0f - 1.0f) / 8192.0f;
    EXPECT_EQ(mix[0], 0.5f);
    EXPECT_EQ(mix[1], 0.25f);
    for (int32 i = 0; i < SOUND_MIX_FLOATS; i += 2) {
        f32 g = (f32)i * step + 1.0f;
        ASSERT_EQ(mix[i], 0.5f * g) << i;
        ASSERT_EQ(mix[i + 1], 0.25f * g) << i;   // both samples of a frame share the gain
    }
    EXPECT_FLOAT_EQ(mix[8190], 0.5f * 2.0f / 8192.0f);
    EXPECT_EQ(channel->lastGain, 0.0f);
    mixChannels();
    for (int32 i = 0; i < SOUND_MIX_FLOATS; i++) ASSERT_EQ(mix[i], 0.0f) << i;
    EXPECT_EQ(channel->position, 2 * 8192);   // silent, but still advancing
}

TEST_F(Sound, OneShotEndsMidBufferAndLoopsWrapWithinOne) {
    SoundClip* shortClip = makeClip(1000, rampByFrame, constantHalf);
    SoundChannel* once = startChannel(shortClip, 0);
    once->tag = (char*)TRACKED_MALLOC(4);
    strcpy(once->tag, "sfx");
    mixChannels();
    const f32* mix = engine->sound.mix;
    EXPECT_EQ(mix[2 * 999], 0.999f);
    EXPECT_EQ(mix[2 * 999 + 1], 0.5f);
    for (int32 i = 2000; i < SOUND_MIX_FLOATS; i++) ASSERT_EQ(mix[i], 0.0f) << i;
    EXPECT_EQ(once->active, 0);
    EXPECT_EQ(once->tag, nullptr);   // released with the stop

    SoundChannel* loop = startChannel(shortClip, 1);
    mixChannels();
    for (int32 i = 0; i < SOUND_MIX_FLOATS; i++) ASSERT_EQ(mix[i], mix[i % 2000]) << i;
    EXPECT_EQ(mix[2000], 0.0f);   // frame 0 again
    EXPECT_EQ(loop->position, SOUND_MIX_FLOATS % 2000);
    EXPECT_EQ(loop->active, 1);
    stopChannel(loop);

    SoundClip* empty = makeClip(0, silent, silent);
    SoundChannel* emptyLoop = startChannel(empty, 1);
    mixChannels();
    EXPECT_EQ(emptyLoop->active, 0);   // a loop with nothing to play ends
}

TEST_F(Sound, StreamingGateSkipsAChannelThatWouldOutrunTheDecoder) {
    SoundClip* clip = makeClip(40000, constantHalf, constantHalf);
    clip->streaming = 1;
    SoundChannel* channel = startChannel(clip, 0);
    channel->position = 1000;
    channel->volume = 5.0f;
    channel->lastGain = 0.25f;
    clip->decoded = 1000 + SOUND_MIX_FLOATS - 2;
    mixChannels();
    EXPECT_EQ(channel->position, 1000);
    EXPECT_EQ(channel->volume, 5.0f);
    EXPECT_EQ(channel->lastGain, 0.25f);
    for (int32 i = 0; i < SOUND_MIX_FLOATS; i++) ASSERT_EQ(engine->sound.mix[i], 0.0f) << i;

    clip->decoded = 1000 + SOUND_MIX_FLOATS;
    mixChannels();
    EXPECT_EQ(channel->position, 1000 + SOUND_MIX_FLOATS);
    EXPECT_EQ(channel->volume, 1.0f);

    clip->streaming = 0;   // a finished stream needs no decoded margin
    mixChannels();
    EXPECT_EQ(channel->position, 1000 + 2 * SOUND_MIX_FLOATS);
}

// Playback, clips and sound memory on real files

TEST_F(Sound, StreamDecodesAheadOfItsChannelAndClosesAtTheEnd) {
    registerBytes("assets/music/theme.ogg", readFixture("tone_stereo.ogg"));
    int32 liveBeforePlay = countLiveAllocations();
    SoundChannel* channel = playMusic("theme", nullptr);
    ASSERT_NE(channel, nullptr);
    SoundClip* clip = channel->clip;
    EXPECT_EQ(clip->streaming, 1);
    EXPECT_EQ(clip->total, 2 * 22050);   // room for the whole sound from the start
    EXPECT_EQ(clip->decoded, 0);
    EXPECT_EQ(clip->sampleRate, 44100u);
    EXPECT_NEAR(clip->seconds, 0.5f, 1e-4f);
    EXPECT_EQ(engine->sound.memoryUsed, 4 * clip->total);
    EXPECT_EQ(channel->looping, 1);
    EXPECT_EQ(countLiveAllocations(), liveBeforePlay + 2);   // samples and work buffer

    mixChannels();   // nothing decoded yet: skipped
    EXPECT_EQ(channel->position, 0);
    streamClips();
    EXPECT_EQ(clip->decoded, SOUND_STREAM_STEP_FLOATS);
    mixChannels();
    EXPECT_EQ(channel->position, SOUND_MIX_FLOATS);
    f32 peak = 0.0f;
    for (int32 i = 0; i < SOUND_MIX_FLOATS; i += 2) peak = fmaxf(peak, fabsf(engine->sound.mix[i]));
    EXPECT_GT(peak, 0.4f);

    for (int32 frame = 0; frame < 10 && clip->streaming; frame++) streamClips();
    EXPECT_EQ(clip->streaming, 0);
    EXPECT_EQ(clip->decoded, 2 * 22050);
    EXPECT_EQ(clip->total, clip->decoded);
    EXPECT_NEAR(clip->seconds, 0.5f, 1e-4f);
    EXPECT_EQ(engine->sound.memoryUsed, 4 * clip->total);
    EXPECT_EQ(clip->decoder, nullptr);
    EXPECT_EQ(countLiveAllocations(), liveBeforePlay + 1);
}

TEST_F(Sound, MonoFilePlaysOnTheLeftOnlyWholeOrStreamed) {
    registerBytes("assets/sfx/mono.ogg", readFixture("tone_mono.ogg"));
    registerBytes("assets/music/mono_theme.ogg", readFixture("tone_mono.ogg"));
    SoundChannel* effect = playEffect("sfx/mono", nullptr);
    SoundChannel* music = playMusic("mono_theme", nullptr);
    ASSERT_NE(effect, nullptr);
    ASSERT_NE(music, nullptr);
    for (int32 frame = 0; frame < 10; frame++) streamClips();
    for (SoundClip* clip : {effect->clip, music->clip}) {
        ASSERT_EQ(clip->total, 2 * 22050);
        f32 peak = 0.0f;
        for (int32 i = 0; i < clip->total; i += 2) {
            peak = fmaxf(peak, fabsf(clip->samples[i]));
            ASSERT_EQ(clip->samples[i + 1], 0.0f) << i;
        }
        EXPECT_GT(peak, 0.4f);
        EXPECT_LE(peak, 1.0f);
    }
}

TEST_F(Sound, NoMatchFailsSoftlyAndLeavesNothingTaken) {
    registerBytes("assets/sfx/door1.ogg", readFixture("tone_stereo.ogg"));
    struct Case {
        const char* name;
        const char* message;
        byte streamed;
    } cases[] = {
        {"window", "No sounds match name window\n", 0},
        {"window", "No sounds match name window\n", 1},
        {nullptr, "No sounds match name (null)\n", 0},
        {"assets/sfx/door1.png", "No sounds match name assets/sfx/door1.png\n", 0},
    };
    int32 live = countLiveAllocations();
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        SoundChannel* channel = playSound(c.name, "tagged", c.streamed, 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        EXPECT_EQ(channel, nullptr);
        EXPECT_EQ(activeChannels(), 0);
        EXPECT_EQ(usedClips(), 0);
        EXPECT_EQ(engine->sound.memoryUsed, 0);
        EXPECT_EQ(countLiveAllocations(), live);   // the tag copy went with the channel
    }
    setSoundTweak(nullptr, 0.5f);
    setSoundTweak("window", 0.5f);
    for (int32 i = 0; i < SOUND_TWEAKS_MAX; i++) ASSERT_EQ(engine->sound.tweaks[i].assetName, nullptr);
}

TEST_F(Sound, UndecodableFilesFailWithTheDecodersMessage) {
    std::vector<unsigned char> garbage(3000);
    for (size_t i = 0; i < garbage.size(); i++) garbage[i] = (unsigned char)(i * 37 + 11);
    registerBytes("assets/sfx/bad.ogg", garbage);
    registerBytes("assets/sfx/empty.ogg", {});
    std::vector<unsigned char> cut = readFixture("tone_stereo.ogg");
    cut.resize(200);   // the headers cut short
    registerBytes("assets/sfx/cut.ogg", cut);
    int32 live = countLiveAllocations();
    for (const char* name : {"bad", "empty", "cut"}) {
        for (byte streamed : {0, 1}) {
            testing::internal::CaptureStdout();
            SoundChannel* channel = playSound(name, nullptr, streamed, 0);
            std::string out = testing::internal::GetCapturedStdout();
            EXPECT_EQ(channel, nullptr) << name;
            const char* expected = streamed ? "Stb vorbis failed to start stream with error "
                                            : "Stb vorbis failed to decode with sample count ";
            EXPECT_EQ(out.rfind(expected, 0), 0u) << name << ": " << out;
            EXPECT_EQ(activeChannels(), 0);
            EXPECT_EQ(usedClips(), 0);
            EXPECT_EQ(engine->sound.memoryUsed, 0);
            EXPECT_EQ(countLiveAllocations(), live);
        }
    }
}

// Chained files play up to the link limit and are refused past it, whole and streamed; a
// chain hidden inside larger pages is one link to the decoder as to the count, however long.
TEST_F(Sound, ChainedFilesPlayUpToTheLinkLimitAndAreRefusedPastIt) {
    std::vector<unsigned char> tone = readFixture("tone_mono.ogg");
    ASSERT_FALSE(tone.empty());
    const int32 toneFrames = 22050;
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        int32 frames;   // 0: refused
    } cases[] = {
        {"assets/sfx/one.ogg", chainedOgg(tone, 1), toneFrames},
        {"assets/sfx/three.ogg", chainedOgg(tone, 3), 3 * toneFrames},
        {"assets/sfx/limit.ogg", chainedOgg(tone, SOUND_LINKS_MAX), SOUND_LINKS_MAX * toneFrames},
        {"assets/sfx/over.ogg", chainedOgg(tone, SOUND_LINKS_MAX + 1), 0},
        {"assets/sfx/many.ogg", chainedOgg(tone, 4 * SOUND_LINKS_MAX), 0},
        {"assets/sfx/hidden.ogg", withHiddenChain(tone, 40000), toneFrames},   // deep enough to end a recursing open
    };
    for (const Case& c : cases) registerBytes(c.name, c.bytes);
    registerBytes("assets/sfx/good.ogg", tone);
    for (const Case& c : cases) {
        for (byte streamed : {0, 1}) {
            int32 live = countLiveAllocations();
            int32 clips = usedClips();
            int32 used = engine->sound.memoryUsed;
            testing::internal::CaptureStdout();
            SoundChannel* channel = playSound(c.name, nullptr, streamed, 0);
            std::string out = testing::internal::GetCapturedStdout();
            if (c.frames > 0) {
                ASSERT_NE(channel, nullptr) << c.name << ": " << out;
                for (int32 step = 0; step < 1000 && channel->clip->streaming; step++) streamClips();
                EXPECT_FALSE(channel->clip->streaming) << c.name;
                EXPECT_EQ(channel->clip->total, 2 * c.frames) << c.name << (streamed ? " streamed" : " whole");
                stopChannel(channel);
                shutdownSound();   // every clip released: the other way decodes afresh
                engine->sound.memoryUsed = 0;
                continue;
            }
            EXPECT_EQ(channel, nullptr) << c.name;
            EXPECT_EQ(out, streamed ? "Stb vorbis failed to start stream with error -130\n"
                                    : "Stb vorbis failed to decode with sample count -2\n")
                << c.name;
            EXPECT_EQ(activeChannels(), 0);
            EXPECT_EQ(usedClips(), clips);
            EXPECT_EQ(engine->sound.memoryUsed, used);
            EXPECT_EQ(countLiveAllocations(), live);
            SoundChannel* next = playSound("good", nullptr, streamed, 0);   // the next sound plays as ever
            ASSERT_NE(next, nullptr);
            EXPECT_EQ(next->clip->total, 2 * toneFrames);
            stopChannel(next);
        }
    }
}

TEST_F(Sound, AFileNotAt44100HzIsNamedOnceForItsClipAndPlaysAsItIs) {
    std::vector<unsigned char> tone = readFixture("tone_stereo.ogg");
    registerBytes("assets/sfx/half.ogg", withRate(tone, 22050));
    registerBytes("assets/music/wide.ogg", withRate(tone, 48000));
    registerBytes("assets/sfx/right.ogg", tone);
    struct Case {
        const char* name;
        byte streamed;
        const char* line;   // printed when the clip is made; "" for none
    } cases[] = {
        {"half", 0, "Sound assets/sfx/half.ogg is written at 22050 Hz and plays at 44100 Hz, at 2.00 times its speed and "
                    "pitch: write sounds at 44100 Hz\n"},
        {"wide", 1, "Sound assets/music/wide.ogg is written at 48000 Hz and plays at 44100 Hz, at 0.92 times its speed "
                    "and pitch: write sounds at 44100 Hz\n"},
        {"right", 0, ""},
        {"right", 1, ""},
    };
    for (const Case& c : cases) {
        for (int32 play = 0; play < 2; play++) {
            testing::internal::CaptureStdout();
            SoundChannel* channel = playSound(c.name, nullptr, c.streamed, 0);
            std::string out = testing::internal::GetCapturedStdout();
            ASSERT_NE(channel, nullptr) << c.name;
            EXPECT_EQ(out, play == 0 ? c.line : "") << c.name << ": one line per clip, none for a reused one";
            for (int32 step = 0; step < 10 && channel->clip->streaming; step++) streamClips();
            EXPECT_EQ(channel->clip->total, 2 * 22050) << c.name << ": every frame kept, none resampled";
            stopChannel(channel);
        }
    }
    EXPECT_EQ(usedClips(), 3);
}

TEST_F(Sound, SameFileTwiceSharesOneClipCountedOnce) {
    registerBytes("assets/sfx/click.ogg", readFixture("tone_stereo.ogg"));
    SoundChannel* first = playEffect("click", nullptr);
    ASSERT_NE(first, nullptr);
    int32 used = engine->sound.memoryUsed;
    EXPECT_EQ(used, 4 * 2 * 22050);
    mixChannels();
    SoundChannel* second = playEffect("click", nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->clip, second->clip);
    EXPECT_EQ(usedClips(), 1);
    EXPECT_EQ(engine->sound.memoryUsed, used);
    EXPECT_EQ(first->position, SOUND_MIX_FLOATS);
    EXPECT_EQ(second->position, 0);

    SoundChannel* music = playMusic("click", nullptr);   // reuses the whole clip, and loops
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music->clip, first->clip);
    EXPECT_EQ(music->clip->streaming, 0);
    EXPECT_EQ(music->looping, 1);
    EXPECT_EQ(engine->sound.memoryUsed, used);
}

TEST_F(Sound, RandomPickFollowsRandIntRounding) {
    std::vector<unsigned char> bytes = readFixture("tone_mono.ogg");
    registerBytes("assets/sfx/door1.ogg", bytes);
    registerBytes("assets/sfx/door2.ogg", bytes);
    registerBytes("assets/sfx/bell1.ogg", bytes);
    registerBytes("assets/sfx/bell2.ogg", bytes);
    registerBytes("assets/sfx/bell3.ogg", bytes);
    struct Case {
        const char* name;
        std::vector<double> shares;
    } cases[] = {{"door", {0.5, 0.5}}, {"bell", {0.25, 0.5, 0.25}}};
    srand(1234);
    const int32 plays = 4000;
    for (const Case& c : cases) {
        std::vector<int32> counts(c.shares.size(), 0);
        std::vector<const char*> identities;
        for (int32 i = 0; i < assetSystem->count; i++) {
            if (strstr(assetSystem->entries[i].path, c.name)) identities.push_back(assetSystem->entries[i].path);
        }
        for (int32 p = 0; p < plays; p++) {
            SoundChannel* channel = playEffect(c.name, nullptr);
            ASSERT_NE(channel, nullptr);
            for (size_t k = 0; k < identities.size(); k++) {
                if (channel->clip->name == identities[k]) counts[k]++;
            }
            stopChannel(channel);
        }
        for (size_t k = 0; k < counts.size(); k++) {
            EXPECT_NEAR((double)counts[k] / plays, c.shares[k], 0.04) << c.name << " candidate " << k;
        }
    }
    EXPECT_EQ(usedClips(), 5);
}

TEST_F(Sound, TweaksApplyToTheNextPlayOfTheShortestMatch) {
    std::vector<unsigned char> bytes = readFixture("tone_mono.ogg");
    registerBytes("assets/door_old.ogg", bytes);
    registerBytes("assets/door.ogg", bytes);
    SoundChannel* playing = playEffect("assets/door.ogg", nullptr);
    ASSERT_NE(playing, nullptr);
    setSoundTweak("door", 0.5f);   // resolves to assets/door.ogg, the shortest
    EXPECT_EQ(playing->assetVolume, 1.0f);
    SoundChannel* next = playEffect("assets/door.ogg", nullptr);
    EXPECT_EQ(next->assetVolume, 0.5f);
    EXPECT_EQ(next->lastGain, 0.5f);   // starts at its gain, no ramp
    SoundChannel* longer = playEffect("door_old", nullptr);
    EXPECT_EQ(longer->assetVolume, 1.0f);

    setSoundTweak("assets/door.ogg", 0.75f);   // the same entry, updated in place
    EXPECT_EQ(engine->sound.tweaks[0].volume, 0.75f);
    EXPECT_EQ(engine->sound.tweaks[1].assetName, nullptr);
    EXPECT_EQ(playEffect("assets/door.ogg", nullptr)->assetVolume, 0.75f);
}

TEST_F(Sound, StopChannelReleasesItsTagOnceAndStopByTagMatchesOnlyThatTag) {
    registerBytes("assets/sfx/a.ogg", readFixture("tone_mono.ogg"));
    int32 live = countLiveAllocations();
    SoundChannel* a1 = playEffect("a", "ui");
    SoundChannel* a2 = playEffect("a", "ui");
    SoundChannel* b = playEffect("a", "world");
    SoundChannel* none = playEffect("a", nullptr);
    stopChannelsByTag("ui");
    EXPECT_EQ(a1->active, 0);
    EXPECT_EQ(a2->active, 0);
    EXPECT_EQ(b->active, 1);
    EXPECT_EQ(none->active, 1);
    stopChannelsByTag(nullptr);   // a channel without a tag never matches
    EXPECT_EQ(none->active, 1);
    testing::internal::CaptureStdout();
    stopChannel(b);
    stopChannel(b);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    stopChannel(none);
    EXPECT_EQ(countLiveAllocations(), live + 1);   // only the shared clip's samples remain
}

TEST_F(Sound, SoundAllocEvictsUnplayedClipsInRecordOrderUntilItFits) {
    // Clips that claim large sizes; their real blocks are small, nothing mixes them.
    const int32 quarter = 26214400 / 4;   // a quarter of the budget in floats
    SoundClip* clips[4];
    for (int32 i = 0; i < 4; i++) {
        clips[i] = makeClip(1, silent, silent);
        clips[i]->total = quarter - 2;   // 4 x total: a quarter less 8 bytes
        engine->sound.memoryUsed += 4 * clips[i]->total;
    }
    SoundChannel* playing = startChannel(clips[0], 0);
    SoundChannel* stopped = startChannel(clips[1], 0);
    stopChannel(stopped);   // still points at its clip
    int32 full = engine->sound.memoryUsed;   // budget - 32

    f32* fits = soundAlloc(31);   // below the budget: nothing evicted
    ASSERT_NE(fits, nullptr);
    EXPECT_EQ(usedClips(), 4);
    EXPECT_EQ(engine->sound.memoryUsed, full + 31);
    for (int32 i = 0; i < 31 / 4; i++) EXPECT_EQ(fits[i], 0.0f);
    TRACKED_FREE(fits);
    engine->sound.memoryUsed = full;

    f32* block = soundAlloc(32);   // reaches the budget: the first unplayed clip goes
    ASSERT_NE(block, nullptr);
    TRACKED_FREE(block);
    EXPECT_EQ(clips[0]->used, 1);   // an active channel's clip is never taken
    EXPECT_EQ(clips[1]->used, 0);
    EXPECT_EQ(clips[1]->samples, nullptr);
    EXPECT_EQ(clips[2]->used, 1);   // eviction stopped as soon as the request fitted
    EXPECT_EQ(clips[3]->used, 1);
    EXPECT_EQ(engine->sound.memoryUsed, full - 4 * (quarter - 2) + 32);
    engine->sound.memoryUsed -= 32;

    testing::internal::CaptureStdout();
    EXPECT_EQ(soundAlloc(SOUND_MEMORY_BUDGET), nullptr);   // never fits: everything unplayed goes, then it fails
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Not enough sound memory\n");
    EXPECT_EQ(clips[0]->used, 1);
    EXPECT_EQ(usedClips(), 1);
    EXPECT_EQ(engine->sound.memoryUsed, 4 * (quarter - 2));
    stopChannel(playing);
}

TEST_F(Sound, NewMusicEvictsAStoppedStreamWithItsDecoder) {
    registerBytes("assets/music/old.ogg", readFixture("tone_stereo.ogg"));
    registerBytes("assets/music/new.ogg", readFixture("tone_stereo.ogg"));
    registerBytes("assets/sfx/kept.ogg", readFixture("tone_mono.ogg"));
    SoundChannel* old = playMusic("old", nullptr);
    SoundChannel* kept = playEffect("kept", nullptr);
    ASSERT_NE(old, nullptr);
    ASSERT_NE(kept, nullptr);
    SoundClip* oldClip = old->clip;
    stopChannel(old);   // stopped while its stream still decodes
    EXPECT_EQ(oldClip->streaming, 1);
    // Effects decoded whole have pushed the count to the budget.
    int32 stream = 4 * 2 * 22050;
    engine->sound.memoryUsed = (int32)SOUND_MEMORY_BUDGET - stream + 4;
    int32 live = countLiveAllocations();
    SoundChannel* music = playMusic("new", nullptr);
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(oldClip->used, 0);
    EXPECT_EQ(oldClip->decoder, nullptr);
    EXPECT_EQ(kept->clip->used, 1);
    EXPECT_EQ(engine->sound.memoryUsed, (int32)SOUND_MEMORY_BUDGET - stream + 4);   // the old stream out, the new in
    EXPECT_EQ(countLiveAllocations(), live);
    engine->sound.memoryUsed = 0;

    // The effect still plays with the count past the budget: whole clips are not checked.
    engine->sound.memoryUsed = (int32)SOUND_MEMORY_BUDGET;
    registerBytes("assets/sfx/late.ogg", readFixture("tone_mono.ogg"));
    EXPECT_NE(playEffect("late", nullptr), nullptr);
    engine->sound.memoryUsed = 0;
}

// A music reserves room for its whole length when it starts, evicting clips that nothing
// plays. When sounds that are playing hold too much, the play is refused at its start and
// nothing of it is kept; once they are over, a new play decodes the whole file.
TEST_F(Sound, AMusicThatDoesNotFitIsRefusedAtItsStartAndPlaysWholeOnceThereIsRoom) {
    std::vector<unsigned char> longer = chainedOgg(readFixture("tone_stereo.ogg"), 8);   // 176,400 frames
    const int32 frames = 8 * 22050;
    registerBytes("assets/music/long.ogg", longer);
    registerBytes("assets/sfx/reference.ogg", longer);
    registerBytes("assets/sfx/idle.ogg", readFixture("tone_stereo.ogg"));
    SoundChannel* idle = playEffect("idle", nullptr);
    ASSERT_NE(idle, nullptr);
    SoundClip* idleClip = idle->clip;
    stopChannel(idle);   // played by nothing: the first to go
    // Effects that are playing, claiming most of the budget (their real blocks are small, nothing mixes them).
    SoundChannel* effects[4];
    SoundClip* effectClips[4];
    for (int32 i = 0; i < 4; i++) {
        effectClips[i] = makeClip(1, silent, silent);
        effectClips[i]->total = (int32)((SOUND_MEMORY_BUDGET - 1000000) / 16);
        engine->sound.memoryUsed += 4 * effectClips[i]->total;
        effects[i] = startChannel(effectClips[i], 0);
    }
    const int32 held = engine->sound.memoryUsed - 4 * idleClip->total;   // 1,000,000 bytes free once idle goes
    const int32 live = countLiveAllocations();

    for (int32 attempt = 0; attempt < 2; attempt++) {   // refused each time, never a clip kept cut
        testing::internal::CaptureStdout();
        EXPECT_EQ(playMusic("long", nullptr), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Not enough sound memory\n");
        EXPECT_STREQ(engine->sound.refusedSound, "assets/music/long.ogg");
        EXPECT_EQ(engine->sound.refusedBytes, 8 * (int64)frames);
        EXPECT_EQ(idleClip->used, 0) << "evicted for it all the same";
        EXPECT_EQ(engine->sound.memoryUsed, held);
        EXPECT_EQ(activeChannels(), 4);
        EXPECT_EQ(usedClips(), 4);
        EXPECT_EQ(countLiveAllocations(), live - 1);   // the idle clip's samples
    }

    for (SoundChannel* effect : effects) stopChannel(effect);   // the effects are over
    SoundChannel* music = playMusic("long", nullptr);
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(engine->sound.refusedSound, nullptr);
    EXPECT_EQ(effectClips[0]->used, 0) << "the first effect's clip evicted to make room";
    EXPECT_EQ(effectClips[1]->used, 1) << "and no more than that";
    SoundClip* clip = music->clip;
    EXPECT_EQ(clip->total, 2 * frames);
    EXPECT_EQ(engine->sound.memoryUsed, held - 4 * effectClips[0]->total + 4 * clip->total);
    for (int32 step = 0; step < 100 && clip->streaming; step++) streamClips();
    ASSERT_FALSE(clip->streaming);
    ASSERT_EQ(clip->total, 2 * frames);
    SoundChannel* reference = playEffect("reference", nullptr);
    ASSERT_NE(reference, nullptr);
    ASSERT_EQ(reference->clip->total, clip->total);
    EXPECT_EQ(memcmp(clip->samples, reference->clip->samples, 4 * (size_t)clip->total), 0);

    // The loop wraps at the sound's end, not before it.
    music->position = clip->total - SOUND_MIX_FLOATS / 2;
    mixChannels();
    EXPECT_TRUE(music->active);
    EXPECT_EQ(music->position, SOUND_MIX_FLOATS / 2);
    engine->sound.memoryUsed = 0;
}

// A sound of 13,107,200 frames or more can never be streamed: its samples alone reach the
// budget. Refused at its start however free the memory is, with nothing kept; the pass less
// fits. The passes between the first and the last decode to the same frames, so two and three
// passes decoded whole tell the frames of any number.
// A sound as long as the whole budget never fits: music and effect are refused at their start
// with the size the walk counts, and a file of far more stops the walk once the count passes
// the budget (a hundred megabytes of one-byte packets claim tens of gigabytes), its figure
// where the walk stopped.
TEST_F(Sound, AStreamAsLongAsTheWholeBudgetIsRefused) {
    std::vector<unsigned char> tone = readFixture("tone_stereo.ogg");
    registerBytes("assets/sfx/two.ogg", repeated(tone, 2));
    registerBytes("assets/sfx/three.ogg", repeated(tone, 3));
    int32 two = 0, three = 0;
    for (int32* frames : {&two, &three}) {
        SoundChannel* effect = playEffect(frames == &two ? "two" : "three", nullptr);
        ASSERT_NE(effect, nullptr);
        *frames = effect->clip->total / 2;
        stopChannel(effect);
    }
    shutdownSound();
    engine->sound.memoryUsed = 0;
    auto framesOf = [&](int32 passes) { return (int64)two + (int64)(passes - 2) * (three - two); };
    int32 most = 2;   // passes that fit
    while (8 * framesOf(most + 1) < SOUND_MEMORY_BUDGET) most++;
    ASSERT_GT(most, 500);
    const int32 tinyPages = 1200;   // 306,000 packets: three times what the sound memory holds

    struct Case {
        const char* path;
        std::vector<unsigned char> bytes;
        byte streamed;
        int64 bytesNeeded;   // 0: it fits; -1: more than the budget, where the walk stopped
    } cases[] = {
        {"assets/music/fits.ogg", repeated(tone, most), 1, 0},
        {"assets/music/too_long.ogg", repeated(tone, most + 1), 1, 8 * framesOf(most + 1)},
        {"assets/sfx/too_long.ogg", repeated(tone, most + 1), 0, 8 * framesOf(most + 1)},
        {"assets/sfx/far_too_long.ogg", oggOfTinyPackets(tone, tinyPages), 0, -1},
        {"assets/music/far_too_long.ogg", oggOfTinyPackets(tone, tinyPages), 1, -1},
    };
    for (const Case& c : cases) registerBytes(c.path, c.bytes);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        int32 live = countLiveAllocations();
        testing::internal::CaptureStdout();
        SoundChannel* channel = playSound(c.path, nullptr, c.streamed, c.streamed);
        std::string out = testing::internal::GetCapturedStdout();
        if (c.bytesNeeded == 0) {
            ASSERT_NE(channel, nullptr) << out;
            EXPECT_EQ(channel->clip->total, 2 * framesOf(most));
            EXPECT_EQ(engine->sound.memoryUsed, 4 * channel->clip->total);
            stopChannel(channel);
            shutdownSound();
            engine->sound.memoryUsed = 0;
            continue;
        }
        EXPECT_EQ(channel, nullptr);
        EXPECT_EQ(out, "Not enough sound memory\n");
        EXPECT_STREQ(engine->sound.refusedSound, c.path);
        if (c.bytesNeeded > 0) {
            EXPECT_EQ(engine->sound.refusedBytes, c.bytesNeeded);
            EXPECT_EQ(engine->sound.refusedAtLeast, 0);
        } else {
            EXPECT_GE(engine->sound.refusedBytes, SOUND_MEMORY_BUDGET);
            EXPECT_LT(engine->sound.refusedBytes, SOUND_MEMORY_BUDGET + 8 * 255 * 4096) << "one page past the budget";
            EXPECT_EQ(engine->sound.refusedAtLeast, 1);
        }
        EXPECT_EQ(usedClips(), 0);
        EXPECT_EQ(engine->sound.memoryUsed, 0);
        EXPECT_EQ(countLiveAllocations(), live);
    }
}

// A download under a path the catalogue has makes a second entry of it; music picked through
// either entry streams the first entry's bytes. When the path's files are released, those bytes
// stay until the last stream reading them is done, whichever of the two ends first.
TEST_F(Sound, ReleasedFileStaysUntilTheLastStreamReadingItEnds) {
    const char* path = "assets/sound/theme.ogg";
    std::vector<unsigned char> shipped = chainedOgg(readFixture("tone_stereo.ogg"), 8);
    registerBytes(path, shipped);
    registerBytes(path, readFixture("tone_mono.ogg"));   // the download
    registerBytes("assets/sfx/reference.ogg", shipped);
    SoundChannel* reference = playEffect("reference", nullptr);
    ASSERT_NE(reference, nullptr);

    SoundChannel* ahead = playMusic(path, nullptr);
    ASSERT_NE(ahead, nullptr);
    for (int32 step = 0; step < 6; step++) streamClips();
    SoundChannel* behind = nullptr;   // music picked through the other entry
    for (int32 play = 0; play < 64 && !behind; play++) {
        SoundChannel* channel = playMusic(path, nullptr);
        ASSERT_NE(channel, nullptr);
        if (channel->clip != ahead->clip) behind = channel;
        else stopChannel(channel);
    }
    ASSERT_NE(behind, nullptr);
    EXPECT_NE(behind->clip->name, ahead->clip->name);
    streamClips();

    int32 live = countLiveAllocations();
    soundReleaseFile(path);
    std::vector<unsigned char> replacement = readFixture("tone_mono.ogg");
    char* data = (char*)TRACKED_MALLOC(replacement.size() + 1);
    memcpy(data, replacement.data(), replacement.size());
    data[replacement.size()] = 0;
    ASSERT_NE(replaceAsset(path, data, (int32)replacement.size()), nullptr);
    EXPECT_EQ(ahead->clip->name, nullptr);
    EXPECT_EQ(behind->clip->name, nullptr);
    EXPECT_EQ(countLiveAllocations(), live);   // the second entry's bytes out, the new file in

    SoundClip* first = ahead->clip;
    SoundClip* second = behind->clip;
    for (int32 step = 0; step < 100 && first->streaming; step++) streamClips();
    ASSERT_FALSE(first->streaming);
    ASSERT_TRUE(second->streaming);
    EXPECT_EQ(countLiveAllocations(), live - 1) << "only the first decoder goes; the bytes stay for the second";
    for (int32 step = 0; step < 100 && second->streaming; step++) streamClips();
    ASSERT_FALSE(second->streaming);
    EXPECT_EQ(countLiveAllocations(), live - 3) << "with the last reader, the bytes go too";
    for (SoundClip* clip : {first, second}) {
        ASSERT_EQ(clip->decoded, reference->clip->total);
        EXPECT_EQ(memcmp(clip->samples, reference->clip->samples, 4 * (size_t)clip->decoded), 0);
    }

    SoundChannel* again = playMusic(path, nullptr);   // a new play decodes the new file
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again->clip, first);
    EXPECT_NE(again->clip, second);
    EXPECT_EQ(again->clip->name, findAsset(path, ASSET_OGG)->path);
}

// The file multiplexed with a stream of another kind, whose pages claim lengths of their own:
// its BOS page ahead of the file's (or, vorbisFirst, right after it), a page inside, and its
// last page at the end.
static std::vector<unsigned char> withOtherStream(const std::vector<unsigned char>& bytes, byte vorbisFirst) {
    const uint32 serial = 0x07e40000u;
    const std::vector<unsigned char> packet(40, 0x80);   // no Vorbis header
    std::vector<unsigned char> out;
    size_t at = 0;
    if (vorbisFirst) {
        out.insert(out.end(), bytes.begin(), bytes.begin() + (long)pageLength(&bytes[0]));
        at = pageLength(&bytes[0]);
    }
    appendOggPage(out, 2, 0, serial, 0, {packet});
    uint32 sequence = 1;
    for (; at + 27 <= bytes.size(); at += pageLength(&bytes[at])) {
        if (pageGranule(&bytes[at]) != 0 && sequence == 1) appendOggPage(out, 0, 1ull << 40, serial, sequence++, {packet});
        out.insert(out.end(), bytes.begin() + (long)at, bytes.begin() + (long)(at + pageLength(&bytes[at])));
    }
    appendOggPage(out, 4, 1ull << 41, serial, sequence, {packet});
    return out;
}

static uint32 pageSerial(const unsigned char* page) {
    uint32 serial = 0;
    for (int b = 3; b >= 0; b--) serial = serial << 8 | page[14 + b];
    return serial;
}

// The packets of a page that begins and ends with whole packets.
static std::vector<std::vector<unsigned char>> pagePackets(const unsigned char* page) {
    std::vector<std::vector<unsigned char>> packets;
    const unsigned char* body = page + 27 + page[26];
    std::vector<unsigned char> packet;
    for (int s = 0; s < page[26]; s++) {
        packet.insert(packet.end(), body, body + page[27 + s]);
        body += page[27 + s];
        if (page[27 + s] < 255) packets.push_back(packet), packet.clear();
    }
    return packets;
}

// The file with pages of empty packets (255 a page, no bytes in any) ahead of its last page:
// packets enough to claim hours, holding no audio.
static std::vector<unsigned char> withEmptyPages(const std::vector<unsigned char>& bytes, int32 pages) {
    size_t last = 0;
    uint32 sequence = 0;
    for (size_t at = 0; at + 27 <= bytes.size(); at += pageLength(&bytes[at])) last = at, sequence++;
    std::vector<unsigned char> out(bytes.begin(), bytes.begin() + (long)last);
    const std::vector<std::vector<unsigned char>> empty(255);
    uint32 serial = pageSerial(&bytes[last]);
    sequence--;
    for (int32 page = 0; page < pages; page++) appendOggPage(out, 0, pageGranule(&bytes[last]), serial, sequence++, empty);
    size_t start = out.size();
    out.insert(out.end(), bytes.begin() + (long)last, bytes.end());
    setPageFields(&out[start], out[start + 5], pageGranule(&out[start]), sequence);
    return out;
}

// The file chained to a second link of the tone whose comment and setup headers share a page
// with all its audio. The decoder reads the page that ends a later link's headers once more,
// as a gap and its packets again, so that link's audio plays twice.
static std::vector<unsigned char> withLinkOnItsHeaderPage(const std::vector<unsigned char>& bytes,
                                                          const std::vector<unsigned char>& tone) {
    std::vector<size_t> pages;
    for (size_t at = 0; at + 27 <= tone.size(); at += pageLength(&tone[at])) pages.push_back(at);
    std::vector<std::vector<unsigned char>> merged = pagePackets(&tone[pages[1]]);   // comment and setup
    for (const std::vector<unsigned char>& audio : pagePackets(&tone[pages[2]])) merged.push_back(audio);
    const uint32 serial = 0x7e0e0000u;
    std::vector<unsigned char> out = bytes;
    appendOggPage(out, 2, 0, serial, 0, pagePackets(&tone[pages[0]]));
    appendOggPage(out, 4, pageGranule(&tone[pages[2]]), serial, 1, merged);
    return out;
}

// Two links of the file, with bytes that are no page after the first pagesIn pages of the second
// link. Between its first page and its next, the decoder looks that far for the rest of a link's
// headers, and short of 65,536 bytes it finds them; at 65,536 it gives the link up, and the sound
// ends with the first. Ahead of its first page (pagesIn 0) it looks as far as it takes: that page
// is met while the first link's audio is read, and the second link plays whatever the gap.
static std::vector<unsigned char> withGapInSecondLink(const std::vector<unsigned char>& bytes, size_t gap,
                                                      int32 pagesIn = 1) {
    std::vector<unsigned char> two = chainedOgg(bytes, 2);
    size_t at = bytes.size();
    for (int32 page = 0; page < pagesIn; page++) at += pageLength(&two[at]);
    two.insert(two.begin() + (long)at, gap, 0);
    return two;
}

// The file with its header packets on pages of their own (identification, comment, setup), the
// audio pages numbered on after them: room between the comment and the setup for other pages.
static std::vector<unsigned char> withHeadersOnPagesOfTheirOwn(const std::vector<unsigned char>& bytes) {
    std::vector<size_t> pages;
    for (size_t at = 0; at + 27 <= bytes.size(); at += pageLength(&bytes[at])) pages.push_back(at);
    const uint32 serial = pageSerial(&bytes[0]);
    std::vector<std::vector<unsigned char>> headers = pagePackets(&bytes[pages[1]]);   // comment and setup
    std::vector<unsigned char> out(bytes.begin(), bytes.begin() + (long)pages[1]);
    appendOggPage(out, 0, 0, serial, 1, {headers[0]});
    appendOggPage(out, 0, 0, serial, 2, {headers[1]});
    for (size_t p = 2; p < pages.size(); p++) {
        size_t start = out.size();
        out.insert(out.end(), bytes.begin() + (long)pages[p],
                   bytes.begin() + (long)(pages[p] + pageLength(&bytes[pages[p]])));
        setPageFields(&out[start], out[start + 5], pageGranule(&out[start]), (uint32)p + 1);
    }
    return out;
}

// The file with BOS pages of as many streams of another kind (no Vorbis header in any, each
// stream its own serial number) after its first pagesBefore pages.
static std::vector<unsigned char> withForeignBosPages(const std::vector<unsigned char>& bytes, int32 pagesBefore,
                                                      int32 count) {
    const std::vector<unsigned char> packet(40, 0x80);
    size_t at = 0;
    for (int32 page = 0; page < pagesBefore; page++) at += pageLength(&bytes[at]);
    std::vector<unsigned char> out(bytes.begin(), bytes.begin() + (long)at);
    for (int32 stream = 0; stream < count; stream++) appendOggPage(out, 2, 0, 0x07e50000u + (uint32)stream, 0, {packet});
    out.insert(out.end(), bytes.begin() + (long)at, bytes.end());
    return out;
}

static uint64_t claimsAThird(int32, int32, uint64_t own) { return own / 3; }
static uint64_t noneClaimed(int32, int32, uint64_t) { return ~0ull; }   // -1: no packet ends here
static uint64_t lastNegative(int32 page, int32 pages, uint64_t own) { return page == pages - 1 ? ~0ull - 4 : own; }
static uint64_t middleHuge(int32 page, int32 pages, uint64_t own) { return page == pages / 2 ? 1ull << 40 : own; }
static uint64_t backwards(int32 page, int32 pages, uint64_t) { return (uint64_t)(pages - page) * 22050; }

// Pages that lie about the length, or tell none. A stream reserves what decoding the file gives,
// whatever its granule positions claim, and never decodes past it: music and effect of one file
// play one length, the samples the same. Packets that hold no bytes hold no audio.
TEST_F(Sound, MusicAndEffectOfAFilePlayOneLengthWhateverItsPagesClaim) {
    std::vector<unsigned char> tone = readFixture("tone_stereo.ogg");
    std::vector<unsigned char> four = repeated(tone, 4);   // 4 audio pages
    const int32 held = 4 * 22050;
    const int32 twoPackets = 2048;   // frames two long blocks give: the most the positions cut or add
    std::vector<unsigned char> apart = chainedOgg(withHeadersOnPagesOfTheirOwn(tone), 2);   // 4 pages a link
    const int32 secondSetup = 4 + 2;   // pages ahead of the second link's setup page
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        int32 frames;   // the sound the file holds, give or take twoPackets
    } cases[] = {
        {"honest", four, held},
        {"third", withGranules(four, claimsAThird), held},
        {"wrap", withDeclaredFrames(four, (1ull << 29) + 1), held},   // 4 x total wraps in 32 bits
        {"int_max", withDeclaredFrames(four, 0x7fffffffull), held},
        {"saturated", withDeclaredFrames(four, 1ull << 40), held},
        {"budget", withDeclaredFrames(four, 13107200), held},   // exactly the budget
        {"more", withDeclaredFrames(four, 100000), held},
        {"none", withGranules(four, noneClaimed), held},
        {"empty", withDeclaredFrames(withEmptyPages(four, 400), 1ull << 40), held},   // 102,000 packets of nothing
        {"negative", withGranules(four, lastNegative), held},
        {"middle", withGranules(four, middleHuge), held},
        {"backwards", withGranules(four, backwards), held},
        {"multiplexed", withOtherStream(four, 0), held},
        {"vorbis_first", withOtherStream(four, 1), held},
        {"read_twice", withLinkOnItsHeaderPage(four, tone), held + 2 * 22050},
        {"gap_crossed", withGapInSecondLink(tone, 65535), 2 * 22050},
        {"gap_too_wide", withGapInSecondLink(tone, 65536), 22050},
        {"gap_before_link", withGapInSecondLink(tone, 65536, 0), 2 * 22050},   // no reach to a link's first page
        // BOS pages of other streams while a later link's setup header is awaited: the decoder
        // passes one by, and at a second gives the link up, so the sound ends with the first link.
        {"bos_awaiting_setup", withForeignBosPages(apart, secondSetup, 1), 2 * 22050},
        {"two_bos_awaiting_setup", withForeignBosPages(apart, secondSetup, 2), 22050},
        // Other streams' BOS pages after the Vorbis one are still the link's opening pages, however
        // many: the headers are awaited from the first page that is no BOS page.
        {"bos_after_vorbis_bos", withForeignBosPages(four, 1, 3), held},
    };
    for (const Case& c : cases) {
        registerBytes((std::string("assets/music/") + c.name + ".ogg").c_str(), c.bytes);
        registerBytes((std::string("assets/sfx/") + c.name + ".ogg").c_str(), c.bytes);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32 live = countLiveAllocations();
        SoundChannel* whole = playEffect((std::string("sfx/") + c.name).c_str(), nullptr);
        testing::internal::CaptureStdout();
        SoundChannel* channel = playMusic((std::string("music/") + c.name).c_str(), nullptr);
        std::string out = testing::internal::GetCapturedStdout();
        ASSERT_NE(whole, nullptr);
        ASSERT_NE(channel, nullptr) << out;
        SoundClip* clip = channel->clip;
        const int32 room = clip->total;
        EXPECT_EQ(room, whole->clip->total) << "reserved at the start: the length decoding the file gives";
        EXPECT_NEAR(room / 2, c.frames, twoPackets);
        EXPECT_EQ(engine->sound.memoryUsed, 4 * whole->clip->total + 4 * room);
        for (int32 frame = 0; frame < 100 && clip->streaming; frame++) {
            streamClips();
            ASSERT_LE(clip->decoded, room);
        }
        EXPECT_EQ(clip->streaming, 0);
        EXPECT_EQ(clip->total, room);
        EXPECT_EQ(clip->decoded, clip->total);
        EXPECT_EQ(memcmp(clip->samples, whole->clip->samples, 4 * (size_t)clip->total), 0);
        EXPECT_EQ(engine->sound.memoryUsed, 4 * whole->clip->total + 4 * clip->total);
        for (int32 i = 0; i < 4; i++) mixChannels();   // plays and loops within what it holds
        EXPECT_TRUE(channel->active);
        EXPECT_LE(channel->position, clip->total);
        stopChannel(channel);
        stopChannel(whole);
        shutdownSound();
        engine->sound.memoryUsed = 0;
        EXPECT_EQ(countLiveAllocations(), live);
    }
}

// A file of headers and no audio, however many packets and whatever length its pages claim: as
// an effect it ends at once, as it always did; as a music it is refused and said, since a
// music that ends before it is heard would leave the writer a sound that never plays, and so
// it is when the effect's clip of the same file is there to be shared.
TEST_F(Sound, AFileWithNoAudioIsNoMusic) {
    std::vector<unsigned char> tone = readFixture("tone_stereo.ogg");
    size_t headerBytes = pageLength(&tone[0]) + pageLength(&tone[pageLength(&tone[0])]);   // the first two pages
    std::vector<unsigned char> headers(tone.begin(), tone.begin() + (long)headerBytes);
    appendOggPage(headers, 4, 0, pageSerial(&tone[0]), 2, {});   // the stream ends on a page of no packets
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"headers", headers},
        {"empty", withDeclaredFrames(withEmptyPages(headers, 40), 1ull << 40)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string music = std::string("assets/music/") + c.name + ".ogg";
        registerBytes(music.c_str(), c.bytes);
        registerBytes((std::string("assets/sfx/") + c.name + ".ogg").c_str(), c.bytes);
        SoundChannel* effect = playEffect((std::string("sfx/") + c.name).c_str(), nullptr);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->clip->total, 0);
        mixChannels();
        EXPECT_FALSE(effect->active);

        // A music of its own file, and of the effect's, whose clip of 0 frames it finds
        for (const std::string& path : {music, "assets/sfx/" + std::string(c.name) + ".ogg"}) {
            int32 live = countLiveAllocations();
            int32 clips = usedClips();
            testing::internal::CaptureStdout();
            EXPECT_EQ(playMusic(path.c_str(), nullptr), nullptr) << path;
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "Sound " + path + " holds no audio to play\n");
            EXPECT_EQ(engine->sound.refusedSound, nullptr) << "not a refusal for room";
            EXPECT_EQ(activeChannels(), 0);
            EXPECT_EQ(usedClips(), clips);
            EXPECT_EQ(engine->sound.memoryUsed, 0);
            EXPECT_EQ(countLiveAllocations(), live);
        }
    }
}

// Codebooks larger than an encoder writes, in files of a few hundred bytes: a book whose set-up
// overflows the stack, books that together take seconds and a gigabyte, in one link or over
// many. Both ways of playing refuse them before anything is set up, with a line that names the
// file and what is too large; a book at the bound plays.
TEST_F(Sound, CodebooksLargerThanAnEncoderWritesAreRefusedBeforeTheirSetUp) {
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        const char* why;   // the line's words after the path; null: it plays
    } cases[] = {
        {"stack", oggWithBooks(1, 20, 1),
         "has a codebook of 1048576 entries (link 1), and a sound's codebooks hold at most 65536 entries each"},
        {"many_books", oggWithBooks(8, 16, 1),
         "has codebooks that take at least 2.8 MB to set up in one link (link 1), and a link's may take 2 MB"},
        {"dimensions", oggWithBooks(1, 12, 2047),   // 4,096 entries of 2,047 values, all one stored value
         "has codebooks that take at least 32.1 MB to set up in one link (link 1), and a link's may take 2 MB"},
        {"links", chainedOgg(oggWithBooks(1, 16, 1), 7),
         "has codebooks of at least 458752 entries in use over its links (up to link 7), and a sound's may have "
         "393216"},
        {"values", chainedOgg(oggWithBooks(1, 10, 400), 2),
         "has codebooks that unpack at least 819200 values over its links (up to link 2), and a sound's may "
         "unpack 786432"},
        {"at_the_bound", oggWithBooks(1, 16, 1), nullptr},
    };
    for (const Case& c : cases) registerBytes((std::string("assets/sfx/") + c.name + ".ogg").c_str(), c.bytes);
    registerBytes("assets/sfx/good.ogg", readFixture("tone_stereo.ogg"));
    for (const Case& c : cases) {
        for (byte streamed : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + (streamed ? " streamed" : " whole"));
            std::string path = std::string("assets/sfx/") + c.name + ".ogg";
            int32 live = countLiveAllocations();
            testing::internal::CaptureStdout();
            SoundChannel* channel = playSound(path.c_str(), nullptr, streamed, 0);
            std::string out = testing::internal::GetCapturedStdout();
            if (!c.why) {   // headers and no audio: an effect that ends at once, no music
                EXPECT_EQ(channel != nullptr, !streamed) << out;
                EXPECT_EQ(engine->sound.refusal[0], 0);
                if (channel) stopChannel(channel);
                shutdownSound();
                engine->sound.memoryUsed = 0;
                continue;
            }
            EXPECT_EQ(channel, nullptr);
            EXPECT_EQ(out, "Sound " + path + " " + c.why + "\n");
            EXPECT_STREQ(engine->sound.refusedSound, path.c_str());
            EXPECT_STREQ(engine->sound.refusal, c.why);
            EXPECT_EQ(activeChannels(), 0);
            EXPECT_EQ(usedClips(), 0);
            EXPECT_EQ(engine->sound.memoryUsed, 0);
            EXPECT_EQ(countLiveAllocations(), live);
            SoundChannel* next = playSound("good", nullptr, streamed, 0);   // the next sound plays as ever
            ASSERT_NE(next, nullptr);
            EXPECT_EQ(engine->sound.refusal[0], 0);
            stopChannel(next);
            shutdownSound();
            engine->sound.memoryUsed = 0;
        }
    }
}

TEST_F(Sound, ShutdownReleasesEveryClip) {
    registerBytes("assets/sfx/a.ogg", readFixture("tone_mono.ogg"));
    registerBytes("assets/music/b.ogg", readFixture("tone_stereo.ogg"));
    int32 live = countLiveAllocations();
    SoundChannel* a = playEffect("a", nullptr);
    SoundChannel* b = playMusic("b", nullptr);
    stopChannel(a);
    stopChannel(b);
    shutdownSound();
    EXPECT_EQ(usedClips(), 0);
    EXPECT_EQ(countLiveAllocations(), live);
}

// Output through OpenAL

TEST_F(Sound, NullDriverRefillsFinishedBuffersAndRestartsAfterAStall) {
    setenv("ALSOFT_DRIVERS", "null", 0);   // no sound card here; the first OpenAL start reads it
    testing::internal::CaptureStdout();
    timespec started;
    clock_gettime(CLOCK_MONOTONIC, &started);
    initSound();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("Openal initing\n", 0), 0u);
    EXPECT_EQ(out.find("error state"), std::string::npos);
    EXPECT_EQ(engine->sound.masterVolume, 1.0f);
    EXPECT_EQ(soundOutputPlaying(), 1);

    SoundClip* clip = makeClip(200000, constantQuarter, constantQuarter);
    SoundChannel* channel = startChannel(clip, 0);
    channel->volume = 5.0f;
    updateSound();
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    double sinceStartMs = (now.tv_sec - started.tv_sec) * 1000.0 + (now.tv_nsec - started.tv_nsec) / 1e6;
    double bufferMs = 1000.0 * (SOUND_MIX_FLOATS / 2) / SOUND_RATE;
    if (sinceStartMs < bufferMs / 2) {   // a loaded machine can take longer than a buffer to get here
        EXPECT_EQ(channel->position, 0);   // right after start-up no buffer of silence has finished
        EXPECT_EQ(channel->volume, 5.0f);
    }
    int32 before = channel->position;

    usleep(250 * 1000);   // longer than the two queued buffers
    for (int32 wait = 0; wait < 100 && soundOutputPlaying(); wait++) usleep(20 * 1000);   // a loaded machine
    ASSERT_EQ(soundOutputPlaying(), 0);
    updateSound();
    EXPECT_EQ(channel->position, before + 2 * SOUND_MIX_FLOATS);   // both refilled in one call
    EXPECT_EQ(channel->volume, 1.0f);
    EXPECT_EQ(soundOutputPlaying(), 1);
    shutdownSound();
    EXPECT_EQ(soundOutputPlaying(), 0);
}

// The wave driver writes what it plays to a file; the child process below sets it up before
// OpenAL first starts, so it runs in a process of its own.
struct WaveSamples {
    std::vector<int16_t> left, right;
};

static WaveSamples readWave(const std::string& path) {
    WaveSamples w;
    std::vector<unsigned char> b = readFileBytes(path);
    if (b.empty()) return w;
    size_t at = 12;   // RIFF header; then chunks, the format extensible
    while (at + 8 <= b.size()) {
        uint32 size = b[at + 4] | b[at + 5] << 8 | b[at + 6] << 16 | (uint32)b[at + 7] << 24;
        if (memcmp(&b[at], "data", 4) == 0) {
            size_t end = at + 8 + size;
            if (end > b.size() || size == 0xffffffffu) end = b.size();
            for (size_t i = at + 8; i + 4 <= end; i += 4) {
                w.left.push_back((int16_t)(b[i] | b[i + 1] << 8));
                w.right.push_back((int16_t)(b[i + 2] | b[i + 3] << 8));
            }
            break;
        }
        at += 8 + size + (size & 1);
    }
    return w;
}

static void runWaveScenario(const std::string& conf) {
    setenv("ALSOFT_DRIVERS", "wave", 1);
    setenv("ALSOFT_CONF", conf.c_str(), 1);
    engine = (Engine*)calloc(1, sizeof(Engine));
    assetSystem = &engine->assets;
    registerBytes("assets/sfx/mono.ogg", readFixture("tone_mono.ogg"));
    initSound();
    for (int32 frame = 0; frame < 30; frame++) {   // about half a second of silence
        updateSound();
        usleep(16000);
    }
    if (!playEffect("mono", nullptr)) exit(2);
    for (int32 frame = 0; frame < 50; frame++) {
        updateSound();
        usleep(16000);
    }
    shutdownSound();
    exit(0);
}

TEST(SoundWave, RecordsSilenceThenAMonoEffectOnTheLeft) {
    // A fixed folder: the death-test child runs this body again and must agree on the paths.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    std::string dir = std::string(cwd) + "/sound_wave";
    mkdir(dir.c_str(), 0755);
    std::string conf = std::string(dir) + "/alsoft.conf";
    std::string wav = std::string(dir) + "/out.wav";
    FILE* f = fopen(conf.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fprintf(f, "[general]\nchannels=stereo\nsample-type=int16\nfrequency=44100\nstereo-mode=speakers\nhrtf=false\n");
    fprintf(f, "[wave]\nfile=%s\n", wav.c_str());
    fclose(f);

    remove(wav.c_str());
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runWaveScenario(conf), testing::ExitedWithCode(0), "");

    WaveSamples w = readWave(wav);
    ASSERT_GT(w.left.size(), 44100u) << "the recording is too short";
    int32 firstSound = -1;
    for (size_t i = 0; i < w.left.size(); i++) {
        if (abs(w.left[i]) > 100 || abs(w.right[i]) > 100) {
            firstSound = (int32)i;
            break;
        }
    }
    ASSERT_GT(firstSound, 44100 / 4) << "the output should start silent";
    int32 peakLeft = 0, peakRight = 0;
    for (size_t i = (size_t)firstSound; i < w.left.size(); i++) {
        peakLeft = std::max(peakLeft, abs((int32)w.left[i]));
        peakRight = std::max(peakRight, abs((int32)w.right[i]));
    }
    EXPECT_GT(peakLeft, 12000);   // the tone's 0.5 of full scale
    EXPECT_LT(peakRight, 200);
    remove(wav.c_str());
    remove(conf.c_str());
    rmdir(dir.c_str());
}

// The decoder against the samples the earlier decoder made of the same files (16-bit, kept in
// tests/fixtures/sound/*.ref.s16). Two correct Vorbis decoders differ only in float rounding
// and the final 16-bit step, far below one part in a thousand of full scale.
TEST_F(Sound, DecodeMatchesTheReferenceSamplesWholeAndStreamed) {
    struct Case {
        const char* file;
        const char* reference;
        int32       channels;
    } cases[] = {{"tone_mono.ogg", "tone_mono.ref.s16", 1}, {"tone_stereo.ogg", "tone_stereo.ref.s16", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<unsigned char> raw = readFixture(c.reference);
        ASSERT_EQ(raw.size(), (size_t)22050 * 2 * c.channels);
        std::string whole = std::string("assets/sfx/") + c.file;
        std::string streamed = std::string("assets/music/") + c.file;
        registerBytes(whole.c_str(), readFixture(c.file));
        registerBytes(streamed.c_str(), readFixture(c.file));
        SoundChannel* effect = playEffect(whole.c_str(), nullptr);
        SoundChannel* music = playMusic(streamed.c_str(), nullptr);
        ASSERT_NE(effect, nullptr);
        ASSERT_NE(music, nullptr);
        for (int32 frame = 0; frame < 10 && music->clip->streaming; frame++) streamClips();
        for (SoundClip* clip : {effect->clip, music->clip}) {
            ASSERT_EQ(clip->total, 2 * 22050);
            EXPECT_EQ(clip->sampleRate, 44100u);
            f64 worst = 0.0, squares = 0.0;
            for (int32 f = 0; f < 22050; f++) {
                for (int32 k = 0; k < 2; k++) {
                    f64 expected = 0.0;
                    if (k < c.channels) {
                        size_t at = 2 * ((size_t)f * c.channels + k);
                        expected = (int16_t)(raw[at] | raw[at + 1] << 8) / 32768.0;
                    }
                    f64 d = fabs(clip->samples[2 * f + k] - expected);
                    if (d > worst) worst = d;
                    squares += d * d;
                }
            }
            EXPECT_LT(worst, 1e-3);
            EXPECT_LT(sqrt(squares / (2 * 22050)), 1e-4);
        }
    }
}

// A comment header whose vendor length is near 2^31: refused by both ways of playing, with
// the decoder's message, nothing reserved and nothing left behind.
TEST_F(Sound, HugeVendorLengthIsRefused) {
    std::vector<unsigned char> bytes = readFixtureFile("hostile", "vendor_huge.ogg");
    ASSERT_FALSE(bytes.empty());
    registerBytes("assets/sfx/vendor.ogg", bytes);
    int32 live = countLiveAllocations();
    for (byte streamed : {0, 1}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(playSound("vendor", nullptr, streamed, 0), nullptr);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.rfind(streamed ? "Stb vorbis failed to start stream with error " : "Stb vorbis failed to decode with sample count -2\n", 0), 0u) << out;
        EXPECT_EQ(usedClips(), 0);
        EXPECT_EQ(engine->sound.memoryUsed, 0);
        EXPECT_EQ(countLiveAllocations(), live);
    }
}

// The mixer against its plain form, one float at a time, over many channels: steady gains,
// ramps up and down, clips that end or loop mid-buffer, odd lengths and positions. The
// mix must be the same to the last bit, buffer after buffer.
static f32 noiseLeft(int32 f) { return (f32)((f * 7919) % 2001 - 1000) / 997.0f; }
static f32 noiseRight(int32 f) { return (f32)((f * 104729) % 1999 - 999) / 1013.0f; }

TEST_F(Sound, MixMatchesThePlainLoopToTheBit) {
    SoundClip* clips[] = {makeClip(5000, noiseLeft, noiseRight), makeClip(1237, noiseRight, noiseLeft),
                          makeClip(9001, noiseLeft, noiseLeft), makeClip(3, noiseRight, noiseRight)};
    clips[3]->total = 5;   // an odd float count
    struct Plain {
        int32 position;
        f32   lastGain;
        byte  on;
    };
    std::vector<Plain> plain;
    for (int32 i = 0; i < 300; i++) {
        SoundChannel* c = startChannel(clips[i % 4], (byte)(i % 3 != 0));
        c->position = (i * 131) % (clips[i % 4]->total);
        c->volume = i % 5 == 0 ? 0.25f : 1.0f - (f32)(i % 7) * 0.1f;
        c->lastGain = i % 4 == 1 ? 0.0f : channelGain(c);   // some ramp in from silence
        plain.push_back({c->position, c->lastGain, 1});
    }
    engine->sound.masterVolume = 0.3f;
    std::vector<f32> want(SOUND_MIX_FLOATS);
    for (int32 buffer = 0; buffer < 4; buffer++) {
        if (buffer == 2) {
            for (int32 i = 0; i < 300; i += 3) engine->sound.channels[i].volume = 0.6f;   // ramps mid-run
        }
        std::fill(want.begin(), want.end(), 0.0f);
        for (int32 i = 0; i < 300; i++) {
            SoundChannel* c = &engine->sound.channels[i];
            Plain* p = &plain[(size_t)i];
            if (!p->on) continue;
            f32 gain = channelGain(c);   // volumes here are inside 0..1 already
            f32 start = gain, step = 0.0f;
            if (gain != p->lastGain) {
                start = p->lastGain;
                step = (gain - p->lastGain) / (f32)SOUND_MIX_FLOATS;
            }
            p->lastGain = gain;
            int32 filled = 0;
            byte ended = 0;
            while (filled < SOUND_MIX_FLOATS && !ended) {
                int32 n = std::min(SOUND_MIX_FLOATS - filled, std::max(0, c->clip->total - p->position));
                for (int32 k = 0; k < n; k++) {
                    int32 at = filled + k;
                    want[(size_t)at] += c->clip->samples[p->position + k] * ((f32)(at & ~1) * step + start);
                }
                p->position += n;
                filled += n;
                if (p->position >= c->clip->total - 1) {
                    if (c->looping) p->position = 0;
                    else ended = 1;
                }
            }
            if (ended) p->on = 0;
        }
        for (f32& v : want) v = clampf(v, -1.0f, 1.0f);
        mixChannels();
        ASSERT_EQ(memcmp(want.data(), engine->sound.mix, sizeof(f32) * SOUND_MIX_FLOATS), 0) << "buffer " << buffer;
        for (int32 i = 0; i < 300; i++) {
            EXPECT_EQ(engine->sound.channels[i].active, plain[(size_t)i].on) << i;
            if (plain[(size_t)i].on) {
                EXPECT_EQ(engine->sound.channels[i].position, plain[(size_t)i].position) << i;
            }
        }
    }
}
