// Base64: the input decoded as text from outside, and encoded then decoded back unchanged.
#include "base64.h"
#include "fuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    int32 length = 0;
    byte* decoded = base64Decode(data, (uint32)size, &length);
    if (decoded) TRACKED_FREE(decoded);
    int32 textLength = 0;
    char* text = base64Encode(data, (int32)size, &textLength);
    if (!text) return 0;
    byte* back = base64Decode((const byte*)text, (uint32)textLength, &length);
    if (size > 0 && (!back || length != (int32)size || memcmp(back, data, size) != 0)) __builtin_trap();
    if (back) TRACKED_FREE(back);
    TRACKED_FREE(text);
    return 0;
}
