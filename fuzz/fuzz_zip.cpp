// Fuzz target of the zip reader as the mod loader drives it: the mod file's bytes handed to
// onModLoaded (signature test, the local-header walk, stored copies and raw inflate, the CRC-32
// check, the queue of members with their catalogue paths), then everything released as a
// second load would.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game.h"
#include "memoryTools.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFF0u) return 0;
    if (!game) game = (Game*)calloc(1, sizeof(Game));   // no interpreter: a plain-text mod runs nothing
    // The platform's block: tracked, the data followed by a NUL.
    char* block = (char*)TRACKED_MALLOC(size + 1);
    if (size) memcpy(block, data, size);
    block[size] = 0;
    onModLoaded(block, (int32)size);
    releaseModQueue();
    return 0;
}
