// Tile maps drawn under a real GL 3.3 core context (hidden window, run under Xvfb) with the
// shipped tile-map shader: the fixture map's cells land on exact canvas texels, upright,
// layers of one group draw over each other, a canvas larger than the map stays clear past
// it, cells past the tileset draw nothing, and the group sprites show through the screen pass.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "asset.h"
#include "engine.h"
#include "memoryTools.h"
#include "sdl2_platform.h"
#include "support/standIns.h"
#include "support/testSupport.h"
#include "tilemap.h"
#include "zellSprite.h"

class GlEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        setvbuf(stdout, nullptr, _IONBF, 0);
        openGlTestWindow("tile map test");
        if (::testing::Test::HasFatalFailure()) return;
        startEngineOnShippedAssets(true);
        initTilemapSystem(&engine->tilemaps);
    }
    void TearDown() override {
        clearTilemap();
        stopEngine();
        closeGlTestWindow();
    }
};
static const bool registered = (::testing::AddGlobalTestEnvironment(new GlEnvironment), true);

static const Rgba CLEAR = {0, 0, 0, 0}, RED = {255, 0, 0, 255}, GREEN = {0, 255, 0, 255}, BLUE = {0, 0, 255, 255},
                  WHITE = {255, 255, 255, 255}, BLACK = {0, 0, 0, 255};

static void registerFixture(const char* path, const char* name) {
    std::ifstream in(std::string(getenv("PELLORA_SOURCE_DIR")) + "/tests/fixtures/tilemap/" + name, std::ios::binary);
    ASSERT_TRUE(in.good()) << name;
    std::stringstream text;
    text << in.rdbuf();
    registerTestAsset(path, text.str().data(), text.str().size());
}

// The fixture's tileset: 32 x 32, four 16 x 16 tiles red, green / blue, white.
static void registerTileset(const char* path) {
    std::vector<Rgba> px(32 * 32);
    for (int32 y = 0; y < 32; y++) {
        for (int32 x = 0; x < 32; x++)
            px[(size_t)y * 32 + x] = y < 16 ? (x < 16 ? RED : GREEN) : (x < 16 ? BLUE : WHITE);
    }
    std::string png = encodePng(px.data(), 32, 32);
    registerTestAsset(path, png.data(), png.size());
}

// Every texel of a canvas against the colour of the 16 x 16 cell it lies in (row by row), CLEAR past the grid.
static void expectCells(Sprite* s, int32 columns, int32 rows, const std::vector<Rgba>& cellColours) {
    std::vector<Rgba> texels = readTexture(s->canvasTexture, s->width, s->height);
    int32 wrong = 0;
    for (int32 y = 0; y < s->height; y++) {
        for (int32 x = 0; x < s->width; x++) {
            int32 cx = x / 16, cy = y / 16;
            Rgba expected = cx < columns && cy < rows ? cellColours[(size_t)cy * columns + cx] : CLEAR;
            Rgba got = texels[(size_t)y * s->width + x];
            if (!(got == expected) && wrong++ < 5)
                ADD_FAILURE() << "texel " << x << "," << y << " is " << got << ", not " << expected;
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(TilemapGl, FixtureTilesLandOnTheirCellsUprightAndShowOnScreen) {
    renderer->glErrorCount = 0;
    registerFixture("assets/maps/level.tmx", "level.tmx");
    registerFixture("assets/maps/tiles.tsx", "tiles.tsx");
    registerTileset("assets/maps/tiles.png");
    loadTilemap("assets/maps/level.tmx");
    TilemapSystem* t = tilemapSystem;
    ASSERT_EQ(t->groupCount, 2);
    // ground_a {1, 2, 3, 4, 0, 2 flipped} with ground_b's {.., .., .., .., 4, ..} over it.
    expectCells(t->groups[0].sprite, 3, 2, {RED, GREEN, BLUE, WHITE, WHITE, GREEN});
    expectCells(t->groups[1].sprite, 3, 2, {CLEAR, BLUE, CLEAR, CLEAR, CLEAR, CLEAR});

    // Both group sprites at (0, 0); the trees draw over the ground.
    stepAndDrawSprites();
    struct Probe {
        int32 x, y;
        Rgba c;
    } probes[] = {{0, 0, RED},     {16, 0, BLUE},   {32, 0, BLUE},  {0, 16, WHITE},
                  {16, 16, WHITE}, {47, 31, GREEN}, {48, 0, BLACK}, {0, 32, BLACK}};
    for (const Probe& p : probes) EXPECT_EQ(readWindowPixel(p.x, p.y), p.c) << p.x << "," << p.y;

    clearTilemap();
    stepAndDrawSprites();
    EXPECT_EQ(readWindowPixel(0, 0), BLACK);
    EXPECT_EQ(readWindowPixel(47, 31), BLACK);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    EXPECT_EQ(renderer->glErrorCount, 0);
}

TEST(TilemapGl, ACanvasLargerThanTheMapStaysClearPastItAndCellsPastTheTilesetDrawNothing) {
    renderer->glErrorCount = 0;
    registerTileset("assets/maps/big.png");
    Sprite* s = spriteCreate(nullptr, nullptr, 0);
    spriteSetCanvas(s, 80, 56);
    // Tile 5 and -1 (65535 on the GPU) lie outside the four-tile set.
    const int32 cells[] = {1, 2, 5, 4, -1, (int32)0x80000003u};
    spriteDrawTiles(s, "assets/maps/big.png", 16, 16, 3, 2, cells);
    expectCells(s, 3, 2, {RED, GREEN, CLEAR, WHITE, CLEAR, BLUE});
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    EXPECT_EQ(renderer->glErrorCount, 0);
    spriteDestroy(s);
}
