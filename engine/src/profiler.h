// Profiler: numbered slots that time stretches of work, keep the last 30
// durations of each and give their mean in milliseconds.
// Reads the monotonic clock; the Profiler's memory belongs to the caller.
#pragma once
#include "types.h"

constexpr int32 PROFILE_SLOTS_MAX   = 128;   // slots of one Profiler; callers pass 0..PROFILE_SLOTS_MAX-1
constexpr int32 PROFILE_HISTORY_MAX = 30;    // durations kept per slot

struct Timespec {
    uint32 seconds;       // whole seconds of the clock's time
    uint32 nanoseconds;   // 0 to 999,999,999
};

struct ProfileSlot {
    byte     used;                            // 1 once the slot has been started; cleared only by initProfiler
    Timespec start;                           // time of the last profileStart
    Timespec end;                             // time of the last profileEnd
    f32      historyMs[PROFILE_HISTORY_MAX];  // last durations in milliseconds, newest at 0; zeros until filled
};

struct Profiler {
    ProfileSlot slots[PROFILE_SLOTS_MAX];   // one per timed stretch, by number
};

extern Profiler* activeProfiler;   // the Profiler every operation works on, set by initProfiler

// Clock
void nowTimespec(Timespec* out);   // CLOCK_MONOTONIC, never going backwards

// Slots
void initProfiler(Profiler* p);    // makes p the active profiler and zeroes all its slots
void profileStart(int32 slot);     // pushes the last start-to-end duration into the history (not on the first start), start = now
void profileEnd(int32 slot);       // end = now
void profileDiff(int32 slot, Timespec* out);   // end - start with a borrow; fatal for a slot never started
f32  profileElapsedMs(int32 slot);              // milliseconds between the last start and end
f32  profileAverageMs(int32 slot);              // mean of the 30 history values; fatal for a slot never started
void profileDump();                             // prints every slot in use
