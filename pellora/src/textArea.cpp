// Text area: layout of the kept text into the glyph quads, the per-glyph effects, the frame's
// redraw into the canvas sprite and the thirteen natives. Leans on text layout, the sprite
// pool and canvases, easing (remap, lerp, randInt, truncToInt32) and the script host.
#include "textArea.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "asset.h"
#include "easing.h"
#include "gl_renderer.h"   // rendererTextureGeneration
#include "engine.h"
#include "game.h"
#include "js.h"
#include "stringTools.h"
#include "zellSprite.h"

constexpr f64 FULL_TURN = 6.283185307179586;   // radians in a circle: the wave's phase spread

// -v, saturated: the jiggle range of INT32_MIN is INT32_MAX either way.
static int32 negateSaturated(int32 v) { return v == INT32_MIN ? INT32_MAX : -v; }

// A zoom entry: glyph i of n at engine time t, growing or shrinking from scale `from`.
// A NaN share (zoom time 0 in the frame the text is set, or not a number) shows the glyph whole.
static void applyZoom(const TextArea* area, int32 i, int32 n, f32 t, f32 from, f32 w, f32 h, GlyphDraw* d) {
    f32 u = remapEasedClamped(t, area->startTime, area->startTime + area->zoomTime, 0.0f, (f32)n, LINEAR);
    f32 index = (f32)i;
    if (u != u || u > index + 1.0f) return;
    if (index > u) {
        d->scaleX = d->scaleY = 0.0f;   // its turn has not come; drawn at scale 0, not moved
        return;
    }
    f32 s = lerpf(u - index, from, 1.0f);
    d->scaleX = d->scaleY = s;
    d->x -= (w * s - w) / 2.0f;
    d->y -= (h * s - h) / 2.0f;
}

// The glyph's page can still be drawn from: a mod may have released it or handed its record on.
static byte pageIsLive(const AssetEntry* page) { return page && page->used && page->kind == ASSET_TEXTURE; }

// A copy that lands wholly outside the canvas, or at scale 0, changes no pixel.
static byte copyReachesCanvas(const Sprite* canvas, int32 dx, int32 dy, int32 sw, int32 sh, const GlyphDraw* d) {
    if (d->scaleX == 0.0f || d->scaleY == 0.0f) return 0;
    f64 x0 = dx, x1 = dx + (f64)sw * d->scaleX;
    f64 y0 = dy, y1 = dy + (f64)sh * d->scaleY;
    if (x1 < x0) std::swap(x0, x1);
    if (y1 < y0) std::swap(y0, y1);
    return x1 > 0.0 && y1 > 0.0 && x0 < (f64)canvas->width && y0 < (f64)canvas->height;
}

static GlyphQuad laidOut[GLYPH_QUADS_MAX];   // a layout before it replaces the glyphs

static byte sameGlyph(const GlyphQuad* a, const GlyphQuad* b) {
    return a->ch == b->ch && a->texture == b->texture && a->src.x == b->src.x && a->src.y == b->src.y &&
           a->src.w == b->src.w && a->src.h == b->src.h && a->dest.x == b->dest.x && a->dest.y == b->dest.y;
}

// The kept text laid out into the glyphs at the canvas's width; `layouts` grows when they differ.
static void layOutKeptText(TextArea* area) {
    char plain[TEXT_AREA_TEXT_SIZE] = {};   // markup only removes bytes, so the cut text fits
    FontRange ranges[FONT_RANGES_MAX];
    int32 rangeCount = 0;
    parseTextMarkup(area->text, plain, ranges, &rangeCount);
    int32 wrap = area->canvas ? area->canvas->width : 0;
    int32 count = 0;
    layoutText(plain, wrap, area->fontName, ranges, rangeCount, laidOut, &count, &area->width, &area->height);
    byte same = count == area->glyphCount;
    for (int32 i = 0; same && i < count; i++) same = sameGlyph(&laidOut[i], &area->glyphs[i]);
    if (same) return;
    memcpy(area->glyphs, laidOut, (size_t)count * sizeof(GlyphQuad));
    area->glyphCount = count;
    area->layouts++;
}

// Operations

void initTextArea(TextArea* area) {
    memset(area, 0, sizeof *area);
    area->enabled = 1;
    area->tint = TEXT_AREA_START_TINT;
}

byte resizeTextArea(TextArea* area, int32 w, int32 h) {
    if (!canvasSizeAccepted(w, h)) return 0;
    if (area->canvas) spriteDestroy(area->canvas);   // first: with the pool full, the new sprite takes its record
    area->canvas = spriteCreate(nullptr, nullptr, 0);
    spriteSetCanvas(area->canvas, w, h);
    return 1;
}

void setTextAreaFont(TextArea* area, const char* name) {
    AssetEntry* font = getFont(name);   // null only when the catalogue is full and no font stands in
    area->fontName = font ? font->path : nullptr;
}

void setTextAreaText(TextArea* area, const char* text) {
    copyStringCut(area->text, TEXT_AREA_TEXT_SIZE, text);
    layOutKeptText(area);
    area->startTime = engine->time;
}

void addTextAreaMode(TextArea* area, int32 mode) {
    if (area->modeCount >= TEXT_AREA_MODES_MAX) return;
    area->modes[area->modeCount++] = mode;
    if (mode == TEXT_AREA_JIGGLE) {
        area->jiggleX = 0;
        area->jiggleY = 0;
    } else if (mode == TEXT_AREA_ZOOM_OUT) {
        area->zoomTime = TEXT_AREA_ZOOM_OUT_TIME;
    }
}

void resetTextAreaModes(TextArea* area) { area->modeCount = 0; }

// The canvas still holds the last redraw: the same sprite and texture, and nothing made again
// that a copy reads (a page's texture, the programs) since.
static byte canvasHoldsLastRedraw(const TextArea* area, const Sprite* canvas) {
    return area->canvasHolds && area->layouts == area->heldLayout && canvas->id == area->heldCanvasId &&
           canvas->canvasTexture == area->heldCanvasTexture && rendererTextureGeneration() == area->heldTextureGeneration;
}

void drawTextArea(TextArea* area) {
    Sprite* canvas = area->canvas;
    if (!canvas) return;
    byte same = canvasHoldsLastRedraw(area, canvas);
    f32 t = engine->time;
    int32 n = 0;
    for (int32 i = 0; i < area->glyphCount; i++) {
        const GlyphQuad* q = &area->glyphs[i];
        if (q->ch == ' ') continue;
        GlyphDraw d;
        textAreaGlyphEffect(area, i, t, &d);   // before any skip: the random draws stay in step
        int32 sw = truncToInt32(q->src.w), sh = truncToInt32(q->src.h);
        GlyphCopy c = {i, truncToInt32(d.x), truncToInt32(d.y), d.scaleX, d.scaleY, d.colour};
        if (!pageIsLive(q->texture) || !copyReachesCanvas(canvas, c.dstX, c.dstY, sw, sh, &d)) continue;
        if (same && (n >= area->copyCount || memcmp(&area->copies[n], &c, sizeof c) != 0)) same = 0;
        area->copies[n++] = c;
    }
    if (same && n == area->copyCount) return;   // the canvas already shows this frame's copies

    area->copyCount = n;
    area->canvasHolds = 0;
    spriteClearCanvas(canvas);
    for (int32 k = 0; k < n; k++) {
        const GlyphCopy* c = &area->copies[k];
        const GlyphQuad* q = &area->glyphs[c->glyph];
        spriteCopyFromImageScaled(canvas, q->texture, truncToInt32(q->src.x), truncToInt32(q->src.y),
                                  truncToInt32(q->src.w), truncToInt32(q->src.h), c->dstX, c->dstY, c->scaleX,
                                  c->scaleY, c->colour);
    }
    area->canvasHolds = 1;
    area->heldLayout = area->layouts;
    area->heldCanvasId = canvas->id;
    area->heldCanvasTexture = canvas->canvasTexture;
    area->heldTextureGeneration = rendererTextureGeneration();
}

void textAreaGlyphEffect(const TextArea* area, int32 i, f32 t, GlyphDraw* out) {
    const GlyphQuad* q = &area->glyphs[i];
    int32 n = area->glyphCount;
    f32 w = q->src.w, h = q->src.h;
    GlyphDraw d = {q->dest.x, q->dest.y, 1.0f, 1.0f, area->tint};
    for (int32 m = 0; m < area->modeCount; m++) {
        switch (area->modes[m]) {
        case TEXT_AREA_JIGGLE: {
            int32 jx = randInt(negateSaturated(area->jiggleX), area->jiggleX);
            int32 jy = randInt(negateSaturated(area->jiggleY), area->jiggleY);
            d.x += (f32)jx;
            d.y += (f32)jy;
            break;
        }
        case TEXT_AREA_ZOOM_OUT:
            applyZoom(area, i, n, t, TEXT_AREA_ZOOM_OUT_FROM, w, h, &d);
            break;
        case TEXT_AREA_ZOOM_IN:
            applyZoom(area, i, n, t, TEXT_AREA_ZOOM_IN_FROM, w, h, &d);
            break;
        case TEXT_AREA_RAINBOW: {
            int32 r = randInt(0, 255);
            int32 g = randInt(0, 255);
            int32 b = randInt(0, 255);
            d.colour = packColour(255, (uint32)r, (uint32)g, (uint32)b);
            break;
        }
        case TEXT_AREA_WAVE: {
            f32 phase = t * area->waveSpeed;
            f32 share = (f32)i / (f32)n;
            f64 angle = (f64)phase + (f64)share * FULL_TURN;
            d.x = (f32)((f64)d.x + std::cos(angle) * (f64)area->waveX + TEXT_AREA_WAVE_SHIFT);
            d.y = (f32)((f64)d.y + std::sin(angle) * (f64)area->waveY + TEXT_AREA_WAVE_SHIFT);
            break;
        }
        default:
            break;
        }
    }
    *out = d;
}

void relayoutTextArea() {
    // An area never given text has nothing to lay out (and may have no font to lay it out in)
    if (!game->textArea.canvas || !game->textArea.text[0]) return;
    layOutKeptText(&game->textArea);
}

// Natives

duk_ret_t moveTextArea_internal(duk_context* ctx) {
    Sprite* canvas = game->textArea.canvas;
    if (!canvas) return 0;
    canvas->x = (f32)duk_get_number(ctx, jsArg(0, 2));
    canvas->y = (f32)duk_get_number(ctx, jsArg(1, 2));
    return 0;
}

duk_ret_t resizeTextArea_internal(duk_context* ctx) {
    TextArea* area = &game->textArea;
    int32 w = jsGetInt(ctx, jsArg(0, 2));
    int32 h = jsGetInt(ctx, jsArg(1, 2));
    if (resizeTextArea(area, w, h)) area->canvas->layer = TEXT_AREA_LAYER;   // a refused size keeps the old canvas's layer
    return 0;
}

duk_ret_t setTextArea_internal(duk_context* ctx) {
    setTextAreaText(&game->textArea, jsGetText(ctx, jsArg(0, 1)));
    return 0;
}

duk_ret_t getTextAreaWidth_internal(duk_context* ctx) {
    duk_push_int(ctx, game->textArea.width);
    return 1;
}

duk_ret_t getTextAreaHeight_internal(duk_context* ctx) {
    duk_push_int(ctx, game->textArea.height);
    return 1;
}

duk_ret_t setTextAreaTint_internal(duk_context* ctx) {
    game->textArea.tint = (uint32)duk_get_uint(ctx, jsArg(0, 1));
    return 0;
}

duk_ret_t setTextAreaZoomTime_internal(duk_context* ctx) {
    game->textArea.zoomTime = (f32)duk_get_number(ctx, jsArg(0, 1));
    return 0;
}

duk_ret_t setTextAreaZoomOut_internal(duk_context*) {
    addTextAreaMode(&game->textArea, TEXT_AREA_ZOOM_OUT);
    return 0;
}

duk_ret_t setTextAreaZoomIn_internal(duk_context*) {
    addTextAreaMode(&game->textArea, TEXT_AREA_ZOOM_IN);
    return 0;
}

duk_ret_t setTextAreaJiggle_internal(duk_context* ctx) {
    TextArea* area = &game->textArea;
    int32 x = jsGetInt(ctx, jsArg(0, 2));
    int32 y = jsGetInt(ctx, jsArg(1, 2));
    addTextAreaMode(area, TEXT_AREA_JIGGLE);   // zeroes the amplitudes; set after it
    area->jiggleX = x;
    area->jiggleY = y;
    return 0;
}

duk_ret_t setTextAreaRainbow_internal(duk_context*) {
    addTextAreaMode(&game->textArea, TEXT_AREA_RAINBOW);
    return 0;
}

duk_ret_t setTextAreaWave_internal(duk_context* ctx) {
    TextArea* area = &game->textArea;
    area->waveX = jsGetInt(ctx, jsArg(0, 3));
    area->waveY = jsGetInt(ctx, jsArg(1, 3));
    area->waveSpeed = (f32)jsGetInt(ctx, jsArg(2, 3));
    addTextAreaMode(area, TEXT_AREA_WAVE);
    return 0;
}

duk_ret_t resetTextAreaModes_internal(duk_context*) {
    resetTextAreaModes(&game->textArea);
    return 0;
}
