// Profiler: slot differences and borrows, the 30-value history and its mean, the clock.
#include <gtest/gtest.h>

#include "profiler.h"

#include <unistd.h>

// One Profiler shared by every test; each test calls initProfiler on it first, so used slots and
// history from an earlier test do not carry over, and the call also makes it the activeProfiler
// the slot functions work on.
static Profiler profiler;

TEST(Profiler, DifferenceBorrowsAcrossWholeSeconds) {
    initProfiler(&profiler);
    struct Case {
        Timespec start, end, diff;
        f32 ms;
    };
    const Case cases[] = {
        {{5, 900000000}, {6, 100000000}, {0, 200000000}, 200.0f},
        {{5, 100000000}, {7, 350000000}, {2, 250000000}, 2250.0f},
        {{10, 0}, {10, 0}, {0, 0}, 0.0f},
        {{1, 999999999}, {2, 0}, {0, 1}, 0.000001f},
    };
    profileStart(3);  // marks the slot used
    for (const Case& c : cases) {
        // The stamps are written after profileStart so the difference comes from the case's
        // values, not the clock. For example, 6.1 s minus 5.9 s borrows a second: seconds 6 - 5 -
        // 1 = 0 and nanoseconds 1e9 + 1e8 - 9e8 = 2e8, which is 200 ms.
        profiler.slots[3].start = c.start;
        profiler.slots[3].end = c.end;
        Timespec d;
        profileDiff(3, &d);
        EXPECT_EQ(d.seconds, c.diff.seconds);
        EXPECT_EQ(d.nanoseconds, c.diff.nanoseconds);
        EXPECT_FLOAT_EQ(profileElapsedMs(3), c.ms);
    }
}

TEST(Profiler, HistoryTakesEachMeasurementAtTheNextStart) {
    initProfiler(&profiler);
    EXPECT_EQ(activeProfiler, &profiler);
    ProfileSlot* s = &profiler.slots[0];
    profileStart(0);
    EXPECT_EQ(s->used, 1);
    for (f32 h : s->historyMs) EXPECT_EQ(h, 0.0f);  // the first start records nothing

    s->start = {100, 0};
    s->end = {100, 3000000};  // 3 ms
    // The second start folds the previous start-to-end span, 3 ms, into historyMs[0]. The mean
    // divides by the whole 30-entry history, so 3 / 30 = 0.1.
    profileStart(0);
    EXPECT_FLOAT_EQ(s->historyMs[0], 3.0f);
    EXPECT_FLOAT_EQ(profileAverageMs(0), 0.1f);  // zeros still count

    // The newest value goes in at index 0 and older ones move toward the end. After 30 more
    // starts, index 0 holds 30 and the last index holds 1. The mean is (1 + ... + 30) / 30 = 465 /
    // 30 = 15.5.
    for (int32 i = 1; i <= 30; i++) {  // durations 1..30 ms: the 3 ms falls out after 30 more
        s->start = {200, 0};
        s->end = {200, (uint32)i * 1000000u};
        profileStart(0);
    }
    EXPECT_FLOAT_EQ(s->historyMs[0], 30.0f);
    EXPECT_FLOAT_EQ(s->historyMs[PROFILE_HISTORY_MAX - 1], 1.0f);
    EXPECT_FLOAT_EQ(profileAverageMs(0), 15.5f);

    // The loop's last profileStart stamped the real clock over the {200, 0} written before it;
    // only then does the end now fall within a second of the start.
    profileEnd(0);
    EXPECT_GE(profileElapsedMs(0), 0.0f);
    EXPECT_LT(profileElapsedMs(0), 1000.0f);
}

TEST(Profiler, ClockNeverGoesBackwards) {
    Timespec prev;
    nowTimespec(&prev);
    for (int32 i = 0; i < 200000; i++) {
        Timespec now;
        nowTimespec(&now);
        // Each reading keeps its nanoseconds below one second, so the order test on the next line
        // can compare seconds first.
        ASSERT_LT(now.nanoseconds, 1000000000u);
        ASSERT_TRUE(now.seconds > prev.seconds || (now.seconds == prev.seconds && now.nanoseconds >= prev.nanoseconds));
        prev = now;
    }
    initProfiler(&profiler);
    profileStart(1);
    usleep(20000);
    profileEnd(1);
    EXPECT_GE(profileElapsedMs(1), 19.0f);
}

TEST(Profiler, DumpPrintsStartedSlots) {
    initProfiler(&profiler);
    profileStart(2);
    profileStart(7);
    profiler.slots[2].start = {5, 6};
    profiler.slots[7].start = {1, 2};
    profiler.slots[7].end = {3, 4};
    testing::internal::CaptureStdout();
    // Only slots 2 and 7 were started, so only they print. Slot 2's end was never set, so it reads
    // as not finished.
    profileDump();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Profile: 2\nStart: 5, 6\nNot finished\nProfile: 7\nStart: 1, 2\nEnd: 3, 4\n");
}

TEST(ProfilerDeathTest, UnstartedSlotsAreFatal) {
    initProfiler(&profiler);
    profileStart(0);
    profileStart(1);
    // Only slots 0 and 1 are started, so asking for 5 (and 9 below) hits the assert. dup2 sends
    // the child's stdout to stderr, where EXPECT_EXIT matches the message.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            profileAverageMs(5);
        },
        testing::ExitedWithCode(1), "Assert failed at engine/src/profiler line");
    Timespec d;
    EXPECT_EXIT(
        {
            dup2(2, 1);
            profileDiff(9, &d);
        },
        testing::ExitedWithCode(1), "Assert failed at engine/src/profiler");
}
