// Platform layer without a window: the save file, whole-file reads, the
// folder listing, the event poll fed through SDL's dummy video driver, and
// the watch over the system's quit.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine.h"
#include "input.h"
#include "memoryTools.h"
#include "sdl2_platform.h"
#include "support/testSupport.h"

namespace {

// Each test runs in a fresh temp folder.
class Files : public testing::Test {
protected:
    char dir[64];
    char old[4096];
    void SetUp() override {
        ASSERT_NE(getcwd(old, sizeof(old)), nullptr);
        snprintf(dir, sizeof(dir), "/tmp/platformXXXXXX");
        ASSERT_NE(mkdtemp(dir), nullptr);
        ASSERT_EQ(chdir(dir), 0);
        snprintf(savePath, sizeof(savePath), "tempSave");
    }
    void TearDown() override {
        ASSERT_EQ(chdir(old), 0);
        std::string cmd = std::string("rm -rf ") + dir;
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    static void write(const char* path, const char* text) {
        FILE* f = fopen(path, "wb");
        ASSERT_NE(f, nullptr);
        fputs(text, f);
        fclose(f);
    }
};

}  // namespace

TEST_F(Files, SaveRoundTripsTextUnchanged) {
    const std::string texts[] = {"{\"a\":1}\nline two\n", "", std::string("before\0after", 12)};
    for (const std::string& text : texts) {
        ASSERT_TRUE(platformWriteSave(text.data(), text.size()));
        int32 length = -1;
        char* back = platformReadSave(&length);
        EXPECT_EQ(std::string(back, (size_t)length), text);
        EXPECT_EQ(back[length], 0);
        TRACKED_FREE(back);
    }
}

TEST_F(Files, MissingSaveReadsAsNone) {
    testing::internal::CaptureStdout();
    char* back = platformReadSave();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Save file doesn't exist\n");
    EXPECT_STREQ(back, "none");
    TRACKED_FREE(back);
}

TEST_F(Files, FailedSaveKeepsThePreviousOneAndSaysSo) {
    ASSERT_TRUE(platformWriteSave("first", 5));
    // A folder where the temporary file would go makes the write fail (root ignores chmod). It is
    // named, and left standing: the clean-up removes only what the save wrote.
    ASSERT_EQ(mkdir("tempSave.tmp", 0755), 0);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(platformWriteSave("second", 6));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Failed to open file tempSave.tmp to write\n");
    struct stat st;
    EXPECT_TRUE(stat("tempSave.tmp", &st) == 0 && S_ISDIR(st.st_mode));
    char* back = platformReadSave();
    EXPECT_STREQ(back, "first");
    TRACKED_FREE(back);
    // A full disk (a file size limit below the text's, its signal ignored, so the write fails with
    // EFBIG; the captured output, a file too, stays below it): the opened temporary file is
    // written in vain and taken away again.
    rmdir("tempSave.tmp");
    const std::string second(200, 's');
    testing::internal::CaptureStdout();
    byte saved = 1;
    EXPECT_TRUE(underFileSizeLimit(100, [&] { saved = platformWriteSave(second.data(), second.size()); }));
    EXPECT_FALSE(saved);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to write file tempSave.tmp\n");
    EXPECT_NE(lstat("tempSave.tmp", &st), 0);
    back = platformReadSave();
    EXPECT_STREQ(back, "first");
    TRACKED_FREE(back);
    // The save itself a folder: reported, nothing replaced.
    remove("tempSave");
    ASSERT_EQ(mkdir("tempSave", 0755), 0);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(platformWriteSave("third", 5));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to open file tempSave to write\n");
    EXPECT_NE(lstat("tempSave.tmp", &st), 0);
}

// Whatever has the temporary file's name and is no folder is replaced, never written through: a
// file the name links to keeps its bytes, a link to nothing makes no file, a folder it links to
// stays as it was, and the save is a plain file of its own.
TEST_F(Files, ALinkNamedLikeTheTemporaryFileIsReplacedNotWrittenThrough) {
    ASSERT_EQ(mkdir("outside", 0755), 0);
    write("outside/kept.txt", "outside bytes");
    const std::string outside = std::string(dir) + "/outside/";
    struct Case {
        const char* name;
        std::string target;
    } cases[] = {
        {"a link to a file outside", outside + "kept.txt"},
        {"a link to nothing", outside + "never.txt"},
        {"a link to a folder outside", outside},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        remove("tempSave");
        ASSERT_EQ(symlink(c.target.c_str(), "tempSave.tmp"), 0);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(platformWriteSave("saved", 5));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        char* kept = nullptr;
        EXPECT_EQ(readWholeFile("outside/kept.txt", &kept), 13);
        EXPECT_STREQ(kept, "outside bytes");
        free(kept);
        struct stat st;
        EXPECT_NE(lstat("outside/never.txt", &st), 0);
        EXPECT_TRUE(lstat("tempSave", &st) == 0 && S_ISREG(st.st_mode));
        EXPECT_NE(lstat("tempSave.tmp", &st), 0);
        char* back = platformReadSave();
        EXPECT_STREQ(back, "saved");
        TRACKED_FREE(back);
    }
}

TEST_F(Files, ReadWholeFileEndsWithZeroAndNullsOnFailure) {
    write("data.bin", "abc");
    write("empty", "");
    char* out = (char*)0x1;
    EXPECT_EQ(readWholeFile("data.bin", &out), 3);
    EXPECT_STREQ(out, "abc");
    free(out);
    EXPECT_EQ(readWholeFile("empty", &out), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out[0], 0);
    free(out);
    out = (char*)0x1;
    EXPECT_EQ(readWholeFile("missing", &out), 0);
    EXPECT_EQ(out, nullptr);
    mkdir("folder", 0755);
    out = (char*)0x1;
    EXPECT_EQ(readWholeFile("folder", &out), 0);
    EXPECT_EQ(out, nullptr);
}

TEST_F(Files, WriteTextAndExistence) {
    EXPECT_TRUE(writeTextFile("out.txt", "hello\n"));
    EXPECT_TRUE(fileExists("out.txt"));
    EXPECT_FALSE(fileExists("nothing.txt"));
    mkdir("blocked", 0755);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(writeTextFile("blocked", "x"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to open file blocked to write\n");
}

TEST_F(Files, ListingIsRecursiveSortedAndSkipsLinkedFolders) {
    mkdir("assets", 0755);
    mkdir("assets/sprites", 0755);
    mkdir("assets/b", 0755);
    write("assets/sprites/hero.png", "x");
    write("assets/a.txt", "x");
    write("assets/b/c.txt", "x");
    write("assets/z.txt", "x");
    ASSERT_EQ(symlink("..", "assets/sprites/loop"), 0);   // would recurse forever if followed
    ASSERT_EQ(symlink("b/c.txt", "assets/linked.txt"), 0);   // a link to a file is read
    ASSERT_EQ(symlink("nowhere", "assets/dangling"), 0);
    char* out[16];
    int32 count = 0;
    testing::internal::CaptureStdout();
    listFilesRecursive("assets", out, &count, 16);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Folder link skipped (links to folders are not followed): assets/sprites/loop\n");
    const char* expected[] = {"assets/a.txt", "assets/b/c.txt", "assets/linked.txt", "assets/sprites/hero.png", "assets/z.txt"};
    ASSERT_EQ(count, 5);
    for (int32 i = 0; i < count; i++) {
        EXPECT_STREQ(out[i], expected[i]);
        TRACKED_FREE(out[i]);
    }
    count = 7;
    listFilesRecursive("no-such-folder", out, &count, 16);
    EXPECT_EQ(count, 7);
}

TEST_F(Files, ListingStopsAtCapacity) {
    mkdir("assets", 0755);
    char name[64];
    for (int i = 0; i < 10; i++) {
        snprintf(name, sizeof(name), "assets/f%02d", i);
        write(name, "x");
    }
    char* out[4];
    int32 count = 0;
    testing::internal::CaptureStdout();
    listFilesRecursive("assets", out, &count, 4);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(count, 4);
    EXPECT_STREQ(out[3], "assets/f03");
    for (int32 i = 0; i < count; i++) TRACKED_FREE(out[i]);
}

namespace {

class Poll : public testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    static void TearDownTestSuite() { SDL_Quit(); }
    void SetUp() override {
        engine = (Engine*)calloc(1, sizeof(Engine));
        for (int32 k = 0; k < KEYS_MAX; k++) engine->keyStates[k] = KEY_RELEASED;
        quitRequested = 0;
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override {
        free(engine);
        engine = nullptr;
        quitRequested = 0;
    }
    static void key(Uint32 type, SDL_Keycode sym) {
        SDL_Event e{};
        e.type = type;
        e.key.keysym.sym = sym;
        SDL_PushEvent(&e);
    }
    static void wheel(int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.y = y;
        SDL_PushEvent(&e);
    }
};

}  // namespace

TEST_F(Poll, LastWheelEventWinsAndNoneGivesZero) {
    wheel(3);
    wheel(-2);
    platformPollEvents();
    EXPECT_EQ(rawMouseWheel, -2);
    platformPollEvents();
    EXPECT_EQ(rawMouseWheel, 0);
}

TEST_F(Poll, QuitChordAcrossPolls) {
    key(SDL_KEYDOWN, SDLK_LCTRL);
    platformPollEvents();
    keyStep();
    EXPECT_EQ(quitRequested, 0);
    key(SDL_KEYDOWN, SDLK_q);
    platformPollEvents();
    EXPECT_EQ(quitRequested, 1);
}

TEST_F(Poll, QReleasedBeforeCtrlDoesNotQuit) {
    key(SDL_KEYDOWN, SDLK_q);
    platformPollEvents();
    keyStep();
    key(SDL_KEYUP, SDLK_q);
    platformPollEvents();
    keyStep();
    key(SDL_KEYDOWN, SDLK_RCTRL);
    platformPollEvents();
    EXPECT_EQ(quitRequested, 0);
    EXPECT_EQ(engine->keyStates[KEY_CTRL], KEY_JUST_PRESSED);
}

// The window events after which the window may not show the last swap's pixels are recorded
// for the screen pass; the others are not, and the next poll starts without the record.
TEST_F(Poll, WindowEventsThatMayCostThePixelsAreRecordedForOnePoll) {
    struct Case {
        Uint8 event;
        byte  recorded;
    } cases[] = {
        {SDL_WINDOWEVENT_EXPOSED, 1},   {SDL_WINDOWEVENT_SHOWN, 1},        {SDL_WINDOWEVENT_RESTORED, 1},
        {SDL_WINDOWEVENT_MAXIMIZED, 1}, {SDL_WINDOWEVENT_RESIZED, 1},      {SDL_WINDOWEVENT_SIZE_CHANGED, 1},
        {SDL_WINDOWEVENT_DISPLAY_CHANGED, 1},
        {SDL_WINDOWEVENT_HIDDEN, 0},    {SDL_WINDOWEVENT_MINIMIZED, 0},    {SDL_WINDOWEVENT_MOVED, 0},
        {SDL_WINDOWEVENT_ENTER, 0},     {SDL_WINDOWEVENT_LEAVE, 0},        {SDL_WINDOWEVENT_FOCUS_GAINED, 0},
        {SDL_WINDOWEVENT_FOCUS_LOST, 0},
    };
    for (const Case& c : cases) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = c.event;
        SDL_PushEvent(&e);
        platformPollEvents();
        EXPECT_EQ(windowRedrawDue, c.recorded) << "window event " << (int)c.event;
        platformPollEvents();
        EXPECT_EQ(windowRedrawDue, 0) << "window event " << (int)c.event << ", the next poll";
    }
    // One recorded event among others in the same poll is enough.
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_EXPOSED;
    SDL_PushEvent(&e);
    e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    SDL_PushEvent(&e);
    platformPollEvents();
    EXPECT_EQ(windowRedrawDue, 1);
}

TEST_F(Poll, WindowCloseQuitsAndButtonsSetTheRawState) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    SDL_PushEvent(&e);
    e.type = SDL_MOUSEBUTTONUP;
    SDL_PushEvent(&e);
    platformPollEvents();
    EXPECT_EQ(rawMouseDown, 0);
    EXPECT_EQ(polledMouseDown, 0);
    EXPECT_EQ(rawMouseLatched, 1);   // the press is not lost
    e.type = SDL_MOUSEBUTTONDOWN;
    SDL_PushEvent(&e);
    platformPollEvents();
    EXPECT_EQ(polledMouseDown, 1);   // the copy a replay playback gives back when it ends
    rawMouseDown = polledMouseDown = 0;
    rawMouseLatched = 0;
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
    platformPollEvents();
    EXPECT_EQ(quitRequested, 1);
}

namespace {

// The watch over the system's quit, over the handlers SDL put in at SDL_Init.
class SystemQuit : public Poll {
protected:
    void TearDown() override {
        platformStopWatchingSystemQuit();
        Poll::TearDown();
    }
    static bool quitEventQueued() {
        SDL_PumpEvents();
        return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0;
    }
    static struct sigaction handlerOf(int sig) {
        struct sigaction now = {};
        sigaction(sig, nullptr, &now);
        return now;
    }
    static void setHandler(int sig, const struct sigaction& to) { sigaction(sig, &to, nullptr); }
    static void setDisposition(int sig, void (*to)(int)) {   // SIG_DFL or SIG_IGN, as a program may start with
        struct sigaction plain = {};
        plain.sa_handler = to;
        setHandler(sig, plain);
    }
    static bool sameHandler(const struct sigaction& a, const struct sigaction& b) {
        return a.sa_handler == b.sa_handler && (a.sa_flags & SA_SIGINFO) == (b.sa_flags & SA_SIGINFO);
    }
    static int32 watchdogThreads() {   // threads of this process named as the watchdog (others come and go)
        int32 n = 0;
        DIR* tasks = opendir("/proc/self/task");
        while (struct dirent* d = readdir(tasks)) {
            if (d->d_name[0] == '.') continue;
            char path[320], name[32] = "";
            snprintf(path, sizeof path, "/proc/self/task/%s/comm", d->d_name);
            if (FILE* f = fopen(path, "r")) {
                if (!fgets(name, sizeof name, f)) name[0] = 0;
                fclose(f);
            }
            name[strcspn(name, "\n")] = 0;
            n += strcmp(name, SYSTEM_QUIT_THREAD_NAME) == 0;
        }
        closedir(tasks);
        return n;
    }
    // The same, once a joined thread's task has left /proc: the kernel may list it for a moment
    // after the join returns (its id is cleared before it is gone), longer on a loaded machine.
    static int32 watchdogThreadsAfterJoin() {
        int32 n = watchdogThreads();
        for (int32 waited = 0; n > 0 && waited < 2000; waited += 10) {
            sleepMs(10);
            n = watchdogThreads();
        }
        return n;
    }
    static void sleepMs(int32 ms) { SDL_Delay((Uint32)ms); }
};

const int QUIT_SIGNALS[] = {SIGTERM, SIGINT};

}  // namespace

// The usual path: SDL's handler still queues its quit event under ours, the poll quits, and a
// frame loop that takes the quit in time has the watchdog stand down.
TEST_F(SystemQuit, ASignalTakenInTimeQuitsThroughSdlsEventAndEndsNothing) {
    for (int sig : QUIT_SIGNALS) {
        SCOPED_TRACE(strsignal(sig));
        struct sigaction sdls = handlerOf(sig);
        ASSERT_NE(sdls.sa_handler, SIG_DFL) << "SDL_Init put in no handler";
        platformWatchSystemQuit(1000);
        EXPECT_FALSE(sameHandler(handlerOf(sig), sdls));
        raise(sig);
        raise(sig);   // SDL's handler puts itself back with signal(): ours must stay first
        EXPECT_FALSE(sameHandler(handlerOf(sig), sdls));
        EXPECT_TRUE(quitEventQueued());
        platformPollEvents();
        EXPECT_EQ(quitRequested, 1);
        quitRequested = 0;
        platformStopWatchingSystemQuit();
        EXPECT_TRUE(sameHandler(handlerOf(sig), sdls));
    }
    sleepMs(1100);   // past the grace: the stood-down watchdogs end nothing
}

// Without a handler of SDL's (SDL_HINT_NO_SIGNAL_HANDLERS) there is no quit event; the poll quits all the same.
TEST_F(SystemQuit, WithoutSdlsHandlerThePollQuitsAllTheSame) {
    struct sigaction sdls = handlerOf(SIGTERM);
    setDisposition(SIGTERM, SIG_DFL);
    platformWatchSystemQuit(1000);
    raise(SIGTERM);
    EXPECT_FALSE(quitEventQueued());
    platformPollEvents();
    EXPECT_EQ(quitRequested, 1);
    platformStopWatchingSystemQuit();
    EXPECT_EQ(handlerOf(SIGTERM).sa_handler, SIG_DFL);
    setHandler(SIGTERM, sdls);
}

// A frame loop that does not come back (a long built-in call): the process ends by the signal,
// with one line that says why, well before the call would have returned.
TEST_F(SystemQuit, ASignalTheFrameLoopDoesNotTakeEndsTheProcessByThatSignal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            dup2(2, 1);
            platformWatchSystemQuit(100);
            raise(SIGTERM);
            sleepMs(5000);   // the busy frame
        },
        testing::KilledBySignal(SIGTERM),
        "^Quit by the system \\(SIGTERM\\) not taken within 0\\.1 s: ending at once\n$");
    EXPECT_EXIT(
        {
            dup2(2, 1);
            platformWatchSystemQuit(100);
            raise(SIGINT);
            raise(SIGTERM);   // a later signal changes neither the deadline nor the status
            sleepMs(5000);
        },
        testing::KilledBySignal(SIGINT),
        "^Quit by the system \\(SIGINT\\) not taken within 0\\.1 s: ending at once\n$");
}

// Tests and a program that start and stop the watch leave no thread and no handler of theirs behind.
TEST_F(SystemQuit, RepeatedWatchesLeaveNoThreadOrHandlerBehind) {
    struct sigaction sdlsTerm = handlerOf(SIGTERM), sdlsInt = handlerOf(SIGINT);
    for (int32 i = 0; i < 50; i++) {
        platformWatchSystemQuit(100);
        platformWatchSystemQuit(100);   // a second watch without a stop makes no second thread
        EXPECT_EQ(watchdogThreads(), 1);
        platformStopWatchingSystemQuit();
        platformStopWatchingSystemQuit();
        EXPECT_EQ(watchdogThreadsAfterJoin(), 0);
    }
    EXPECT_TRUE(sameHandler(handlerOf(SIGTERM), sdlsTerm));
    EXPECT_TRUE(sameHandler(handlerOf(SIGINT), sdlsInt));
    raise(SIGTERM);   // only SDL's handler now: a quit event, and nothing ends
    EXPECT_TRUE(quitEventQueued());
    sleepMs(300);
}

// A signal ignored when the watch begins (SIGINT of a program started in the background) stays ignored.
TEST_F(SystemQuit, AnIgnoredSignalStaysIgnored) {
    struct sigaction sdls = handlerOf(SIGINT);
    setDisposition(SIGINT, SIG_IGN);
    platformWatchSystemQuit(100);
    EXPECT_EQ(handlerOf(SIGINT).sa_handler, SIG_IGN);
    raise(SIGINT);
    sleepMs(300);
    platformPollEvents();
    EXPECT_EQ(quitRequested, 0);
    platformStopWatchingSystemQuit();
    setHandler(SIGINT, sdls);
}
