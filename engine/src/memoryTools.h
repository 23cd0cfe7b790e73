// Tracked allocation and fatal assertions. Every tracked block is recorded by address in a
// fixed table so a second release is reported instead of corrupting the heap; the caller's
// file and line appear only in messages. Leans only on the C library.
#pragma once
#include "types.h"

constexpr int32 TRACKED_ALLOCS_MAX = 8192;   // live tracked blocks at once; one more is fatal

struct AllocSlot {
    byte  used;      // 1 while the slot records a live block
    void* address;   // the block; kept after release until the slot is reused
};

// Allocation
void* trackedMalloc(int32 size, const char* file, int32 line);   // never null; fatal (exit 1) when the C heap refuses or the table is full
void* trackedCalloc(int32 size);                                  // zero-filled trackedMalloc; messages name memoryTools
void* trackedCallocAt(int32 size, const char* file, int32 line);  // zero-filled trackedMalloc; messages name the caller
void* trackedRealloc(void* block, int32 size, const char* file, int32 line);   // a live tracked block resized, perhaps moved, its slot
                                                                               // following it; never null; fatal when the C heap refuses
void  trackedFree(void* block, const char* file, int32 line);     // "Double free by %s:%d" for a released or null block; unknown blocks go to free()
int32 countLiveAllocations();                                     // slots in use

// Fatal assertions
void engineAssert(byte condition, const char* file, int32 line);  // returns when condition != 0; else prints and exits with status 1
[[noreturn]] void engineFatalExit();                              // exit(1), or _exit(1) when already inside the exit handler
void engineMarkExiting();                                         // called first by the exit handler: later fatal exits use _exit

// Call-site forms: the build strips the source folder from __FILE__.
#define TRACKED_MALLOC(size) trackedMalloc((int32)(size), __FILE__, __LINE__)
#define TRACKED_CALLOC(size) trackedCallocAt((int32)(size), __FILE__, __LINE__)
#define TRACKED_REALLOC(block, size) trackedRealloc((block), (int32)(size), __FILE__, __LINE__)
#define TRACKED_FREE(block)  trackedFree((block), __FILE__, __LINE__)
#define ENGINE_ASSERT(cond)  engineAssert((byte)((cond) ? 1 : 0), __FILE__, __LINE__)
