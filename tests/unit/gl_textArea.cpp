// The text area under a real GL 3.3 core context (hidden window, run under Xvfb), with the
// shipped shaders and fonts: a zoomed glyph lands in the canvas at its scale, about its centre.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine.h"
#include "gl_renderer.h"
#include "map.h"
#include "support/testSupport.h"
#include "text.h"
#include "textArea.h"
#include "zellSprite.h"

class GlTextAreaEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        openGlTestWindow("text area test");
        if (::testing::Test::HasFatalFailure()) return;
        startEngineOnShippedAssets(true);
        strcpy(engine->sprites.defaultFontName, "OpenSans-Regular_40");
    }
    void TearDown() override {
        stopEngine();
        closeGlTestWindow();
    }
};
static const bool registered = (::testing::AddGlobalTestEnvironment(new GlTextAreaEnvironment), true);

// The box of texels with alpha above 0 in rows of width w, or an empty box.
struct Box {
    int32 x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;   // inclusive
};
static Box inkBox(const std::vector<Rgba>& texels, int32 w, int32 x, int32 y, int32 bw, int32 bh) {
    Box b;
    for (int32 j = y; j < y + bh; j++) {
        for (int32 i = x; i < x + bw; i++) {
            if (texels[(size_t)j * w + i].a == 0) continue;
            b.x0 = std::min(b.x0, i);
            b.y0 = std::min(b.y0, j);
            b.x1 = std::max(b.x1, i);
            b.y1 = std::max(b.y1, j);
        }
    }
    return b;
}

TEST(GlTextArea, AGlyphZoomedOutToScaleTwoCoversTwiceItsSize) {
    TextArea* area = (TextArea*)calloc(1, sizeof(TextArea));
    initTextArea(area);
    resizeTextArea(area, TEXT_AREA_START_WIDTH, TEXT_AREA_START_HEIGHT);
    ASSERT_NE(area->canvas->canvasTexture, 0u);
    engine->time = 10.0f;
    setTextAreaText(area, "M");
    ASSERT_EQ(area->glyphCount, 1);
    area->glyphs[0].dest = {100.0f, 100.0f};   // away from the canvas's edges once doubled
    addTextAreaMode(area, TEXT_AREA_ZOOM_OUT);   // one second
    engine->time = 10.5f;                        // half way: scale 3 + (1 - 3) * 0.5 = 2

    const GlyphQuad q = area->glyphs[0];
    GlyphDraw d;
    textAreaGlyphEffect(area, 0, engine->time, &d);
    ASSERT_EQ(d.scaleX, 2.0f);
    int32 w = (int32)q.src.w, h = (int32)q.src.h;
    int32 dx = (int32)d.x, dy = (int32)d.y;
    EXPECT_EQ(dx, (int32)(q.dest.x - (f32)w / 2.0f));

    drawTextArea(area);
    AssetEntry* page = q.texture;
    std::vector<Rgba> glyphTexels = readTexture(page->texture, page->width, page->height);
    Box own = inkBox(glyphTexels, page->width, (int32)q.src.x, (int32)q.src.y, w, h);
    ASSERT_GE(own.x1, own.x0) << "the glyph has ink";
    std::vector<Rgba> canvas = readTexture(area->canvas->canvasTexture, TEXT_AREA_START_WIDTH, TEXT_AREA_START_HEIGHT);
    Box drawn = inkBox(canvas, TEXT_AREA_START_WIDTH, 0, 0, TEXT_AREA_START_WIDTH, TEXT_AREA_START_HEIGHT);

    // The ink's place in the glyph's rectangle, doubled, from the landing corner (a texel of
    // filtering either way).
    EXPECT_NEAR(drawn.x0, dx + 2 * (own.x0 - (int32)q.src.x), 1);
    EXPECT_NEAR(drawn.y0, dy + 2 * (own.y0 - (int32)q.src.y), 1);
    EXPECT_NEAR(drawn.x1 - drawn.x0 + 1, 2 * (own.x1 - own.x0 + 1), 2);
    EXPECT_NEAR(drawn.y1 - drawn.y0 + 1, 2 * (own.y1 - own.y0 + 1), 2);

    spriteDestroy(area->canvas);
    free(area);
}

// The area that skips unchanged frames against one that redraws every frame: the canvases are
// the same texel for texel while the zoom runs, once it stops, when the tint changes, and after
// the page's texture is made again (under a new GL name or the same) with other texels.
TEST(GlTextArea, SkippedFramesLeaveTheCanvasAnEveryFrameRedrawWouldDraw) {
    mapSetString(engine->sprites.fontTags, "b", "NunitoSans-Light_26");   // a span on a second page
    TextArea* areas[2];
    for (TextArea*& a : areas) {
        a = (TextArea*)calloc(1, sizeof(TextArea));
        initTextArea(a);
        resizeTextArea(a, TEXT_AREA_START_WIDTH, 128);
        engine->time = 10.0f;
        setTextAreaText(a, "Wave <b>two</b> pages");
        addTextAreaMode(a, TEXT_AREA_ZOOM_IN);
        a->zoomTime = 0.25f;
    }
    TextArea *skipping = areas[0], *redrawing = areas[1];
    ASSERT_NE(skipping->glyphs[0].texture, skipping->glyphs[6].texture) << "glyphs of two pages";
    auto compare = [&](const char* when) {
        redrawing->canvasHolds = 0;   // forgets what its canvas holds: draws in full
        drawTextArea(redrawing);
        drawTextArea(skipping);
        std::vector<Rgba> a = readTexture(skipping->canvas->canvasTexture, TEXT_AREA_START_WIDTH, 128);
        std::vector<Rgba> b = readTexture(redrawing->canvas->canvasTexture, TEXT_AREA_START_WIDTH, 128);
        size_t differ = 0;
        for (size_t i = 0; i < a.size(); i++) differ += !(a[i] == b[i]);
        EXPECT_EQ(differ, 0u) << when;
        return a;
    };
    for (int32 frame = 0; frame < 30; frame++) {
        engine->time = 10.0f + (f32)frame / 60.0f;
        compare("zooming, then still");
    }
    for (TextArea* a : areas) a->tint = 0xFF40C0FF;
    std::vector<Rgba> tinted = compare("tinted");

    AssetEntry* page = skipping->glyphs[0].texture;
    std::vector<Rgba> own = readTexture(page->texture, page->width, page->height);
    std::vector<Rgba> white(own.size(), Rgba{255, 255, 255, 255});
    deleteTexture(page->texture);
    page->texture = createTexture(page->width, page->height, (const byte*)white.data());
    std::vector<Rgba> remade = compare("page made again");
    EXPECT_NE(remade, tinted) << "the new texels show";
    deleteTexture(page->texture);
    page->texture = createTexture(page->width, page->height, (const byte*)own.data());
    compare("page back");

    for (TextArea* a : areas) {
        spriteDestroy(a->canvas);
        free(a);
    }
}
