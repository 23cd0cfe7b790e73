// Profiler slots over the monotonic clock.
// Leans on memoryTools for the fatal assertion on slots never started.
#include "profiler.h"

#include "memoryTools.h"

#include <cstdio>
#include <cstring>
#include <time.h>

// Profiler slots time stretches of work on the monotonic clock: profileStart and profileEnd stamp
// a slot, profileDiff and profileElapsedMs turn the pair into a duration, and each later start
// pushes that duration into a 30-value history that profileAverageMs averages. Every call works on
// activeProfiler, so initProfiler must run first; slot numbers are not range-checked.
constexpr const char* PROFILER_SOURCE = "engine/src/profiler";

Profiler* activeProfiler;

// Clock

void nowTimespec(Timespec* out) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Seconds are cut to 32 bits.
    out->seconds = (uint32)ts.tv_sec;
    out->nanoseconds = (uint32)ts.tv_nsec;
}

// Slots

void initProfiler(Profiler* p) {
    activeProfiler = p;
    memset(p, 0, sizeof(Profiler));
}

void profileStart(int32 slot) {
    ProfileSlot* s = &activeProfiler->slots[slot];
    // The previous duration is pushed only after a first start, because profileDiff asserts on a
    // slot never started.
    if (s->used) {
        for (int32 i = PROFILE_HISTORY_MAX - 1; i > 0; i--) s->historyMs[i] = s->historyMs[i - 1];
        s->historyMs[0] = profileElapsedMs(slot);
    } else {
        s->used = 1;
    }
    nowTimespec(&s->start);
}

void profileEnd(int32 slot) { nowTimespec(&activeProfiler->slots[slot].end); }

void profileDiff(int32 slot, Timespec* out) {
    const ProfileSlot* s = &activeProfiler->slots[slot];
    engineAssert(s->used, PROFILER_SOURCE, __LINE__);
    // Borrows a second when the nanoseconds went down: start (1 s, 900,000,000 ns) to end (2 s,
    // 100,000,000 ns) gives 0 s and 200,000,000 ns.
    if (s->end.nanoseconds < s->start.nanoseconds) {
        out->seconds = s->end.seconds - s->start.seconds - 1u;
        out->nanoseconds = s->end.nanoseconds + 1000000000u - s->start.nanoseconds;
    } else {
        out->seconds = s->end.seconds - s->start.seconds;
        out->nanoseconds = s->end.nanoseconds - s->start.nanoseconds;
    }
}

f32 profileElapsedMs(int32 slot) {
    Timespec d;
    profileDiff(slot, &d);
    // 200,000,000 ns gives 200.0 ms.
    return (f32)((f64)(d.seconds * 1000u) + d.nanoseconds / 1000000.0);
}

f32 profileAverageMs(int32 slot) {
    const ProfileSlot* s = &activeProfiler->slots[slot];
    engineAssert(s->used, PROFILER_SOURCE, __LINE__);
    f32 sum = 0.0f;
    // All 30 entries are summed and divided by 30, so unfilled zeros pull the mean down until 30
    // durations have been pushed.
    for (int32 i = 0; i < PROFILE_HISTORY_MAX; i++) sum += s->historyMs[i];
    return (f32)(sum / (f64)PROFILE_HISTORY_MAX);  // a float sum over 30.0
}

void profileDump() {
    for (int32 i = 0; i < PROFILE_SLOTS_MAX; i++) {
        const ProfileSlot* s = &activeProfiler->slots[i];
        if (!s->used) continue;
        printf("Profile: %d\nStart: %d, %d\n", i, (int32)s->start.seconds, (int32)s->start.nanoseconds);
        // An all-zero end means profileEnd never ran since initProfiler.
        if (s->end.seconds || s->end.nanoseconds) {
            printf("End: %d, %d\n", (int32)s->end.seconds, (int32)s->end.nanoseconds);
        } else {
            printf("Not finished\n");
        }
    }
}
