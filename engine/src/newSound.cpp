// Sound output, mixer, playback and sound memory.
// OpenAL only plays one stream of two 16-bit stereo buffers; every channel is mixed here in
// float. Ogg Vorbis is decoded by libvorbisfile, reading the catalogued bytes in place and front
// to back only.
#include "newSound.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "asset.h"
#include "easing.h"
#include "engine.h"
#include "memoryTools.h"
#include "strings.h"

#include <vorbis/vorbisfile.h>

constexpr int32 INT32_LIMIT = 2147483647;
constexpr int32 DECODE_FAILED = -1;             // frames reported by a whole decode that fails
constexpr int32 DECODE_STEP_FRAMES = 4096;      // frames asked of the decoder at a time
constexpr int32 DECODE_FIRST_FRAMES = 65536;    // first room of a whole decode; doubles as it fills
constexpr int32 LINK_SCAN_BYTES = 65536;        // bytes handed to the page reader at a time while walking the pages
constexpr int   TOO_MANY_LINKS = OV_EIMPL;      // the error a file of more than SOUND_LINKS_MAX links opens with
constexpr int32 VORBIS_ID_HEADER_BYTES = 30;    // the identification header: "\x01vorbis", version ... framing
constexpr int32 VORBIS_HEADER_PACKETS = 3;      // identification, comment and setup, ahead of the audio packets
constexpr int32 VORBIS_BLOCK_SHIFT_MIN = 6;     // block sizes a Vorbis stream may have: 2^6 to 2^13 samples
constexpr int32 VORBIS_BLOCK_SHIFT_MAX = 13;

// A file's bytes as the decoder reads them: the catalogued data, never copied.
struct OggMemory {
    const unsigned char* data;
    int64                size;
    int64                at;   // next byte to read
};

struct SoundStream {
    OggVorbis_File file;     // the open decoder; it reads through memory
    OggMemory      memory;   // must not move while file is open
};

static ALCdevice*  alDevice;                          // the default OpenAL device
static ALCcontext* alContext;                         // its one context, current while sound runs
static ALuint      alBuffers[SOUND_OUTPUT_BUFFERS];   // the stream buffers
static ALuint      alSource;                          // the one source playing them

// Ogg decoding from memory

static size_t oggRead(void* out, size_t size, size_t count, void* source) {
    OggMemory* m = (OggMemory*)source;
    if (size == 0 || m->at >= m->size) return 0;
    size_t items = (size_t)(m->size - m->at) / size;
    if (items > count) items = count;
    memcpy(out, m->data + m->at, items * size);
    m->at += (int64)(items * size);
    return items;
}

// Reading only: with no seek callback the decoder takes the file as a stream, front to back as
// the page walk reads it. A seekable open would bisect the file to find its links, resync
// inside the body of a larger page on links the walk never sees, and walk them one nested
// call each. So the length comes from the walk, and nothing seeks, which nothing here needs.
static const ov_callbacks OGG_FROM_MEMORY = {oggRead, nullptr, nullptr, nullptr};

// What the page walk finds in front of the decoder.
struct OggScan {
    int32 links;    // logical streams begun (BOS pages), counted no further than the limit + 1
    int64 frames;   // frames the Vorbis links claim, each link at most what its packets can make
};

// The Vorbis stream of one link as the walk reads it: the decoder takes the first stream of
// the link's opening BOS pages whose first packet is a Vorbis identification header.
struct OggLink {
    byte  vorbis;          // 1 once such a stream is found
    int32 serial;          // its serial number
    int64 packets;         // packets ending on its pages, headers included
    int64 granule;         // the highest granule position its pages give, -1 for none
    int64 framesAPacket;   // the most frames one audio packet decodes to: half the long block
};

// The most frames an audio packet of the stream decodes to, when the page opens with a Vorbis
// identification header whose block sizes a decoder takes; else 0.
static int64 vorbisFramesAPacket(const ogg_page* page) {
    const unsigned char* lacing = page->header + 27;
    int32 segments = page->header[26];
    int64 length = 0;   // the first packet's bytes on this page
    for (int32 s = 0; s < segments; s++) {
        length += lacing[s];
        if (lacing[s] < 255) break;
    }
    if (length < VORBIS_ID_HEADER_BYTES || page->body_len < VORBIS_ID_HEADER_BYTES) return 0;
    const unsigned char* id = page->body;
    if (id[0] != 1 || memcmp(id + 1, "vorbis", 6) != 0) return 0;
    int32 shortShift = id[28] & 15, longShift = id[28] >> 4;
    if (shortShift < VORBIS_BLOCK_SHIFT_MIN || longShift > VORBIS_BLOCK_SHIFT_MAX || shortShift > longShift) return 0;
    return (int64)1 << (longShift - 1);
}

// Frames a link's Vorbis stream claims: its highest granule position, bounded by what its
// audio packets can decode to, so pages that lie (a granule of -1, negative, huge or out of
// order) never claim more than the bytes hold.
static int64 linkFrames(const OggLink* link) {
    if (!link->vorbis || link->granule < 0) return 0;
    int64 audioPackets = link->packets > VORBIS_HEADER_PACKETS ? link->packets - VORBIS_HEADER_PACKETS : 0;
    int64 most = audioPackets * link->framesAPacket;
    return link->granule < most ? link->granule : most;
}

// Walks the pages as the decoder will read them (a page that fails its check is skipped, as
// the decoder skips it): the links begun, no further than limit + 1, and the frames they
// claim. A BOS page after other pages begins a new link; pages of streams other than a
// link's Vorbis one count for nothing, as the decoder passes them by.
static OggScan scanOgg(const unsigned char* data, int64 size, int32 limit) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    OggScan scan = {0, 0};
    OggLink link = {0, 0, 0, -1, 0};
    byte opening = 0;   // the last page was a BOS page: a BOS page now belongs to the same link
    int64 at = 0;
    while (scan.links <= limit) {
        ogg_page page;
        int found = ogg_sync_pageout(&sync, &page);
        if (found > 0) {
            int32 serial = ogg_page_serialno(&page);
            if (ogg_page_bos(&page)) {
                scan.links++;
                if (!opening) {
                    scan.frames += linkFrames(&link);
                    link = {0, 0, 0, -1, 0};
                }
                opening = 1;
                int64 framesAPacket = link.vorbis ? 0 : vorbisFramesAPacket(&page);
                if (framesAPacket > 0) link = {1, serial, 0, -1, framesAPacket};
            } else {
                opening = 0;
            }
            if (link.vorbis && serial == link.serial) {
                link.packets += ogg_page_packets(&page);
                int64 granule = ogg_page_granulepos(&page);
                if (granule > link.granule) link.granule = granule;
            }
            continue;
        }
        if (found < 0) continue;   // bytes skipped up to the next page
        if (at >= size) break;
        int64 n = size - at < LINK_SCAN_BYTES ? size - at : LINK_SCAN_BYTES;
        char* buffer = ogg_sync_buffer(&sync, (long)n);
        if (!buffer) break;
        memcpy(buffer, data + at, (size_t)n);
        ogg_sync_wrote(&sync, (long)n);
        at += n;
    }
    scan.frames += linkFrames(&link);
    ogg_sync_clear(&sync);
    return scan;
}

// Opens the decoder on a catalogued file (m is filled here and must outlive file);
// 0 or the decoder's negative error code. The page walk runs first: a file chained from more
// links than a sound has is refused before the decoder sees it, and frames, when asked for,
// is the length the file's pages claim.
static int openOgg(OggVorbis_File* file, OggMemory* m, const AssetEntry* entry, int64* frames) {
    m->data = (const unsigned char*)entry->data;
    m->size = entry->data && entry->size > 0 ? entry->size : 0;
    m->at = 0;
    OggScan scan = scanOgg(m->data, m->size, SOUND_LINKS_MAX);
    if (frames) *frames = scan.frames;
    if (scan.links > SOUND_LINKS_MAX) {
        memset(file, 0, sizeof(*file));
        return TOO_MANY_LINKS;
    }
    return ov_open_callbacks(m, file, nullptr, 0, OGG_FROM_MEMORY);   // a failed open has cleared file itself
}

// Reads up to frames frames as left/right floats into out (a mono file's right is 0, a third
// channel onwards is left out); returns the frames written, fewer only at the end or on an error.
static int32 readFrames(OggVorbis_File* file, f32* out, int32 frames) {
    int32 written = 0;
    while (written < frames) {
        float** pcm = nullptr;
        int link = 0;
        long got = ov_read_float(file, &pcm, frames - written, &link);
        if (got == OV_HOLE) continue;   // a gap in the data: the decoder goes on after it
        if (got <= 0) break;
        vorbis_info* info = ov_info(file, link);
        int32 channels = info ? info->channels : 1;
        for (long k = 0; k < got; k++) {
            out[2 * (written + k)] = clampf(pcm[0][k], -1.0f, 1.0f);
            out[2 * (written + k) + 1] = channels > 1 ? clampf(pcm[1][k], -1.0f, 1.0f) : 0.0f;
        }
        written += (int32)got;
    }
    return written;
}

// Clip records

// The first clip whose open stream decoder reads these file bytes, or null.
static SoundClip* streamReading(const char* bytes) {
    SoundSystem* sound = &engine->sound;
    for (int32 i = 0; i < SOUND_CLIPS_MAX; i++) {
        SoundClip* clip = &sound->clips[i];
        if (clip->used && clip->decoder && clip->decoder->memory.data == (const unsigned char*)bytes) return clip;
    }
    return nullptr;
}

// Closes a clip's stream decoder, when it has one. File bytes it owns go to the next stream
// still reading them, and are released only when none is left.
static void closeDecoder(SoundClip* clip) {
    if (clip->decoder) {
        ov_clear(&clip->decoder->file);
        TRACKED_FREE(clip->decoder);
        clip->decoder = nullptr;
    }
    if (clip->ownedFile) {
        SoundClip* heir = streamReading(clip->ownedFile);
        if (heir) {
            heir->ownedFile = clip->ownedFile;
            heir->ownedFileFromCHeap = clip->ownedFileFromCHeap;
        } else if (clip->ownedFileFromCHeap) {
            free(clip->ownedFile);
        } else {
            TRACKED_FREE(clip->ownedFile);
        }
        clip->ownedFile = nullptr;
    }
}

// Releases everything a clip owns and frees the record; memoryUsed is the caller's business.
static void releaseClip(SoundClip* clip) {
    if (clip->samples) {
        TRACKED_FREE(clip->samples);
        clip->samples = nullptr;
    }
    closeDecoder(clip);
    clip->used = 0;
}

static byte clipIsPlayed(const SoundClip* clip) {
    SoundSystem* sound = &engine->sound;
    for (int32 i = 0; i < SOUND_CHANNELS_MAX; i++) {
        if (sound->channels[i].active && sound->channels[i].clip == clip) return 1;
    }
    return 0;
}

// Counts size more bytes of clip samples, evicting clips that no active channel plays in record
// order until it fits below the budget; 0 when it cannot. The clip of a play being started is
// never taken: its channel is already active.
static byte reserveSoundMemory(int64 size) {
    SoundSystem* sound = &engine->sound;
    if ((int64)sound->memoryUsed + size >= SOUND_MEMORY_BUDGET) {
        for (int32 i = 0; i < SOUND_CLIPS_MAX; i++) {
            if ((int64)sound->memoryUsed + size < SOUND_MEMORY_BUDGET) break;
            SoundClip* clip = &sound->clips[i];
            if (!clip->used || clipIsPlayed(clip)) continue;
            sound->memoryUsed -= 4 * clip->total;
            releaseClip(clip);
        }
    }
    if ((int64)sound->memoryUsed + size >= SOUND_MEMORY_BUDGET) return 0;
    sound->memoryUsed += (int32)size;
    return 1;
}

// A stream decoded to its end: the decoder closed and, when the file held less than its pages
// claimed, the room it did not fill given back, so total is the sound's length from now on.
static void endStream(SoundClip* clip) {
    clip->streaming = 0;
    closeDecoder(clip);
    if (clip->decoded < clip->total) {
        engine->sound.memoryUsed -= 4 * (clip->total - clip->decoded);
        clip->samples = (f32*)TRACKED_REALLOC(clip->samples, 4 * (int64)clip->decoded);
        clip->total = clip->decoded;
        if (clip->sampleRate) clip->seconds = (f32)((f64)(clip->decoded / 2) / (f64)clip->sampleRate);
    }
}

// The tweak entry of a sound's identity (null: the first empty entry), or null.
static SoundTweak* findTweak(const char* identity) {
    for (int32 i = 0; i < SOUND_TWEAKS_MAX; i++) {
        if (engine->sound.tweaks[i].assetName == identity) return &engine->sound.tweaks[i];
    }
    return nullptr;
}

static void uploadMix(ALuint buffer) {
    int16_t pcm[SOUND_MIX_FLOATS];
    convertMix(pcm);
    alBufferData(buffer, AL_FORMAT_STEREO16, pcm, SOUND_BUFFER_BYTES, SOUND_RATE);
}

void initSound() {
    SoundSystem* sound = &engine->sound;
    sound->masterVolume = 1.0f;
    printf("Openal initing\n");

    alDevice = alcOpenDevice(nullptr);
    if (!alDevice) {
        printf("No sound device could be opened. To run without sound, use openal-soft's null driver: "
               "start the program with ALSOFT_DRIVERS=null in its environment\n");
    }
    ENGINE_ASSERT(alDevice != nullptr);
    if (!alcIsExtensionPresent(nullptr, "ALC_ENUMERATION_EXT")) printf("Openal device enum isn't supported\n");

    alContext = alcCreateContext(alDevice, nullptr);
    ENGINE_ASSERT(alContext != nullptr);
    ENGINE_ASSERT(alcMakeContextCurrent(alContext) == ALC_TRUE);

    alGenSources(1, &alSource);
    alGenBuffers(SOUND_OUTPUT_BUFFERS, alBuffers);

    const ALfloat listenerPosition[3] = {0.0f, 0.0f, 1.0f};
    const ALfloat listenerVelocity[3] = {0.0f, 0.0f, 0.0f};
    const ALfloat listenerOrientation[6] = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f};
    alListenerfv(AL_POSITION, listenerPosition);
    alListenerfv(AL_VELOCITY, listenerVelocity);
    alListenerfv(AL_ORIENTATION, listenerOrientation);
    alSourcef(alSource, AL_PITCH, 1.0f);
    alSourcef(alSource, AL_GAIN, 1.0f);
    alSourcei(alSource, AL_LOOPING, AL_FALSE);

    static const byte silence[SOUND_BUFFER_BYTES] = {};
    for (int32 b = 0; b < SOUND_OUTPUT_BUFFERS; b++) {
        alBufferData(alBuffers[b], AL_FORMAT_STEREO16, silence, SOUND_BUFFER_BYTES, SOUND_RATE);
    }
    checkAlError(__LINE__);

    alSourceQueueBuffers(alSource, SOUND_OUTPUT_BUFFERS, alBuffers);
    alSourcePlay(alSource);
    checkAlError(__LINE__);
}

void updateSound() {
    streamClips();

    ALint processed = 0;
    alGetSourcei(alSource, AL_BUFFERS_PROCESSED, &processed);
    int32 refilled = 0;
    for (int32 b = 0; b < processed && b < SOUND_OUTPUT_BUFFERS; b++) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(alSource, 1, &buffer);
        mixChannels();
        uploadMix(buffer);
        checkAlError(__LINE__);
        alSourceQueueBuffers(alSource, 1, &buffer);
        refilled++;
    }
    if (refilled > 0) {
        ALint state = 0;
        alGetSourcei(alSource, AL_SOURCE_STATE, &state);
        if (state == AL_STOPPED) alSourcePlay(alSource);
    }
    checkAlError(__LINE__);
}

void shutdownSound() {
    SoundSystem* sound = &engine->sound;
    for (int32 i = 0; i < SOUND_CLIPS_MAX; i++) {
        if (sound->clips[i].used) releaseClip(&sound->clips[i]);
    }
    if (!alDevice) return;   // never started (tests of the mixer alone)
    alDeleteSources(1, &alSource);
    alDeleteBuffers(SOUND_OUTPUT_BUFFERS, alBuffers);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(alContext);
    alcCloseDevice(alDevice);
    alContext = nullptr;
    alDevice = nullptr;
    alSource = 0;
}

void checkAlError(int32 site) {
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        printf("Openal is in error state %d (line: %d)\n", (int)error, (int)site);
        ENGINE_ASSERT(0);
    }
}

byte soundOutputPlaying() {
    if (!alDevice) return 0;
    ALint state = 0;
    alGetSourcei(alSource, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING ? 1 : 0;
}

// Four floats of the mixer's inner loop; each lane is an ordinary float operation, so a lane
// gives the bits the one-at-a-time loop gives.
typedef f32   MixLanes __attribute__((vector_size(16)));
typedef int32 MixIndexLanes __attribute__((vector_size(16)));
constexpr int32 MIX_LANES = 4;

// mix[k] += from[k] * g for k below n, with g = (f32)((first + k) & ~1) * step + start: the gain
// of float first + k's frame.
static void mixRun(f32* __restrict mix, const f32* __restrict from, int32 n, int32 first, f32 start, f32 step) {
    int32 k = 0;
    if (step == 0.0f) {
        // A steady gain: (f32)index * 0 + start is start (a zero of either sign adds nothing to a mix that starts at +0).
        for (; k + MIX_LANES <= n; k += MIX_LANES) {
            MixLanes in, out;
            memcpy(&in, from + k, sizeof in);
            memcpy(&out, mix + k, sizeof out);
            out += in * start;
            memcpy(mix + k, &out, sizeof out);
        }
    }
    const MixIndexLanes offsets = {0, 1, 2, 3};
    for (; k + MIX_LANES <= n; k += MIX_LANES) {
        MixIndexLanes index = (first + k + offsets) & ~1;
        MixLanes g = __builtin_convertvector(index, MixLanes) * step + start;
        MixLanes in, out;
        memcpy(&in, from + k, sizeof in);
        memcpy(&out, mix + k, sizeof out);
        out += in * g;
        memcpy(mix + k, &out, sizeof out);
    }
    for (; k < n; k++) {
        f32 g = (f32)((first + k) & ~1) * step + start;
        mix[k] += from[k] * g;
    }
}

void mixChannels() {
    SoundSystem* sound = &engine->sound;
    f32* mix = sound->mix;
    for (int32 i = 0; i < SOUND_MIX_FLOATS; i++) mix[i] = 0.0f;

    for (int32 c = 0; c < SOUND_CHANNELS_MAX; c++) {
        SoundChannel* channel = &sound->channels[c];
        if (!channel->active || !channel->playing) continue;
        SoundClip* clip = channel->clip;
        if (!clip) continue;
        if (clip->streaming && clip->decoded - channel->position < SOUND_MIX_FLOATS) continue;

        channel->volume = clampf(channel->volume, 0.0f, 1.0f);
        f32 gain = channelGain(channel);
        f32 start = gain;
        f32 step = 0.0f;
        if (gain != channel->lastGain) {
            start = channel->lastGain;
            step = (gain - channel->lastGain) / (f32)SOUND_MIX_FLOATS;
        }
        channel->lastGain = gain;

        // Each float goes straight into the mix with its frame's gain; a frame that the
        // channel does not reach adds nothing, as a zeroed buffer would.
        byte ended = 0;
        int32 filled = 0;
        while (filled < SOUND_MIX_FLOATS && !ended) {
            int32 n = SOUND_MIX_FLOATS - filled;
            int32 left = clip->total - channel->position;
            if (left < n) n = left;
            if (n < 0) n = 0;
            mixRun(mix + filled, clip->samples + channel->position, n, filled, start, step);
            channel->position += n;
            filled += n;
            // A stream may still end shorter than its room: the gate above keeps it ahead
            if (!clip->streaming && channel->position >= clip->total - 1) {
                if (channel->looping && clip->total > 0) {
                    channel->position = 0;
                } else {
                    ended = 1;
                }
            }
        }
        if (ended) stopChannel(channel);
    }

    for (int32 i = 0; i < SOUND_MIX_FLOATS; i++) mix[i] = clampf(mix[i], -1.0f, 1.0f);
}

void streamClips() {
    SoundSystem* sound = &engine->sound;
    for (int32 i = 0; i < SOUND_CLIPS_MAX; i++) {
        SoundClip* clip = &sound->clips[i];
        if (!clip->used || !clip->streaming) continue;
        // Never past the room reserved: a file holding more than its pages claim ends there
        int32 left = clip->total - clip->decoded;
        int32 asked = (left < SOUND_STREAM_STEP_FLOATS ? left : SOUND_STREAM_STEP_FLOATS) / 2;
        int32 frames = 0;
        if (clip->decoder && asked > 0) frames = readFrames(&clip->decoder->file, clip->samples + clip->decoded, asked);
        clip->decoded += 2 * frames;
        if (frames < asked || clip->decoded >= clip->total) endStream(clip);   // the end of the file or of its room
    }
}

int16_t mixToSample(f32 f) {
    if (std::isnan(f)) return 0;
    f32 v = f * 32768.0f;
    if (v >= 32767.0f) return 32767;
    if (v <= -32768.0f) return -32768;
    return (int16_t)(int32)v;
}

void convertMix(int16_t* out) {
    const f32* mix = engine->sound.mix;
    for (int32 i = 0; i < SOUND_MIX_FLOATS; i++) out[i] = mixToSample(mix[i]);
}

// Fails a play: the channel is stopped and a clip made by this call released.
static SoundChannel* failPlay(SoundChannel* channel, SoundClip* madeClip) {
    if (madeClip) {
        releaseClip(madeClip);
        channel->clip = nullptr;
    }
    stopChannel(channel);
    return nullptr;
}

// Opens the stream and reserves room for the whole sound, as long as its pages claim; 0 when
// that fails (message printed; a refusal for room is noted for the caller to tell).
static byte startStream(SoundClip* clip, const AssetEntry* file) {
    SoundSystem* sound = &engine->sound;
    clip->decoder = (SoundStream*)TRACKED_CALLOC(sizeof(SoundStream));
    int64 frames = 0;
    int error = openOgg(&clip->decoder->file, &clip->decoder->memory, file, &frames);
    if (error != 0) {
        TRACKED_FREE(clip->decoder);   // a failed open has cleared the decoder already
        clip->decoder = nullptr;
        printf("Stb vorbis failed to start stream with error %d\n", error);
        return 0;
    }
    vorbis_info* info = ov_info(&clip->decoder->file, -1);
    clip->sampleRate = info ? (uint32)info->rate : 0;
    int64 bytes = 8 * frames;   // two channels of 32-bit floats
    clip->samples = soundAlloc(bytes);
    if (!clip->samples) {
        sound->refusedSound = file->path;
        sound->refusedBytes = bytes;
        return 0;
    }
    clip->total = (int32)(2 * frames);   // below the budget's floats once soundAlloc took it
    clip->decoded = 0;
    clip->seconds = clip->sampleRate ? (f32)((f64)frames / (f64)clip->sampleRate) : 0.0f;
    return 1;
}

// Decodes the whole file into two channels of floats; 0 when that fails (message printed).
static byte decodeWhole(SoundClip* clip, const AssetEntry* file) {
    SoundSystem* sound = &engine->sound;
    OggVorbis_File vf;
    OggMemory memory;
    if (openOgg(&vf, &memory, file, nullptr) != 0) {
        printf("Stb vorbis failed to decode with sample count %d\n", 2 * DECODE_FAILED);
        return 0;
    }
    vorbis_info* info = ov_info(&vf, -1);   // the first link's: a stream is read past it
    uint32 rate = info ? (uint32)info->rate : 0;
    // Decoded into a growing C-heap block, never past the sound memory: the length a file
    // announces is not trusted.
    const int64 roomMax = SOUND_MEMORY_BUDGET / 8 + DECODE_STEP_FRAMES;
    int64 room = DECODE_FIRST_FRAMES;
    int64 frames = 0;
    f32* pcm = (f32*)malloc((size_t)(8 * room));
    byte tooLong = 0;
    while (pcm) {
        if (8 * frames >= SOUND_MEMORY_BUDGET) {
            tooLong = 1;
            break;
        }
        if (frames + DECODE_STEP_FRAMES > room) {
            room = 2 * room < roomMax ? 2 * room : roomMax;
            f32* grown = (f32*)realloc(pcm, (size_t)(8 * room));
            if (!grown) break;
            pcm = grown;
        }
        int32 got = readFrames(&vf, pcm + 2 * frames, DECODE_STEP_FRAMES);
        frames += got;
        if (got < DECODE_STEP_FRAMES) break;
    }
    ov_clear(&vf);
    int64 total = 2 * frames;
    int64 bytes = 4 * total;
    if (!pcm || tooLong || bytes >= SOUND_MEMORY_BUDGET || (int64)sound->memoryUsed + bytes > INT32_LIMIT) {
        printf("Not enough sound memory\n");
        sound->refusedSound = file->path;
        sound->refusedBytes = bytes;
        free(pcm);
        return 0;
    }
    clip->sampleRate = rate;
    clip->total = (int32)total;
    clip->samples = (f32*)TRACKED_MALLOC(bytes > 0 ? bytes : 1);
    sound->memoryUsed += (int32)bytes;
    if (bytes > 0) memcpy(clip->samples, pcm, (size_t)bytes);
    free(pcm);
    return 1;
}

SoundChannel* playSound(const char* name, const char* tag, byte streamed, byte looping) {
    SoundSystem* sound = &engine->sound;
    SoundChannel* channel = nullptr;
    for (int32 i = 0; i < SOUND_CHANNELS_MAX; i++) {
        if (!sound->channels[i].active) {
            channel = &sound->channels[i];
            break;
        }
    }
    if (!channel) {
        printf("There are no more sound channels\n");
        ENGINE_ASSERT(0);
        return nullptr;
    }
    sound->refusedSound = nullptr;
    sound->refusedBytes = 0;
    memset(channel, 0, sizeof(SoundChannel));
    channel->volume = 1.0f;
    channel->playing = 1;
    channel->active = 1;
    channel->looping = looping ? 1 : 0;
    if (tag) channel->tag = COPY_STRING(tag);

    AssetEntry* candidates[ASSETS_MAX];
    int32 count = 0;
    if (name) findAllAssets(name, ASSET_OGG, candidates, &count);
    if (count == 0) {
        printf("No sounds match name %s\n", name ? name : "(null)");
        return failPlay(channel, nullptr);
    }
    AssetEntry* picked = candidates[randInt(0, count - 1)];
    const char* identity = picked->path;
    AssetEntry* file = findAsset(identity, ASSET_OGG);
    if (!file) file = picked;

    SoundTweak* tweak = findTweak(identity);
    channel->assetVolume = tweak ? tweak->volume : 1.0f;
    channel->lastGain = channelGain(channel);

    for (int32 i = 0; i < SOUND_CLIPS_MAX; i++) {
        if (sound->clips[i].used && sound->clips[i].name == identity) {
            channel->clip = &sound->clips[i];
            channel->position = 0;
            return channel;
        }
    }

    SoundClip* clip = nullptr;
    for (int32 i = 0; i < SOUND_CLIPS_MAX; i++) {
        if (!sound->clips[i].used) {
            clip = &sound->clips[i];
            break;
        }
    }
    if (!clip) {
        printf("There are no more sounds\n");
        return failPlay(channel, nullptr);
    }
    memset(clip, 0, sizeof(SoundClip));
    clip->used = 1;
    clip->streaming = streamed ? 1 : 0;
    clip->name = identity;
    channel->clip = clip;

    byte ok = streamed ? startStream(clip, file) : decodeWhole(clip, file);
    if (!ok) return failPlay(channel, clip);
    if (clip->sampleRate != (uint32)SOUND_RATE) {
        // Played as it is, never resampled: said once, when the clip is made
        f64 speed = clip->sampleRate ? (f64)SOUND_RATE / (f64)clip->sampleRate : 0.0;
        printf("Sound %s is written at %u Hz and plays at %d Hz, at %.2f times its speed and pitch: "
               "write sounds at %d Hz\n",
               file->path, clip->sampleRate, SOUND_RATE, speed, SOUND_RATE);
    }
    return channel;
}

SoundChannel* playEffect(const char* name, const char* tag) { return playSound(name, tag, 0, 0); }

SoundChannel* playMusic(const char* name, const char* tag) { return playSound(name, tag, 1, 1); }

void stopChannel(SoundChannel* channel) {
    channel->active = 0;
    if (channel->tag) {
        TRACKED_FREE(channel->tag);
        channel->tag = nullptr;
    }
}

void stopChannelsByTag(const char* tag) {
    SoundSystem* sound = &engine->sound;
    for (int32 i = 0; i < SOUND_CHANNELS_MAX; i++) {
        SoundChannel* channel = &sound->channels[i];
        if (channel->active && stringsEqual(channel->tag, tag)) stopChannel(channel);
    }
}

f32 channelGain(const SoundChannel* channel) {
    return channel->assetVolume * channel->volume * engine->sound.masterVolume;
}

f32* soundAlloc(int64 size) {
    if (!reserveSoundMemory(size)) {
        printf("Not enough sound memory\n");
        return nullptr;
    }
    return (f32*)TRACKED_CALLOC(size);
}

void setSoundTweak(const char* name, f32 volume) {
    if (!name) return;
    AssetEntry* entry = findAsset(name, ASSET_OGG);
    if (!entry) return;
    const char* identity = entry->path;
    SoundTweak* chosen = findTweak(identity);
    if (!chosen) chosen = findTweak(nullptr);   // the first empty entry
    ENGINE_ASSERT(chosen != nullptr);
    chosen->assetName = identity;
    chosen->volume = volume;
}

void soundReleaseFile(const char* path) {
    SoundSystem* sound = &engine->sound;
    // The bytes first: a stream decodes the first entry in use with its path, whichever entry
    // of the path it was picked through, so several streams may read one entry's bytes. The
    // first of them owns the bytes from now on; the others read them under that one owner.
    AssetEntry* files[ASSETS_MAX];
    int32 count = 0;
    findAllAssets(path, ASSET_OGG, files, &count);
    for (int32 i = 0; i < count; i++) {
        AssetEntry* file = files[i];
        if (!file->data || strcmp(file->path, path) != 0) continue;
        SoundClip* owner = streamReading(file->data);
        if (!owner) continue;
        owner->ownedFile = file->data;
        owner->ownedFileFromCHeap = file->dataFromCHeap;
        file->data = nullptr;
    }
    // Then the clips of the path, compared as text: each entry of the path is about to go
    for (int32 i = 0; i < SOUND_CLIPS_MAX; i++) {
        SoundClip* clip = &sound->clips[i];
        if (!clip->used || !clip->name || strcmp(clip->name, path) != 0) continue;
        if (clipIsPlayed(clip)) {
            clip->name = nullptr;
            continue;
        }
        sound->memoryUsed -= 4 * clip->total;
        releaseClip(clip);   // bytes it owned pass to another stream that reads them
    }
}

void soundBatchBegin() {}

void soundBatchEnd() {}

void soundReserved() {}
