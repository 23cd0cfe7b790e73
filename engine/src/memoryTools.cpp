// Tracked allocation table and the fatal-assertion exit path.
// Leans only on the C library.
#include "memoryTools.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>   // _exit

// Slots are taken lowest free index first. A released slot keeps its address until it is reused,
// which is how trackedFree recognises a second release of that block.
static AllocSlot allocTable[TRACKED_ALLOCS_MAX];
static bool      exiting;   // set while the exit handler runs

void engineMarkExiting() { exiting = true; }

// stdout is flushed first so a message printed just before still reaches the output. The flag
// makes any later fatal exit use _exit(1), which runs no exit handlers.
void engineFatalExit() {
    fflush(stdout);
    if (exiting) _exit(1);   // a second fatal condition inside the exit handler: no second exit()
    exiting = true;
    exit(1);
}

void engineAssert(byte condition, const char* file, int32 line) {
    if (condition) return;
    printf("Assert failed at %s line %d\n", file ? file : "?", line);
    engineFatalExit();
}

void* trackedMalloc(int32 size, const char* file, int32 line) {
    // A zero size asks malloc for one byte, so success always yields a block. A negative size gets
    // no block and takes the fatal path.
    void* block = size >= 0 ? malloc(size > 0 ? (size_t)size : 1) : nullptr;
    if (!block) {
        printf("Failed to malloc %d bytes in file %s at line %d\n", size, file ? file : "?", line);
        engineFatalExit();
    }
    for (int32 i = 0; i < TRACKED_ALLOCS_MAX; i++) {
        if (!allocTable[i].used) {
            allocTable[i].used = 1;
            allocTable[i].address = block;
            return block;
        }
    }
    // With every slot in use, the block is freed before the fatal assertion rather than left
    // untracked.
    free(block);
    printf("Tracked allocation table full (%d blocks)\n", TRACKED_ALLOCS_MAX);
    engineAssert(0, file, line);
    // engineAssert with 0 always ends in engineFatalExit, so this return is never reached.
    return nullptr;
}

void* trackedCalloc(int32 size) { return trackedCallocAt(size, "engine/src/memoryTools", 16); }

void* trackedCallocAt(int32 size, const char* file, int32 line) {
    void* block = trackedMalloc(size, file, line);
    // Negative sizes never get here, because trackedMalloc exits on them. A zero size writes
    // nothing into the one-byte block.
    memset(block, 0, (size_t)size);
    return block;
}

void* trackedRealloc(void* block, int32 size, const char* file, int32 line) {
    AllocSlot* slot = nullptr;
    for (int32 i = 0; i < TRACKED_ALLOCS_MAX && !slot; i++) {
        if (allocTable[i].used && allocTable[i].address == block) slot = &allocTable[i];
    }
    // An untracked or null block exits here, before slot is dereferenced below.
    engineAssert(block && slot ? 1 : 0, file, line);   // only a live tracked block grows or shrinks
    void* moved = size >= 0 ? realloc(block, size > 0 ? (size_t)size : 1) : nullptr;
    if (!moved) {
        printf("Failed to realloc %d bytes in file %s at line %d\n", size, file ? file : "?", line);
        engineFatalExit();
    }
    // The slot follows the block to its new address, so trackedFree still matches it.
    slot->address = moved;
    return moved;
}

void trackedFree(void* block, const char* file, int32 line) {
    if (!block) {   // null matches a never-used slot: reported, nothing released
        printf("Double free by %s:%d\n", file ? file : "?", line);
        return;
    }
    // Only the first slot holding the address is examined. An address found in no slot is still
    // passed to free().
    for (int32 i = 0; i < TRACKED_ALLOCS_MAX; i++) {
        if (allocTable[i].address == block) {
            if (!allocTable[i].used) {
                printf("Double free by %s:%d\n", file ? file : "?", line);
                return;
            }
            allocTable[i].used = 0;
            break;
        }
    }
    free(block);
}

int32 countLiveAllocations() {
    int32 n = 0;
    // used is only ever 0 or 1, so the sum counts live slots: three allocations and one free give
    // 2.
    for (int32 i = 0; i < TRACKED_ALLOCS_MAX; i++) n += allocTable[i].used;
    return n;
}
