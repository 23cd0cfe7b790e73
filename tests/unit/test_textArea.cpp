// The text area without a window: per-glyph effects as a function of index, count and time
// (zoom, wave, the seeded jiggle and rainbow draws), the mode list through the natives, the
// kept text and its layout, resizes, and the copies a frame issues (recorded canvas functions).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "asset.h"
#include "easing.h"
#include "engine.h"
#include "game.h"
#include "gl_renderer.h"
#include "js.h"
#include "map.h"
#include "memoryTools.h"
#include "story.h"
#include "support/testSupport.h"
#include "textArea.h"
#include "zellSprite.h"

namespace {

// 'A' is 20 x 30 at the pen with an advance of 20, a space advances 10; no kerning.
const char* const AREA_FNT =
    "info face=\"Area\" size=30 bold=0 italic=0 charset=\"\" unicode=1 stretchH=100 smooth=1 aa=1 "
    "padding=0,0,0,0 spacing=1,1 outline=0\n"
    "common lineHeight=32 base=28 scaleW=64 scaleH=64 pages=1 packed=0\n"
    "page id=0 file=\"area_0.png\"\n"
    "chars count=2\n"
    "char id=32 x=0 y=0 width=0 height=0 xoffset=0 yoffset=0 xadvance=10 page=0 chnl=15\n"
    "char id=65 x=0 y=0 width=20 height=30 xoffset=0 yoffset=0 xadvance=20 page=0 chnl=15\n";

// A span font with its own page.
const char* const SPAN_FNT =
    "info face=\"Span\" size=30 bold=0 italic=0 charset=\"\" unicode=1 stretchH=100 smooth=1 aa=1 "
    "padding=0,0,0,0 spacing=1,1 outline=0\n"
    "common lineHeight=40 base=30 scaleW=64 scaleH=64 pages=1 packed=0\n"
    "page id=0 file=\"span_0.png\"\n"
    "chars count=2\n"
    "char id=65 x=1 y=2 width=10 height=12 xoffset=0 yoffset=0 xadvance=12 page=0 chnl=15\n"
    "char id=66 x=3 y=4 width=10 height=12 xoffset=0 yoffset=0 xadvance=12 page=0 chnl=15\n";

// What the fake canvas functions leave behind: a count of clears, each image copy's parameters
// with the page it came from, and the last texture id handed out.
struct Recorded {
    int32 clears = 0;
    std::vector<BlitParams> copies;
    std::vector<AssetEntry*> pages;
    uint32 nextTexture = 0;
};
// One shared recorder, because the canvas functions take no context pointer; SetUp replaces it and
// drawFrame empties it, so each check sees a single frame.
Recorded rec;

// Pre-increment hands out ids 1, 2, 3 and so on, so every canvas created gets a distinct nonzero
// texture.
void fakeCreate(Sprite* s) { s->canvasTexture = ++rec.nextTexture; }
void fakeClear(Sprite*) { rec.clears++; }
void fakeDelete(Sprite*) {}
// Copies and pages are pushed together, so rec.copies[k] and rec.pages[k] describe the same copy,
// in the order the frame issued them.
void fakeBlitImage(AssetEntry* image, Sprite*, const BlitParams* p) {
    rec.copies.push_back(*p);
    rec.pages.push_back(image);
}
void fakeBlitNamed(const char*, Sprite*, const BlitParams*) {}
void fakeBlitSprite(Sprite*, Sprite*, const BlitParams*) {}
void fakeFill(Sprite*, int32, int32, int32, int32, uint32) {}
void fakeHook(Sprite*) {}
// Positional initialiser: the entries must follow the field order of SpriteCanvasOps, with one
// hook function filling two slots and the last slot left null.
const SpriteCanvasOps RECORDER = {fakeCreate, fakeClear, fakeDelete, fakeBlitImage, fakeBlitNamed,
                                  fakeBlitSprite, fakeFill, fakeHook, fakeHook, nullptr};

// Installed as the texture-delete hook, so releasing a page only sets its texture id back to 0,
// without any GL call.
void fakeTextureDelete(AssetEntry* entry) { entry->texture = 0; }

// The search resumes one character after each hit, so overlapping matches count too; "aaa" holds
// "aa" twice.
int countOccurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

// The text goes into a tracked block with its terminator, so the allocation check in TearDown
// covers it too; the size given to registerAsset leaves the terminator out.
void addText(const char* path, const char* text) {
    int32 size = (int32)strlen(text);
    char* data = (char*)TRACKED_MALLOC(size + 1);
    memcpy(data, text, (size_t)size + 1);
    registerAsset(path, data, size);
}

// A texture entry as getTexture leaves it, without pixels or GL.
AssetEntry* addPage(const char* path) {
    AssetEntry* e = allocAssetEntry();
    snprintf(e->path, sizeof e->path, "%s", path);
    e->kind = ASSET_TEXTURE;
    e->group = ASSET_GROUP_TEXTURE;
    // 64 by 64, the scaleW and scaleH both fonts declare.
    e->width = e->height = 64;
    // Any nonzero id; the release hook sets it back to 0.
    e->texture = 9;
    return e;
}

// A story heap with the text-area natives, a sprite pool behind the recorder, the two fonts
// catalogued and the area made as start-up makes it.
class TextAreaTest : public testing::Test {
protected:
    // Live tracked blocks before the test; TearDown expects the same count once everything is
    // released.
    int32 liveBefore = 0;
    TextArea* area = nullptr;
    AssetEntry* page = nullptr;

    void SetUp() override {
        liveBefore = countLiveAllocations();
        // calloc leaves every engine field zero, engine->time included, so frames run at time 0
        // unless a test sets it.
        engine = (Engine*)calloc(1, sizeof(Engine));
        assetSystem = &engine->assets;
        setAssetGpuHooks(nullptr, fakeTextureDelete, nullptr);
        initSpriteSystem(&engine->sprites);
        // Reset before anything in this test creates a canvas, so texture ids count from 1 again.
        rec = Recorded();
        spriteSetCanvasOps(&RECORDER);
        // Untagged text uses the area font and text inside <b> the span font; both .fnt files and
        // their pages are registered before the story heap starts.
        strcpy(engine->sprites.defaultFontName, "area");
        mapSetString(engine->sprites.fontTags, "b", "span");
        addText("assets/fonts/area.fnt", AREA_FNT);
        addText("assets/fonts/span.fnt", SPAN_FNT);
        page = addPage("assets/fonts/area_0.png");
        addPage("assets/fonts/span_0.png");
        startStoryHeap();
        area = &game->textArea;
        initTextArea(area);
        resizeTextArea(area, TEXT_AREA_START_WIDTH, TEXT_AREA_START_HEIGHT);
        // Set after the first resize; the resize test checks that later resizes and refused ones
        // keep it.
        area->canvas->layer = TEXT_AREA_LAYER;
    }

    void TearDown() override {
        stopStoryHeap();
        // Every record in the pool is destroyed, in use or not, before the assets go; the
        // allocation count is compared only after the engine is freed.
        for (Sprite& s : engine->sprites.sprites) spriteDestroy(&s);
        mapDestroy(engine->sprites.fontTags);
        releaseAllAssets();
        spriteSetCanvasOps(nullptr);
        setAssetGpuHooks(nullptr, nullptr, nullptr);
        free(engine);
        engine = nullptr;
        assetSystem = nullptr;
        EXPECT_EQ(countLiveAllocations(), liveBefore) << "tracked blocks left behind";
    }

    // n glyphs 'A' set by hand: src (0, 0, 20, 30), dest (100, 50), from the area font's page.
    void handGlyphs(int32 n, const char* chars = nullptr) {
        // Writes the glyph array directly, with no layout; chars may hold spaces, which a frame
        // counts in i and N but does not copy.
        area->glyphCount = n;
        for (int32 i = 0; i < n; i++) {
            area->glyphs[i] = GlyphQuad{chars ? (signed char)chars[i] : (signed char)'A', page, {0, 0, 20, 30}, {100, 50}};
        }
    }

    // The per-glyph result of the active modes for glyph i at time t, without a frame or the
    // recorder.
    GlyphDraw effect(int32 i, f32 t) {
        GlyphDraw d;
        textAreaGlyphEffect(area, i, t, &d);
        return d;
    }

    void run(const std::string& source) { evalJs(source.c_str()); }

    // Clears the recorder, then one frame's redraw.
    void drawFrame() {
        rec.clears = 0;
        rec.copies.clear();
        rec.pages.clear();
        drawTextArea(area);
    }
};

TEST_F(TextAreaTest, ZoomRevealsGlyphsOneAfterAnotherAboutTheirCentres) {
    struct ZoomCase {
        const char* name;
        int32 mode, n, i;
        f32 zoomTime, t;   // startTime is 4
        f32 scale, x, y;   // before truncation
    };
    // With startTime 4 the cases fit u = (t - 4) / zoomTime * n: n 10 at t 4.375 gives 3.75, n 8
    // exactly 3. Zoom in draws glyph i at scale u - i, zoom out at 3 - 2(u - i); earlier glyphs
    // are whole, later ones wait at scale 0 unmoved. The offset keeps the 20 by 30 box centred:
    // scale 0.75 moves it by 20·0.25/2 = 2.5 and 30·0.25/2 = 3.75. A zoom time of 0 or NaN, or a t
    // past the zoom, leaves every glyph whole.
    const ZoomCase cases[] = {
        {"zoom in, shown", TEXT_AREA_ZOOM_IN, 10, 2, 1.0f, 4.375f, 1.0f, 100.0f, 50.0f},
        {"zoom in, growing", TEXT_AREA_ZOOM_IN, 10, 3, 1.0f, 4.375f, 0.75f, 102.5f, 53.75f},
        {"zoom in, not yet: scale 0, unmoved", TEXT_AREA_ZOOM_IN, 10, 4, 1.0f, 4.375f, 0.0f, 100.0f, 50.0f},
        {"zoom in, last glyph waits", TEXT_AREA_ZOOM_IN, 10, 9, 1.0f, 4.375f, 0.0f, 100.0f, 50.0f},
        {"zoom out, shown", TEXT_AREA_ZOOM_OUT, 10, 0, 1.0f, 4.375f, 1.0f, 100.0f, 50.0f},
        {"zoom out, shrinking", TEXT_AREA_ZOOM_OUT, 10, 3, 1.0f, 4.375f, 1.5f, 95.0f, 42.5f},
        {"zoom out, not yet", TEXT_AREA_ZOOM_OUT, 10, 5, 1.0f, 4.375f, 0.0f, 100.0f, 50.0f},
        {"u exactly 3: zoom out starts at 3", TEXT_AREA_ZOOM_OUT, 8, 3, 1.0f, 4.375f, 3.0f, 80.0f, 20.0f},
        {"u exactly 3: zoom in at 0 is shifted", TEXT_AREA_ZOOM_IN, 8, 3, 1.0f, 4.375f, 0.0f, 110.0f, 65.0f},
        {"u exactly 3: the glyph before is whole", TEXT_AREA_ZOOM_IN, 8, 2, 1.0f, 4.375f, 1.0f, 100.0f, 50.0f},
        {"zoom time 0 in the frame of the text", TEXT_AREA_ZOOM_IN, 8, 5, 0.0f, 4.0f, 1.0f, 100.0f, 50.0f},
        {"zoom time 0 later", TEXT_AREA_ZOOM_OUT, 8, 7, 0.0f, 4.1f, 1.0f, 100.0f, 50.0f},
        {"zoom time not a number", TEXT_AREA_ZOOM_IN, 8, 0, NAN, 4.5f, 1.0f, 100.0f, 50.0f},
        {"negative zoom time: only glyph 0 starts", TEXT_AREA_ZOOM_OUT, 8, 0, -1.0f, 9.0f, 3.0f, 80.0f, 20.0f},
        {"after the zoom time all are whole", TEXT_AREA_ZOOM_IN, 8, 7, 1.0f, 6.0f, 1.0f, 100.0f, 50.0f},
    };
    for (const ZoomCase& c : cases) {
        SCOPED_TRACE(c.name);
        handGlyphs(c.n);
        area->startTime = 4.0f;
        area->zoomTime = c.zoomTime;
        area->modes[0] = c.mode;
        area->modeCount = 1;
        GlyphDraw d = effect(c.i, c.t);
        // Exact float equality works because every expected scale and position here, such as 102.5
        // and 53.75, is exact in binary.
        EXPECT_EQ(d.scaleX, c.scale);
        EXPECT_EQ(d.scaleY, c.scale);
        EXPECT_EQ(d.x, c.x);
        EXPECT_EQ(d.y, c.y);
        // The zoom touches no colour: each case keeps the start tint.
        EXPECT_EQ(d.colour, TEXT_AREA_START_TINT);
    }
}

TEST_F(TextAreaTest, CopiesAreTruncatedTowardZero) {
    handGlyphs(10);
    // Fractional rectangles at dest 0, 0, so only the truncation of the copy shows.
    for (int32 i = 0; i < 10; i++) area->glyphs[i] = GlyphQuad{'A', page, {0.9f, 1.5f, 5.7f, 5.2f}, {0, 0}};
    area->startTime = 4.0f;
    area->zoomTime = 1.0f;
    area->modes[0] = TEXT_AREA_ZOOM_OUT;
    area->modeCount = 1;
    engine->time = 4.375f;   // u = 3.75: glyph 3 at scale 1.5, moved by -1.25 on both axes (w, h read as 5.7 and 5.2)
    drawFrame();
    // u is 3.75 with n 10: glyphs 0 to 2 are whole and glyph 3 is at scale 1.5, so four copies.
    ASSERT_EQ(rec.copies.size(), 4u) << "glyphs 4 to 9 wait at scale 0 and are not copied";
    const BlitParams& p = rec.copies[3];
    // Source fields truncate as well: 0.9 to 0, 1.5 to 1, 5.7 and 5.2 to 5.
    EXPECT_EQ(p.srcX, 0);
    EXPECT_EQ(p.srcY, 1);
    EXPECT_EQ(p.srcWidth, 5);
    EXPECT_EQ(p.srcHeight, 5);
    EXPECT_EQ(p.dstX, -1) << "-1.425 truncates to -1, not -2";
    EXPECT_EQ(p.dstY, -1) << "-1.3 truncates to -1";
    EXPECT_EQ(p.scaleX, 1.5f);
}

TEST_F(TextAreaTest, WaveCirclesTheGlyphsTwentyPixelsRightAndDown) {
    struct WaveCase {
        f32 t, speed;
        int32 x[4], y[4];
    };
    // The values fit x = 100 + 20 + waveX·cos(speed·t + 2πi/N) and y = 50 + 20 + waveY·sin of the
    // same, truncated toward zero, with N 4. At t 0 glyph 1 is at phase π/2: 120, 76. At t 0.5
    // with speed 3 glyph 0 is at phase 1.5: 120.7 and 75.98 truncate to 120 and 75.
    const WaveCase cases[] = {
        {0.0f, 5.0f, {130, 120, 110, 120}, {70, 76, 70, 64}},
        {0.5f, 3.0f, {120, 110, 119, 129}, {75, 70, 64, 69}},
    };
    for (const WaveCase& c : cases) {
        SCOPED_TRACE(c.t);
        // Both strings share the expectations: the space at index 1 drops a copy but leaves the
        // phases of glyphs 2 and 3 unchanged.
        for (const char* chars : {"AAAA", "A AA"}) {
            SCOPED_TRACE(chars);
            handGlyphs(4, chars);
            area->waveX = 10;
            area->waveY = 6;
            area->waveSpeed = c.speed;
            area->modes[0] = TEXT_AREA_WAVE;
            area->modeCount = 1;
            engine->time = c.t;
            drawFrame();
            // Maps copy k to the index of the glyph it came from.
            std::vector<int32> drawn;
            for (int32 i = 0; i < 4; i++) {
                if (chars[i] != ' ') drawn.push_back(i);
            }
            ASSERT_EQ(rec.copies.size(), drawn.size()) << "a space is not drawn, but counts in i and N";
            for (size_t k = 0; k < drawn.size(); k++) {
                EXPECT_EQ(rec.copies[k].dstX, c.x[drawn[k]]) << drawn[k];
                EXPECT_EQ(rec.copies[k].dstY, c.y[drawn[k]]) << drawn[k];
            }
        }
    }
}

// randInt(a, b) as the Part defines it, from a known draw.
int32 fromDraw(int32 r, int32 a, int32 b) { return (int32)roundf((f32)r / 32767.0f * (f32)(b - a) + (f32)a); }

TEST_F(TextAreaTest, JiggleAndRainbowDrawInAFixedOrderUnderASeed) {
    // Amplitude 0 still takes both jiggle draws per glyph; only the offsets become 0.
    for (int32 amplitude : {1, 0}) {
        SCOPED_TRACE(amplitude);
        // The same seed twice: once to read the ten draws the frame should take, then again so the
        // frame takes exactly those.
        srand(20261216);
        int32 r[10];
        for (int32& v : r) v = randomDraw();
        srand(20261216);
        handGlyphs(3, "A A");
        // No modes first, so jiggle then rainbow are the only two, in that order.
        area->modeCount = 0;
        run("setTextAreaJiggle_internal(" + std::to_string(amplitude) + ", " + std::to_string(amplitude) +
            "); setTextAreaRainbow_internal();");
        ASSERT_EQ(area->modeCount, 2);
        drawFrame();
        ASSERT_EQ(rec.copies.size(), 2u);
        for (int32 k = 0; k < 2; k++) {
            const int32* d = r + 5 * k;   // glyph 0 uses r0..r4, glyph 2 r5..r9; the space draws nothing
            EXPECT_EQ(rec.copies[k].dstX, 100 + fromDraw(d[0], -amplitude, amplitude)) << k;
            EXPECT_EQ(rec.copies[k].dstY, 50 + fromDraw(d[1], -amplitude, amplitude)) << k;
            // Rainbow keeps alpha 0xFF and fills red, green and blue from the glyph's third,
            // fourth and fifth draws; the two jiggle draws come first.
            uint32 colour = 0xFF000000u | (uint32)fromDraw(d[2], 0, 255) << 16 | (uint32)fromDraw(d[3], 0, 255) << 8 |
                            (uint32)fromDraw(d[4], 0, 255);
            EXPECT_EQ(rec.copies[k].tint, colour) << k;
        }
        // The draw after the frame must equal the eleventh draw of the seed.
        int32 next = randomDraw();
        srand(20261216);
        for (int32 i = 0; i < 10; i++) randomDraw();
        EXPECT_EQ(next, randomDraw()) << "ten draws a frame, no more";
    }
}

TEST_F(TextAreaTest, TheWidestJiggleStaysDefinedAndLandsOffTheCanvas) {
    handGlyphs(1);
    run("setTextAreaJiggle_internal(-3e9, 3e9)");
    // Arguments past the int32 range are clamped, not wrapped.
    EXPECT_EQ(area->jiggleX, INT32_MIN);
    EXPECT_EQ(area->jiggleY, INT32_MAX);
    for (int32 frame = 0; frame < 20; frame++) {   // no overflow (the sanitizer build checks)
        drawFrame();
        EXPECT_EQ(rec.copies.size(), 0u) << "offsets come in steps of about 2^17 pixels";
    }
    // Extreme wave amplitudes, set directly and then through the natives together with a jiggle of
    // INT32_MIN, so wave and jiggle offsets are summed at their limits; only the twenty frames and
    // the two modes are checked.
    area->waveX = INT32_MAX;
    area->waveY = INT32_MIN;
    run("resetTextAreaModes_internal(); setTextAreaWave_internal(2147483647, -2147483648, 1); setTextAreaJiggle_internal(-2147483648, -2147483648)");
    for (int32 frame = 0; frame < 20; frame++) drawFrame();
    EXPECT_EQ(area->modeCount, 2);
}

TEST_F(TextAreaTest, NativesSetAndAddModesInTheirOwnOrder) {
    // Order matters: adding zoom out sets the zoom time to one second, so a time set before it is
    // lost and one set after it stays.
    run("setTextAreaZoomTime_internal(2.5); setTextAreaZoomOut_internal()");
    EXPECT_EQ(area->zoomTime, 1.0f) << "adding zoom out sets one second";
    run("resetTextAreaModes_internal(); setTextAreaZoomOut_internal(); setTextAreaZoomTime_internal(2.5)");
    EXPECT_EQ(area->zoomTime, 2.5f);
    run("setTextAreaZoomIn_internal()");
    EXPECT_EQ(area->zoomTime, 2.5f) << "zoom in keeps the zoom time";

    // Sixteen rainbows fill the list; the zoom out after them is refused whole, so the zoom time
    // keeps 2.5.
    run("resetTextAreaModes_internal(); for (var i = 0; i < 16; i++) setTextAreaRainbow_internal();"
        "setTextAreaZoomOut_internal()");
    EXPECT_EQ(area->modeCount, TEXT_AREA_MODES_MAX);
    EXPECT_EQ(area->modes[15], TEXT_AREA_RAINBOW);
    EXPECT_EQ(area->zoomTime, 2.5f) << "the 17th mode is refused with its side effect";
    // With the list full jiggle is not added, yet its amplitudes are still stored.
    run("setTextAreaJiggle_internal(3, 4)");
    EXPECT_EQ(area->modeCount, TEXT_AREA_MODES_MAX);
    EXPECT_EQ(area->jiggleX, 3);
    EXPECT_EQ(area->jiggleY, 4);
    run("setTextAreaWave_internal(5, 6, 7.9)");
    EXPECT_EQ(area->waveX, 5);
    EXPECT_EQ(area->waveY, 6);
    EXPECT_EQ(area->waveSpeed, 7.0f) << "whole radians per second";

    // Reset empties the list only; the wave's amplitudes and speed outlast it.
    run("setTextAreaWave_internal(5, 6, 2); resetTextAreaModes_internal(); setTextAreaRainbow_internal()");
    EXPECT_EQ(area->modeCount, 1);
    EXPECT_EQ(area->modes[0], TEXT_AREA_RAINBOW);
    EXPECT_EQ(area->waveSpeed, 2.0f) << "the wave's parameters stay for a later wave";

    // A mode may be added twice: two jiggles make two entries, and the later call's amplitudes
    // win.
    run("resetTextAreaModes_internal(); setTextAreaJiggle_internal(7, 8); setTextAreaJiggle_internal(1, 2)");
    EXPECT_EQ(area->modeCount, 2);
    EXPECT_EQ(area->jiggleX, 1);
    run("setTextAreaTint_internal(0xFF00FF00)");
    EXPECT_EQ(area->tint, 0xFF00FF00u);
    // In JS, 0xFF << 24 is a signed 32-bit shift and gives a negative number, unlike the literal
    // 0xFF00FF00 above.
    run("setTextAreaTint_internal(0xFF << 24)");
    EXPECT_EQ(area->tint, 0u) << "a negative int32 reads as 0 (untinted)";
}

TEST_F(TextAreaTest, TheTextIsKeptCutAndLaidOutAtTheCanvasWidth) {
    engine->time = 12.5f;
    // A non-string argument leaves an empty text: no glyphs, width 0, one line of height 32 from
    // lineHeight, and the start time taken from engine time.
    run("setTextArea_internal(42)");
    EXPECT_EQ(area->glyphCount, 0);
    EXPECT_EQ(area->width, 0);
    EXPECT_EQ(area->height, 32);
    EXPECT_STREQ(area->text, "");
    EXPECT_EQ(area->startTime, 12.5f);

    run("setTextArea_internal('AA A')");
    EXPECT_EQ(area->glyphCount, 4);
    EXPECT_EQ(jsNumber("getTextAreaWidth_internal()"), 70);   // 20 + 20 + 10, then the last 'A'
    EXPECT_EQ(jsNumber("getTextAreaHeight_internal()"), 32);
    // The last 'A' starts after 20 + 20 + 10 = 50 pixels.
    EXPECT_EQ(area->glyphs[3].dest.x, 50.0f);

    // 20000 characters are cut to TEXT_AREA_TEXT_SIZE - 1 so the terminator fits, and every kept
    // 'A' becomes a glyph.
    run("var long = ''; for (var i = 0; i < 20000; i++) long += 'A'; setTextArea_internal(long)");
    EXPECT_EQ((int32)strlen(area->text), TEXT_AREA_TEXT_SIZE - 1);
    EXPECT_EQ(area->glyphCount, TEXT_AREA_TEXT_SIZE - 1);

    // Tags make no glyphs: the 'A' and 'B' inside <b> come from the span font's page, the 'A'
    // after it from the area font's.
    run("setTextArea_internal('<b>AB</b>A')");
    ASSERT_EQ(area->glyphCount, 3);
    AssetEntry* spanPage = findAsset("span_0.png", ASSET_TEXTURE);
    EXPECT_EQ(area->glyphs[0].texture, spanPage);
    EXPECT_EQ(area->glyphs[1].texture, spanPage);
    // 3 is the x of char 66 in SPAN_FNT.
    EXPECT_EQ(area->glyphs[1].src.x, 3.0f);
    EXPECT_EQ(area->glyphs[2].texture, page);
}

TEST_F(TextAreaTest, ResizeKeepsTheGlyphsUntilTheNextTextAndRefusesBadSizes) {
    const char* twoWords = "setTextArea_internal('AAAAAAAAAAAA AAAAAAAAAAAA')";   // words of 252: one line at 512, two at 256
    run(twoWords);
    ASSERT_EQ(area->glyphCount, 25);
    // At the start width the 25 glyphs fit one line, so the last is at y 0.
    EXPECT_EQ(area->glyphs[24].dest.y, 0.0f);
    // The sizes truncate to 256 by 128; the resized canvas stands at 0, 0 despite the move before
    // it, and keeps its layer.
    run("moveTextArea_internal(100, 50); resizeTextArea_internal(256.9, 128.2)");
    Sprite* canvas = area->canvas;
    EXPECT_EQ(canvas->width, 256);
    EXPECT_EQ(canvas->height, 128);
    EXPECT_EQ(canvas->x, 0.0f);
    EXPECT_EQ(canvas->y, 0.0f);
    EXPECT_EQ(canvas->layer, TEXT_AREA_LAYER);
    EXPECT_EQ(area->glyphs[24].dest.y, 0.0f) << "the old wrapping stays until the next text";
    run(twoWords);
    // Laying the same text out again at 256 wraps the second word one lineHeight down, to y 32.
    EXPECT_EQ(area->glyphs[24].dest.y, 32.0f);

    run("moveTextArea_internal(30, 40)");
    // Zero, negative, NaN, 4096 and a string are all refused; each prints one refusal and leaves
    // the canvas record, its size, position and layer as they were.
    for (const char* bad : {"0, 10", "10, -1", "NaN, 10", "4096, 10", "'64', 64"}) {
        SCOPED_TRACE(bad);
        testing::internal::CaptureStdout();
        run(std::string("resizeTextArea_internal(") + bad + ")");
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(countOccurrences(out, "Refused a canvas of "), 1) << out;
        EXPECT_EQ(area->canvas, canvas);
        EXPECT_EQ(canvas->inUse, 1);
        EXPECT_EQ(canvas->width, 256);
        EXPECT_EQ(canvas->x, 30.0f);
        EXPECT_EQ(canvas->layer, TEXT_AREA_LAYER);
    }

    // With every other sprite record taken the resize still finds one: the old canvas goes first.
    std::vector<Sprite*> others;
    // Records 1 to SPRITES_MAX - 1 are taken here, so with the canvas the pool is full.
    for (int32 i = 1; i < SPRITES_MAX; i++) others.push_back(spriteCreate(nullptr, nullptr, 0));
    run("resizeTextArea_internal(64, 32)");
    EXPECT_EQ(area->canvas->width, 64);
    EXPECT_EQ(area->canvas->inUse, 1);
    for (Sprite* s : others) spriteDestroy(s);
}

TEST_F(TextAreaTest, AFrameClearsOnceAndCopiesEveryGlyphButSpaces) {
    // Even with no text, the first frame clears the canvas once and copies nothing.
    drawFrame();
    EXPECT_EQ(rec.clears, 1);
    EXPECT_EQ(rec.copies.size(), 0u);

    run("setTextArea_internal('A A'); setTextAreaTint_internal(0xFF00FF00)");
    drawFrame();
    EXPECT_EQ(rec.clears, 1);
    ASSERT_EQ(rec.copies.size(), 2u);
    for (size_t k = 0; k < 2; k++) {
        const BlitParams& p = rec.copies[k];
        EXPECT_EQ(rec.pages[k], page);
        EXPECT_EQ(p.srcX, 0);
        EXPECT_EQ(p.srcY, 0);
        EXPECT_EQ(p.srcWidth, 20);
        EXPECT_EQ(p.srcHeight, 30);
        EXPECT_EQ(p.tint, 0xFF00FF00u);
        EXPECT_EQ(p.scaleX, 1.0f);
        EXPECT_EQ(p.scaleY, 1.0f);
    }
    // The second 'A' follows the first's advance of 20 and the space's 10.
    EXPECT_EQ(rec.copies[1].dstX, 30);
}

TEST_F(TextAreaTest, CopiesThatChangeNoPixelAreSkipped) {
    struct PlaceCase {
        f32 x, y;
        bool copied;
    };
    // A 20 by 30 glyph with the cases putting the canvas edges at 0 and 512: x -19 leaves one
    // column on it, -20 none; x or y 512 is past the edge; y -29 leaves one row, -30 none.
    const PlaceCase cases[] = {
        {-19, 0, true}, {-20, 0, false}, {511, 511, true}, {512, 0, false}, {0, 512, false}, {0, -30, false}, {0, -29, true},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        handGlyphs(1);
        area->glyphs[0].dest = {c.x, c.y};
        drawFrame();
        EXPECT_EQ(rec.copies.size(), c.copied ? 1u : 0u);
    }
    handGlyphs(3);
    // Zoom in over 10 seconds, checked at its own start time: u is 0, so even glyph 0 is at scale
    // 0.
    run("setTextAreaZoomIn_internal(); setTextAreaZoomTime_internal(10)");
    area->startTime = engine->time = 1.0f;
    drawFrame();
    EXPECT_EQ(rec.copies.size(), 0u) << "every glyph waits at scale 0";
}

// A mod may release a font page, and the record may be handed to another asset.
TEST_F(TextAreaTest, GlyphsOfAReleasedPageAreSkippedUntilTheTextIsLaidOutAgain) {
    // Rainbow makes each drawn glyph take three draws, which shows whether skipped glyphs still
    // draw.
    run("setTextArea_internal('AA'); setTextAreaRainbow_internal()");
    drawFrame();
    ASSERT_EQ(rec.copies.size(), 2u);

    srand(7);
    // The glyphs keep pointing at the released record until the next layout.
    releaseAsset(page);
    drawFrame();
    EXPECT_EQ(rec.copies.size(), 0u);
    int32 afterSkipped = randomDraw();
    srand(7);
    // Two glyphs times three colour draws make the six.
    for (int32 i = 0; i < 6; i++) randomDraw();
    EXPECT_EQ(afterSkipped, randomDraw()) << "skipped glyphs still draw their colours";

    AssetEntry* other = allocAssetEntry();   // takes the released record
    ASSERT_EQ(other, page);
    // The reused record gets a kind other than texture; glyphs pointing at it stay skipped.
    other->kind = ASSET_OGG;
    drawFrame();
    EXPECT_EQ(rec.copies.size(), 0u) << "a record that is no texture is not drawn from";

    AssetEntry* fresh = addPage("assets/fonts/area_0.png");
    // Layout again binds the glyphs to the newly registered page.
    relayoutTextArea();
    EXPECT_EQ(area->glyphCount, 2);
    EXPECT_EQ(area->glyphs[0].texture, fresh);
    drawFrame();
    ASSERT_EQ(rec.copies.size(), 2u);
    EXPECT_EQ(rec.pages[0], fresh);
}

}   // namespace

// A frame whose copies are those the canvas already holds draws nothing; any change that moves,
// scales, tints or replaces a glyph, or a new canvas, draws the whole area again once.
TEST_F(TextAreaTest, AnUnchangedFrameDrawsNothingAndAChangeRedrawsOnce) {
    drawFrame();
    EXPECT_EQ(rec.clears, 1) << "the first frame of a canvas draws";
    drawFrame();
    EXPECT_EQ(rec.clears, 0) << "no text: nothing to draw again";

    run("setTextArea_internal('A A')");
    drawFrame();
    ASSERT_EQ(rec.copies.size(), 2u);
    // Each change runs before a frame at its time; the first entry repeats what the canvas holds,
    // and every entry leaves the text 'AA A'.
    struct Change {
        const char* what;
        const char* source;   // run before the frame
        f32 time;             // engine time of the frame
    } changes[] = {
        {"the same text again", "setTextArea_internal('A A')", 0.0f},   // draws nothing
        {"another text", "setTextArea_internal('AA A')", 0.0f},
        {"the tint", "setTextAreaTint_internal(0x80FFFFFF)", 0.0f},
        {"a new canvas", "resizeTextArea_internal(300, 100)", 0.0f},
        {"a wave at its next time", "setTextAreaWave_internal(3, 3, 2)", 0.5f},
        {"the wave removed", "resetTextAreaModes_internal()", 0.5f},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        engine->time = c.time;
        run(c.source);
        drawFrame();
        bool changed = &c != &changes[0];
        EXPECT_EQ(rec.clears, changed ? 1 : 0);
        EXPECT_EQ(rec.copies.size(), changed ? 3u : 0u) << "every glyph of 'AA A' but the space";
        // A second frame at the same time must find nothing to draw.
        drawFrame();
        EXPECT_EQ(rec.clears, 0) << "the next, unchanged frame";
        EXPECT_EQ(rec.copies.size(), 0u);
    }

    // A zoom redraws every frame until every glyph is whole, then stops.
    run("setTextArea_internal('AAAA'); setTextAreaZoomIn_internal(); setTextAreaZoomTime_internal(1)");
    // Frames step by 1/60 s from 0 to 1.5 s; with zoom time 1 every glyph of 'AAAA' is whole from
    // t 1 on.
    area->startTime = 0.0f;
    int32 redraws = 0;
    for (int32 frame = 0; frame <= 90; frame++) {
        engine->time = (f32)frame / 60.0f;
        drawFrame();
        redraws += rec.clears;
    }
    // About sixty frames fall inside the zoom's first second; the bounds allow a few either way.
    EXPECT_GE(redraws, 55);
    EXPECT_LE(redraws, 62) << "about one second of frames";
    drawFrame();
    EXPECT_EQ(rec.clears, 0);

    // Jiggle of amplitude 0 moves nothing, yet draws its numbers every frame.
    run("resetTextAreaModes_internal(); setTextAreaJiggle_internal(0, 0)");
    // A frame before the reseed, so the checked frame follows one in the same state.
    drawFrame();
    srand(11);
    drawFrame();
    EXPECT_EQ(rec.clears, 0);
    int32 after = randomDraw();
    srand(11);
    // Four glyphs of 'AAAA', two jiggle draws each.
    for (int32 i = 0; i < 2 * 4; i++) randomDraw();
    EXPECT_EQ(after, randomDraw()) << "two draws per glyph, skipped frame or not";
}
