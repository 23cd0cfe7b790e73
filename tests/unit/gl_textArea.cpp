// The text area under a real GL 3.3 core context (hidden window, run under Xvfb), with the
// shipped shaders and fonts: a zoomed glyph lands in the canvas at its scale, about its centre.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine.h"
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
