// Tracked allocation and fatal assertions.
#include <gtest/gtest.h>
#include "memoryTools.h"
#include <unistd.h>

// The first trackedFree releases the block and drops the live count by one. Freeing it again, or
// freeing null, prints a line naming the file and line the caller passed, and releases nothing.
TEST(TrackedMemory, DoubleFreeIsReportedAndNullFreeToo) {
    void* a = TRACKED_MALLOC(32);
    int32 live = countLiveAllocations();
    testing::internal::CaptureStdout();
    trackedFree(a, "here", 7);
    trackedFree(a, "again", 9);
    trackedFree(nullptr, "nil", 3);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Double free by again:9\nDouble free by nil:3\n");
    EXPECT_EQ(countLiveAllocations(), live - 1);
}

// The allocator may hand back the same address every round. Each round's free must still find it
// live, since a stale record would print a double free.
TEST(TrackedMemory, ReusedAddressIsTrackedAgainAndCallocZeroes) {
    int32 before = countLiveAllocations();
    for (int i = 0; i < 100; i++) {
        unsigned char* p = (unsigned char*)trackedCalloc(64);
        // trackedCalloc must return 64 zero bytes each time, even after the previous round wrote 1
        // into the first byte of what may be the same block.
        for (int j = 0; j < 64; j++) ASSERT_EQ(p[j], 0);
        p[0] = 1;
        testing::internal::CaptureStdout();
        TRACKED_FREE(p);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
    EXPECT_EQ(countLiveAllocations(), before);
}

TEST(TrackedMemory, ReallocKeepsTheBytesAndTheRecordFollowsTheBlock) {
    int32 live = countLiveAllocations();
    char* block = (char*)TRACKED_MALLOC(16);
    memcpy(block, "fifteen letters", 16);
    // Growing to 1 MiB keeps the first 16 bytes and the live count, so the record moves from the
    // old address to the new one.
    char* grown = (char*)TRACKED_REALLOC(block, 1 << 20);   // large enough to move
    EXPECT_STREQ(grown, "fifteen letters");
    EXPECT_EQ(countLiveAllocations(), live + 1);
    char* shrunk = (char*)TRACKED_REALLOC(grown, 8);
    EXPECT_EQ(memcmp(shrunk, "fifteen ", 8), 0);
    testing::internal::CaptureStdout();
    TRACKED_FREE(shrunk);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");   // released as the tracked block it is
    EXPECT_EQ(countLiveAllocations(), live);
}

// A block from plain malloc is unknown to the tracker, and freeing it through TRACKED_FREE must
// print nothing.
TEST(TrackedMemory, UntrackedBlockGoesToTheCRelease) {
    void* p = malloc(16);
    testing::internal::CaptureStdout();
    TRACKED_FREE(p);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(TrackedMemoryDeathTest, FailedAssertExitsWithStatusOne) {
    EXPECT_EXIT(engineAssert(0, "engine/src/x", 42), testing::ExitedWithCode(1), "");
    // A failed assert exits with status 1 even while the child's stdout is being captured.
    EXPECT_EXIT({ testing::internal::CaptureStdout(); engineAssert(0, "f", 1); }, testing::ExitedWithCode(1), "");
    engineAssert(1, "f", 1);   // returns quietly
}

TEST(TrackedMemoryDeathTest, AssertMessageGoesToStdout) {
    // The message is on stdout: redirect it to stderr inside the child to match it.
    EXPECT_EXIT({ dup2(2, 1); engineAssert(0, "engine/src/x", 42); }, testing::ExitedWithCode(1),
                "Assert failed at engine/src/x line 42");
    // A request for -1 bytes fails. The message gives the size and the caller's file and line, and
    // the exit status is 1.
    EXPECT_EXIT({ dup2(2, 1); trackedMalloc(-1, "big.cpp", 5); }, testing::ExitedWithCode(1),
                "Failed to malloc -1 bytes in file big.cpp at line 5");
}

static void fatalInsideExitHandler() {
    printf("handler ran\n");
    engineAssert(0, "second", 2);   // must end the process at once, not call exit() again
}

// The expected output puts the handler's line between the two assert messages. The first fatal
// assert runs the exit handlers; the second, raised inside one, ends the process with status 1
// without starting them again.
TEST(TrackedMemoryDeathTest, ExitHandlerRunsAndASecondFatalEndsAtOnce) {
    EXPECT_EXIT(
        {
            dup2(2, 1);
            atexit(fatalInsideExitHandler);
            engineAssert(0, "first", 1);
        },
        testing::ExitedWithCode(1), "Assert failed at first line 1\nhandler ran\nAssert failed at second line 2\n");
}
