// Picture decoding as the catalogue calls it: the input is a ".png" asset whose texture is
// asked for (decodePngData under getTexture), and the nine-slice guides' direct decode; a
// picture that does not decode is given the reason a mod's refused member is shown with.
#include <cstring>

#include "fuzzSupport.h"
#include "imageNatives.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzStartEngine(false);
    engine->renderer.maxTextureSize = 16384;   // what the renderer reads from GL at start-up
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (size_t)INT32_MAX) return 0;
    fuzzSetAsset("assets/fuzz.png", data, size);
    AssetEntry* texture = getTexture("assets/fuzz.png");
    if (texture) releaseAsset(texture);
    int32 w = 0, h = 0;
    byte* pixels = decodePngAsset("assets/fuzz.png", &w, &h);
    if (pixels) {
        volatile byte last = pixels[(size_t)w * (size_t)h * 4 - 1];   // the whole block is there
        (void)last;
        free(pixels);
    } else {
        char reason[PICTURE_REASON_SIZE];
        pictureRefusalReason((const char*)data, (int32)size, reason, PICTURE_REASON_SIZE);
        if (strlen(reason) == 0 || strlen(reason) >= (size_t)PICTURE_REASON_SIZE) abort();   // always a whole reason
    }
    return 0;
}
