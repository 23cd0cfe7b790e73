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

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "asset.h"
#include "engine.h"
#include "memoryTools.h"
#include "sdl2_platform.h"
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

static void writeToVector(void* context, void* data, int size) {
    std::vector<char>* out = (std::vector<char>*)context;
    out->insert(out->end(), (char*)data, (char*)data + size);
}

static void registerBytes(const char* path, const void* bytes, size_t size) {
    char* block = (char*)TRACKED_MALLOC(size + 1);
    memcpy(block, bytes, size);
    block[size] = 0;
    registerAsset(path, block, (int32)size);
}

static void registerFixture(const char* path, const char* name) {
    std::ifstream in(std::string(getenv("PELLORA_SOURCE_DIR")) + "/tests/fixtures/tilemap/" + name, std::ios::binary);
    ASSERT_TRUE(in.good()) << name;
    std::stringstream text;
    text << in.rdbuf();
    registerBytes(path, text.str().data(), text.str().size());
}

// The fixture's tileset: 32 x 32, four 16 x 16 tiles red, green / blue, white.
static void registerTileset(const char* path) {
    std::vector<Rgba> px(32 * 32);
    for (int32 y = 0; y < 32; y++) {
        for (int32 x = 0; x < 32; x++) px[(size_t)y * 32 + x] = y < 16 ? (x < 16 ? RED : GREEN) : (x < 16 ? BLUE : WHITE);
    }
    std::vector<char> png;
    stbi_write_png_to_func(writeToVector, &png, 32, 32, 4, px.data(), 32 * 4);
    registerBytes(path, png.data(), png.size());
}

// The frame's sprite step and screen pass, as the frame loop does them.
static void drawFrame() {
    for (int32 i = 0; i < SPRITES_MAX; i++) {
        if (engine->sprites.sprites[i].inUse) spriteUpdate(&engine->sprites.sprites[i]);
    }
    Sprite* list[SPRITES_MAX];
    int32 n = buildDrawList(list);
    Matrix3 identity;
    matrixIdentity(&identity);
    renderSprites(list, n, &identity, &identity);
}

static Rgba windowPixel(int32 x, int32 y) {
    Rgba c;
    bindFramebuffer(0);
    glReadPixels(x, WINDOW_HEIGHT - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &c);
    return c;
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
            if (!(got == expected) && wrong++ < 5) ADD_FAILURE() << "texel " << x << "," << y << " is " << got << ", not " << expected;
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
    drawFrame();
    struct Probe {
        int32 x, y;
        Rgba c;
    } probes[] = {{0, 0, RED},    {16, 0, BLUE},   {32, 0, BLUE},   {0, 16, WHITE},  {16, 16, WHITE},
                  {47, 31, GREEN}, {48, 0, BLACK}, {0, 32, BLACK}};
    for (const Probe& p : probes) EXPECT_EQ(windowPixel(p.x, p.y), p.c) << p.x << "," << p.y;

    clearTilemap();
    drawFrame();
    EXPECT_EQ(windowPixel(0, 0), BLACK);
    EXPECT_EQ(windowPixel(47, 31), BLACK);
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
