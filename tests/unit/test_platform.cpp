// Platform layer without a window: the save file, whole-file reads, the
// folder listing, and the event poll fed through SDL's dummy video driver.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine.h"
#include "input.h"
#include "memoryTools.h"
#include "sdl2_platform.h"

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
    const char* texts[] = {"{\"a\":1}\nline two\n", ""};
    for (const char* text : texts) {
        ASSERT_TRUE(platformWriteSave(text));
        char* back = platformReadSave();
        EXPECT_STREQ(back, text);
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
    ASSERT_TRUE(platformWriteSave("first"));
    // A folder where the temporary file would go makes the write fail (root ignores chmod).
    ASSERT_EQ(mkdir("tempSave.tmp", 0755), 0);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(platformWriteSave("second"));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Failed to open file tempSave to write\n");   // the save's own name, not the temporary's
    char* back = platformReadSave();
    EXPECT_STREQ(back, "first");
    TRACKED_FREE(back);
    // The save itself a folder: reported, nothing replaced.
    rmdir("tempSave.tmp");
    remove("tempSave");
    ASSERT_EQ(mkdir("tempSave", 0755), 0);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(platformWriteSave("third"));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Failed to open file tempSave to write"), std::string::npos);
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
