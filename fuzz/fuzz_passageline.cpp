// The story line of a call in a passage's code: the input is a line number (its first two
// bytes, most significant first) and a passage's code (the rest, as a text). The answer is 0,
// or a story line that a catch line of a converted @script block names.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "story.h"

constexpr size_t CODE_INPUT_MAX = 1 << 20;   // a passage's code is at most the size of its story

static const char CATCH_LINE[] = "} catch (e) { storyScriptFailed(";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > CODE_INPUT_MAX) return 0;
    int32 line = (int32)(data[0] << 8 | data[1]);
    char* code = (char*)malloc(size - 1);
    memcpy(code, data + 2, size - 2);
    code[size - 2] = 0;
    int32 storyLine = scriptStoryLine(code, line);
    if (storyLine < 0) __builtin_trap();
    if (storyLine > 0 && !strstr(code, CATCH_LINE)) __builtin_trap();
    free(code);
    return 0;
}
