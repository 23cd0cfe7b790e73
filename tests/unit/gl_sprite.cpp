// Sprites drawn under a real GL 3.3 core context (hidden window, run under Xvfb): a
// colour panel, a static image, an animated sheet and a nine-slice panel land on exact
// window pixels, and layer then creation order decide which of two sprites is on top.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <SDL2/SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "asset.h"
#include "engine.h"
#include "support/testSupport.h"
#include "map.h"
#include "memoryTools.h"
#include "sdl2_platform.h"  // WINDOW_WIDTH, WINDOW_HEIGHT
#include "zellSprite.h"


class GlEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        setvbuf(stdout, nullptr, _IONBF, 0);
        openGlTestWindow("sprite test");
        if (::testing::Test::HasFatalFailure()) return;
        startEngineOnShippedAssets(true);
    }
    void TearDown() override {
        stopEngine();
        closeGlTestWindow();
    }
};
static const bool registered = (::testing::AddGlobalTestEnvironment(new GlEnvironment), true);

static const Rgba BLACK = {0, 0, 0, 255}, RED = {255, 0, 0, 255}, GREEN = {0, 255, 0, 255}, BLUE = {0, 0, 255, 255},
                  WHITE = {255, 255, 255, 255}, GREY = {128, 128, 128, 255};

static void writeToVector(void* context, void* data, int size) {
    std::vector<char>* out = (std::vector<char>*)context;
    out->insert(out->end(), (char*)data, (char*)data + size);
}

static void registerBytes(const char* path, const void* bytes, int32 size) {
    char* block = (char*)TRACKED_MALLOC(size + 1);
    memcpy(block, bytes, (size_t)size);
    block[size] = 0;
    registerAsset(path, block, size);
}

static void addPng(const char* path, const std::vector<Rgba>& px, int32 w, int32 h) {
    std::vector<char> png;
    stbi_write_png_to_func(writeToVector, &png, w, h, 4, px.data(), w * 4);
    registerBytes(path, png.data(), (int32)png.size());
}

static void addText(const char* path, const std::string& text) { registerBytes(path, text.data(), (int32)text.size()); }

// One window pixel, y counted from the top.
static Rgba windowPixel(int32 x, int32 y) {
    Rgba c;
    bindFramebuffer(0);
    glReadPixels(x, WINDOW_HEIGHT - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &c);
    return c;
}

class SpriteGlTest : public ::testing::Test {
protected:
    void SetUp() override { renderer->glErrorCount = 0; }
    void TearDown() override {
        for (int32 i = 0; i < SPRITES_MAX; i++) spriteDestroy(&engine->sprites.sprites[i]);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        EXPECT_EQ(renderer->glErrorCount, 0) << "a GL error was reported";
    }
    // The frame's sprite step and draw, as the frame loop does them.
    void drawFrame() { stepAndDrawSprites(); }
};

TEST_F(SpriteGlTest, ColourPanelCoversExactlyItsBox) {
    Sprite* s = spriteCreate(nullptr, nullptr, 0);
    spriteFillColour(s, 100, 50, 0xFF0000);
    s->x = 10.0f;
    s->y = 20.0f;
    drawFrame();
    struct Probe {
        int32 x, y;
        Rgba c;
    } probes[] = {{10, 20, RED},    {109, 69, RED},  {60, 40, RED},  {9, 20, BLACK},
                  {110, 20, BLACK}, {10, 19, BLACK}, {10, 70, BLACK}};
    for (const Probe& p : probes) EXPECT_EQ(windowPixel(p.x, p.y), p.c) << p.x << "," << p.y;
}

TEST_F(SpriteGlTest, StaticImageShowsItsPixelsScaledFromTheTopLeft) {
    // 2 x 2: red, green / blue, white.
    addPng("assets/test/quad.png", {RED, GREEN, BLUE, WHITE}, 2, 2);
    Sprite* s = spriteCreate("assets/test/quad.png", nullptr, 0);
    EXPECT_EQ(s->width, 2);
    EXPECT_EQ(s->animatedSheet, 0);
    s->x = 300.0f;
    s->y = 100.0f;
    s->scaleX = 10.0f;
    s->scaleY = 10.0f;
    drawFrame();
    EXPECT_EQ(windowPixel(300, 100), RED);
    EXPECT_EQ(windowPixel(309, 109), RED);
    EXPECT_EQ(windowPixel(310, 100), GREEN);
    EXPECT_EQ(windowPixel(300, 110), BLUE);
    EXPECT_EQ(windowPixel(319, 119), WHITE);
    EXPECT_EQ(windowPixel(320, 119), BLACK);
}

TEST_F(SpriteGlTest, AnimatedSheetChangesFrameEveryUpdate) {
    // 6 x 2 sheet of three 2 x 2 frames: red, green, blue.
    std::vector<Rgba> px;
    for (int32 y = 0; y < 2; y++) {
        for (Rgba c : {RED, GREEN, BLUE}) px.insert(px.end(), {c, c});
    }
    addPng("assets/test/lights.png", px, 6, 2);
    addText("assets/test/lights.spr",
            "light_0\n0 0 2 2\n0 0 2 2\nlight_1\n2 0 2 2\n0 0 2 2\nlight_2\n4 0 2 2\n0 0 2 2\n");
    Sprite* s = spriteCreate("assets/test/lights.png", nullptr, 0);
    ASSERT_EQ(s->animatedSheet, 1);
    EXPECT_EQ(s->width, 2);
    s->x = 500.0f;
    s->y = 300.0f;
    s->scaleX = 8.0f;
    s->scaleY = 8.0f;
    // The first update steps twice, then one frame an update, wrapping.
    Rgba expected[] = {BLUE, RED, GREEN, BLUE};
    for (Rgba c : expected) {
        drawFrame();
        EXPECT_EQ(windowPixel(500, 300), c);
        EXPECT_EQ(windowPixel(515, 315), c);
        EXPECT_EQ(windowPixel(516, 300), BLACK);
    }
}

TEST_F(SpriteGlTest, NineSliceKeepsCornersAndStretchesEdgesAndCentre) {
    // 30 x 30: corners red, edges green, centre blue, cut at 10 and 20.
    std::vector<Rgba> px(30 * 30);
    for (int32 y = 0; y < 30; y++) {
        for (int32 x = 0; x < 30; x++) {
            int32 parts = (x >= 10 && x < 20) + (y >= 10 && y < 20);
            px[(size_t)y * 30 + x] = parts == 0 ? RED : parts == 1 ? GREEN : BLUE;
        }
    }
    addPng("assets/test/frame.png", px, 30, 30);
    Sprite* s = spriteCreate(nullptr, nullptr, 0);
    spriteSetNineSlice(s, "assets/test/frame.png", 90, 60, 10, 10, 20, 20);
    s->x = 100.0f;
    s->y = 400.0f;
    drawFrame();
    struct Probe {
        int32 x, y;  // inside the panel
        Rgba c;
    } probes[] = {
        {0, 0, RED},    {9, 9, RED},    {10, 0, GREEN},  {79, 9, GREEN},  {80, 0, RED},    {89, 9, RED},
        {0, 10, GREEN}, {9, 49, GREEN}, {10, 10, BLUE},  {79, 49, BLUE},  {45, 30, BLUE},  {80, 49, GREEN},
        {0, 50, RED},   {89, 59, RED},  {45, 59, GREEN}, {90, 30, BLACK}, {45, 60, BLACK},
    };
    for (const Probe& p : probes) EXPECT_EQ(windowPixel(100 + p.x, 400 + p.y), p.c) << p.x << "," << p.y;
}

TEST_F(SpriteGlTest, LayerThenCreationOrderDecidesWhatIsOnTop) {
    Sprite* first = spriteCreate(nullptr, nullptr, 0);
    spriteFillColour(first, 40, 40, 0xFF0000);
    Sprite* second = spriteCreate(nullptr, nullptr, 0);
    spriteFillColour(second, 40, 40, 0x00FF00);
    second->x = 20.0f;
    Sprite* under = spriteCreate(nullptr, nullptr, 0);
    spriteFillColour(under, 100, 100, 0x808080);
    under->layer = -1;
    for (Sprite* s : {first, second, under}) s->y = 600.0f;
    drawFrame();
    EXPECT_EQ(windowPixel(10, 610), RED);
    EXPECT_EQ(windowPixel(30, 610), GREEN);  // the later-created on the same layer
    EXPECT_EQ(windowPixel(70, 610), GREY);   // layer -1 only shows where nothing else is
    EXPECT_EQ(windowPixel(30, 650), GREY);

    // A container sprite is never drawn, and neither is an invisible one.
    Sprite* box = spriteCreate(nullptr, nullptr, 0);
    spriteMakeContainer(box, 100, 100);
    second->visible = 0;
    drawFrame();
    EXPECT_EQ(windowPixel(30, 610), RED);
    EXPECT_EQ(windowPixel(50, 610), GREY);
}
