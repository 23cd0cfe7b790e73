// Ogg Vorbis decoding as playback and streaming call it: the input is an ".ogg" asset played
// as an effect (decoded whole) and as music (streamed to its end), then mixed.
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
    for (byte streamed : {0, 1}) {
        SoundChannel* channel = playSound("assets/fuzz.ogg", "fuzz", streamed, 0);
        if (channel) {
            SoundClip* clip = channel->clip;
            for (int32 step = 0; step < STREAM_STEPS_MAX && clip->streaming; step++) streamClips();
            mixChannels();
            mixChannels();
            if (channel->active) stopChannel(channel);
        }
        shutdownSound();   // every clip released: the next input decodes afresh
        engine->sound.memoryUsed = 0;
    }
    return 0;
}
