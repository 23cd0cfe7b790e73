// Image natives that make canvases and textures, under a real GL 3.3 core context (hidden
// window, run under Xvfb): colour panels, blank canvases with verbatim text, named images,
// animated sheets, canvases for images with copies, nine-slice panels and refused sizes,
// checked by reading the canvas texels back.
// Fixtures in tests/fixtures/imageNatives: sheet.png (64 x 32, a red and a blue frame) with
// its frame list sheet.spr, and panel9.png (30 x 30, red guide lines at 10 and 20, green
// corners, blue edges, white centre).
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <SDL2/SDL.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "engine.h"
#include "support/testSupport.h"
#include "game.h"
#include "imageNatives.h"
#include "js.h"
#include "memoryTools.h"
#include "sdl2_platform.h"


// The catalogue takes over a tracked copy (a C-heap block could share the address of a
// released tracked one, which the tracked release would then refuse as a double free).
static void registerFixture(const char* source, const char* file, const char* path) {
    std::string full = std::string(source) + "/tests/fixtures/imageNatives/" + file;
    char* data = nullptr;
    int32 size = readWholeFile(full.c_str(), &data);
    // ASSERT_NE inside a void helper returns only from this helper, so a missing fixture records a
    // fatal failure while SetUp goes on to the next registration.
    ASSERT_NE(data, nullptr) << full;
    // The copy is one byte longer than the file, and size + 1 bytes are copied into it, so the
    // byte after the file's contents comes along; the catalogue is still told the file's own size.
    char* copy = (char*)TRACKED_MALLOC(size + 1);
    memcpy(copy, data, (size_t)size + 1);
    free(data);
    registerAsset(path, copy, size);
}

class GlEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        openGlTestWindow("image natives test");
        // The engine start below needs the GL context, so a fatal failure while opening the window
        // ends SetUp here.
        if (::testing::Test::HasFatalFailure()) return;
        startEngineOnShippedAssets(true);
        // snprintf with the buffer size always NUL-terminates, and cuts a name longer than
        // SPRITE_FONT_NAME_SIZE - 1 bytes.
        snprintf(engine->sprites.defaultFontName, SPRITE_FONT_NAME_SIZE, "%s", "OpenSans-Regular_40");
        const char* source = getenv("PELLORA_SOURCE_DIR");
        // The fixtures are read from PELLORA_SOURCE_DIR, so running without that variable fails
        // every test in the binary at set-up.
        ASSERT_NE(source, nullptr);
        // Catalogued under assets/test/, the fixtures are then named in scripts by their bare
        // names, 'sheet' and 'panel9'.
        registerFixture(source, "sheet.png", "assets/test/sheet.png");
        registerFixture(source, "sheet.spr", "assets/test/sheet.spr");
        registerFixture(source, "panel9.png", "assets/test/panel9.png");
    }
    void TearDown() override {
        // Teardown runs in the reverse order of SetUp: the engine stops while the GL context still
        // exists, then the window closes.
        stopEngine();
        closeGlTestWindow();
    }
};
// The comma expression runs the registration during static initialisation, before main; gtest
// takes ownership of the environment and deletes it.
static const bool registered = (::testing::AddGlobalTestEnvironment(new GlEnvironment), true);

static const Rgba RED = {255, 0, 0, 255}, GREEN = {0, 255, 0, 255}, BLUE = {0, 0, 255, 255},
                  WHITE = {255, 255, 255, 255};

// The texels of a sprite's canvas, row 0 first.
static std::vector<Rgba> canvasTexels(const Sprite* s) { return readTexture(s->canvasTexture, s->width, s->height); }

class GlImageNatives : public testing::Test {
protected:
    void SetUp() override {
        game = (Game*)calloc(1, sizeof(Game));
        // Zeroed here so that the check in TearDown counts only the GL errors of this test.
        renderer->glErrorCount = 0;
        initJs();
        registerJsNative("addImage_internal", addImage_internal, 1);
        registerJsNative("addCanvasImage_internal", addCanvasImage_internal, 3);
        registerJsNative("addRectImage_internal", addRectImage_internal, 3);
        registerJsNative("add9SliceImage_internal", add9SliceImage_internal, 7);
        registerJsNative("addEmptyImage_internal", addEmptyImage_internal, 2);
        registerJsNative("setImageText_internal", setImageText_internal, 2);
        registerJsNative("getImageSize", getImageSize, 2);
        registerJsNative("getTextSize", getTextSize, 2);
        registerJsNative("getImageFrames", getImageFrames, 1);
        registerJsNative("getImageProps_internal", getImageProps_internal, 1);
        registerJsNative("gotoFrameNum", gotoFrameNum, 3);
        registerJsNative("copyPixels_internal", copyPixels_internal, 7);
        registerJsNative("setImageFont", setImageFont, 2);
        registerJsNative("getTextureWidth_internal", getTextureWidth_internal, 1);
        registerJsNative("getTextureHeight_internal", getTextureHeight_internal, 1);
        registerJsNative("destroyImage", destroyImage, 1);
        // The natives that report sizes write their result into images[n], so the 16 slots must
        // exist before any test runs; the trailing 0 gives number() a numeric value to return.
        number("var images = []; for (var i = 0; i < 16; i++) images.push({}); 0");
    }
    void TearDown() override {
        destroyAllImages();
        shutdownJs();
        free(game);
        game = nullptr;
        // glGetError catches errors left pending that the renderer never reported through its own
        // counter.
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        EXPECT_EQ(renderer->glErrorCount, 0) << "a GL error was reported";
    }
    static double number(const char* source) { return jsNumber(source); }
    static Sprite* image(const char* source) {
        double id = number(source);
        return imageSprite((int32)id);
    }
};

TEST_F(GlImageNatives, ColourPanelsAreOpaqueWhateverTheAlphaByte) {
    struct Case {
        const char* colour;
        Rgba want;
    };
    // Only the low 24 bits of the colour count, and alpha is always 255: 0xFF123456 (4279383126)
    // still gives 0x12, 0x34, 0x56, fully opaque.
    const Case cases[] = {
        {"0xFF0000", RED},
        {"0x0000FF", BLUE},
        {"0x00123456", {0x12, 0x34, 0x56, 255}},
        {"0xFF123456", {0x12, 0x34, 0x56, 255}},   // above INT32_MAX: the low 24 bits still count
        {"'red'", {0, 0, 0, 255}},                 // not a number: black
    };
    for (const Case& c : cases) {
        std::string call = std::string("addRectImage_internal(4, 3, ") + c.colour + ")";
        Sprite* s = image(call.c_str());
        ASSERT_NE(s, nullptr) << c.colour;
        EXPECT_EQ(s->width, 4);
        EXPECT_EQ(s->height, 3);
        for (const Rgba& t : canvasTexels(s)) ASSERT_EQ(t, c.want) << c.colour;
    }
}

TEST_F(GlImageNatives, EmptyCanvasTakesVerbatimTextAndReportsItsSize) {
    // The id is kept in the script variable E, so the later script in the same JS context can
    // refer to the same image.
    Sprite* s = image("var E = addEmptyImage_internal(600, 80); E");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->width, 600);
    EXPECT_EQ(s->wrapWidth, 600);
    EXPECT_NE(s->canvasTexture, 0u);
    // The text holds printf-like sequences; the check below proves it is stored verbatim and not
    // formatted. getTextSize writes into images[3] and getImageSize into images[4].
    number("setImageFont(E, 'NunitoSans-Light_22'); setImageText_internal(E, '100%d %s 50%'); getTextSize(E, 3);"
           "getImageSize(E, 4); 0");
    EXPECT_STREQ(s->text, "100%d %s 50%");
    EXPECT_GT(s->textWidth, 0);
    EXPECT_GT(s->textHeight, 0);
    EXPECT_EQ(number("images[3].textWidth"), s->textWidth);
    EXPECT_EQ(number("images[3].textHeight"), s->textHeight);
    // Packing width and height as width * 1000 + height checks both in one comparison: 600 * 1000
    // + 80 = 600080.
    EXPECT_EQ(number("images[4].width * 1000 + images[4].height"), 600080);
    bool drawn = false;
    // Any texel with non-zero alpha means the text was drawn into the canvas.
    for (const Rgba& t : canvasTexels(s)) drawn = drawn || t.a != 0;
    EXPECT_TRUE(drawn) << "the text left no pixels in the canvas";
}

TEST_F(GlImageNatives, OutOfRangeSizesAreRefusedWithoutGlWork) {
    // The cases cover too wide, zero, negative, NaN and very large sizes; each must still yield an
    // image, but one without a canvas texture.
    const char* calls[] = {"addEmptyImage_internal(5000, 10)", "addEmptyImage_internal(0, 10)",
                           "addRectImage_internal(-5, 10, 0xFF0000)", "addRectImage_internal(NaN, 10, 0)",
                           "addEmptyImage_internal(1e10, 1e10)"};
    for (const char* call : calls) {
        testing::internal::CaptureStdout();
        Sprite* s = image(call);
        std::string out = testing::internal::GetCapturedStdout();
        ASSERT_NE(s, nullptr) << call;   // the image exists, without a canvas
        EXPECT_EQ(s->canvasTexture, 0u) << call;
        EXPECT_NE(out.find("Refused a canvas"), std::string::npos) << call << ": " << out;
    }
}

TEST_F(GlImageNatives, NamedImagesTexturesAndSheetFrames) {
    Sprite* sheet = image("var S = addImage_internal('sheet'); S");
    ASSERT_NE(sheet, nullptr);
    // The whole sheet texture is 64 x 32, so 64 * 1000 + 32 = 64032.
    EXPECT_EQ(number("getTextureWidth_internal('sheet') * 1000 + getTextureHeight_internal('sheet')"), 64032);
    EXPECT_EQ(number("getImageFrames(S)"), 2);
    EXPECT_EQ(sheet->animatedSheet, 1);
    number("getImageSize(S, 2); gotoFrameNum(S, 1, 1); 0");
    // The size reported is one frame, 32 x 32 = 32032, not the 64-wide texture.
    EXPECT_EQ(number("images[2].width * 1000 + images[2].height"), 32032);
    EXPECT_EQ(sheet->currentFrame, 1);
    EXPECT_EQ(sheet->playing, 0);
    EXPECT_EQ(number("getImageProps_internal(S)[6]"), 1);

    Sprite* still = image("addImage_internal('panel9')");
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(still->width, 30);
    // Index 5 * 30 + 5 = 155 is texel (5, 5), which lies inside the green top-left corner of
    // panel9.
    EXPECT_EQ(canvasTexels(still)[5 * 30 + 5], GREEN);
}

TEST_F(GlImageNatives, CanvasForAnImageAndCopiedPixels) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(number("addCanvasImage_internal('panel9', 0, 0)"), -1);   // width 0 needs a frame list
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "msg: addCanvasImage_internal: panel9 has no frame list, so it needs a width\n");
    // The refused call created no image with id 0.
    EXPECT_EQ(imageSprite(0), nullptr);

    Sprite* c = image("var C = addCanvasImage_internal('sheet', 0, 0); C");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->width, 32);   // the largest frame
    EXPECT_EQ(c->height, 32);
    for (const Rgba& t : canvasTexels(c)) ASSERT_EQ(t.a, 0);   // blank until a copy
    // The source rectangle starts at x 32 and is 32 wide, which is the blue frame of the sheet, so
    // every texel of the 32 x 32 canvas turns blue.
    number("copyPixels_internal(C, 32, 0, 32, 32, 0, 0); 0");
    for (const Rgba& t : canvasTexels(c)) ASSERT_EQ(t, BLUE);

    Sprite* w = image("addCanvasImage_internal('panel9', 12, 8)");
    ASSERT_NE(w, nullptr);
    // Given sizes override the image's own 30 x 30: 12 * 1000 + 8 = 12008.
    EXPECT_EQ(w->width * 1000 + w->height, 12008);
}

TEST_F(GlImageNatives, NineSliceGuidesFromTheMarkersOrGiven) {
    // Scanned guides (10, 10, 20, 20): 10-pixel corners, edges and centre stretched.
    for (const char* call : {"add9SliceImage_internal('panel9', 90, 60, 0, 0, 0, 0)",
                             "add9SliceImage_internal('panel9', 90, 60, 10, 10, 20, 20)"}) {
        Sprite* s = image(call);
        ASSERT_NE(s, nullptr) << call;
        // Both calls must yield the same 90 x 60 panel: the first finds its guides by scanning
        // panel9's red marker lines, the second is given those guides.
        ASSERT_EQ(s->width * 1000 + s->height, 90060);
        std::vector<Rgba> t = canvasTexels(s);
        // Texels are row-major with 90 per row, the canvas width.
        auto at = [&](int x, int y) { return t[(size_t)y * 90 + x]; };
        EXPECT_EQ(at(5, 5), GREEN) << call;
        // Corners keep their 10 pixels, so the top-right corner spans x 80..89 and (85, 5) lies
        // within it.
        EXPECT_EQ(at(85, 5), GREEN) << call;
        // Likewise the bottom corners span rows 50..59 of the 60-row panel.
        EXPECT_EQ(at(5, 54), GREEN) << call;
        EXPECT_EQ(at(85, 54), GREEN) << call;
        // The top edge is stretched across x 10..79, and the left edge across rows 10..49.
        EXPECT_EQ(at(45, 5), BLUE) << call;
        EXPECT_EQ(at(5, 30), BLUE) << call;
        // The white centre fills the stretched middle, here around x 45, y 30.
        EXPECT_EQ(at(45, 30), WHITE) << call;
    }
}
