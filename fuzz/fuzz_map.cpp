// The key-value map's text form: the input as the hex text a save would hold, loaded into a
// map; a map that loaded entries is written out again and loaded once more. Writing zero-fills
// a whole text-form block, so it runs only where there is something to read back: most inputs
// load nothing, and they then cost only the reader's own work.
#include "fuzzSupport.h"
#include "map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    char* text = fuzzTrackedCopy(data, size);
    Map* m = newMap(4);
    mapDeserialize(m, text);
    if (m->count > 0) {
        char* again = mapSerialize(m);
        Map* copy = newMap(4);
        mapDeserialize(copy, again);
        if (copy->count != m->count) __builtin_trap();   // what was written reads back whole
        mapDestroy(copy);
        TRACKED_FREE(again);
    }
    mapDestroy(m);
    TRACKED_FREE(text);
    return 0;
}
