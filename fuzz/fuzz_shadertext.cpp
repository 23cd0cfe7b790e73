// Shader text comparison: a story's shader source, as text from outside, set against the
// default pair the batched screen pass stands for, against itself, in both orders.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "gl_renderer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    char* text = (char*)malloc(size + 1);   // the catalogue's zero byte after the file
    memcpy(text, data, size);
    text[size] = 0;
    const char* pair[] = {BATCH_EQUIVALENT_VERTEX, BATCH_EQUIVALENT_FRAGMENT};
    for (const char* shipped : pair) {
        if (sameShaderText(text, shipped) != sameShaderText(shipped, text)) __builtin_trap();
    }
    // A text is the same as itself unless it has no token reading at all.
    if (sameShaderText(text, text) && (strchr(text, '\\') != nullptr)) __builtin_trap();
    free(text);
    return 0;
}
