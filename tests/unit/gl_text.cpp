// Text sprites under a real GL 3.3 core context (hidden window, run under Xvfb), with the
// shipped shaders and fonts: glyphs land in the canvas where layout puts them, each from
// the page of its own font, and the screen shows wrapped text broken where layout says.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <SDL2/SDL.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine.h"
#include "support/testSupport.h"
#include "map.h"
#include "sdl2_platform.h"
#include "text.h"
#include "zellSpriteText.h"


class GlTextEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        openGlTestWindow("text test");
        if (::testing::Test::HasFatalFailure()) return;
        startEngineOnShippedAssets(true);
        strcpy(engine->sprites.defaultFontName, "OpenSans-Regular_40");
        mapSetString(engine->sprites.fontTags, "small", "NunitoSans-Light_22");
    }
    void TearDown() override {
        stopEngine();
        closeGlTestWindow();
    }
};
static const bool registered = (::testing::AddGlobalTestEnvironment(new GlTextEnvironment), true);

// Alpha of every texel of a texture, row 0 first in memory.
static std::vector<byte> textureAlpha(uint32 texture, int32 w, int32 h) {
    std::vector<Rgba> texels = readTexture(texture, w, h);
    std::vector<byte> alpha(texels.size());
    for (size_t i = 0; i < alpha.size(); i++) alpha[i] = texels[i].a;
    return alpha;
}

struct Laid {
    std::vector<GlyphQuad> quads = std::vector<GlyphQuad>(GLYPH_QUADS_MAX);
    int32 count = 0, width = 0, height = 0;
};

// The layout a text sprite makes of a marked-up text.
static Laid layoutOf(const char* text, int32 wrap) {
    std::vector<char> plain(SPRITE_TEXT_SIZE, 0);
    FontRange ranges[FONT_RANGES_MAX];
    int32 rangeCount = 0;
    parseTextMarkup(text, plain.data(), ranges, &rangeCount);
    Laid l;
    layoutText(plain.data(), wrap, nullptr, ranges, rangeCount, l.quads.data(), &l.count, &l.width, &l.height);
    return l;
}

TEST(GlText, SpanGlyphsComeFromTheSpanFontsPage) {
    const int32 w = 600, h = 120;
    Sprite* s = spriteCreate(nullptr, nullptr, 0);
    spriteSetCanvas(s, w, h);
    const char* text = "M g <small>M g</small> M";
    spriteSetTextVerbatim(s, text);
    Laid l = layoutOf(text, w);
    ASSERT_EQ(l.count, 9);
    EXPECT_EQ(s->textWidth, l.width);
    EXPECT_EQ(s->textHeight, l.height);
    AssetEntry* bigPage = getTexture(((Font*)getFont("OpenSans-Regular_40")->data)->pageFile);
    AssetEntry* smallPage = getTexture(((Font*)getFont("NunitoSans-Light_22")->data)->pageFile);
    EXPECT_EQ(l.quads[0].texture, bigPage);
    EXPECT_EQ(l.quads[4].texture, smallPage);
    EXPECT_EQ(l.quads[8].texture, bigPage);
    EXPECT_LT(l.quads[4].src.h, l.quads[0].src.h);   // the span's M is the smaller font's

    std::vector<byte> canvas = textureAlpha(s->canvasTexture, w, h);
    std::vector<byte> covered((size_t)w * h, 0);
    for (int32 i = 0; i < l.count; i++) {
        const GlyphQuad& q = l.quads[i];
        if (q.ch == ' ') continue;
        SCOPED_TRACE(i);
        int32 pw = 0, ph = 0;
        byte* page = decodePngAsset(q.texture->path, &pw, &ph);
        int32 mismatches = 0, inked = 0;
        for (int32 y = 0; y < (int32)q.src.h; y++) {
            for (int32 x = 0; x < (int32)q.src.w; x++) {
                byte want = page[(((int32)q.src.y + y) * pw + (int32)q.src.x + x) * 4 + 3];
                int32 cx = (int32)q.dest.x + x, cy = (int32)q.dest.y + y;
                ASSERT_TRUE(cx >= 0 && cy >= 0 && cx < w && cy < h);
                covered[(size_t)cy * w + cx] = 1;
                byte got = canvas[(size_t)cy * w + cx];
                // Blending makes faint coverage fainter: compare what is clearly ink or clearly empty.
                if (want == 0 && got != 0) mismatches++;
                if (want > 64 && got == 0) mismatches++;
                if (want > 64) inked++;
            }
        }
        free(page);
        EXPECT_GT(inked, 0);
        EXPECT_EQ(mismatches, 0);
    }
    // Nothing is drawn outside the glyph rectangles.
    int32 stray = 0;
    for (size_t i = 0; i < canvas.size(); i++) stray += canvas[i] != 0 && !covered[i];
    EXPECT_EQ(stray, 0);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    spriteDestroy(s);
}

TEST(GlText, ScreenShowsWrappedTextBrokenWhereLayoutSays) {
    const char* text = "one two three";
    // Wrap just before "three": its measured width does not fit after "two ".
    Laid unwrapped = layoutOf(text, 100000);
    const int32 threeAt = (int32)unwrapped.quads[8].dest.x;   // 't' of "three", after "one two "
    const int32 wrap = threeAt + 20;
    Laid l = layoutOf(text, wrap);
    const int32 lineHeight = ((Font*)getFont("OpenSans-Regular_40")->data)->lineHeight;
    ASSERT_EQ(l.height, 2 * lineHeight);
    EXPECT_EQ(l.quads[7].dest.y, unwrapped.quads[7].dest.y);                 // the blank after "two" stays
    EXPECT_EQ(l.quads[8].dest.y, unwrapped.quads[8].dest.y + lineHeight);    // "three" opens line two
    EXPECT_LT(l.quads[8].dest.x, 10.0f);

    Sprite* s = spriteCreate(nullptr, nullptr, 0);
    spriteSetCanvas(s, 1024, 256);
    s->wrapWidth = wrap;
    s->x = 100.0f;
    s->y = 50.0f;
    spriteSetTextVerbatim(s, text);
    spriteUpdate(s);
    Sprite* list[1] = {s};
    Matrix3 identity;
    matrixIdentity(&identity);
    renderSprites(list, 1, &identity, &identity);
    std::vector<byte> screen((size_t)WINDOW_WIDTH * WINDOW_HEIGHT * 4);
    bindFramebuffer(0);
    glReadPixels(0, 0, WINDOW_WIDTH, WINDOW_HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, screen.data());
    auto ink = [&](int32 x, int32 y) {   // y from the top of the window
        const byte* p = &screen[((size_t)(WINDOW_HEIGHT - 1 - y) * WINDOW_WIDTH + x) * 4];
        return p[0] > 128;
    };
    // Every glyph rectangle holds ink, and no ink lies outside them.
    std::vector<byte> inside((size_t)WINDOW_WIDTH * WINDOW_HEIGHT, 0);
    for (int32 i = 0; i < l.count; i++) {
        const GlyphQuad& q = l.quads[i];
        if (q.ch == ' ') continue;
        SCOPED_TRACE(i);
        int32 found = 0;
        for (int32 y = 0; y < (int32)q.src.h; y++) {
            for (int32 x = 0; x < (int32)q.src.w; x++) {
                int32 sx = 100 + (int32)q.dest.x + x, sy = 50 + (int32)q.dest.y + y;
                inside[(size_t)sy * WINDOW_WIDTH + sx] = 1;
                found += ink(sx, sy);
            }
        }
        EXPECT_GT(found, 0);
    }
    int32 stray = 0;
    for (int32 y = 0; y < WINDOW_HEIGHT; y++) {
        for (int32 x = 0; x < WINDOW_WIDTH; x++) stray += ink(x, y) && !inside[(size_t)y * WINDOW_WIDTH + x];
    }
    EXPECT_EQ(stray, 0);
    // The first line ends with "two": nothing to the right of the wrap width on it.
    int32 pastWrap = 0;
    for (int32 y = 50; y < 50 + lineHeight; y++) {
        for (int32 x = 100 + wrap; x < WINDOW_WIDTH; x++) pastWrap += ink(x, y);
    }
    EXPECT_EQ(pastWrap, 0);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    spriteDestroy(s);
}
