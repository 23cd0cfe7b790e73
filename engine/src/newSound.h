// Sound: the engine's own mixer of up to 512 channels into one OpenAL stream, Ogg Vorbis
// sounds decoded whole or streamed by libvorbisfile, per-sound and master volumes and a bounded
// sound memory. Leans on the asset catalogue (sounds by name), tracked memory and randInt.
// A play gets its whole sound or fails at its start: a stream reserves room for the length
// decoding the file gives before it decodes (a walk over its packets counts the frames the
// decoder gives, whatever its pages claim), and never decodes past that room. The walk also
// reads every link's codebooks before the decoder sets any up: a file whose books are larger
// than an encoder writes is refused, as is one longer than the sound memory could ever hold.
#pragma once
#include "types.h"

struct AssetEntry;
struct SoundStream;   // an open stream decoder and its read position in the file, private to newSound.cpp

constexpr int32 SOUND_CHANNELS_MAX = 512;                // mixer channels
constexpr int32 SOUND_CLIPS_MAX = 512;                   // decoded or streaming sounds held at once
constexpr int32 SOUND_TWEAKS_MAX = 2048;                 // per-sound volume factors
constexpr int32 SOUND_RATE = 44100;                      // output frames a second; clips are never resampled
constexpr int32 SOUND_OUTPUT_BUFFERS = 2;                // stream buffers taking turns in the source's queue
constexpr int32 SOUND_MIX_FLOATS = 8192;                 // one output buffer: 4096 stereo frames, left then right
constexpr int32 SOUND_BUFFER_BYTES = 16384;              // the same buffer as 16-bit samples
constexpr int32 SOUND_STREAM_STEP_FLOATS = 16384;        // decoded per streaming clip per frame
constexpr int64 SOUND_MEMORY_BUDGET = 104857600;         // bytes of clip samples; allocations stay below it
constexpr int32 SOUND_LINKS_MAX = 64;                    // chained streams a sound file may hold; more fail to play
constexpr int32 SOUND_REFUSAL_CHARS = 160;               // room for the words that say why a file is refused as it is

struct SoundClip;

struct SoundChannel {
    byte       active;        // 1 while the channel is taken; only active channels are mixed
    SoundClip* clip;          // the sound it plays; kept after a stop until the record is taken again
    int32      position;      // index of the next float to play in the clip's samples (two a frame)
    char*      tag;           // owned tracked copy of the caller's tag, or null
    f32        volume;        // channel volume, 1 at start; the mixer clamps it to [0, 1]
    f32        assetVolume;   // the sound's tweak factor at start (1 when it has none)
    f32        lastGain;      // gain of the last mixed buffer, where the next ramp starts
    byte       playing;       // 1 at start; a channel with 0 is skipped by the mixer
    byte       looping;       // 1: starts again at its end; 0: stops at its end
};

struct SoundClip {
    byte            used;         // 1 while the record holds a sound
    const char*     name;         // asset identity: the address of the AssetEntry path, compared as a pointer
    byte            streaming;    // 1 while the decoder is still filling the samples
    f32             seconds;      // a stream's length as the page walk counts it, what it decoded if it ends
                                  // shorter; 0 for a clip decoded whole
    f32*            samples;      // tracked block of total floats, interleaved left and right, in [-1, 1]
    int32           decoded;      // floats written so far of a streamed clip; 0 for a clip decoded whole
    uint32          sampleRate;   // the file's rate, recorded only: everything plays at SOUND_RATE
    int32           total;        // floats in the whole sound: 2 x frames; a stream's room from its start, cut to
                                  // what it decoded should the decoder end short of it
    SoundStream*    decoder;      // tracked record of a streaming clip's open decoder, or null
    char*           ownedFile;    // file bytes taken from a released entry, which this and maybe other streams read; one owner
                                  // a file: when this decoder closes they pass to another stream reading them, else are released
    byte            ownedFileFromCHeap;   // ownedFile came from the C allocator (start-up read) and is released with free()
};

struct SoundTweak {
    const char* assetName;   // asset identity of a sound, or null for an empty entry
    f32         volume;      // factor for every channel of that sound started afterwards
};

// The sound block of Engine (engine->sound); all zero before initSound. The OpenAL device,
// context, source and buffers are private to newSound.cpp.
struct SoundSystem {
    f32          mix[SOUND_MIX_FLOATS];          // the buffer just mixed, clamped to [-1, 1]
    SoundChannel channels[SOUND_CHANNELS_MAX];   // mixer channels, first free taken first
    SoundClip    clips[SOUND_CLIPS_MAX];         // decoded and streaming sounds, shared by channels
    f32          masterVolume;                   // factor on every channel; 1 after initSound; unbounded
    SoundTweak   tweaks[SOUND_TWEAKS_MAX];       // per-sound volume factors, never removed
    int32        memoryUsed;                     // bytes of clip samples counted against SOUND_MEMORY_BUDGET
    const char*  refusedSound;                   // path of the file the last play could not fit in the sound
                                                 // memory, or refused for its codebooks (refusal set), null when
                                                 // it was not refused so; read right after
    int64        refusedBytes;                   // bytes of samples that file needed
    byte         refusedAtLeast;                 // 1: the page walk stopped once the count passed the budget, so
                                                 // refusedBytes is where it stopped and the file needs more
    char         refusal[SOUND_REFUSAL_CHARS];   // why refusedSound is refused whatever room there is (codebooks
                                                 // too large), the words after its path; empty otherwise
};

// Output (OpenAL)
void initSound();                 // default device, context, one source playing two buffers of silence; fatal without a device
void updateSound();               // streaming step, then each finished buffer mixed, uploaded and queued again; restarts a stalled source
void shutdownSound();             // every clip released, then the OpenAL objects deleted; channels and memoryUsed left as they are
void checkAlError(int32 site);    // fatal "Openal is in error state" when OpenAL holds an error; site is printed with it
byte soundOutputPlaying();        // 1 while the source is playing (a check for tests)

// Mixer (no device needed)
void    mixChannels();              // fills mix with the next 4096 frames of every playing channel; stops channels that end
void    streamClips();              // up to SOUND_STREAM_STEP_FLOATS more of every stream, never past its room; ends finished ones
int16_t mixToSample(f32 f);         // f x 32768 truncated and limited to -32768..32767; NaN gives 0
void    convertMix(int16_t* out);   // mixToSample of all SOUND_MIX_FLOATS floats of mix; out holds that many

// Playback
// A new clip of a file not at SOUND_RATE prints one line naming the file and its rate (it plays unresampled).
// A stream's samples are reserved whole through soundAlloc when it starts; when they cannot fit, the play fails
// ("Not enough sound memory", refusedSound and refusedBytes set) and a later play decodes the file anew.
// A stream of a file that gives no audio fails too ("holds no audio to play"): the music would end unheard, and
// so does a music that finds the 0-frame clip an effect of the file left.
// Before any link of a file is set up for decoding (the walk, a whole decode, a stream), the walk reads
// the codebooks of every link's setup header and refuses a file whose books are larger than encoders
// write (a line "Sound <path> <refusal>", refusedSound and refusal set). The walk stops once its count
// passes the sound memory budget: both ways of playing refuse such a file before decoding it, with
// the size the walk counted (refusedAtLeast set when it stopped short of the file's end).
SoundChannel* playSound(const char* name, const char* tag, byte streamed, byte looping);   // null when the play fails (message printed); fatal when all channels are taken
SoundChannel* playEffect(const char* name, const char* tag);   // decoded whole, not looping
SoundChannel* playMusic(const char* name, const char* tag);    // streamed, looping
void          stopChannel(SoundChannel* channel);              // active = 0; its tag released
void          stopChannelsByTag(const char* tag);              // stopChannel on every active channel whose tag equals tag
f32           channelGain(const SoundChannel* channel);        // assetVolume x volume x masterVolume

// Sound memory and volume factors
f32* soundAlloc(int64 size);                        // zero-filled tracked block, evicting unplayed clips to fit; null ("Not enough sound memory") when it cannot
void setSoundTweak(const char* name, f32 volume);   // factor for later plays of the sound the name resolves to; nothing for no match

// Letting go of the files of a path: called by whoever is about to release them from the catalogue
void soundReleaseFile(const char* path);   // clips of that path forgotten (unplayed ones released), so the next play decodes
                                           // anew; bytes that streams still read are taken from their entry (its data null)
                                           // and released when the last stream reading them closes

// Hooks with no effect; nothing calls them
void soundBatchBegin();
void soundBatchEnd();
void soundReserved();   // empty; nothing calls it
