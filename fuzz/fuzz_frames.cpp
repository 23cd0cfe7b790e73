// Frame lists: the input as the text of a ".spr" entry, parsed as a sprite sheet loads it.
#include "fuzzSupport.h"
#include "spriteFrames.h"
#include "zellSprite.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzStartEngine(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (size_t)INT32_MAX) return 0;
    AssetEntry* entry = fuzzSetAsset("assets/fuzz.spr", data, size);
    SpriteFrame* frames = nullptr;
    int32 count = 0;
    parseFrameList(entry, &frames, &count);
    if (frames) TRACKED_FREE(frames);
    return 0;
}
