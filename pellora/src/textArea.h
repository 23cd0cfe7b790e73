// Text area: the story's animated text panel. A marked-up text is laid out once into glyph
// quads; every frame each glyph is moved, scaled or coloured by a list of effects, and the
// quads are drawn again into one canvas sprite unless the canvas already holds those copies.
// Leans on text layout (text), sprite canvases (zellSprite), easing and random numbers (easing)
// and the script host (js).
#pragma once
#include <duktape.h>
#include "types.h"
#include "text.h"

struct Sprite;

constexpr int32  TEXT_AREA_MODES_MAX      = 16;            // effect entries; a 17th is refused
constexpr int32  TEXT_AREA_TEXT_SIZE      = 10240;         // the kept text, NUL included: a script's text is cut to 10,239 bytes
constexpr int32  TEXT_AREA_START_WIDTH    = 512;           // canvas made at story start-up
constexpr int32  TEXT_AREA_START_HEIGHT   = 512;
constexpr int32  TEXT_AREA_LAYER          = 9999;          // layer of every canvas the area makes: above the story's sprites
constexpr uint32 TEXT_AREA_START_TINT     = 0xFFFFFFFFu;   // glyph colour at creation
constexpr f32    TEXT_AREA_ZOOM_OUT_FROM  = 3.0f;          // zoom out: a glyph shrinks from this scale to 1
constexpr f32    TEXT_AREA_ZOOM_IN_FROM   = 0.0f;          // zoom in: a glyph grows from this scale to 1
constexpr f32    TEXT_AREA_ZOOM_OUT_TIME  = 1.0f;          // seconds that adding zoom out sets
constexpr f64    TEXT_AREA_WAVE_SHIFT     = 20.0;          // a waving glyph sits this many pixels right of and below its place

// Effect codes in `modes`; any other code does nothing.
constexpr int32 TEXT_AREA_JIGGLE   = 1;   // a random offset within +-jiggleX, +-jiggleY, new every frame
constexpr int32 TEXT_AREA_ZOOM_OUT = 2;   // glyphs appear one after another, each shrinking from scale 3 to 1
constexpr int32 TEXT_AREA_ZOOM_IN  = 3;   // glyphs appear one after another, each growing from scale 0 to 1
constexpr int32 TEXT_AREA_RAINBOW  = 4;   // a random opaque colour, new every frame
constexpr int32 TEXT_AREA_WAVE     = 5;   // each glyph circles on an ellipse, the phase spread over the text

// One glyph copy of a redraw: which glyph of the layout, and where and how it was copied.
struct GlyphCopy {
    int32  glyph;            // index into glyphs (its page and source rectangle)
    int32  dstX, dstY;       // landing corner in the canvas, truncated
    f32    scaleX, scaleY;   // scale about that corner
    uint32 colour;           // tint word
};

// The animated text panel (game->textArea).
struct TextArea {
    byte        enabled;                        // drawn every frame while set; 1 from creation
    Sprite*     canvas;                         // the sprite whose canvas shows the area; replaced by a resize
    GlyphQuad   glyphs[GLYPH_QUADS_MAX];        // the laid-out text of the last text set
    int32       glyphCount;                     // quads in glyphs
    int32       width, height;                  // size of the laid-out text
    const char* fontName;                       // identity of the area's font asset; null = default font
    uint32      tint;                           // colour of every glyph; 0xFFFFFFFF at creation
    int32       modes[TEXT_AREA_MODES_MAX];     // effect list, applied in order
    int32       modeCount;                      // entries in modes
    f32         startTime;                      // engine time at the last text set; the zooms run from it
    int32       jiggleX, jiggleY;               // jiggle amplitudes in pixels
    f32         zoomTime;                       // seconds the zooms take to reveal the whole text
    int32       waveX, waveY;                   // wave amplitudes in pixels
    f32         waveSpeed;                      // wave speed in radians per second
    char        text[TEXT_AREA_TEXT_SIZE];      // the last text set, markup included, as cut; laid out again after a font changes

    // What the canvas holds: the copies of the last redraw. A frame whose copies are the same,
    // into the same canvas, with no texture or program made again since, draws nothing.
    GlyphCopy   copies[GLYPH_QUADS_MAX];        // the last redraw's copies, in drawing order
    int32       copyCount;                      // entries in copies
    uint32      layouts;                        // grows with every layout of the glyphs
    byte        canvasHolds;                    // 1: the canvas was cleared and given exactly `copies`
    uint32      heldLayout;                     // layouts at that redraw
    int32       heldCanvasId;                   // the canvas sprite's serial at that redraw
    uint32      heldCanvasTexture;              // its canvas texture then
    uint32      heldTextureGeneration;          // rendererTextureGeneration() then
};

// Where and how one glyph is copied this frame.
struct GlyphDraw {
    f32    x, y;               // landing corner in the canvas, before truncation
    f32    scaleX, scaleY;     // scale about that corner
    uint32 colour;             // tint word of the copy
};

// Operations
void initTextArea(TextArea* area);                             // zeroes the record; enabled, tint 0xFFFFFFFF
byte resizeTextArea(TextArea* area, int32 w, int32 h);         // old canvas sprite destroyed, a new w x h canvas at (0, 0), layer 0;
                                                               // glyphs kept. A size the canvas refuses: message, old canvas kept, 0
void setTextAreaFont(TextArea* area, const char* name);        // fontName = the font entry's path; fatal for an unknown font (nothing calls it)
void setTextAreaText(TextArea* area, const char* text);        // keeps the text (null reads as "", cut to 10,239 bytes), lays it out, startTime = now
void addTextAreaMode(TextArea* area, int32 mode);              // appends; jiggle zeroes the amplitudes, zoom out sets zoomTime 1; full list: nothing
void resetTextAreaModes(TextArea* area);                       // modeCount = 0; the parameters stay
void drawTextArea(TextArea* area);                             // every glyph's effects (the random draws always happen); when the
                                                               // copies differ from what the canvas holds: canvas cleared, then
                                                               // every glyph but spaces copied; otherwise no canvas call at all
void textAreaGlyphEffect(const TextArea* area, int32 i, f32 t, GlyphDraw* out);   // glyph i of glyphCount at engine time t: the modes in
                                                               // list order; draws jiggle x, y and rainbow r, g, b, in that order
void relayoutTextArea();                                       // game's area: its last text laid out again with the current font entries,
                                                               // at the canvas's width; startTime and the modes stay (for the mod loader)

// Natives (argument k of n at stack index k - n; numbers read without coercion)
duk_ret_t moveTextArea_internal(duk_context* ctx);           // (x, y) the canvas sprite's position
duk_ret_t resizeTextArea_internal(duk_context* ctx);         // (w, h) resizeTextArea with truncated sizes, then layer 9999
duk_ret_t setTextArea_internal(duk_context* ctx);            // (text) setTextAreaText; a non-string lays out ""
duk_ret_t getTextAreaWidth_internal(duk_context* ctx);       // () width of the laid-out text
duk_ret_t getTextAreaHeight_internal(duk_context* ctx);      // () height of the laid-out text
duk_ret_t setTextAreaTint_internal(duk_context* ctx);        // (colour) tint, read as a uint
duk_ret_t setTextAreaZoomTime_internal(duk_context* ctx);    // (seconds) zoomTime
duk_ret_t setTextAreaZoomOut_internal(duk_context* ctx);     // () adds zoom out (zoomTime becomes 1)
duk_ret_t setTextAreaZoomIn_internal(duk_context* ctx);      // () adds zoom in
duk_ret_t setTextAreaJiggle_internal(duk_context* ctx);      // (x, y) adds jiggle, then sets its amplitudes
duk_ret_t setTextAreaRainbow_internal(duk_context* ctx);     // () adds rainbow
duk_ret_t setTextAreaWave_internal(duk_context* ctx);        // (x, y, speed) sets the wave (speed a whole number), then adds it
duk_ret_t resetTextAreaModes_internal(duk_context* ctx);     // () resetTextAreaModes
