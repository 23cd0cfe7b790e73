// Asset catalogue without a window: kinds, lookups, texture entries behind a
// fake upload and clock, the start-up read of a fixture folder, and the limits.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "asset.h"
#include "engine.h"
#include "memoryTools.h"

// A 2 x 2 RGBA PNG: top row red, blue; bottom row green, white.
static const byte PNG_2X2[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x72, 0xb6, 0x0d, 0x24, 0x00, 0x00, 0x00, 0x12, 0x49,
    0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x42, 0x60, 0xea, 0x3f, 0x08, 0x00, 0x00, 0x49, 0xc8,
    0x09, 0xf7, 0xdb, 0x27, 0x61, 0xd9, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

static int32  uploads;        // fake uploads made
static int32  deletes;        // fake texture deletions
static uint32 fakeNow;        // the fake millisecond clock
static uint32 uploadTakesMs;  // how far one fake upload moves the clock
static byte   firstPixel[4];  // the first RGBA texel handed to the last upload

static void fakeUpload(byte* pixels, AssetEntry* entry, byte flags) {
    (void)flags;
    uploads++;
    memcpy(firstPixel, pixels, 4);
    entry->texture = 100 + (uint32)uploads;
    free(pixels);
    fakeNow += uploadTakesMs;
}
static void   fakeDelete(AssetEntry* entry) { deletes++, entry->texture = 0; }
static uint32 fakeClock() { return fakeNow; }

static char* trackedBytes(const void* bytes, int32 size) {
    char* block = (char*)TRACKED_MALLOC(size + 1);
    memcpy(block, bytes, (size_t)size);
    block[size] = 0;
    return block;
}

static void add(const char* path, const char* text = "x") { registerAsset(path, trackedBytes(text, (int32)strlen(text)), (int32)strlen(text)); }
static void addPng(const char* path) { registerAsset(path, trackedBytes(PNG_2X2, (int32)sizeof(PNG_2X2)), (int32)sizeof(PNG_2X2)); }

class AssetTest : public ::testing::Test {
protected:
    void SetUp() override {
        setvbuf(stdout, nullptr, _IONBF, 0);
        system = (AssetSystem*)calloc(1, sizeof(AssetSystem));
        assetSystem = system;
        uploads = deletes = 0;
        fakeNow = 1000;
        uploadTakesMs = 0;
        setAssetGpuHooks(fakeUpload, fakeDelete, fakeClock);
    }
    void TearDown() override {
        releaseAllAssets();
        setAssetGpuHooks(nullptr, nullptr, nullptr);
        free(system);
        assetSystem = nullptr;
    }
    AssetSystem* system = nullptr;
};

TEST_F(AssetTest, KindFollowsTheLastMarkerFoundAnywhereInThePath) {
    struct Case {
        const char* path;
        AssetKind   kind;
    } cases[] = {
        {"assets/shader/default.vert", ASSET_SHADER}, {"assets/shader/default.frag", ASSET_SHADER},
        {"assets/readme.txt", ASSET_OTHER},           {"assets/a.png.spr", ASSET_SPR},
        {"assets/ui/ok.png", ASSET_PNG},              {"assets/music/theme.ogg", ASSET_OGG},
        {"assets/maps/a.tmx", ASSET_TMX},             {"assets/maps/a.tsx", ASSET_TSX},
        {"assets/fonts/x.fnt", ASSET_FNT},            {"assets/x.png/inside.txt", ASSET_PNG},
        {"assets/x.fnt.png", ASSET_FNT},              {"assets/x.PNG", ASSET_OTHER},   // ".fnt" is tested after ".png"
    };
    for (const Case& c : cases) {
        add(c.path);
        AssetEntry* e = &system->entries[system->count - 1];
        EXPECT_EQ(e->kind, c.kind) << c.path;
        EXPECT_EQ(e->group, ASSET_GROUP_FILE);
        EXPECT_EQ(e->used, 1);
    }
}

TEST_F(AssetTest, LookupsPickExactPathsOrTheShortestContainingPath) {
    add("assets/ui/ok.png");          // 0
    add("assets/ui/ok.png.bak");      // 1
    add("assets/ui/big_button.png");  // 2
    add("assets/ui/button.png");      // 3
    add("assets/info/x.json");        // 4
    add("assets/info/x.js");          // 5
    add("assets/a/same.png");         // 6
    add("assets/b/same.png");         // 7
    add("assets/info/main.yonde");    // 8
    struct Case {
        const char* name;
        AssetKind   kind;
        int32       expected;   // entry index, -1 for none
    } cases[] = {
        {"assets/ui/ok.png", ASSET_ANY, 0},         // exact
        {"ok.png", ASSET_ANY, 0},                   // fragment: shorter than ok.png.bak
        {"ok.png.bak", ASSET_ANY, 1},
        {"button", ASSET_PNG, 3},                   // shortest wins over the earlier big_button
        {"big_button", ASSET_PNG, 2},
        {"button", ASSET_SPR, -1},                  // kind filters
        {"same.png", ASSET_PNG, 6},                 // equal lengths: first in catalogue order
        {"assets/info/x.js", ASSET_ANY, 5},         // fourth from the end is 'x': fragment mode, x.js is shorter
        {"info/x.jso", ASSET_ANY, 4},               // fragment of x.json
        {"assets/info/x.jso", ASSET_ANY, -1},       // '.' fourth from the end: exact, and no such path
        {"assets/info/main.yonde", ASSET_ANY, 8},   // fragment mode, found by containment
        {"assets/ui/ok.pn", ASSET_ANY, 0},          // 'k' fourth from the end: fragment mode
        {"nothing", ASSET_ANY, -1},
        {"OK.PNG", ASSET_ANY, -1},                  // case-sensitive
    };
    for (const Case& c : cases) {
        AssetEntry* e = findAsset(c.name, c.kind);
        AssetEntry* want = c.expected < 0 ? nullptr : &system->entries[c.expected];
        EXPECT_EQ(e, want) << c.name;
    }
    // Letters of either case, for telling a name that differs only in case: the shortest path
    const struct {
        const char* name;
        AssetKind   kind;
        int32       expected;
    } anyCase[] = {
        {"OK.PNG", ASSET_ANY, 0}, {"Button", ASSET_PNG, 3},  {"ASSETS/UI/BIG_BUTTON.PNG", ASSET_ANY, 2},
        {"Button", ASSET_SPR, -1}, {"Nothing", ASSET_ANY, -1}, {"ok.png", ASSET_ANY, 0},
    };
    for (const auto& c : anyCase) {
        EXPECT_EQ(findAssetAnyCase(c.name, c.kind), c.expected < 0 ? nullptr : &system->entries[c.expected]) << c.name;
    }
    // Identity and listing lookups
    EXPECT_EQ(findAssetByNamePtr(system->entries[3].path, ASSET_PNG), &system->entries[3]);
    EXPECT_EQ(findAssetByNamePtr(system->entries[3].path, ASSET_OGG), nullptr);
    char copy[ASSET_PATH_SIZE];
    strcpy(copy, system->entries[3].path);
    EXPECT_EQ(findAssetByNamePtr(copy, ASSET_ANY), nullptr);   // by address, not by text
    EXPECT_EQ(findAssetByNamePtr(system->entries[3].path + 1, ASSET_ANY), nullptr);   // inside a path, not at it
    EXPECT_EQ(findAssetByNamePtr(system->entries[system->count].path, ASSET_ANY), nullptr);   // past the last entry taken
    EXPECT_EQ(findAssetByNamePtr(nullptr, ASSET_ANY), nullptr);
    AssetEntry* all[ASSETS_MAX];
    int32 n = 0;
    findAllAssets("button", ASSET_PNG, all, &n);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(all[0], &system->entries[2]);
    EXPECT_EQ(all[1], &system->entries[3]);
    // Released entries take no part
    releaseAsset(&system->entries[3]);
    EXPECT_EQ(findAsset("button", ASSET_PNG), &system->entries[2]);
    EXPECT_STREQ(system->entries[3].path, "assets/ui/button.png");   // path kept after release
    EXPECT_EQ(findAssetByNamePtr(system->entries[3].path, ASSET_ANY), nullptr);
}

TEST_F(AssetTest, GetTextureDecodesAndUploadsOnceUnderTheImagePath) {
    add("assets/ui/readme.txt");
    addPng("assets/ui/big_button.png");
    addPng("assets/ui/button.png");
    AssetEntry* t = getTexture("button");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(uploads, 1);
    EXPECT_EQ(t->kind, ASSET_TEXTURE);
    EXPECT_STREQ(t->path, "assets/ui/button.png");   // the full path, not the name given
    EXPECT_EQ(t->width, 2);
    EXPECT_EQ(t->height, 2);
    EXPECT_EQ(t->group, ASSET_GROUP_TEXTURE);
    EXPECT_EQ(t->data, nullptr);
    EXPECT_EQ(t->texture, 101u);
    const byte red[4] = {255, 0, 0, 255};   // rows from the top
    EXPECT_EQ(memcmp(firstPixel, red, 4), 0);
    EXPECT_EQ(getTexture("button"), t);
    EXPECT_EQ(getTexture("assets/ui/button.png"), t);
    EXPECT_EQ(uploads, 1);
    // The image lies earlier than its texture: a kind-0 lookup returns the image
    EXPECT_EQ(findAsset("assets/ui/button.png", ASSET_ANY)->kind, ASSET_PNG);
}

TEST_F(AssetTest, TextureLookupComesBeforeTheImageLookup) {
    addPng("assets/ui/big_button.png");
    addPng("assets/ui/button.png");
    AssetEntry* big = getTexture("big_button");
    EXPECT_EQ(getTexture("button"), big);   // the only texture containing "button"
    EXPECT_EQ(uploads, 1);
}

TEST_F(AssetTest, AReleasedTextureSlotIsReusedAndReleasedOnce) {
    addPng("assets/a.png");
    addPng("assets/b.png");
    AssetEntry* a = getTexture("assets/a.png");
    AssetEntry* b = getTexture("assets/b.png");
    EXPECT_EQ(a, &system->entries[2]);
    EXPECT_EQ(b, &system->entries[3]);
    releaseAsset(a);
    releaseAsset(a);   // a second release does nothing
    EXPECT_EQ(deletes, 1);
    int32 countBefore = system->count;
    AssetEntry* again = getTexture("assets/b.png");
    EXPECT_EQ(again, b);
    AssetEntry* a2 = getTexture("assets/a.png");
    EXPECT_EQ(a2, a);   // first free entry below count
    EXPECT_EQ(system->count, countBefore);
    EXPECT_EQ(uploads, 3);
}

TEST_F(AssetTest, OnlySlowUploadsAreReportedWithTheNameAsPassed) {
    addPng("assets/ui/fast.png");
    addPng("assets/ui/slow.png");
    uploadTakesMs = 4;
    testing::internal::CaptureStdout();
    getTexture("fast");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    uploadTakesMs = 5;
    testing::internal::CaptureStdout();
    getTexture("slow");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Texture slow took 5ms to load!\n");
}

TEST_F(AssetTest, CreateTextureAssetKeepsAnExistingTexture) {
    byte* pixels = (byte*)calloc(16, 1);
    AssetEntry* e = createTextureAsset("made", pixels, 2, 2, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, ASSET_TEXTURE);
    EXPECT_STREQ(e->path, "made");
    EXPECT_EQ(uploads, 1);
    byte* more = (byte*)calloc(16, 1);
    EXPECT_EQ(createTextureAsset("made", more, 2, 2, 0), e);   // neither uploaded nor released
    EXPECT_EQ(uploads, 1);
    free(more);
}

// Pictures made by the program leave the entries kept for fonts, as pictures of files do; the
// pixels are released all the same.
TEST_F(AssetTest, CreateTextureAssetLeavesTheEntriesKeptForFonts) {
    for (int32 free : {FONT_ENTRIES_KEPT, 0}) {
        while (ASSETS_MAX - system->count > free) registerAsset("assets/f.txt", nullptr, 0);
        testing::internal::CaptureStdout();
        EXPECT_EQ(createTextureAsset("made", (byte*)calloc(16, 1), 2, 2, 0), nullptr) << free;
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Asset catalogue full (2048 entries, the last 16 kept for fonts): no texture for made\n");
        EXPECT_EQ(uploads, 0);
        EXPECT_EQ(system->count, ASSETS_MAX - free);
    }
}

TEST_F(AssetTest, OverlongPathsAreRefusedAndTheirDataReleased) {
    std::string fits = "assets/" + std::string(ASSET_PATH_SIZE - 1 - 7 - 4, 'a') + ".txt";
    std::string tooLong = "assets/" + std::string(ASSET_PATH_SIZE - 7 - 4, 'a') + ".txt";
    ASSERT_EQ(fits.size(), (size_t)ASSET_PATH_SIZE - 1);
    add(fits.c_str());
    EXPECT_EQ(system->count, 1);
    EXPECT_STREQ(system->entries[0].path, fits.c_str());
    testing::internal::CaptureStdout();
    add(tooLong.c_str());   // the data block is released (a leak would show under the sanitizer)
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(system->count, 1);
    EXPECT_NE(out.find("refused"), std::string::npos) << out;
    EXPECT_EQ(findAsset(tooLong.c_str(), ASSET_ANY), nullptr);
}

TEST_F(AssetTest, ReleasingGroupsAndEverything) {
    add("assets/a.txt");
    addPng("assets/a.png");
    getTexture("assets/a.png");
    releaseAssetGroup(ASSET_GROUP_TEXTURE, ASSET_ANY);
    EXPECT_EQ(deletes, 1);
    EXPECT_EQ(system->entries[2].used, 0);
    EXPECT_EQ(system->entries[0].used, 1);
    releaseAllAssets();
    for (int32 i = 0; i < system->count; i++) EXPECT_EQ(system->entries[i].used, 0);
    EXPECT_EQ(system->count, 3);   // count never decreases
}

using AssetDeathTest = AssetTest;

TEST_F(AssetDeathTest, FatalConditions) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The engine reports on standard output; the death checks read standard error.
#define TO_STDERR dup2(2, 1)
    EXPECT_EXIT(
        {
            TO_STDERR;
            for (int32 i = 0; i <= ASSETS_MAX; i++) registerAsset("assets/f.txt", nullptr, 0);
        },
        ::testing::ExitedWithCode(1), "Assert failed at");
    EXPECT_EXIT(
        {
            TO_STDERR;
            for (int32 i = 0; i < ASSETS_MAX; i++) registerAsset("assets/f.txt", nullptr, 0);
            allocAssetEntry();   // no free entry below count, none left at the end
        },
        ::testing::ExitedWithCode(1), "Assert failed at");
    EXPECT_EXIT((TO_STDERR, findAsset(nullptr, ASSET_ANY)), ::testing::ExitedWithCode(1), "Assert failed at");
    EXPECT_EXIT((TO_STDERR, getTexture("missing")), ::testing::ExitedWithCode(1), "Failed to find png asset missing\nAssert failed at");
}

// The forms that are not fatal: registerAsset returns its entry or null, and tryAllocAssetEntry
// reuses a released entry and gives null, silently, when the table is full.
TEST_F(AssetTest, NonFatalEntryForms) {
    char* data = trackedBytes("x", 1);
    EXPECT_EQ(registerAsset("assets/first.txt", data, 1), &system->entries[0]);
    std::string longPath = "assets/" + std::string(ASSET_PATH_SIZE, 'p');
    testing::internal::CaptureStdout();
    EXPECT_EQ(registerAsset(longPath.c_str(), trackedBytes("y", 1), 1), nullptr);
    testing::internal::GetCapturedStdout();
    while (system->count < ASSETS_MAX) registerAsset("assets/f.txt", nullptr, 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(tryAllocAssetEntry(), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(system->count, ASSETS_MAX);
    releaseAsset(&system->entries[5]);
    AssetEntry* reused = tryAllocAssetEntry();
    EXPECT_EQ(reused, &system->entries[5]);
    EXPECT_EQ(reused->used, 1);
    EXPECT_STREQ(reused->path, "");
    EXPECT_EQ(tryAllocAssetEntry(), nullptr);
}

// The start-up read over a fixture folder: paths in listing order, a zero after
// every file, an unreadable file reported and left out, every block freed once.
TEST_F(AssetTest, StartUpCataloguesEveryReadableFile) {
    char folder[] = "/tmp/pellora_assets_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string root = folder;
    ASSERT_EQ(mkdir((root + "/assets").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/assets/shader").c_str(), 0755), 0);
    auto write = [&](const char* rel, const char* text) {
        FILE* f = fopen((root + "/" + rel).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fputs(text, f);
        fclose(f);
    };
    write("assets/b.txt", "bee");
    write("assets/a.txt", "ay");
    write("assets/empty.txt", "");
    write("assets/shader/default.vert", "void main() {}");
    // Too large to read whole (sparse, so it costs no disk): the read fails
    std::string huge = root + "/assets/huge.bin";
    FILE* f = fopen(huge.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fclose(f);
    ASSERT_EQ(truncate(huge.c_str(), 0x80000000LL), 0);

    char previous[1024];
    ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
    ASSERT_EQ(chdir(root.c_str()), 0);
    AssetSystem* fresh = (AssetSystem*)calloc(1, sizeof(AssetSystem));
    testing::internal::CaptureStdout();
    initAssets(fresh);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(chdir(previous), 0);

    EXPECT_NE(out.find("Found 5 assets\n"), std::string::npos) << out;
    EXPECT_NE(out.find("assets/huge.bin"), std::string::npos) << out;
    ASSERT_EQ(fresh->count, 4);
    const char* paths[] = {"assets/a.txt", "assets/b.txt", "assets/empty.txt", "assets/shader/default.vert"};
    const int32 sizes[] = {2, 3, 0, 14};
    for (int32 i = 0; i < 4; i++) {
        AssetEntry* e = &fresh->entries[i];
        EXPECT_STREQ(e->path, paths[i]);
        EXPECT_EQ(e->size, sizes[i]);
        ASSERT_NE(e->data, nullptr);
        EXPECT_EQ(e->data[e->size], 0);
        EXPECT_EQ(e->dataFromCHeap, 1);
    }
    EXPECT_STREQ(fresh->entries[1].data, "bee");
    EXPECT_EQ(fresh->entries[3].kind, ASSET_SHADER);
    EXPECT_EQ(findAsset("shader/default.vert", ASSET_SHADER), &fresh->entries[3]);
    releaseAllAssets();
    releaseAllAssets();   // nothing is released twice
    free(fresh);
    assetSystem = system;
    std::string cleanup = "rm -rf '" + root + "'";
    ASSERT_EQ(std::system(cleanup.c_str()), 0);
}

// Files from outside named .png: only a PNG within the size limits decodes. Everything else,
// whatever the decoder could make of it, ends in a message and no pixels, and getTexture
// then gives no texture instead of ending the program.
TEST_F(AssetTest, HostilePicturesGiveAMessageAndNoTexture) {
    struct Case {
        const char* file;
        const char* message;
    } cases[] = {
        {"gif_named.png", "Failed to generate assets/h.png(45)\n"},
        {"jpeg_named.png", "Failed to generate assets/h.png(286)\n"},
        {"pnm_named.png", "Failed to generate assets/h.png(31)\n"},
        {"truncated.png", "Failed to generate assets/h.png(40)\n"},
        {"huge_header.png", "Picture assets/h.png of 100000 x 100000 pixels refused (sides to 16777216, 16777216 pixels in all)\n"},
        {"wide_header.png", "Picture assets/h.png of 16777216 x 1 pixels refused (sides to 16384, 16777216 pixels in all)\n"},
    };
    const char* source = getenv("PELLORA_SOURCE_DIR");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        FILE* f = fopen((std::string(source) + "/tests/fixtures/hostile/" + c.file).c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::string bytes;
        int ch;
        while ((ch = fgetc(f)) != EOF) bytes.push_back((char)ch);
        fclose(f);
        // The wide one fits the pixel budget but not the texture limit the renderer read.
        static Engine limits;
        limits.renderer.maxTextureSize = strcmp(c.file, "wide_header.png") == 0 ? 16384 : 0;
        engine = &limits;
        int32 w = -1, h = -1;
        testing::internal::CaptureStdout();
        byte* pixels = decodePngData(bytes.data(), (int32)bytes.size(), &w, &h, "assets/h.png");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        EXPECT_EQ(pixels, nullptr);
        EXPECT_EQ(w, 0);
        EXPECT_EQ(h, 0);

        registerAsset("assets/h.png", trackedBytes(bytes.data(), (int32)bytes.size()), (int32)bytes.size());
        testing::internal::CaptureStdout();
        EXPECT_EQ(getTexture("assets/h.png"), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        EXPECT_EQ(findAsset("assets/h.png", ASSET_TEXTURE), nullptr);
        EXPECT_EQ(uploads, 0);
        releaseAsset(findAsset("assets/h.png", ASSET_PNG));
        engine = nullptr;
    }
    // Null or empty data is refused the same way.
    int32 w = 0, h = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(decodePngData(nullptr, 0, &w, &h, "none"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to generate none(0)\n");
    // A real PNG still decodes, rows from the top.
    byte* pixels = decodePngData((const char*)PNG_2X2, (int32)sizeof(PNG_2X2), &w, &h, "ok");
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(pixels[0], 255);   // red
    EXPECT_EQ(pixels[2], 0);
    free(pixels);
}
