// Ogg Vorbis decoding as playback and streaming call it: the input is an ".ogg" asset played
// as an effect (decoded whole) and as music (streamed to its end), then mixed. A stream stays
// within the room its start reserved, whatever its pages claim, and the count of sound memory
// follows its samples. Music and effect of one file are one length: the room a stream reserves
// is what decoding the file whole gives, and a file that gives no audio is no music.
#include "fuzzSupport.h"
#include "newSound.h"

constexpr int32 STREAM_STEPS_MAX = 2000;   // more than a budget-sized stream needs

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzStartEngine(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (size_t)INT32_MAX) return 0;
    fuzzSetAsset("assets/fuzz.ogg", data, size);
    int32 wholeTotal = -1;   // floats of the effect; -1 when it did not play
    for (byte streamed : {0, 1}) {
        SoundChannel* channel = playSound("assets/fuzz.ogg", "fuzz", streamed, 0);
        if (streamed && (channel != nullptr) != (wholeTotal > 0)) __builtin_trap();
        if (channel) {
            SoundClip* clip = channel->clip;
            const int32 room = clip->total;
            if (engine->sound.memoryUsed != 4 * room) __builtin_trap();
            if (streamed && room != wholeTotal) __builtin_trap();
            for (int32 step = 0; step < STREAM_STEPS_MAX && clip->streaming; step++) {
                streamClips();
                if (clip->decoded > room || clip->total > room) __builtin_trap();
            }
            if (streamed && (clip->streaming || clip->decoded != clip->total)) __builtin_trap();
            if (streamed && clip->total != wholeTotal) __builtin_trap();
            if (engine->sound.memoryUsed != 4 * clip->total) __builtin_trap();
            if (!streamed) wholeTotal = clip->total;
            mixChannels();
            mixChannels();
            if (channel->active) stopChannel(channel);
        }
        shutdownSound();   // every clip released: the next input decodes afresh
        engine->sound.memoryUsed = 0;
    }
    return 0;
}
