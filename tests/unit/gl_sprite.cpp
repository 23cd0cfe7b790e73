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
#include "zellSpriteText.h"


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

// A full scene drawn two ways must match pixel for pixel: as the program draws it for the
// shipped shaders (image canvases shared until drawn into, the batched pass, blank canvases
// left out) and by the straightforward path, where every sprite has its own canvas and the
// per-sprite pass draws each on its own with the default program.

// Images with every alpha level, so that the canvas copy's blending shows in the result.
static std::vector<Rgba> patternImage(int32 w, int32 h, int32 seed) {
    std::vector<Rgba> px((size_t)w * h);
    for (int32 i = 0; i < w * h; i++) {
        px[(size_t)i] = {(byte)(i * 37 + seed), (byte)(i * 11 + seed * 3), (byte)(200 - i * 5), (byte)((i * 29 + seed) | 1)};
    }
    return px;
}

// The scene; the same calls whichever path makes the canvases. Returns a sprite that shows
// the picture large enough for an ink record, on whole pixels, beside one that got text.
static Sprite* buildFullScene() {
    static bool added = false;
    if (!added) {
        addPng("assets/test/sceneA.png", patternImage(24, 18, 1), 24, 18);
        addPng("assets/test/sceneB.png", patternImage(9, 13, 7), 9, 13);
        addPng("assets/test/sceneLarge.png", patternImage(160, 140, 5), 160, 140);
        std::vector<Rgba> panel = patternImage(12, 12, 3);
        addPng("assets/test/scenePanel.png", panel, 12, 12);
        added = true;
    }
    Sprite* backdrop = spriteCreate(nullptr, nullptr, 0);
    spriteFillColour(backdrop, 1280, 720, 0x203040);
    std::vector<Sprite*> a;
    for (int32 i = 0; i < 60; i++) {
        Sprite* s = spriteCreate(i % 3 == 2 ? "sceneB" : "sceneA", nullptr, 0);
        s->x = (f32)((i * 97) % 1200);
        s->y = (f32)((i * 61) % 680);
        s->scaleX = 1.0f + (f32)(i % 4) * 0.75f;
        s->scaleY = 1.0f + (f32)(i % 5) * 0.5f;
        s->rotation = (f32)((i % 7) * 13);
        s->alpha = i % 6 == 0 ? 0.5f : 1.0f;
        s->tint = i % 5 == 1 ? 0xFF80FF40u : 0u;
        s->smooth = (byte)(i % 4 == 3);
        s->layer = i % 3;
        a.push_back(s);
    }
    // Drawn into after sharing: fills, copies from images and other canvases, a clear.
    spriteFillRect(a[0], 2, 2, 10, 6, 0xFFFF0000u);
    spriteFillRect(a[4], 0, 0, 5, 5, 0x8000FF00u);
    spriteDrawImage(a[6], getTexture("sceneB"), 3, 2);
    spriteCopyFromSprite(a[7], a[8], 0, 0, 12, 9, 6, 4, 0);
    spriteCopyFromSprite(a[9], a[9], 0, 0, 8, 8, 10, 6, 0);
    spriteClearCanvas(a[10]);
    spriteRedrawImage(a[11]);
    spriteDestroy(a[12]);
    Sprite* again = spriteCreate("sceneA", nullptr, 0);
    again->x = 640.0f;
    again->y = 300.0f;
    again->scaleX = again->scaleY = 4.0f;
    // A clipped image, nine-slice panels, texts (one empty).
    a[13]->clipRect = {a[13]->x + 4.0f, a[13]->y + 3.0f, 10.0f, 7.0f};
    for (int32 i = 0; i < 3; i++) {
        Sprite* panel = spriteCreate(nullptr, nullptr, 0);
        spriteSetNineSlice(panel, "scenePanel", 120 + i * 40, 60 + i * 20, 4, 4, 8, 8);
        panel->x = 100.0f + (f32)i * 300.0f;
        panel->y = 500.0f;
        panel->layer = 3;
    }
    const char* texts[] = {"Shared canvases, drawn", "", "and text: the same pixels"};
    for (int32 i = 0; i < 3; i++) {
        Sprite* t = spriteCreate(nullptr, nullptr, 0);
        spriteSetCanvas(t, 900, 60);
        spriteSetTextVerbatim(t, texts[i]);
        t->x = 40.0f;
        t->y = 40.0f + (f32)i * 70.0f;
        t->tint = 0xFFFFE0C0u;
        t->layer = 4;
    }
    // The large picture on whole pixels: one of the sprites showing it gets text, and one more
    // shows it after that; the others must go on showing the picture.
    const f32 largeAt[][2] = {{700.0f, 380.0f}, {1000.0f, 380.0f}, {860.0f, 150.0f}};
    Sprite* large[3];
    for (int32 i = 0; i < 3; i++) {
        if (i == 2) spriteSetTextVerbatim(large[0], "Text over a shared picture");
        large[i] = spriteCreate("sceneLarge", nullptr, 0);
        large[i]->x = largeAt[i][0];
        large[i]->y = largeAt[i][1];
        large[i]->layer = 5;
    }
    return large[1];
}

TEST_F(SpriteGlTest, FullSceneMatchesTheStraightforwardPathPixelForPixel) {
    strcpy(engine->sprites.defaultFontName, "OpenSans-Regular_40");
    Matrix3 identity;
    matrixIdentity(&identity);
    Sprite* list[SPRITES_MAX];

    Sprite* large = buildFullScene();
    for (Sprite& s : engine->sprites.sprites) {
        if (s.inUse) spriteUpdate(&s);
    }
    int32 n = buildDrawList(list);
    int32 sharedSprites = 0;
    for (int32 i = 0; i < n; i++) sharedSprites += list[i]->canvasShared;
    EXPECT_GT(sharedSprites, 40) << "the images share canvases";
    EXPECT_TRUE(large->canvasShared && canvasInkOf(large->canvasTexture)) << "a shared canvas with an ink record";
    EXPECT_FALSE(engine->sprites.sprites[1].canvasShared) << "a canvas drawn into is the sprite's own";
    EXPECT_EQ(renderer->screenBatched, 1) << "the shipped default pair";
    renderSprites(list, n, &identity, &identity);
    std::vector<Rgba> fast = readWindow();
    // The same frame by the per-sprite pass with the story's default program, as a story
    // with other default sources gets it.
    renderSpritesEach(list, n, &identity, &identity);
    std::vector<Rgba> each = readWindow();
    size_t differEach = 0;
    for (size_t i = 0; i < fast.size(); i++) differEach += !(fast[i] == each[i]);
    EXPECT_EQ(differEach, 0u) << "pixels where the batched pass differs from the per-sprite pass";
    for (int32 i = 0; i < SPRITES_MAX; i++) spriteDestroy(&engine->sprites.sprites[i]);
    for (const SharedCanvas& c : renderer->sharedCanvases) EXPECT_EQ(c.image, nullptr) << "a share outlived its sprites";

    const SpriteCanvasOps plain = {spriteCreateCanvasTexture, clearSpriteCanvas,      deleteSpriteTexture,
                                   blitImageToSprite,         blitImageNamedToSprite, blitSpriteToSprite,
                                   spriteFillRectTexture,     spriteFrameChangedHook, spriteSheetSizeHook,
                                   nullptr};
    spriteSetCanvasOps(&plain);
    buildFullScene();
    spriteSetCanvasOps(nullptr);
    for (Sprite& s : engine->sprites.sprites) {
        if (s.inUse) spriteUpdate(&s);
    }
    n = buildDrawList(list);
    for (int32 i = 0; i < n; i++) EXPECT_FALSE(list[i]->canvasShared);
    renderSpritesEach(list, n, &identity, &identity);
    std::vector<Rgba> reference = readWindow();

    size_t differ = 0, lit = 0;
    for (size_t i = 0; i < fast.size(); i++) {
        differ += !(fast[i] == reference[i]);
        lit += !(reference[i] == Rgba{0x20, 0x30, 0x40, 255});
    }
    EXPECT_EQ(differ, 0u) << "pixels that differ from the straightforward path";
    EXPECT_GT(lit, 50000u) << "the scene draws over the backdrop";
}
