// The story byte filter through a real interpreter heap: the input is a story text run as
// the runtime runs one (copied, filtered with its warnings evaluated, handed to runMod), and
// the filter alone on the copy.
#include "fuzzSupport.h"
#include "js.h"
#include "story.h"
#include "text.h"   // isEmDash

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzStartEngine(false);
    initJs();
    evalJs("var shown = 0; function msg(text, options) { shown++; }"
           "function runMod(text) { return typeof text === 'string' ? '' : 'throw 1'; }");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    char* text = fuzzTrackedCopy(data, size);
    runStoryText(text);
    if (memcmp(text, data, size) != 0) __builtin_trap();   // the caller's text is never rewritten
    filterStoryBytes(text);
    for (size_t i = 0; text[i]; i++) {
        if ((byte)text[i] >= 0x80 && !isEmDash(text + i) && !(i >= 1 && isEmDash(text + i - 1)) &&
            !(i >= 2 && isEmDash(text + i - 2)))
            __builtin_trap();   // a byte past ASCII survived outside an em dash
    }
    TRACKED_FREE(text);
    return 0;
}
