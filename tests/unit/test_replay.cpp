// Replays without a window: the file reader's table of good and bad files, the saved format
// and its naming (exclusive create, failed writes), the Ctrl commands, playback frame by frame
// with the cursor, the shipped list, and the one-poll click latch. The cursor's canvas goes to
// stand-ins that record the fill colour; every case runs in a fresh temporary working folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "asset.h"
#include "easing.h"
#include "engine.h"
#include "input.h"
#include "map.h"
#include "memoryTools.h"
#include "replay.h"
#include "support/testSupport.h"
#include "zellSprite.h"

namespace {

uint32 lastFillColour;
void recordFill(Sprite*, int32, int32, int32, int32, uint32 colour) { lastFillColour = colour; }

// Reads in binary so CRLF and trailing bytes come back unchanged. A missing file yields an empty
// string because the failed stream copies nothing.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// getline splitting means a final line feed adds no empty entry. The saved file therefore counts
// as exactly 3 header lines plus one line per table record.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string l; std::getline(s, l);) out.push_back(l);
    return out;
}

// lstat, not stat, so a dangling link still counts as present and no link is followed to its
// target.
bool exists(const char* path) {
    struct stat st;
    return lstat(path, &st) == 0;
}

class Replay : public testing::Test {
protected:
    ReplaySystem* r = nullptr;
    // mkdtemp fills in the X's in SetUp. home keeps the working folder to return to, because
    // TearDown removes the temporary folder.
    char folder[64] = "/tmp/pellora-replay-XXXXXX";
    char home[4096] = {};

    void SetUp() override {
        // Unbuffered stdout sends each line the engine prints straight to the descriptor, so
        // CaptureStdout sees it before GetCapturedStdout ends the capture.
        setvbuf(stdout, nullptr, _IONBF, 0);
        startBareEngine();
        assetSystem = &engine->assets;
        SpriteCanvasOps recorder = CANVAS_STAND_INS;
        recorder.fillRect = recordFill;
        spriteSetCanvasOps(&recorder);
        lastFillColour = 0;
        // The raw and polled pointer values are globals that outlive each engine, so every test
        // starts from an unpressed pointer at 0, 0.
        rawMouseX = rawMouseY = rawMouseDown = 0;
        polledMouseX = polledMouseY = polledMouseDown = 0;
        rawMouseLatched = 0;
        r = &engine->replay;
        ASSERT_NE(getcwd(home, sizeof home), nullptr);
        ASSERT_NE(mkdtemp(folder), nullptr);
        // Replays are saved and read relative to the working folder, so each case writes only
        // inside its own temporary folder.
        ASSERT_EQ(chdir(folder), 0);
    }

    void TearDown() override {
        ASSERT_EQ(chdir(home), 0);
        std::string rm = std::string("rm -rf ") + folder;
        EXPECT_EQ(system(rm.c_str()), 0);
        for (int32 i = 0; i < SPRITES_MAX; i++) spriteDestroy(&engine->sprites.sprites[i]);
        mapDestroy(engine->sprites.fontTags);
        releaseAllAssets();
        // Canvas ops are reset only after every sprite has been destroyed with the recorder still
        // in place.
        spriteSetCanvasOps(nullptr);
        free(engine);
        engine = nullptr;
        assetSystem = nullptr;
    }

    byte sawJustDown = 0, sawJustUp = 0;   // the button edges of the last frame, before they were cleared

    // One engine frame's input side: the replay step and the mouse step, then the key step.
    std::string frame() {
        // updateReplay runs first so playback can overwrite the raw pointer before mouseStep turns
        // it into the engine's state. The edges are copied before clearMouseEdges wipes them.
        testing::internal::CaptureStdout();
        updateReplay();
        mouseStep();
        sawJustDown = engine->mouseJustDown;
        sawJustUp = engine->mouseJustUp;
        keyStep();
        clearMouseEdges();
        return testing::internal::GetCapturedStdout();
    }

    // A frame in which Ctrl is held and the given keys were just released.
    std::string command(std::initializer_list<int32> keys, int32 ctrlState = KEY_PRESSED) {
        // KEY_PRESSED counts as Ctrl held. The commands table passes KEY_JUST_RELEASED to show
        // that a Ctrl let go in the same frame does not count.
        engine->keyStates[KEY_CTRL] = ctrlState;
        for (int32 k : keys) engine->keyStates[k] = KEY_JUST_RELEASED;
        std::string out = frame();
        // Ctrl is put back to released after the frame, so the following plain frames read no
        // command.
        engine->keyStates[KEY_CTRL] = KEY_RELEASED;
        return out;
    }

    std::string load(const char* path) {
        testing::internal::CaptureStdout();
        loadReplay(path);
        return testing::internal::GetCapturedStdout();
    }

    // A catalogue entry (and the file on disk, which playback reads).
    AssetEntry* addShipped(const char* path, const std::string& text) {
        // A shell mkdir -p of the path's folder, so relative paths with .. and absolute paths both
        // get a real file for playback to read.
        std::string dirs = std::string("mkdir -p $(dirname ") + path + ")";
        EXPECT_EQ(system(dirs.c_str()), 0);
        writeFile(path, text);
        // The catalogue gets its own tracked copy, zero byte included. registerAsset appends, so
        // the new entry is the one at count - 1.
        char* data = (char*)TRACKED_MALLOC((int32)text.size() + 1);
        memcpy(data, text.data(), text.size() + 1);
        registerAsset(path, data, (int32)text.size());
        return &assetSystem->entries[assetSystem->count - 1];
    }

    // Writes the table directly and marks it loaded. Ctrl+P then starts from these frames without
    // reading a slot file, which is why no missing-file line appears.
    void setFrames(int32 seed, std::initializer_list<ReplayFrame> frames) {
        r->seed = seed;
        r->frameCount = 0;
        for (const ReplayFrame& f : frames) r->frames[r->frameCount++] = f;
        r->loaded = 1;
    }
};

// One record per index with x and y both equal to it, for example frameLines(0, 2, "0") gives "0 0
// 0\n1 1 0\n".
std::string frameLines(int32 from, int32 count, const char* down) {
    std::string out;
    for (int32 i = from; i < from + count; i++) out += std::to_string(i) + " " + std::to_string(i) + " " + down + "\n";
    return out;
}

}  // namespace

TEST_F(Replay, LoaderTableOfFiles) {
    struct Case {
        const char* name;
        std::string text;   // "<none>" = no file at all
        int32 frameCount, seed;
        std::vector<ReplayFrame> first;   // expected leading records
        const char* output;               // expected log ("" = nothing)
    };
    // Values that no case's file supplies. A case expecting them shows the loader left the count
    // and seed untouched.
    const int32 SENTINEL_COUNT = 77, SENTINEL_SEED = 1234;
    std::string longLine(200, '1');
    const Case cases[] = {
        {"declared 5 of a full table", "1\n5\n42\n" + frameLines(0, REPLAY_FRAMES_MAX, "0"), 5, 42, {{0, 0, 0}, {4, 4, 0}}, ""},
        {"declared 0 reads one frame", "1\n0\n42\n10 20 1\n11 21 0\n", 1, 42, {{10, 20, 1}}, ""},
        {"CRLF line ends", "1\r\n2\r\n-7\r\n1 2 1\r\n3 4 0\r\n", 2, -7, {{1, 2, 1}, {3, 4, 0}}, ""},
        {"an empty line stops", "1\n3\n9\n1 1 1\n\n2 2 2\n", 1, 9, {{1, 1, 1}}, ""},
        {"an empty CRLF line stops", "1\r\n3\r\n9\r\n1 1 1\r\n\r\n2 2 2\r\n", 1, 9, {{1, 1, 1}}, ""},
        {"no final line feed", "1\n3\n9\n5 6 1", 1, 9, {{5, 6, 1}}, ""},
        {"declared above the table", "1\n20000\n1\n" + frameLines(0, REPLAY_FRAMES_MAX + 1, "1"), REPLAY_FRAMES_MAX, 1,
         {{0, 0, 1}}, ""},
        {"declared 18001", "1\n18001\n1\n" + frameLines(0, REPLAY_FRAMES_MAX + 1, "1"), REPLAY_FRAMES_MAX, 1, {}, ""},
        {"declared negative reads as 0", "1\n-3\n1\n7 7 1\n8 8 1\n", 1, 1, {{7, 7, 1}}, ""},
        {"malformed frame line", "1\n3\n5\n1 2 1\nx y z\n3 3 1\n", 1, 5, {{1, 2, 1}},
         "Replay r.rpl: line 5 is not understood, kept 1 frames\n"},
        {"two numbers only", "1\n3\n5\n1 2\n", 0, 5, {}, "Replay r.rpl: line 4 is not understood, kept 0 frames\n"},
        {"trailing text", "1\n3\n5\n1 2 1 junk\n", 0, 5, {}, "Replay r.rpl: line 4 is not understood, kept 0 frames\n"},
        {"malformed header keeps the old seed", "1\nlots\n5\n1 2 1\n", 0, SENTINEL_SEED, {},
         "Replay r.rpl: line 2 is not understood, kept 0 frames\n"},
        {"a 200-character line", "1\n3\n5\n1 2 1\n" + longLine + "\n3 3 1\n", 1, 5, {{1, 2, 1}},
         "Replay r.rpl: line 5 is too long, kept 1 frames\n"},
        {"extreme numbers are clamped", "1\n2\n4294967295\n-2147483648 2147483647 1\n99999999999999999999999 -99999999999999999999 -5\n",
         2, -1, {{-REPLAY_COORD_MAX, REPLAY_COORD_MAX, 1}, {REPLAY_COORD_MAX, -REPLAY_COORD_MAX, 1}}, ""},
        {"button values other than 0 and 1", "1\n2\n3\n1 1 256\n2 2 0\n", 2, 3, {{1, 1, 1}, {2, 2, 0}}, ""},
        {"empty file", "", SENTINEL_COUNT, SENTINEL_SEED, {}, "File r.rpl doesn't exist\n"},
        {"missing file", "<none>", SENTINEL_COUNT, SENTINEL_SEED, {}, "File r.rpl doesn't exist\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Frames are zeroed each case so records left by an earlier case cannot pass for this
        // one's.
        memset(r->frames, 0, sizeof r->frames);
        r->frameCount = SENTINEL_COUNT;
        r->seed = SENTINEL_SEED;
        remove("r.rpl");
        if (c.text != "<none>") writeFile("r.rpl", c.text);
        EXPECT_EQ(load("r.rpl"), c.output);
        EXPECT_EQ(r->frameCount, c.frameCount);
        EXPECT_EQ(r->seed, c.seed);
        for (size_t i = 0; i < c.first.size(); i++) {
            const ReplayFrame& want = c.first[i];
            // The first case declares 5 of a full table, so its second expected record, {4, 4, 0},
            // is checked at index 4.
            size_t at = (i == 1 && c.frameCount == 5) ? 4 : i;   // the first case checks the last declared record
            EXPECT_EQ(r->frames[at].x, want.x) << at;
            EXPECT_EQ(r->frames[at].y, want.y) << at;
            EXPECT_EQ(r->frames[at].down, want.down) << at;
        }
    }
}

TEST_F(Replay, RecordingSavesTheWholeTableAndReadsBackTheSame) {
    std::string out = command({KEY_R});
    std::smatch m;
    // The seed printed at the start of recording must be the one stored in the replay, which is
    // saved as its third line.
    ASSERT_TRUE(std::regex_match(out, m, std::regex("Started recording seed: (-?\\d+) \\(210\\.9kb\\)\n"))) << out;
    EXPECT_EQ(std::stol(m[1]), (long)r->seed);
    EXPECT_EQ(r->recording, 1);
    const ReplayFrame path[] = {{10, 20, 1}, {30, 40, 0}, {50, 60, 1}};
    // Each frame records the raw pointer as it stands when updateReplay runs.
    for (const ReplayFrame& f : path) {
        rawMouseX = f.x;
        rawMouseY = f.y;
        rawMouseDown = f.down;
        frame();
    }
    rawMouseDown = 0;
    out = command({KEY_R});   // this frame is recorded too, before the command
    EXPECT_EQ(out, "Ending recording, got 4 frames\nSaving to replay0.rpl\n");
    EXPECT_EQ(r->recording, 0);
    EXPECT_EQ(r->loaded, 1);

    std::vector<std::string> saved = lines(readFile("replay0.rpl"));
    // A save always writes the whole table: a version line, the declared count, the seed, then all
    // REPLAY_FRAMES_MAX records. Unused records print as "0 0 0".
    ASSERT_EQ(saved.size(), 3u + REPLAY_FRAMES_MAX);
    EXPECT_EQ(saved[0], "1");
    EXPECT_EQ(saved[1], "4");
    EXPECT_EQ(saved[2], std::to_string(r->seed));
    EXPECT_EQ(saved[3], "10 20 1");
    EXPECT_EQ(saved[4], "30 40 0");
    EXPECT_EQ(saved[5], "50 60 1");
    // The stopping frame kept the last position, 50, 60, with the button up, since rawMouseDown
    // was cleared before it.
    EXPECT_EQ(saved[6], "50 60 0");
    for (size_t i = 7; i < saved.size(); i++) ASSERT_EQ(saved[i], "0 0 0") << i;

    int32 seed = r->seed;
    memset(r->frames, 0, sizeof r->frames);
    r->seed = 0;
    // Reading the file back restores the seed and the declared four frames, and logs nothing.
    EXPECT_EQ(load("replay0.rpl"), "");
    EXPECT_EQ(r->seed, seed);
    EXPECT_EQ(r->frameCount, 4);
    for (int32 i = 0; i < 3; i++) {
        EXPECT_EQ(r->frames[i].x, path[i].x);
        EXPECT_EQ(r->frames[i].y, path[i].y);
        EXPECT_EQ(r->frames[i].down, path[i].down);
    }

    command({KEY_R});
    // replay0.rpl now exists, so the next save moves on to the next free name.
    EXPECT_EQ(command({KEY_R}), "Ending recording, got 1 frames\nSaving to replay1.rpl\n");
}

TEST_F(Replay, SavingNeverReplacesAnExistingNameOrLink) {
    writeFile("replay5.rpl", "keep me");
    ASSERT_EQ(symlink("nowhere.rpl", "replay6.rpl"), 0);   // dangling: must not create its target
    writeFile("replay7.rpl", "locked");
    // A file that cannot even be read still holds its name: the search starts at slot 5 and passes
    // 5, 6 and 7 to reach 8.
    ASSERT_EQ(chmod("replay7.rpl", 0), 0);
    r->slot = 5;
    command({KEY_R});
    EXPECT_EQ(command({KEY_R}), "Ending recording, got 1 frames\nSaving to replay8.rpl\n");
    EXPECT_EQ(readFile("replay5.rpl"), "keep me");
    EXPECT_FALSE(exists("nowhere.rpl"));
    // Permissions are restored only so the test can check that the locked file's bytes are
    // unchanged.
    chmod("replay7.rpl", 0600);
    EXPECT_EQ(readFile("replay7.rpl"), "locked");
    EXPECT_EQ(lines(readFile("replay8.rpl")).size(), 3u + REPLAY_FRAMES_MAX);
}

TEST_F(Replay, FailedWriteRemovesThePartialFileAndKeepsTheTable) {
    command({KEY_R});
    std::string out;
    // The file size limit sits below the size of a full table, so the write fails part way. The
    // partial file is removed, yet the recorded table stays loaded with its one frame.
    ASSERT_TRUE(underFileSizeLimit(4096, [&] { out = command({KEY_R}); }));
    EXPECT_EQ(out, "Ending recording, got 1 frames\nSaving to replay0.rpl\nFailed to write file replay0.rpl\n"
                   "Removed the partial file replay0.rpl\n");
    EXPECT_FALSE(exists("replay0.rpl"));
    EXPECT_EQ(r->recording, 0);
    EXPECT_EQ(r->loaded, 1);
    EXPECT_EQ(r->frameCount, 1);
}

TEST_F(Replay, UnwritableFolderFailsOnceWithoutSearchingOn) {
    ASSERT_EQ(mkdir("gone", 0700), 0);
    ASSERT_EQ(chdir("gone"), 0);
    ASSERT_EQ(rmdir("../gone"), 0);   // nothing can be created in a removed working folder
    command({KEY_R});
    // The open fails at replay0.rpl and no later name is tried. No saving line is printed, but the
    // table is still marked loaded.
    EXPECT_EQ(command({KEY_R}), "Ending recording, got 1 frames\nFailed to open file replay0.rpl to write\n");
    EXPECT_EQ(r->loaded, 1);
    ASSERT_EQ(chdir(folder), 0);
}

TEST_F(Replay, FullTableSaysOutOfFramesAndStillSaves) {
    command({KEY_R});
    // With the table full, each recording frame reports it. The stopping command's frame does too,
    // because it records before reading the command, and the full table is still saved.
    r->frameCount = REPLAY_FRAMES_MAX;
    EXPECT_EQ(frame(), "Out of frames\n");
    EXPECT_EQ(command({KEY_R}), "Out of frames\nEnding recording, got 18000 frames\nSaving to replay0.rpl\n");
}

TEST_F(Replay, CommandsTable) {
    struct Case {
        const char* name;
        void (*setup)(ReplaySystem* r);
        std::initializer_list<int32> keys;
        int32 ctrlState;
        const char* output;                  // exact, or a regex when it starts with '^'
        void (*check)(const ReplaySystem* r);
    };
    // The second case's setup captures startPlayback's own line so it stays out of the case
    // output. Its playIndex of 1 shows the command frame advanced playback by one frame.
    const Case cases[] = {
        {"idle, R starts recording", [](ReplaySystem*) {}, {KEY_R}, KEY_PRESSED,
         "^Started recording seed: -?\\d+ \\(210\\.9kb\\)\n$",
         [](const ReplaySystem* r) { EXPECT_EQ(r->recording, 1); EXPECT_EQ(r->frameCount, 0); }},
        {"playing refuses R and reads no digit",
         [](ReplaySystem* r) { r->loaded = 1; r->frameCount = 10; testing::internal::CaptureStdout(); startPlayback();
                               testing::internal::GetCapturedStdout(); },
         {KEY_R, KEY_0 + 3}, KEY_PRESSED, "",
         [](const ReplaySystem* r) { EXPECT_EQ(r->recording, 0); EXPECT_EQ(r->slot, 0); EXPECT_EQ(r->playIndex, 1); }},
        {"recording refuses P and reads no digit", [](ReplaySystem* r) { r->recording = 1; }, {KEY_P, KEY_0 + 3},
         KEY_PRESSED, "", [](const ReplaySystem* r) { EXPECT_EQ(r->playing, 0); EXPECT_EQ(r->slot, 0); }},
        {"each released digit switches, the highest wins", [](ReplaySystem* r) { r->loaded = 1; }, {KEY_0 + 2, KEY_0 + 5},
         KEY_PRESSED, "Switched to replay slot 2\nSwitched to replay slot 5\n",
         [](const ReplaySystem* r) { EXPECT_EQ(r->slot, 5); EXPECT_EQ(r->loaded, 0); }},
        {"Ctrl released in the same frame is not held", [](ReplaySystem*) {}, {KEY_R}, KEY_JUST_RELEASED, "",
         [](const ReplaySystem* r) { EXPECT_EQ(r->recording, 0); }},
        {"recording refuses Q", [](ReplaySystem* r) { r->recording = 1; }, {KEY_Q}, KEY_PRESSED, "",
         [](const ReplaySystem* r) { EXPECT_EQ(r->listLoaded, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The system is zeroed and sprites destroyed each case, so a cursor sprite from the
        // playing case cannot carry into the next.
        memset(r, 0, sizeof *r);
        for (int32 i = 0; i < SPRITES_MAX; i++) spriteDestroy(&engine->sprites.sprites[i]);
        c.setup(r);
        std::string out = command(c.keys, c.ctrlState);
        // The released keys go back to released so the next case's command reads only its own
        // keys.
        for (int32 k : c.keys) engine->keyStates[k] = KEY_RELEASED;
        if (c.output[0] == '^') EXPECT_TRUE(std::regex_match(out, std::regex(c.output))) << out;
        else EXPECT_EQ(out, c.output);
        c.check(r);
    }
}

TEST_F(Replay, ShippedListMovesWrapsAndSkipsPathsOutsideTheFolder) {
    // Only entries inside assets/info/replay/ join the list. The ../.. path and the absolute path
    // are skipped, leaving a and b.
    addShipped("assets/info/replay/a.rpl", "1\n1\n5\n1 1 1\n");
    addShipped("assets/info/replay/../../escape.rpl", "1\n1\n6\n2 2 1\n");
    addShipped((std::string(folder) + "/elsewhere/assets/info/replay/absolute.rpl").c_str(), "1\n1\n8\n4 4 1\n");
    addShipped("assets/info/replay/b.rpl", "1\n1\n7\n3 3 1\n");
    const char* b = "Replay assets/info/replay/b.rpl selected (Ctrl+9 Ctrl+p to play)\n";
    const char* a = "Replay assets/info/replay/a.rpl selected (Ctrl+9 Ctrl+p to play)\n";
    EXPECT_EQ(command({KEY_Q, KEY_E}), b);   // E replaces Q's move
    EXPECT_EQ(r->listCount, 2);
    // With two entries, E and Q each alternate the selection, which shows that both wrap at either
    // end of the list.
    EXPECT_EQ(command({KEY_E}), a);
    EXPECT_EQ(command({KEY_E}), b);
    EXPECT_EQ(command({KEY_Q}), a);
    EXPECT_EQ(command({KEY_Q}), b);

    command({KEY_0 + 9});
    // Slot 9 plays the selected catalogue entry: the seed 7 and first record x of 3 come from
    // b.rpl.
    EXPECT_EQ(command({KEY_P}), "Started playback with seed 7\n");
    EXPECT_EQ(r->frameCount, 1);
    EXPECT_EQ(r->frames[0].x, 3);
    EXPECT_EQ(r->loaded, 0);   // read again on every start
}

TEST_F(Replay, StaleShippedEntryGivesTheMissingFileLine) {
    AssetEntry* a = addShipped("assets/info/replay/a.rpl", "1\n1\n5\n1 1 1\n");
    command({KEY_E});
    command({KEY_0 + 9});
    // Once released, the entry no longer leads to a.rpl's text, so playback reports the file
    // missing and starts with seed 0.
    releaseAsset(a);
    EXPECT_EQ(command({KEY_P}), "File assets/info/replay/a.rpl doesn't exist\nStarted playback with seed 0\n");
    frame();
    // Playback reads the selected entry's current path. After the entry is reused for another
    // path, that path is reported instead, since no such file is on disk.
    a->used = 1;   // retaken for something else
    snprintf(a->path, sizeof a->path, "assets/fonts/x.png");
    EXPECT_EQ(command({KEY_P}), "File assets/fonts/x.png doesn't exist\nStarted playback with seed 0\n");
    a->used = 0;
}

TEST_F(Replay, NoShippedReplaysSayOneLineAndSlotNinePlaysItsFile) {
    EXPECT_EQ(command({KEY_E}), "No replays in assets/info/replay/\n");
    EXPECT_EQ(command({KEY_Q}), "No replays in assets/info/replay/\n");
    // The list counts as loaded even when empty, so each later move repeats the same one line
    // without another search.
    EXPECT_EQ(r->listLoaded, 1);
    EXPECT_EQ(r->listSelected, 0);
    command({KEY_0 + 9});
    // With no list entry, slot 9 falls back to its own file name, like any other slot.
    EXPECT_EQ(command({KEY_P}), "File replay9.rpl doesn't exist\nStarted playback with seed 0\n");
    EXPECT_EQ(frame(), "Replay over.\nEnding playback\n");
}

TEST_F(Replay, PlaybackFrameByFrameWithCursorAndSeed) {
    setFrames(42, {{100, 50, 1}, {7, 9, 0}});
    EXPECT_EQ(command({KEY_P}), "Started playback with seed 42\n");
    // Starting playback seeds rand with the replay's seed, so the next draw equals the first draw
    // after srand(42).
    int32 drawn = randomDraw();
    srand(42);
    EXPECT_EQ(drawn, randomDraw());
    EXPECT_EQ(lastFillColour, 0xFFFFFFFFu);
    Sprite* cursor = r->cursor;
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->width, 32);
    EXPECT_EQ(cursor->height, 32);

    rawMouseX = 600;   // the real pointer is replaced
    frame();
    EXPECT_EQ(rawMouseX, 100);
    EXPECT_EQ(rawMouseY, 50);
    EXPECT_EQ(rawMouseDown, 1);
    EXPECT_EQ(engine->mouseDown, 1);
    // The cursor is centred on the played point, half its 32 width back: 100 - 16 = 84 and 50 - 16
    // = 34.
    EXPECT_FLOAT_EQ(cursor->x, 84.0f);
    EXPECT_FLOAT_EQ(cursor->y, 34.0f);
    EXPECT_EQ(cursor->layer, 9999);
    // The tint follows the played button: 0xFFFF0000 while down, 0 once up below.
    EXPECT_EQ(cursor->tint, 0xFFFF0000u);

    frame();
    EXPECT_EQ(rawMouseDown, 0);
    // The same centring for the second frame: 7 - 16 = -9 and 9 - 16 = -7.
    EXPECT_FLOAT_EQ(cursor->x, -9.0f);
    EXPECT_FLOAT_EQ(cursor->y, -7.0f);
    EXPECT_EQ(cursor->tint, 0u);

    EXPECT_EQ(command({KEY_R}), "Replay over.\nEnding playback\n");   // that frame reads no command
    // Ending playback frees the cursor sprite and clears the pointer to it.
    EXPECT_EQ(cursor->inUse, 0);
    EXPECT_EQ(r->cursor, nullptr);
    EXPECT_EQ(r->playing, 0);
    EXPECT_EQ(r->recording, 0);
}

// The real pointer as the poll leaves it: the raw values and the poll's own copy.
static void realPointer(int32 x, int32 y, int32 down) {
    rawMouseX = polledMouseX = x;
    rawMouseY = polledMouseY = y;
    rawMouseDown = polledMouseDown = down;
}

// A playback that ends, by running out or by Ctrl+P, gives the pointer back as the real events
// left it, and the frame that stops it makes no edge of its own: a replay whose last frame held
// the button neither releases it there (a click on whatever lies under the real pointer) nor holds
// it on, so the next real click is a press. A button really held at the stop is held, unpressed.
TEST_F(Replay, EndingPlaybackGivesThePointerBackItsRealState) {
    struct Case {
        const char* name;
        bool byCommand;      // Ctrl+P, else the frames run out
        byte playedDown;     // the button of the played frames
        int32 realDown;      // the real button at the stop
        byte realLatched;    // a real press came and went within the stopping poll
    };
    const Case cases[] = {
        {"played down, real up, frames run out", false, 1, 0, 0},
        {"played down, real up, Ctrl+P", true, 1, 0, 0},
        {"played up, real down, frames run out", false, 0, 1, 0},
        {"played up, real down, Ctrl+P", true, 0, 1, 0},
        {"played up, a real click within the stopping poll", false, 0, 0, 1},
        {"played down, real down", false, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setFrames(7, {{100, 50, c.playedDown}, {100, 50, c.playedDown}});
        // The real pointer sits apart from the played one at 300, 200, so giving it back shows in
        // the engine's position after the stop.
        realPointer(300, 200, 0);
        command({KEY_P});
        frame();
        EXPECT_EQ(engine->mouseDown, c.playedDown);   // the played frames hold the button, or not
        realPointer(300, 200, c.realDown);
        // The latch is set before the stopping poll to stand for a click that came and went within
        // it.
        rawMouseLatched = c.realLatched;
        if (c.byCommand) {
            EXPECT_EQ(command({KEY_P}), "Ending playback\n");
        } else {
            EXPECT_EQ(frame(), "");
            EXPECT_EQ(engine->mouseDown, c.playedDown);   // real events during playback do not reach the frame
            // The latch is set again because the playback frame just above cleared it.
            rawMouseLatched = c.realLatched;
            EXPECT_EQ(frame(), "Replay over.\nEnding playback\n");
        }
        EXPECT_EQ(r->playing, 0);
        EXPECT_EQ(engine->mouseX, 300);
        EXPECT_EQ(engine->mouseY, 200);
        EXPECT_EQ(rawMouseDown, c.realDown);
        EXPECT_EQ(engine->mouseDown, c.realDown);
        EXPECT_EQ(sawJustDown, 0);   // the stopping frame makes no edge
        EXPECT_EQ(sawJustUp, 0);
        frame();   // nothing changed: still no edge
        EXPECT_EQ(sawJustDown, 0);
        EXPECT_EQ(sawJustUp, 0);
        realPointer(300, 200, !c.realDown);   // the next real change of the button is an edge
        frame();
        EXPECT_EQ(sawJustDown, c.realDown ? 0 : 1);
        EXPECT_EQ(sawJustUp, c.realDown ? 1 : 0);
        // The button is released and one more frame runs, so the next case starts from an up
        // button with no pending edge.
        realPointer(300, 200, 0);
        frame();
    }
}

TEST_F(Replay, MissingSlotFilePlaysTheTableAsItIs) {
    // Switching slots clears loaded, so P tries the slot's file.
    EXPECT_EQ(command({KEY_0 + 3}), "Switched to replay slot 3\n");
    EXPECT_EQ(command({KEY_P}), "File replay3.rpl doesn't exist\nStarted playback with seed 0\n");
    // With no file the table is played as it is, here empty, and the next frame ends playback.
    EXPECT_EQ(frame(), "Replay over.\nEnding playback\n");
}

TEST_F(Replay, OnePollClickIsRecordedAndLiveClicksDoNotReachPlayback) {
    command({KEY_R});
    rawMouseDown = 0;
    rawMouseLatched = 1;   // pressed and released within the poll
    frame();
    // The latched press is recorded as down even though rawMouseDown is 0, and the engine sees the
    // button held for that frame.
    EXPECT_EQ(r->frames[0].down, 1);
    EXPECT_EQ(engine->mouseDown, 1);
    frame();
    // Without a latch the next frame records the button up.
    EXPECT_EQ(r->frames[1].down, 0);
    command({KEY_R});

    setFrames(1, {{5, 5, 0}, {5, 5, 0}});
    command({KEY_P});
    rawMouseDown = 1;   // a real click while playing
    rawMouseLatched = 1;
    frame();
    // The played frame's button wins over the real one. The real latch is cleared, so the click
    // cannot appear after playback ends.
    EXPECT_EQ(engine->mouseDown, 0);
    EXPECT_EQ(rawMouseLatched, 0);
}
