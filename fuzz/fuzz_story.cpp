// The story byte filter through a real interpreter heap: the input is a story text run as
// the runtime runs one (copied, filtered with each warning evaluated, handed to runMod).
// What runMod receives holds no byte past ASCII outside an em dash, and the caller's text
// is left as it was.
#include "fuzzSupport.h"
#include "js.h"
#include "story.h"
#include "text.h"   // isEmDash

constexpr size_t STORY_INPUT_MAX = 65536;   // every replaced byte costs an evaluation

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzStartEngine(false);
    initJs();
    evalJs("var shown = 0, got = ''; function msg(text, options) { shown++; }"
           "function runMod(text) { got = text; return ''; }");
    return 0;
}

// A byte past ASCII that is not part of an em dash.
static bool strayByte(const char* text, size_t length) {
    for (size_t i = 0; i < length; i++) {
        if ((byte)text[i] < 0x80) continue;
        if (isEmDash(text + i)) {
            i += 2;
            continue;
        }
        return true;
    }
    return false;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > STORY_INPUT_MAX) return 0;
    char* text = fuzzTrackedCopy(data, size);
    runStoryText(text);
    if (memcmp(text, data, size) != 0) __builtin_trap();   // stored text is never rewritten
    duk_context* ctx = jsContext;
    duk_get_global_string(ctx, "got");
    duk_size_t length = 0;
    const char* got = duk_get_lstring(ctx, -1, &length);
    if (got && strayByte(got, length)) __builtin_trap();
    duk_pop(ctx);
    evalJs("got = '';");
    TRACKED_FREE(text);
    return 0;
}
