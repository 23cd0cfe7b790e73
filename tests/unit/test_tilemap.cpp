// Tile maps without a window: the hand-written fixture map (checked once against a Tiled
// round trip) and its minimized export, the CSV walk, texels and image names, reload and
// clear, a table of damaged maps and the fatal lookups. The canvas functions and texture
// uploads are stand-ins; the tile pass is recorded.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "asset.h"
#include "engine.h"
#include "gl_renderer.h"
#include "memoryTools.h"
#include "support/standIns.h"
#include "tilemap.h"
#include "zellSprite.h"

// One recorded layer draw.
struct TileDraw {
    // Sprite the layer was drawn into: the group's canvas sprite, compared by address in the
    // checks.
    Sprite* target;
    std::string image;
    int32 tileW, tileH, mapW, mapH;
    std::vector<int32> cells;
};
// Filled by recordDraw through the hook installed in SetUp. It is cleared in SetUp and before each
// damaged-map case so that counts start at zero.
static std::vector<TileDraw> draws;
// Copies mapW * mapH cells, so the record keeps the values as they were at the draw. The caller's
// array must hold at least that many. For the 3 x 2 maps here that is six cells.
static void recordDraw(Sprite* target, const char* image, int32 tileW, int32 tileH, int32 mapW, int32 mapH,
                       const int32* cells) {
    draws.push_back({target, image, tileW, tileH, mapW, mapH, std::vector<int32>(cells, cells + mapW * mapH)});
}

// Registers only the string's bytes: the size excludes the terminator. Assets made this way are
// not NUL-terminated by this call.
static void registerText(const char* path, const std::string& text) {
    registerTestAsset(path, text.data(), text.size());
}

// Reads from PELLORA_SOURCE_DIR, or from the current directory when that is unset. A missing file
// fails the expectation but still returns an empty string, so the test goes on and fails later
// with clearer messages.
static std::string fixture(const char* name) {
    const char* source = getenv("PELLORA_SOURCE_DIR");
    std::ifstream in(std::string(source ? source : ".") + "/tests/fixtures/tilemap/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Builds w * h opaque white pixels, four bytes each, all 255, and registers them PNG-encoded. The
// size_t cast happens before the multiply, so the product is not formed in 32 bits. A 32 x 32
// image is 4096 bytes.
static void registerPng(const char* path, int32 w, int32 h) {
    std::vector<byte> rgba((size_t)w * h * 4, 255);
    registerText(path, encodePng(rgba.data(), w, h));
}

// A map of the given body (elements inside <map>) and root sizes, in Tiled's form.
static std::string mapText(const std::string& body,
                           const char* sizes = "width=\"3\" height=\"2\" tilewidth=\"16\" tileheight=\"16\"") {
    // With the default sizes the map is 3 x 2 tiles of 16 pixels, which is 48 x 32 pixels. Callers
    // pass other sizes to reach the refusal messages.
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<map version=\"1.8\" orientation=\"orthogonal\" ") +
           sizes + ">\n" + body + "</map>\n";
}
// Width and height are fixed at 3 x 2 whatever the root says. The default data has exactly six
// values, one per cell.
static std::string layerText(const std::string& name, const std::string& data = "\n1,2,3,\n4,5,6\n") {
    return " <layer name=\"" + name + "\" width=\"3\" height=\"2\">\n  <data encoding=\"csv\">" + data +
           "</data>\n </layer>\n";
}
// External tileset reference. The damaged-map loop finds "tiles.tsx" in this text and swaps in
// another tileset name.
static const char* TILESET = " <tileset firstgid=\"1\" source=\"tiles.tsx\"/>\n";

// Counts occupied slots across the engine's whole sprite table, not only the map's sprites.
static int32 spritesInUse() {
    int32 n = 0;
    for (int32 i = 0; i < SPRITES_MAX; i++) n += engine->sprites.sprites[i].inUse;
    return n;
}

class TilemapTest : public ::testing::Test {
protected:
    // Stdout is unbuffered so printed text reaches the descriptor at once. Both CaptureStdout and
    // the death tests' dup2 redirect read from it.
    void SetUp() override {
        setvbuf(stdout, nullptr, _IONBF, 0);
        startEngineWithoutGl();
        // The hook must be in place before any load, or the tile pass goes unrecorded.
        setTileDrawHook(recordDraw);
        draws.clear();
        // The fixture map names tiles.tsx, which names tiles.png. The 32 x 32 image holds 2 x 2
        // tiles of 16 pixels, which matches the tile count of 4 and the 2 columns checked below.
        registerText("assets/maps/level.tmx", fixture("level.tmx"));
        registerText("assets/maps/tiles.tsx", fixture("tiles.tsx"));
        registerPng("assets/maps/tiles.png", 32, 32);
    }
    void TearDown() override { stopEngineWithoutGl(); }  // the map is cleared there: nothing clears it at shut-down
    // Loads the map under path; returns what the load printed.
    std::string load(const char* path) {
        // An empty capture means the load printed no warnings.
        testing::internal::CaptureStdout();
        loadTilemap(path);
        return testing::internal::GetCapturedStdout();
    }
};

// Expected cells of each fixture layer, in CSV order. The last value is kept as the raw bit
// pattern the file holds.
static const std::vector<int32> GROUND_A = {1, 2, 3, 4, 0, (int32)0x80000002u};
static const std::vector<int32> GROUND_B = {0, 0, 0, 0, 4, 0};
static const std::vector<int32> TREES = {0, 3, 0, 0, 0, 0};
static const std::vector<int32> COLLISION = {1, 1, 1, 1, 0, 1};

// Everything the fixture holds, the same from the pretty and the minimized export.
static void expectFixtureLoaded() {
    // Pointer comparisons below use EXPECT_EQ on char pointers, so they check that the system
    // holds the asset entry's own path string.
    TilemapSystem* t = tilemapSystem;
    ASSERT_EQ(t->loaded, 1);
    EXPECT_EQ(t->mapWidth, 3);
    EXPECT_EQ(t->mapHeight, 2);
    EXPECT_EQ(t->tileWidth, 16);
    // 3 tiles x 16 = 48 and 2 x 16 = 32.
    EXPECT_EQ(t->pixelWidth, 48);
    EXPECT_EQ(t->pixelHeight, 32);
    EXPECT_EQ(t->tilesetTileWidth, 16);
    EXPECT_EQ(t->tilesetTileCount, 4);
    EXPECT_EQ(t->tilesetColumns, 2);
    EXPECT_EQ(t->tilesetImage, findAsset("assets/maps/tiles.png", ASSET_PNG)->path);

    // Layers interleaved with the object group are all read, in document order.
    ASSERT_EQ(t->layerCount, 4);
    // Parallel tables indexed by layer. The expected groups show ground_a and ground_b sharing
    // "ground".
    const char* names[] = {"ground_a", "ground_b", "trees", "collision"};
    const char* groups[] = {"ground", "ground", "trees", "collision"};
    const std::vector<int32>* cells[] = {&GROUND_A, &GROUND_B, &TREES, &COLLISION};
    for (int32 i = 0; i < 4; i++) {
        EXPECT_STREQ(t->layers[i].layerName, names[i]);
        EXPECT_STREQ(t->layers[i].groupName, groups[i]);
        EXPECT_EQ(std::vector<int32>(t->layers[i].tiles, t->layers[i].tiles + 6), *cells[i]) << names[i];
    }

    // Two groups; "collision" is stored but makes none and is not drawn.
    ASSERT_EQ(t->groupCount, 2);
    // Groups appear in the order of their first layer.
    EXPECT_STREQ(t->groups[0].name, "ground");
    EXPECT_STREQ(t->groups[1].name, "trees");
    AssetEntry* texture = findAsset("assets/maps/tiles.png", ASSET_TEXTURE);
    for (int32 g = 0; g < 2; g++) {
        Sprite* s = t->groups[g].sprite;
        EXPECT_EQ(t->groups[g].active, 1);
        EXPECT_EQ(s->width, 48);
        EXPECT_EQ(s->height, 32);
        EXPECT_EQ(s->imageName, texture->path);
    }
    // Three draws: both ground layers go into the ground sprite and trees into the trees sprite.
    // The collision layer produces none.
    ASSERT_EQ(draws.size(), 3u);
    Sprite* targets[] = {t->groups[0].sprite, t->groups[0].sprite, t->groups[1].sprite};
    for (int32 i = 0; i < 3; i++) {
        EXPECT_EQ(draws[i].target, targets[i]);
        EXPECT_EQ(draws[i].image, "assets/maps/tiles.png");
        EXPECT_EQ(draws[i].tileW, 16);
        EXPECT_EQ(draws[i].tileH, 16);
        EXPECT_EQ(draws[i].mapW, 3);
        EXPECT_EQ(draws[i].mapH, 2);
        EXPECT_EQ(draws[i].cells, *cells[i]);
    }

    // Objects and properties of each kind Tiled writes.
    ASSERT_EQ(t->objectCount, 2);
    // The door is the first object, so a lookup returns the address of its stored record.
    TilemapObject* door = findTilemapObject("door");
    ASSERT_EQ(door, &t->objects[0]);
    EXPECT_EQ(door->x, 4.0f);
    EXPECT_EQ(door->y, 8.0f);
    EXPECT_EQ(door->width, 4.0f);
    EXPECT_EQ(door->height, 4.0f);
    // Eight properties, one per kind checked below, including a multi-line text value.
    EXPECT_EQ(door->propertyCount, 8);
    struct Property {
        const char* name;
        const char* value;
    } properties[] = {{"colour", "#ff00ff00"}, {"count", "3"},
                      {"locked", "true"},      {"note", "first line\nsecond line"},
                      {"scale", "1.5"},        {"sound", "../sounds/creak.ogg"},
                      {"target", "2"},         {"to", "cellar"}};
    for (const Property& p : properties) {
        const char* value = findObjectProperty(door, p.name);
        ASSERT_NE(value, nullptr) << p.name;
        EXPECT_STREQ(value, p.value);
    }
    EXPECT_EQ(findObjectProperty(door, "missing"), nullptr);
    // An empty name finds the object that has no name.
    TilemapObject* unnamed = findTilemapObject("");
    ASSERT_EQ(unnamed, &t->objects[1]);
    EXPECT_EQ(unnamed->rotation, 45.0f);
    EXPECT_EQ(unnamed->width, 8.0f);
    EXPECT_EQ(findTilemapObject("nope"), nullptr);
    // A null name is answered with null, not a crash.
    EXPECT_EQ(findTilemapObject(nullptr), nullptr);
}

TEST_F(TilemapTest, FixtureLoadsWithItsLayersGroupsDrawsAndObjects) {
    // No output: a clean load prints nothing.
    EXPECT_EQ(load("assets/maps/level.tmx"), "");
    expectFixtureLoaded();
}

TEST_F(TilemapTest, TiledsMinimizedExportLoadsTheSame) {
    // Registered only in this test; the expectations are shared with the pretty export.
    registerText("assets/maps/level_minimized.tmx", fixture("level_minimized.tmx"));
    EXPECT_EQ(load("assets/maps/level_minimized.tmx"), "");
    expectFixtureLoaded();
}

// parseTileCells fills at most count cells and returns fault flags. The cells are pre-zeroed here,
// so short input leaves zeros.
TEST(TileCells, CsvWalkTable) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<int32> cells;
        int32 faults;
    } cases[] = {
        {"line breaks and a trailing comma", "\n1,2,3,\n4,5,6\n", {1, 2, 3, 4, 5, 6}, 0},
        {"minimized: no leading break", "1,2,3,4,5,6", {1, 2, 3, 4, 5, 6}, 0},
        {"bit patterns past 2^31", "\n2147483650,258,65537,-1\n", {(int32)0x80000002u, 258, 65537, -1}, 0},
        {"blanks and carriage returns", "\n 7,\t8\r\n9\n", {7, 8, 9}, 0},
        {"short data", "\n1,2\n", {1, 2, 0, 0, 0, 0}, TILE_CELLS_SHORT},
        {"empty text", "", {0, 0}, TILE_CELLS_SHORT},
        {"one line break", "\n", {0, 0}, TILE_CELLS_SHORT},
        {"more values than cells", "\n1,2,3\n", {1, 2}, 0},
        {"a 100-digit value is cut to 63 digits",
         "\n" + std::string(100, '1') + ",5",
         {0 /* set below */, 5},
         TILE_CELLS_TOKEN_CUT},
    };
    // 63 ones, wrapped in 32 bits.
    uint32 ones = 0;
    // Computed in uint32, so the expected value is 63 ones reduced modulo 2^32. It is set after
    // the table because it needs the loop.
    for (int32 i = 0; i < 63; i++) ones = ones * 10u + 1u;
    cases[8].cells[0] = (int32)ones;
    for (const Case& c : cases) {
        // Sized to the expected vector, so the count passed is the number of cells to fill. In
        // "more values than cells" that count is 2, and the third value is ignored without a
        // fault.
        std::vector<int32> cells(c.cells.size(), 0);
        // The text in an exact-size block, so a read past its end shows under AddressSanitizer.
        std::vector<char> text(c.text.begin(), c.text.end());
        // The parser reads a NUL-terminated string, and the terminator is the only byte past the
        // text.
        text.push_back(0);
        int32 faults = parseTileCells(text.data(), cells.data(), (int64)cells.size());
        EXPECT_EQ(cells, c.cells) << c.name;
        EXPECT_EQ(faults, c.faults) << c.name;
    }
}

TEST(TileCells, TexelsCarryTheLowTwoBytes) {
    // 258 is 0x0102, 65537 is 0x00010001, the third value is 0x80000002, and -1 is all ones.
    const int32 cells[] = {258, 65537, (int32)0x80000002u, -1};
    byte texels[16];
    // Filled with 0xAA so that any byte the builder leaves unwritten shows in the comparison.
    memset(texels, 0xAA, sizeof(texels));
    buildTileTexels(cells, 4, texels);
    // Four bytes per cell: low byte, next byte, then two zeros. 258 gives 2,1; 65537 gives 1,0;
    // 0x80000002 gives 2,0; and -1 gives 255,255.
    const byte expected[16] = {2, 1, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 255, 255, 0, 0};
    EXPECT_EQ(memcmp(texels, expected, 16), 0);
}

TEST_F(TilemapTest, TilesetImageNamesWithAndWithoutAFolder) {
    struct Case {
        const char* source;
        const char* name;
        const char* found;  // the PNG the loader picks
    } cases[] = {
        {"../tiles/forest_data.png", "tiles/forest", "assets/tiles/forest.png"},
        {"tiles.png", "tiles.png", "assets/maps/tiles.png"},
        {"a/b/c.png", "b/c.png", "assets/maps/b/c.png"},
    };
    // The PNGs the first and third cases are expected to resolve to. tiles.png is already
    // registered in SetUp.
    registerPng("assets/tiles/forest.png", 32, 32);
    registerPng("assets/maps/b/c.png", 32, 32);
    // The expected names show that at most the last folder of the source is kept.
    for (int32 i = 0; i < 3; i++) {
        const Case& c = cases[i];
        char name[ASSET_PATH_SIZE];
        tilesetImageName(c.source, name, ASSET_PATH_SIZE);
        EXPECT_STREQ(name, c.name);
        std::string tsx = std::string(
                              "<tileset tilewidth=\"16\" tileheight=\"16\" tilecount=\"4\" columns=\"2\">"
                              "<image source=\"") +
                          c.source + "\"/></tileset>";
        // Each case gets its own tsx and tmx path, because a second entry under the same path is
        // not found by exact lookup.
        std::string path = "assets/maps/t" + std::to_string(i) + ".tsx";
        registerText(path.c_str(), tsx);
        std::string tmxPath = "assets/maps/m" + std::to_string(i) + ".tmx";
        registerText(tmxPath.c_str(), mapText(std::string(" <tileset firstgid=\"1\" source=\"") + path + "\"/>\n" +
                                              layerText("ground")));
        EXPECT_EQ(load(tmxPath.c_str()), "") << c.source;
        // Compared by pointer: the loader must keep the registered PNG's own path.
        EXPECT_EQ(tilemapSystem->tilesetImage, findAsset(c.found, ASSET_PNG)->path) << c.source;
    }
}

TEST_F(TilemapTest, ReloadReleasesTheFirstMapAndClearingTwiceIsHarmless) {
    // Counted before any map is loaded, so the final check proves everything was released.
    int32 baseline = countLiveAllocations();
    load("assets/maps/level.tmx");
    int32 afterFirst = countLiveAllocations();
    Sprite* firstGround = tilemapSystem->groups[0].sprite;
    Sprite* firstTrees = tilemapSystem->groups[1].sprite;
    EXPECT_EQ(spritesInUse(), 2);
    load("assets/maps/level.tmx");
    // Unchanged after a second load, so the first map's allocations were freed before or while the
    // new ones were made.
    EXPECT_EQ(countLiveAllocations(), afterFirst);
    EXPECT_EQ(spritesInUse(), 2);  // the first map's two were destroyed before the new two were made
    // The expectation shows the new groups take the same sprite records the first map gave back.
    EXPECT_EQ(tilemapSystem->groups[0].sprite, firstGround);  // the freed records, reused
    EXPECT_EQ(tilemapSystem->groups[1].sprite, firstTrees);

    testing::internal::CaptureStdout();
    // The first clear releases the map. The sprite and block made next may reuse its memory.
    clearTilemap();
    Sprite* later = spriteCreate(nullptr, nullptr, 0);
    int32* block = (int32*)TRACKED_MALLOC(24);  // may take the address of a released layer
    // A second clear must not touch pointers released by the first. Otherwise it would free the
    // block or destroy the unrelated sprite.
    clearTilemap();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // no "Double free by"
    // The sprite created between the clears survives the second clear.
    EXPECT_EQ(later->inUse, 1);
    EXPECT_EQ(tilemapSystem->loaded, 0);
    EXPECT_EQ(tilemapSystem->layerCount, 0);
    EXPECT_EQ(tilemapSystem->groupCount, 0);
    EXPECT_EQ(tilemapSystem->objectCount, 0);
    TRACKED_FREE(block);
    spriteDestroy(later);
    // The map, the block and the sprite are all gone, so the count is back to the start.
    EXPECT_EQ(countLiveAllocations(), baseline);
}

// Concatenates n pieces, each built from its index, to make oversized layer, object and property
// lists.
static std::string repeat(int32 n, const std::function<std::string(int32)>& piece) {
    std::string out;
    for (int32 i = 0; i < n; i++) out += piece(i);
    return out;
}
static std::string objectGroup(const std::string& objects) {
    return " <objectgroup name=\"o\">\n" + objects + " </objectgroup>\n";
}
// Names the object "thing" so the property warnings can be matched by name.
static std::string objectWith(const std::string& properties) {
    return "  <object name=\"thing\" x=\"1\" y=\"2\"><properties>" + properties + "</properties></object>\n";
}

TEST_F(TilemapTest, DamagedMapsSayWhatIsWrongAndLoadWhatTheyCan) {
    registerText("assets/maps/broken.png", "GIF89a\x01\x00\x01\x00\x80\x00\x00;");   // a picture of another format
    struct Case {
        const char* name;
        std::string tmx;
        std::string tsx;  // empty: the fixture's tileset
        const char* message;
        // Expected value of the loaded flag. Damaged pieces inside a map still give 1; damage to
        // the map, tileset or image gives 0.
        byte loaded;
        // Optional extra checks on the system after the load. Null means none.
        std::function<void(const TilemapSystem*)> check;
    } cases[] = {
        {"no parse", "<map width=\"3\"", "",
         "Tile map assets/maps/bad.tmx: the map document does not parse; not loaded", 0, nullptr},
        {"no tileset", mapText(layerText("ground")), "", "Tile map assets/maps/bad.tmx: no tileset; not loaded", 0,
         nullptr},
        {"tileset without image", mapText(TILESET + layerText("ground")), "<tileset tilewidth=\"16\"/>",
         "the tileset has no image; not loaded", 0, nullptr},
        {"tileset that does not parse", mapText(TILESET + layerText("ground")), "<tileset <image/>",
         "the tileset document does not parse; not loaded", 0, nullptr},
        {"tileset image that does not decode", mapText(TILESET + layerText("ground")),
         "<tileset tilewidth=\"16\"><image source=\"broken.png\"/></tileset>",
         "Tile map assets/maps/bad.tmx: tileset image assets/maps/broken.png does not decode; not loaded", 0,
         [](const TilemapSystem* t) {
             // A failed decode stops before any group or draw is made.
             EXPECT_EQ(t->groupCount, 0);
             EXPECT_TRUE(draws.empty());
         }},
        {"negative width", mapText(TILESET, "width=\"-3\" height=\"2\" tilewidth=\"16\" tileheight=\"16\""), "",
         "-3 x 2 tiles of 16 x 16 pixels refused", 0, nullptr},
        {"no tile size", mapText(TILESET, "width=\"3\" height=\"2\""), "", "3 x 2 tiles of 0 x 0 pixels refused", 0,
         nullptr},
        {"cells past a block", mapText(TILESET, "width=\"70000\" height=\"70000\" tilewidth=\"1\" tileheight=\"1\""),
         "", "70000 x 70000 tiles of 1 x 1 pixels refused", 0, nullptr},
        {"pixel width past int32",
         mapText(TILESET, "width=\"70000\" height=\"1\" tilewidth=\"70000\" tileheight=\"1\""), "",
         "70000 x 1 tiles of 70000 x 1 pixels refused", 0, nullptr},
        {"layer without data", mapText(TILESET + std::string(" <layer name=\"ground\"/>\n")), "",
         "layer ground has no CSV data; its cells are 0", 1,
         [](const TilemapSystem* t) { EXPECT_EQ(t->layers[0].tiles[5], 0); }},
        {"empty data", mapText(TILESET + layerText("ground", "")), "", "layer ground has no CSV data; its cells are 0",
         1, nullptr},
        {"short data", mapText(TILESET + layerText("ground", "\n1,2\n")), "",
         "layer ground has fewer values than its 6 cells; the rest are 0", 1,
         [](const TilemapSystem* t) {
             // The two values present are kept and the rest stay 0.
             EXPECT_EQ(t->layers[0].tiles[1], 2);
             EXPECT_EQ(t->layers[0].tiles[2], 0);
         }},
        {"65 layers", mapText(TILESET + repeat(65, [](int32 i) { return layerText("l" + std::to_string(i)); })), "",
         "has more than 64 layers; the rest ignored", 1,
         [](const TilemapSystem* t) {
             // 65 layers each named without an underscore. 64 are kept, and only 16 of them get
             // groups.
             EXPECT_EQ(t->layerCount, 64);
             EXPECT_EQ(t->groupCount, 16);
         }},
        {"17 groups", mapText(TILESET + repeat(17, [](int32 i) { return layerText("g" + std::to_string(i) + "_x"); })),
         "", "layer g16_x would make more than 16 groups; not drawn", 1,
         [](const TilemapSystem* t) {
             // 17 distinct groups: the 17th layer is stored but not drawn, so there are 16 draws
             // and 17 layers.
             EXPECT_EQ(t->groupCount, 16);
             EXPECT_EQ(t->layerCount, 17);
             EXPECT_EQ(draws.size(), 16u);
         }},
        {"129 objects over two groups",
         mapText(TILESET + objectGroup(repeat(100, [](int32) { return std::string("  <object x=\"1\"/>\n"); })) +
                 objectGroup(repeat(29, [](int32) { return std::string("  <object x=\"2\"/>\n"); }))),
         "", "has more than 128 objects; the rest ignored", 1,
         [](const TilemapSystem* t) {
             // 100 + 29 objects are cut at 128. Object 127 has x = 2, so the count carries over
             // from the first object group into the second.
             EXPECT_EQ(t->objectCount, 128);
             EXPECT_EQ(t->objects[127].x, 2.0f);
         }},
        {"33 properties",
         mapText(TILESET +
                 objectGroup(objectWith(repeat(
                     33, [](int32 i) { return "<property name=\"p" + std::to_string(i) + "\" value=\"v\"/>"; })))),
         "", "object thing has more than 32 properties; the rest ignored", 1,
         [](const TilemapSystem* t) { EXPECT_EQ(t->objects[0].propertyCount, 32); }},
        {"long layer name", mapText(TILESET + layerText(std::string(100, 'n'))), "",
         "a layer name over 63 characters, cut", 1,
         [](const TilemapSystem* t) { EXPECT_EQ(strlen(t->layers[0].layerName), 63u); }},
        {"long property value",
         mapText(TILESET + objectGroup(objectWith("<property name=\"p\" value=\"" + std::string(300, 'v') + "\"/>"))),
         "", "a property value over 255 characters, cut", 1,
         [](const TilemapSystem* t) { EXPECT_EQ(strlen(t->objects[0].properties[0].value), 255u); }},
        {"long object name", mapText(TILESET + objectGroup("<object name=\"" + std::string(80, 'o') + "\"/>")), "",
         "an object name over 63 characters, cut", 1,
         [](const TilemapSystem* t) { EXPECT_EQ(strlen(t->objects[0].name), 63u); }},
        {"property without value or text", mapText(TILESET + objectGroup(objectWith("<property name=\"p\"/>"))), "",
         "property p has no value; it reads as empty", 1,
         [](const TilemapSystem* t) { EXPECT_STREQ(t->objects[0].properties[0].value, ""); }},
        {"property without name",
         mapText(TILESET + objectGroup(objectWith("<property value=\"v\"/><property name=\"q\" value=\"w\"/>"))), "",
         "object thing has a property without a name, skipped", 1,
         [](const TilemapSystem* t) {
             EXPECT_EQ(t->objects[0].propertyCount, 1);
             EXPECT_STREQ(t->objects[0].properties[0].name, "q");
         }},
        {"infinite map: chunks, no CSV text",
         mapText(TILESET + layerText("ground", "\n   <chunk x=\"0\" y=\"0\">1,2</chunk>\n  ")), "",
         "layer ground has no CSV data; its cells are 0", 1, nullptr},
        {"a canvas past the largest side still loads",
         mapText(TILESET + layerText("ground"), "width=\"3\" height=\"2\" tilewidth=\"2000\" tileheight=\"16\""), "",
         "Refused a canvas of 6000 x 32 pixels", 1,
         [](const TilemapSystem* t) {
             // 3 tiles x 2000 = 6000 pixels wide, so the canvas is refused and has no texture. The
             // cells are still read: the sixth is 6.
             EXPECT_EQ(t->groups[0].sprite->canvasTexture, 0u);
             EXPECT_EQ(t->layers[0].tiles[5], 6);
         }},
    };
    // The cases run in one engine, so each one starts by emptying the draws and the map.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        draws.clear();
        clearTilemap();
        std::string tmx = c.tmx;
        const char* tsxPath = "assets/maps/tiles.tsx";
        if (!c.tsx.empty()) {
            tsxPath = "assets/maps/other.tsx";
            registerText(tsxPath, c.tsx);
            // Replaces the first "tiles.tsx", nine characters, with the case's own tileset. Every
            // case with its own tsx includes TILESET.
            tmx.replace(tmx.find("tiles.tsx"), 9, "other.tsx");
        }
        registerText("assets/maps/bad.tmx", tmx);
        std::string printed = load("assets/maps/bad.tmx");
        // Matched as a substring, because the printed line carries the map path before most of
        // these messages.
        EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
        EXPECT_EQ(tilemapSystem->loaded, c.loaded) << printed;
        if (c.check) c.check(tilemapSystem);
        // Later entries of the same path are never found by exact lookup: drop these.
        releaseAsset(findAsset("assets/maps/bad.tmx", ASSET_TMX));
        // Dropped too, so the next case's tileset registration is the one found.
        if (!c.tsx.empty()) releaseAsset(findAsset(tsxPath, ASSET_TSX));
    }
}

TEST_F(TilemapTest, MissingDocumentsImagesAndEmbeddedTilesetsAreFatal) {
    registerText("assets/maps/embedded.tmx", fixture("level_embedded.tmx"));
    // This map and the next have the same text. lost.tsx exists for the lost-image case and is
    // released before the lost-tileset case.
    registerText("assets/maps/lost_tsx.tmx", mapText(" <tileset firstgid=\"1\" source=\"lost.tsx\"/>\n"));
    registerText("assets/maps/lost_png.tmx", mapText(" <tileset firstgid=\"1\" source=\"lost.tsx\"/>\n"));
    registerText("assets/maps/lost.tsx", "<tileset><image source=\"lost.png\"/></tileset>");
    struct Case {
        const char* map;
        const char* message;
    } cases[] = {
        {"assets/maps/none.tmx", "Tile map assets/maps/none.tmx not found\n"},
        {"assets/maps/embedded.tmx",
         "Tile map assets/maps/embedded.tmx has an embedded tileset; only external TSX tilesets load\n"},
        {"assets/maps/lost_png.tmx", "Tile map assets/maps/lost_png.tmx: tileset image lost.png not found\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.map);
        // The death test runs in a child process. dup2 sends stdout to stderr, where the expected
        // text, a regular expression, is matched.
        EXPECT_EXIT(
            {
                dup2(2, 1);
                loadTilemap(c.map);
            },
            testing::ExitedWithCode(1), std::string(c.message) + "Assert failed at engine/src/tilemap.cpp line");
    }
    // Must come after the loop, which still needs lost.tsx to reach its missing image.
    releaseAsset(findAsset("assets/maps/lost.tsx", ASSET_TSX));
    EXPECT_EXIT(
        {
            dup2(2, 1);
            loadTilemap("assets/maps/lost_tsx.tmx");
        },
        testing::ExitedWithCode(1),
        "Tile map assets/maps/lost_tsx.tmx: tileset lost.tsx not found\nAssert failed at engine/src/tilemap.cpp line");
}
