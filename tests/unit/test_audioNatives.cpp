// Audio natives without a sound device: the slot table, ids that name no slot, the volume
// flags, end reports and id reuse, a channel record taken while another id still names it,
// and the master volume and tweaks. A real interpreter runs the natives; mixChannels plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "asset.h"
#include "audioNatives.h"
#include "engine.h"
#include "game.h"
#include "js.h"
#include "memoryTools.h"
#include "newSound.h"
#include "story.h"
#include "support/testSupport.h"

namespace {

// A story heap over a mixer without a device, with the two tone fixtures catalogued.
class AudioNatives : public testing::Test {
protected:
    // Tracked-block count taken before each test; TearDown compares against it, so every block a
    // test or native allocates must be released by the end.
    int32 liveBefore = 0;

    void SetUp() override {
        // Counted before the engine or any asset exists, so the check at teardown covers the
        // engine, the registered fixtures and the story heap alike.
        liveBefore = countLiveAllocations();
        // calloc leaves every slot, channel record, tweak and memoryUsed zeroed; only masterVolume
        // needs a value, because the master-volume test shows 0 silences the mix.
        engine = (Engine*)calloc(1, sizeof(Engine));
        assetSystem = &engine->assets;
        engine->sound.masterVolume = 1.0f;
        // Registering the two tones under assets/sfx lets the names 'mono' and 'stereo' resolve in
        // every test.
        registerBytes("assets/sfx/mono.ogg", readFixture("tone_mono.ogg"));
        registerBytes("assets/sfx/stereo.ogg", readFixture("tone_stereo.ogg"));
        startStoryHeap();
    }

    void TearDown() override {
        // Stops any channel a test left playing before the sound module and the heap are shut
        // down.
        for (SoundChannel& c : engine->sound.channels) {
            if (c.active) stopChannel(&c);
        }
        shutdownSound();
        stopStoryHeap();
        releaseAllAssets();
        free(engine);
        engine = nullptr;
        // assetSystem pointed into the freed engine, so it is cleared together with it.
        assetSystem = nullptr;
        // Runs after every release step, so a block held by any native, clip or asset shows up
        // here as a failure.
        EXPECT_EQ(countLiveAllocations(), liveBefore) << "tracked blocks left behind";
    }

    // The number a script expression gives, and what it printed.
    double eval(const std::string& source, std::string* printed = nullptr) {
        // The sound module's lines and the native's "msg:" lines both go to stdout, so both are
        // captured around the one call.
        testing::internal::CaptureStdout();
        double v = jsNumber(source.c_str());
        std::string out = testing::internal::GetCapturedStdout();
        if (printed) *printed = out;
        return v;
    }

    // Mixes buffers until the channel stops (at most 20).
    void mixUntilStopped(const SoundChannel* channel) {
        // At most 20 buffers; the loop exits as soon as the channel goes inactive. A failed ASSERT
        // returns from this helper only, so the calling test keeps running.
        for (int32 i = 0; i < 20 && channel->active; i++) mixChannels();
        ASSERT_EQ(channel->active, 0) << "the sound never ended";
    }

    std::string sweep() {
        testing::internal::CaptureStdout();
        // The sweep reports ended sounds through the script and may print, so its output is
        // captured for comparison.
        sweepEndedAudio();
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(AudioNatives, SlotsFillLowestFirstAndTheFullTableRefusesWithAMessage) {
    // Slot 0 is held by this sound for the whole test, so each failed play below would land in
    // slot 1.
    EXPECT_EQ(eval("playEffect_internal('mono')"), 0);
    // A block that is not an Ogg stream; decoding it fails with the sample-count line below.
    std::vector<unsigned char> garbage(3000, 0x5A);
    registerBytes("assets/sfx/broken.ogg", garbage);
    std::vector<unsigned char> wave(3000, 0);   // a WAV file's header, named .ogg
    // Only the first 16 bytes are written; the other 2984 stay zero.
    memcpy(wave.data(), "RIFF\xD0\x0B\0\0WAVEfmt ", 16);
    registerBytes("assets/sfx/door.ogg", wave);
    // Each failed play: the sound module's line, then the native's, which also reaches the screen.
    struct Case {
        const char* call;
        const char* printed;
        const char* shown;
    } cases[] = {
        {"playEffect_internal('nothing')",
         "No sounds match name nothing\n"
         "msg: playEffect_internal: no sound matches nothing (a sound is an .ogg file under assets/)\n",
         "playEffect_internal: no sound matches nothing (a sound is an .ogg file under assets/)"},
        {"playMusic_internal('nothing')",
         "No sounds match name nothing\n"
         "msg: playMusic_internal: no sound matches nothing (a sound is an .ogg file under assets/)\n",
         "playMusic_internal: no sound matches nothing (a sound is an .ogg file under assets/)"},
        // A name that differs from a sound's path only in case names the sound.
        {"playMusic_internal('Sfx/Mono')",
         "No sounds match name Sfx/Mono\n"
         "msg: playMusic_internal: no sound matches Sfx/Mono, but there is assets/sfx/mono.ogg: sound names are "
         "matched case for case\n",
         "playMusic_internal: no sound matches Sfx/Mono, but there is assets/sfx/mono.ogg: sound names are matched "
         "case for case"},
        {"playEffect_internal(7)", "No sounds match name (null)\nmsg: playEffect_internal needs a sound name\n",
         "playEffect_internal needs a sound name"},
        {"playEffect_internal('broken')",
         "Stb vorbis failed to decode with sample count -2\n"
         "msg: playEffect_internal: assets/sfx/broken.ogg is not an Ogg Vorbis file: the sound broken did not play\n",
         "playEffect_internal: assets/sfx/broken.ogg is not an Ogg Vorbis file: the sound broken did not play"},
        {"playMusic_internal('door')",
         "Stb vorbis failed to start stream with error -132\n"
         "msg: playMusic_internal: assets/sfx/door.ogg is not an Ogg Vorbis file (it is a WAV file): "
         "the sound door did not play\n",
         "playMusic_internal: assets/sfx/door.ogg is not an Ogg Vorbis file (it is a WAV file): "
         "the sound door did not play"},
    };
    // shown is emptied before each call, so the join compares only that call's screen line; every
    // failure must return -1.
    for (const Case& c : cases) {
        std::string printed;
        eval("shown = []; 0");
        EXPECT_EQ(eval(c.call, &printed), -1) << c.call;
        EXPECT_EQ(printed, c.printed) << c.call;
        EXPECT_EQ(jsText("shown.join('|')"), c.shown) << c.call;
        // Slot 1 is the lowest free slot while slot 0 is held, so a play that took a slot and then
        // failed would leave it set here.
        EXPECT_EQ(game->audioSlots[1], nullptr) << "a failed play leaves its slot empty";
    }
    std::string printed;
    // After six refusals the next success still gets 1, so no failure consumed an id.
    EXPECT_EQ(eval("playEffect_internal('mono')"), 1);
    // 254 more plays fill slots 2 to 255; packing the first and last ids as ids[0] * 1000 +
    // ids[253] gives 2 * 1000 + 255 = 2255.
    EXPECT_EQ(eval("var ids = []; for (var i = 0; i < 254; i++) ids.push(playEffect_internal('mono'));"
                   "ids[0] * 1000 + ids[253]"),
              2 * 1000 + 255);
    // All 256 slots (0, 1 and the 254) are held, so this play is refused before any sound is
    // looked up.
    EXPECT_EQ(eval("playMusic_internal('stereo')", &printed), -1);
    EXPECT_EQ(printed, "msg: Too many audios\n");
    EXPECT_EQ(jsText("shown[shown.length - 1]"), "Too many audios");
    EXPECT_EQ(activeChannels(), AUDIOS_MAX);
    // Every successful play was of mono, so one used clip also shows the stereo file was never
    // loaded for the refused call.
    EXPECT_EQ(usedClips(), 1) << "nothing was played for the 257th";

    // -1 names no slot, so every channel keeps playing.
    eval("destroyAudio(-1)");
    EXPECT_EQ(activeChannels(), AUDIOS_MAX);
    // The record is kept so its state can be checked after destroyAudio clears the slot.
    SoundChannel* seventh = game->audioSlots[7];
    eval("destroyAudio(7)");
    EXPECT_EQ(game->audioSlots[7], nullptr);
    EXPECT_EQ(seventh->active, 0);
    // Slot 7 is the only free one now, so lowest-first hands it out again.
    EXPECT_EQ(eval("playEffect_internal('mono')"), 7);
}

// Sounds that are playing hold the sound memory: a music that does not fit gets -1 at its
// start, and the screen names it and says why; once there is room it plays, whole.
TEST_F(AudioNatives, AMusicThatDoesNotFitIsRefusedWithMinusOneAndTheScreenSaysWhy) {
    // 176,400 stereo frames of 4-byte floats need 176,400 × 2 × 4 = 1,411,200 bytes.
    registerBytes("assets/music/theme.ogg", chainedOgg(readFixture("tone_stereo.ogg"), 8));   // 176,400 frames
    ASSERT_EQ(eval("playEffect_internal('stereo')"), 0);
    // The effect's clip is kept to check the final memory charge.
    SoundClip* effect = game->audioSlots[0]->clip;
    // Other effects that are playing leave 1,000,000 bytes: less than the music's 1,411,200.
    const int32 others = (int32)SOUND_MEMORY_BUDGET - 1000000 - engine->sound.memoryUsed;
    engine->sound.memoryUsed += others;
    std::string printed;
    eval("shown = []; 0");
    EXPECT_EQ(eval("playMusic_internal('theme')", &printed), -1);
    const char* why = "playMusic_internal: the sound theme did not play: not enough sound memory "
                      "(assets/music/theme.ogg needs 1.3 MB, and sounds that are playing hold 99.0 of the 100 MB)";
    EXPECT_EQ(printed, std::string("Not enough sound memory\nmsg: ") + why + "\n");
    EXPECT_EQ(jsText("shown.join('|')"), why);
    EXPECT_EQ(game->audioSlots[1], nullptr);
    EXPECT_EQ(usedClips(), 1);

    // Removing the padding restores the real charge, so the same call now fits.
    engine->sound.memoryUsed -= others;   // the other effects are over
    eval("shown = []; 0");
    // Slot 0 still holds the effect, so the music takes 1.
    EXPECT_EQ(eval("playMusic_internal('theme')", &printed), 1);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(jsText("shown.join('|')"), "");
    SoundClip* music = game->audioSlots[1]->clip;
    // total counts floats: two channels of 176,400 frames each, reserved at the start.
    EXPECT_EQ(music->total, 2 * 176400);
    // Up to 100 stream steps until decoding finishes; an unchanged total shows the whole length
    // was charged up front, not as it streamed.
    for (int32 step = 0; step < 100 && music->streaming; step++) streamClips();
    EXPECT_EQ(music->total, 2 * 176400);
    // Four bytes per float: the charge equals exactly the two clips, so the refused attempt left
    // nothing charged.
    EXPECT_EQ(engine->sound.memoryUsed, 4 * effect->total + 4 * music->total);
}

// Files the sound module refuses whatever room there is: the screen says what is too large,
// with the size the page walk counts, or where it stopped once past the budget. Music and
// effect say the same of one file.
TEST_F(AudioNatives, ARefusedFileIsNamedOnScreenWithWhatIsTooLarge) {
    std::vector<unsigned char> tone = readFixture("tone_stereo.ogg");
    // A file with a codebook past the 65536-entry limit; refused on size whatever memory is free.
    registerBytes("assets/music/books.ogg", oggWithBooks(1, 20, 1));
    registerBytes("assets/music/past.ogg", oggOfTinyPackets(tone, 402));     // 100.1 MB of samples: just past
    registerBytes("assets/music/far.ogg", oggOfTinyPackets(tone, 1200));   // the walk stops there too
    const char* books = "assets/music/books.ogg has a codebook of 1048576 entries (link 1), and a sound's codebooks "
                        "hold at most 65536 entries each";
    struct Case {
        const char* name;
        const char* printed;   // the sound module's line
        const char* why;       // on screen after "<native>: the sound <name> did not play: "
    } cases[] = {
        {"books", "Sound assets/music/books.ogg has a codebook of 1048576 entries (link 1), and a sound's "
                  "codebooks hold at most 65536 entries each\n", books},
        {"past", "Not enough sound memory\n",
         "assets/music/past.ogg is too long for the sound memory (100.1 MB of samples, and the sound memory holds "
         "100 MB)"},
        {"far", "Not enough sound memory\n",
         "assets/music/far.ogg is too long for the sound memory (more than 100.1 MB of samples, and the sound "
         "memory holds 100 MB)"},
    };
    // Each file is tried through both natives, and each must give the same reason.
    for (const Case& c : cases) {
        for (const char* native : {"playMusic_internal", "playEffect_internal"}) {
            SCOPED_TRACE(std::string(native) + " " + c.name);
            std::string shown = std::string(native) + ": the sound " + c.name + " did not play: " + c.why;
            std::string printed;
            eval("shown = []; 0");
            EXPECT_EQ(eval(std::string(native) + "('" + c.name + "')", &printed), -1);
            // The module's own line comes first, then the native's "msg:" line with the full
            // screen text.
            EXPECT_EQ(printed, c.printed + ("msg: " + shown + "\n"));
            EXPECT_EQ(jsText("shown.join('|')"), shown);
            // A refusal takes no slot and keeps no clip, so slot 0 and the clip count stay empty
            // after either native.
            EXPECT_EQ(game->audioSlots[0], nullptr);
            EXPECT_EQ(usedClips(), 0);
        }
    }
}

TEST_F(AudioNatives, OnlyNumbersInsideTheTableNameASlot) {
    struct IdCase {
        const char* id;
        bool names0;   // truncation toward zero lands on slot 0
    };
    // Only numbers that truncate toward zero into 0..255 name a slot: 0.9 and -0.5 both become 0,
    // while strings, null, booleans, undefined, NaN and out-of-range numbers name none.
    const IdCase cases[] = {
        {"-1", false},  {"256", false},  {"1e10", false}, {"NaN", false},  {"undefined", false},
        {"'0'", false}, {"null", false}, {"true", false}, {"0.9", true},   {"-0.5", true},
    };
    for (const IdCase& c : cases) {
        SCOPED_TRACE(c.id);
        // Each round plays into slot 0 and frees it at its end, so every case starts from the same
        // table.
        ASSERT_EQ(eval("playEffect_internal('mono')"), 0);
        SoundChannel* channel = game->audioSlots[0];
        // Volume 0 and looping on are visible only if the id named slot 0; otherwise the channel
        // keeps looping 0 and volume 1.
        eval(std::string("setAudioFlags(") + c.id + ", true, 0)");
        EXPECT_EQ(channel->looping, c.names0 ? 1 : 0);
        EXPECT_EQ(channel->volume, c.names0 ? 0.0f : 1.0f);
        eval(std::string("destroyAudio(") + c.id + ")");
        EXPECT_EQ(game->audioSlots[0] == nullptr, c.names0);
        EXPECT_EQ(channel->active, c.names0 ? 0 : 1);
        // When the id named nothing, the channel is stopped and the slot cleared by hand so the
        // next round gets slot 0 again.
        if (channel->active) stopChannel(channel);
        game->audioSlots[0] = nullptr;
    }
}

TEST_F(AudioNatives, VolumeFlagsAreCutToWholeNumbersAndLoopOnlyForTrue) {
    struct FlagCase {
        const char* args;   // loop, volume
        byte looping;
        f32 stored;
        f32 afterMix;       // the mixer clamps to [0, 1]
    };
    // Looping turns on only for the boolean true, not 1 or 'true'. Volumes are cut toward zero
    // (0.5 → 0, 1.7 → 1, -0.5 → 0); undefined, Infinity and anything outside int32 store
    // -2147483648, which the mix clamps to 0, while 3 clamps to 1.
    const FlagCase cases[] = {
        {"true, 1", 1, 1.0f, 1.0f},
        {"1, 1", 0, 1.0f, 1.0f},
        {"'true', 1", 0, 1.0f, 1.0f},
        {"true, 0.5", 1, 0.0f, 0.0f},
        {"false, 1.7", 0, 1.0f, 1.0f},
        {"true, 3", 1, 3.0f, 1.0f},
        {"true, -0.5", 1, 0.0f, 0.0f},
        {"true, undefined", 1, -2147483648.0f, 0.0f},
        {"true, 3e9", 1, -2147483648.0f, 0.0f},
        {"true, -3e9", 1, -2147483648.0f, 0.0f},
        {"true, Infinity", 1, -2147483648.0f, 0.0f},
        {"true, 2147483647.9", 1, 2147483647.0f, 1.0f},
        {"true, -2147483648.5", 1, -2147483648.0f, 0.0f},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.args);
        ASSERT_EQ(eval("playEffect_internal('mono')"), 0);
        SoundChannel* channel = game->audioSlots[0];
        eval(std::string("setAudioFlags(0, ") + c.args + ")");
        EXPECT_EQ(channel->looping, c.looping);
        EXPECT_EQ(channel->volume, c.stored);
        // One mix is enough for the clamp to be written back into the channel's volume.
        mixChannels();
        EXPECT_EQ(channel->volume, c.afterMix);
        // Frees slot 0 so the next case plays into it again.
        eval("destroyAudio(0)");
    }
}

TEST_F(AudioNatives, ASilencedSoundRampsDownOverOneBufferThenStaysSilent) {
    ASSERT_EQ(eval("playEffect_internal('mono')"), 0);
    SoundChannel* channel = game->audioSlots[0];
    const f32* samples = channel->clip->samples;
    // 0.5 is cut to a volume of 0, so the first buffer fades out rather than going silent at once.
    eval("setAudioFlags(0, true, 0.5)");
    mixChannels();
    // Across one buffer the factor runs from 1 down by 1 / SOUND_MIX_FLOATS per float; at i = 0
    // the factor is 1, so the first float equals its sample.
    const f32 step = -1.0f / (f32)SOUND_MIX_FLOATS;
    for (int32 i : {0, 2, 100, 4000, 8190}) {
        EXPECT_EQ(engine->sound.mix[i], samples[i] * ((f32)i * step + 1.0f)) << i;
    }
    EXPECT_NE(engine->sound.mix[100], 0.0f);
    // With the volume already 0 for the whole second buffer, every float is exactly zero.
    mixChannels();
    for (int32 i = 0; i < SOUND_MIX_FLOATS; i++) ASSERT_EQ(engine->sound.mix[i], 0.0f) << i;
    EXPECT_EQ(channel->active, 1) << "silent, not stopped";
}

TEST_F(AudioNatives, AnEndedSoundIsReportedOnceAndItsIdIsReused) {
    // destroy records the id and then calls destroyAudio, so each report shows up in ended and
    // frees the slot.
    evalJs("var ended = []; function getAudioById(id) {"
           "  return {destroy: function () { ended.push(id); destroyAudio(id); }}; }");
    ASSERT_EQ(eval("playEffect_internal('mono')"), 0);
    mixUntilStopped(game->audioSlots[0]);
    // The sweep prints nothing and reports id 0 once through destroy, which empties slot 0.
    EXPECT_EQ(sweep(), "");
    EXPECT_EQ(jsText("ended.join(',')"), "0");
    EXPECT_EQ(game->audioSlots[0], nullptr);
    // A second sweep finds no ended sound, so ended is unchanged.
    sweep();
    EXPECT_EQ(jsText("ended.join(',')"), "0");
    // The freed slot 0 is the lowest free one again.
    EXPECT_EQ(eval("playEffect_internal('mono')"), 0);

    SoundChannel* channel = game->audioSlots[0];
    // destroyAudio stops the channel and clears the slot at once, so the sweep has nothing of it
    // to report.
    eval("destroyAudio(0)");
    EXPECT_EQ(game->audioSlots[0], nullptr);
    EXPECT_EQ(channel->active, 0);
    sweep();
    EXPECT_EQ(jsText("ended.join(',')"), "0") << "a destroyed sound is not reported";
}

// The sound of id 0 ends; before the sweep reports it, a play takes the same channel record.
TEST_F(AudioNatives, AChannelRecordTakenAgainLeavesTheOldIdEndedAndPowerless) {
    // This destroy only records the id; it does not call destroyAudio, so any slot clearing seen
    // below is the sweep's own.
    evalJs("var ended = []; function getAudioById(id) { return {destroy: function () { ended.push(id); }}; }");
    // The first play takes channel record 0, so this pointer follows both sounds.
    SoundChannel* record = &engine->sound.channels[0];
    ASSERT_EQ(eval("playEffect_internal('mono')"), 0);
    // The sound has ended but not been swept, so slot 0 still names it and the next play gets id
    // 1.
    mixUntilStopped(record);
    // The inactive record 0 is handed out again, and slot 0 is switched to audioEndedMarker()
    // instead of the record.
    ASSERT_EQ(eval("playEffect_internal('mono')"), 1);
    ASSERT_EQ(game->audioSlots[1], record) << "the new sound took the same record";
    EXPECT_EQ(game->audioSlots[0], audioEndedMarker());

    // Slot 0 now names the marker, so flags on the old id leave the new sound's volume and looping
    // untouched.
    eval("setAudioFlags(0, true, 0)");
    EXPECT_EQ(record->volume, 1.0f);
    EXPECT_EQ(record->looping, 0);
    // The sweep reports id 0 and clears its slot itself, since this destroy does not; slot 1 keeps
    // the record.
    sweep();
    EXPECT_EQ(jsText("ended.join(',')"), "0");
    EXPECT_EQ(game->audioSlots[0], nullptr);
    EXPECT_EQ(game->audioSlots[1], record);
    sweep();
    EXPECT_EQ(jsText("ended.join(',')"), "0") << "the new sound plays on, unreported";

    // destroyAudio on the old id empties its slot, as for any ended sound, and stops nothing.
    mixUntilStopped(record);
    // Once the second sound ends, the sweep reports 1 after 0.
    sweep();
    ASSERT_EQ(jsText("ended.join(',')"), "0,1");
    // Slot 0 is free again, so the same setup repeats: an ended sound in slot 0, then id 1 on the
    // same record.
    ASSERT_EQ(eval("playEffect_internal('mono')"), 0);
    mixUntilStopped(record);
    ASSERT_EQ(eval("playEffect_internal('mono')"), 1);
    // The old id names only the marker: its slot empties while the record plays on and the marker
    // stays inactive, so the sweep reports nothing new.
    eval("destroyAudio(0)");
    EXPECT_EQ(record->active, 1);
    EXPECT_EQ(game->audioSlots[0], nullptr);
    EXPECT_EQ(audioEndedMarker()->active, 0);
    sweep();
    EXPECT_EQ(jsText("ended.join(',')"), "0,1");
}

TEST_F(AudioNatives, MasterVolumeSilencesWithoutStoppingAndTweaksNeedANumber) {
    ASSERT_EQ(eval("playEffect_internal('mono')"), 0);
    SoundChannel* channel = game->audioSlots[0];
    const f32* samples = channel->clip->samples;
    // The first mix ramps from 1 to 0 and the second is all zero, yet the channel stays active and
    // its position moves on by two buffers.
    eval("setMasterVolume(0)");
    mixChannels();   // ramps from 1 to 0
    mixChannels();
    for (int32 i = 0; i < SOUND_MIX_FLOATS; i++) ASSERT_EQ(engine->sound.mix[i], 0.0f) << i;
    EXPECT_EQ(channel->active, 1);
    EXPECT_EQ(channel->position, 2 * SOUND_MIX_FLOATS);

    // Raising the master ramps from 0 up over one buffer; samples are read at 2 * SOUND_MIX_FLOATS
    // onward because playback continued while silent.
    eval("setMasterVolume(1)");
    mixChannels();
    const f32 step = 1.0f / (f32)SOUND_MIX_FLOATS;
    EXPECT_EQ(engine->sound.mix[0], 0.0f);
    EXPECT_EQ(engine->sound.mix[8190], samples[2 * SOUND_MIX_FLOATS + 8190] * (8190.0f * step));

    // A string master volume is stored as NaN; the mix and conversion then give all-zero PCM.
    eval("setMasterVolume('1')");
    EXPECT_TRUE(std::isnan(engine->sound.masterVolume));
    mixChannels();
    int16_t pcm[SOUND_MIX_FLOATS];
    convertMix(pcm);
    for (int16_t v : pcm) ASSERT_EQ(v, 0);
    // Restores the master and frees slot 0 for the tweak checks.
    eval("setMasterVolume(1)");
    eval("destroyAudio(0)");

    // The tweak stores the catalogued path pointer, so assetName is compared to it by pointer.
    const char* mono = findAsset("mono", ASSET_OGG)->path;
    // The tweak applies when the sound is played: the channel's assetVolume is 0.5.
    eval("addSoundTweak('mono', 0.5)");
    ASSERT_EQ(eval("playEffect_internal('mono')"), 0);
    EXPECT_EQ(game->audioSlots[0]->assetVolume, 0.5f);
    // A non-string name, a NaN volume and a missing volume add no entry; a missing volume also
    // leaves mono's existing 0.5.
    eval("addSoundTweak(5, 0.5); addSoundTweak('stereo'); addSoundTweak('stereo', NaN); addSoundTweak('mono')");
    EXPECT_EQ(engine->sound.tweaks[0].assetName, mono);
    EXPECT_EQ(engine->sound.tweaks[0].volume, 0.5f) << "a missing volume changes nothing";
    EXPECT_EQ(engine->sound.tweaks[1].assetName, nullptr) << "no entry for a non-string or a NaN volume";

    // Stereo takes slot 1 beside the tweaked mono in slot 0.
    ASSERT_EQ(eval("playEffect_internal('stereo')"), 1);
    mixChannels();
    mixChannels();
    f32 right = 0.0f;
    // Largest magnitude over the odd floats of the mix, which the test reads as the right channel.
    for (int32 i = 1; i < SOUND_MIX_FLOATS; i += 2) right = std::max(right, std::fabs(engine->sound.mix[i]));
    EXPECT_GT(right, 0.1f) << "the stereo effect sounds beside the tweaked one";
}

TEST(AudioFlagVolume, WholeNumbersInsideInt32AndTheLowestIntegerOtherwise) {
    const struct {
        f64 in;
        f32 out;
    } cases[] = {
        {0.0, 0.0f},
        {-0.9, 0.0f},
        {1.99, 1.0f},
        {-7.5, -7.0f},
        {2147483647.0, 2147483647.0f},
        {2147483648.0, -2147483648.0f},
        {-2147483648.0, -2147483648.0f},
        {-2147483649.0, -2147483648.0f},
        {NAN, -2147483648.0f},
        {INFINITY, -2147483648.0f},
        {-INFINITY, -2147483648.0f},
    };
    // Cut toward zero inside int32 (1.99 → 1, -7.5 → -7, -0.9 → 0); 2147483648, anything lower
    // than -2147483648, NaN and both infinities give -2147483648.
    for (const auto& c : cases) EXPECT_EQ(audioFlagVolume(c.in), c.out) << c.in;
}

}   // namespace
