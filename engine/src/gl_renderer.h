// OpenGL renderer: the story's four shader programs and the system's batch program, textures,
// a cache of GL bindings, the error check, the screen pass over the sorted sprites and the
// off-screen composition of sprite canvases. The only module that calls OpenGL.
// Leans on the asset catalogue (shader sources, image textures) and the geometry module.
//
// Which screen pass a story gets. The four programs (default, renderTexture, tilemap, particle)
// are built from the story's own "shader/<name>.vert" and ".frag"; nothing else is needed from
// its assets. The screen pass is decided once at start-up from the story's default pair:
//   - the shipped default.vert and default.frag (BATCH_EQUIVALENT_*): the batched pass. It draws
//     runs of consecutive sprites on one texture, filter and clip in one draw with the system's own
//     batch program, which computes exactly what that pair computes, and it skips canvases known
//     to be blank (that program outputs nothing for a transparent texel). A large canvas shown
//     texel for pixel (an integer shift, NEAREST) is drawn only in the bands where copies left
//     ink, while the story's canvas-copy vertex source is the shipped one too (copies then land
//     exactly on their placed quads, see CanvasInk).
//   - any other default pair: the per-sprite pass, one draw per visible sprite with the story's
//     default program and its uniforms; no sprite is skipped but the hidden and the fully faded.
// Either pass first works out what it would draw (a ScreenFrame: its draws and their vertices),
// then draws it. A frame worked out alike under the same texel generation gives the same pixels,
// so a still frame, one equal to the frame last drawn with no window event since that may have
// cost the window its pixels (windowRedrawDue, recorded by the platform's poll), is not drawn at
// all: the pass makes no GL call for it and returns 0, and the frame step does not swap, so the
// window keeps showing what the last swap showed. The first frame, every frame whose description
// or texel generation differs, and the first frame after such a window event are drawn and
// swapped. Nothing is read back from the window and none of its pixels are kept.
// "The shipped pair" means the same GLSL tokens in the same order: the texts are compared with
// every comment and every run of white space taken as one space, which the compiler does too.
// A text with a preprocessor line ('#') or a backslash is never taken for it, since there line
// breaks matter; neither is one whose comment never ends.
#pragma once
#include "types.h"
#include "matrix.h"

struct Sprite;
struct AssetEntry;
struct Particle;

constexpr int32 BLANK_TEXTURE_SIZE  = 4095;   // side of the largest canvas (4095, not 4096)
constexpr int32 FILL_SOURCE_SIZE    = 1;      // side of blankTexture; stands in for a BLANK_TEXTURE_SIZE square of transparent black
constexpr int32 GL_ERRORS_SHOWN_MAX = 10;     // GL errors printed per run
constexpr int32 SHADER_LOG_SIZE     = 512;    // info-log buffer of a failed compile (511 characters at most)
constexpr int32 QUAD_VERTEX_COUNT   = 6;      // every draw: two triangles
constexpr int32 TEXTURE_UNITS_MAX   = 2;      // units the binding cache follows (0 and 1)

constexpr int32 BATCH_SPRITES_MAX   = 512;   // sprites of one screen pass (the draw list holds SPRITES_MAX)
constexpr int32 BATCH_VERTEX_FLOATS = 27;    // per vertex: corner 2, texture corner 2, placement 9, window 9, tint 4, alpha 1
constexpr int32 BATCH_ATTRIBUTES    = 10;    // vertex attributes of the batch program
constexpr int32 SHARED_CANVASES_MAX = 512;   // shared image canvases at once: one per sprite at most
constexpr int32 BATCH_QUADS_MAX     = BATCH_SPRITES_MAX + 128;   // quads of one batched pass (a large canvas may take several)
constexpr int32 INK_BAND_ROWS       = 4;     // rows of one band of a canvas's ink record
constexpr int32 INK_BANDS_MAX       = (BLANK_TEXTURE_SIZE + INK_BAND_ROWS - 1) / INK_BAND_ROWS;
constexpr int32 INK_CANVASES_MAX    = 16;    // canvases whose ink is kept at once
constexpr int64 INK_CANVAS_AREA_MIN = 128 * 128;    // texels of a canvas large enough to keep its ink
constexpr int32 SCREEN_PASS_BATCHED     = 1;        // ScreenFrame.pass: drawn by renderSpritesBatched
constexpr int32 SCREEN_PASS_EACH        = 2;        // ScreenFrame.pass: drawn by renderSpritesEach

// One draw of a screen pass: consecutive sprites with the same texture, filter and clip (in
// the per-sprite pass, one sprite). All 32-bit words, so that two compare as bytes.
struct SpriteRun {
    uint32 texture;   // bound on unit 0
    int32  filter;    // GL_NEAREST or GL_LINEAR, set on that texture for both directions
    int32  clipped;   // 1: the scissor box applies
    int32  box[4];    // scissor box when clipped: x, y from the bottom, width, height
    int32  first;     // first vertex in ScreenFrame.vertices
    int32  count;     // vertices
};

// What a screen pass draws, worked out before any of it is drawn: the window's size, the
// draws in order and their vertices (BATCH_VERTEX_FLOATS each: corner, texture corner,
// placement, window, tint, alpha; the per-sprite pass takes its uniforms from them).
struct ScreenFrame {
    int32     pass;              // SCREEN_PASS_BATCHED or SCREEN_PASS_EACH; 0 = nothing worked out yet
    int32     width, height;     // the window's viewport, the game size
    uint32    texelGeneration;   // Renderer.texelGeneration when worked out
    int32     runCount;          // draws
    int32     vertexCount;       // vertices of all draws
    SpriteRun runs[BATCH_SPRITES_MAX];
    f32       vertices[BATCH_QUADS_MAX * QUAD_VERTEX_COUNT * BATCH_VERTEX_FLOATS];
};

// Where a large canvas holds anything but transparent black: per band of INK_BAND_ROWS rows,
// the columns x0 .. x1 - 1 that may hold ink (x0 == x1: none). Kept from the canvas's making
// (blank) through every copy and clear; a canvas drawn into otherwise has no record.
struct CanvasInk {
    uint32 texture;                 // the canvas texture; 0 = free slot
    int32  width, height;           // its size
    int32  x0[INK_BANDS_MAX];       // first column that may hold ink, per band
    int32  x1[INK_BANDS_MAX];       // one past the last
};

// A canvas that several image sprites show: an image copied whole into a blank canvas of one
// size, made once and drawn by every sprite showing that image at that size until one of
// them draws into its canvas (it then gets a copy of its own).
struct SharedCanvas {
    const AssetEntry* image;          // texture entry copied in; null = free slot
    uint32            imageTexture;   // the entry's GL texture when the copy was made
    int32             width, height;  // canvas size
    uint32            texture;        // GL texture of the canvas
    int32             users;          // sprites whose canvasTexture it is
    byte              findable;       // new sprites may take it; 0 once the image's texture changed
};

struct ShaderProgram {
    uint32 vertexShader;     // GL shader name
    uint32 fragmentShader;   // GL shader name
    uint32 program;          // GL program name
};

struct Renderer {
    ShaderProgram defaultProgram;         // the screen pass
    ShaderProgram renderTextureProgram;   // canvas copies and fills
    ShaderProgram tilemapProgram;         // tile layers
    ShaderProgram particleProgram;        // particles
    ShaderProgram batchProgram;           // the batched screen pass: runs of sprites on one texture in one draw (built-in sources)
    ShaderProgram* currentProgram;        // cache: the program last made current; null at start

    // Shader variable locations, named after the variables (-1 when a source lacks one)
    int32 a_position;            // default: attribute vec2, quad corners in pixels
    int32 a_texcoord;            // default: attribute vec2, unit-square corners
    int32 u_matrix;              // default: mat3, pixel to clip space
    int32 u_uv;                  // default: mat3, texture-coordinate window
    int32 u_colour;              // default: looked up, never set
    int32 u_tint;                // default: vec4 tint / 255
    int32 u_alpha;               // default: float world alpha
    int32 reservedLocation;      // holds nothing
    int32 u_texture;             // default: sampler, unit 0
    int32 rt_a_position;         // renderTexture: attribute vec2, quad in source pixels
    int32 rt_a_texcoord;         // renderTexture: attribute vec2, source rectangle in 0..1
    int32 rt_u_matrix;           // renderTexture: mat3, placement in the target
    int32 rt_u_texture;          // renderTexture: sampler, unit 0
    int32 rt_u_tint;             // renderTexture: vec4 tint / 255
    int32 rt_u_bleed;            // renderTexture: int, 1 for fills
    int32 tm_a_position;         // tilemap: attribute vec2
    int32 tm_u_matrix;           // tilemap: mat3
    int32 tm_u_tilesetTexture;   // tilemap: sampler, unit 1
    int32 tm_u_tilemapTexture;   // tilemap: sampler, unit 0
    int32 tm_u_tilesetSize;      // tilemap: ivec2
    int32 tm_u_tilemapSize;      // tilemap: ivec2
    int32 tm_u_resultSize;       // tilemap: ivec2
    int32 tm_u_pixelRatio;       // tilemap: ivec2
    int32 p_a_position;          // particle: attribute vec2
    int32 p_a_texcoord;          // particle: attribute vec2
    int32 p_u_matrix;            // particle: mat3
    int32 p_u_texture;           // particle: sampler, unit 0
    int32 p_u_offset;            // particle: vec2
    int32 b_attributes[BATCH_ATTRIBUTES];      // batch: b_position, b_texcoord, b_matrix0..2, b_uv0..2, b_tint, b_alpha
    int32 b_u_texture;           // batch: sampler, unit 0
    byte  screenBatched;         // 1: the story's default pair is the shipped one, the screen pass is batched
    byte  inksKept;              // 1: the story's canvas-copy vertex source is the shipped one, large canvases keep ink records

    uint32 quadBuffer;           // GL buffer: positions of the next draw, rewritten per draw
    uint32 framebuffer;          // GL framebuffer: the one off-screen target
    uint32 blankTexture;         // GL texture: FILL_SOURCE_SIZE square, transparent black, source of fills
    uint32 blitTexcoordBuffer;   // GL buffer: texture coordinates of canvas copies (and particle quads)
    uint32 unitTexcoordBuffer;   // GL buffer: the unit square, written once
    uint32 screenTexture;        // GL texture of the game size; nothing draws into it
    int32  reserved;             // holds nothing
    uint32 batchBuffer;          // GL buffer: the vertices of one screen pass, rewritten per pass

    // Binding cache
    uint32 boundFramebuffer;                      // framebuffer last bound (0: the window)
    uint32 boundTextures[TEXTURE_UNITS_MAX];      // texture last bound per unit; all bits set after deleteTexture
    Rect   viewport;                              // last viewport request, as given
    uint32 boundArrayBuffer;                      // array buffer last bound
    int32  glErrorCount;                          // GL errors reported this run; never reset
    int32  activeTextureUnit;                     // texture unit last made active
    int32  maxTextureSize;                        // GL_MAX_TEXTURE_SIZE, read at start-up
    uint32 textureGeneration;                     // grows with every texture made or deleted and every program build:
                                                  // pixels drawn under one value are drawn again alike under it
    uint32 texelGeneration;                       // grows with all of that and with every draw, clear or copy into a
                                                  // texture: what the screen pass samples is the same under one value

    // The window's frames (see the top of this file)
    ScreenFrame frames[2];                        // the frame the window was last drawn with, and the next pass's
    int32       shownFrame;                       // index in frames of the one last drawn

    SharedCanvas sharedCanvases[SHARED_CANVASES_MAX];   // image canvases shown by several sprites
    CanvasInk    inks[INK_CANVASES_MAX];                // ink records of large canvases: the batched pass draws only their
                                                        // inked bands (the rest would blend to nothing)
};

// One copy into a canvas; filled on the caller's stack, kept by nobody
struct BlitParams {
    int32  srcX, srcY;            // top-left of the source rectangle, source pixels (y from the first row in memory)
    int32  srcWidth, srcHeight;   // size of the source rectangle
    int32  dstX, dstY;            // where that corner lands in the target, target pixels
    uint32 tint;                  // colour word a << 24 | r << 16 | g << 8 | b; 0 for plain copies
    f32    scaleX, scaleY;        // scale about the landing corner (1 = unscaled)
    byte   bleed;                 // 1 for fills: the shader outputs the tint
};

extern Renderer* renderer;   // the block inside Engine, set by initRenderer

// Set-up and frame
void initRenderer(Renderer* r);   // GL state, vertex array, the programs (buildStoryPrograms), buffers, blank and screen textures;
                                  // nothing is released at shut-down: the GL objects go with the context
void buildStoryPrograms(Renderer* r);   // the four programs from the story's sources, the batch program, all locations and screenBatched;
                                        // a missing story source is fatal
void rendererStartFrame();        // error check "plat starting frame"
void buildShader(const char* vertexSource, const char* fragmentSource, ShaderProgram* out);   // "#version 330\n" put in front; failures printed, never fatal

// Textures
uint32 createTexture(int32 width, int32 height, const byte* pixels);   // RGBA, NEAREST, CLAMP_TO_EDGE; null pixels: transparent black (cleared on the GPU); 0 (and a message) for a size out of range
void   deleteTexture(uint32 texture);                                  // forgets the cached texture bindings

// Cached GL state: a request equal to the cached value makes no GL call and no check
void useProgram(ShaderProgram* program);                      // null: program 0
void bindArrayBuffer(uint32 buffer);                         // GL_ARRAY_BUFFER
void bindTexture(uint32 texture, int32 unit);                // unit 0 or 1; the active unit is cached too
void bindFramebuffer(uint32 framebuffer);                    // 0 is the window
void setViewport(f32 x, f32 y, f32 width, f32 height);       // GL gets each value truncated toward zero
void setFramebufferTexture(uint32 texture);                  // colour attachment 0 of the bound framebuffer; not cached

// Quad buffers
uint32 createQuadBuffer(f32 x0, f32 y0, f32 x1, f32 y1);               // a new buffer holding the quad
void   setQuadBuffer(uint32 buffer, f32 x0, f32 y0, f32 x1, f32 y1);   // 6 vertices: (x0,y0) (x1,y0) (x1,y1), (x0,y0) (x0,y1) (x1,y1)

// Errors
byte checkGlError(int32 line, const char* label);   // "gl error: %x(%d) at line %d (%s)" for each pending error,
                                                    // ten per run at most; 1 when any error was pending
#define CHECK_GL(label) checkGlError(__LINE__, (label))

// Screen pass
byte renderSprites(Sprite** list, int32 count, const Matrix3* gameScale, const Matrix3* camera);   // the sorted draw list into the window, by the
                                                                                                   // pass screenBatched picks; 1: drawn, to be swapped;
                                                                                                   // 0: a still frame, nothing drawn, nothing to swap
byte renderSpritesEach(Sprite** list, int32 count, const Matrix3* gameScale, const Matrix3* camera);      // one draw a sprite, story's default program
byte renderSpritesBatched(Sprite** list, int32 count, const Matrix3* gameScale, const Matrix3* camera);   // runs in one draw; only for the shipped pair
void simpleRender(uint32 texture, int32 width, int32 height);                                      // one texture at the top-left; unused

// Canvas composition (a target without a canvas texture is left alone)
void renderToTexture(uint32 source, int32 sourceWidth, int32 sourceHeight, uint32 target, int32 targetWidth, int32 targetHeight, const BlitParams* params);
void renderTextureToSprite(uint32 source, int32 sourceWidth, int32 sourceHeight, Sprite* target, const BlitParams* params);
void blitImageToSprite(AssetEntry* image, Sprite* target, const BlitParams* params);             // image: a texture entry (kind 6)
void blitImageNamedToSprite(const char* imageName, Sprite* target, const BlitParams* params);   // through getTexture
void blitSpriteToSprite(Sprite* source, Sprite* target, const BlitParams* params);              // the source's canvas
void spriteFillRectTexture(Sprite* target, int32 x, int32 y, int32 width, int32 height, uint32 colour);   // clamped at the right and bottom edges;
                                             // texture coordinates those of the rectangle in a BLANK_TEXTURE_SIZE square
void spriteCreateCanvasTexture(Sprite* s);   // transparent black texture of width x height; textureWidth/Height = the box
void spriteShareImageCanvas(Sprite* s, AssetEntry* image, const BlitParams* copy);   // a canvas of the box holding image copied by copy,
                                                                                      // shared with sprites that have the same image and size
void spriteOwnCanvas(Sprite* s);             // gives s a canvas of its own (same pixels) if it shares one: call before drawing into it
void clearSpriteCanvas(Sprite* s);           // canvas to transparent black; clear colour back to (0, 0, 0, 1). A shared
                                             // canvas is given up first (s gets a blank one; the others keep theirs);
                                             // a canvas known to be blank already is left alone (no GL call)
uint32 rendererTextureGeneration();          // renderer->textureGeneration; 0 without a renderer (stand-in tests)
void deleteSpriteTexture(Sprite* s);         // the canvas texture
void deleteAssetTexture(AssetEntry* entry);  // the entry's texture
void uploadAssetTexture(byte* pixels, AssetEntry* entry, byte flags);   // entry->texture from C-heap pixels, which are released here; flags other than 0 are fatal

// Notifications from the sprite code (nothing to do on this platform)
void spriteFrameChangedHook(Sprite* s);   // the shown frame changed
void spriteSheetSizeHook(Sprite* s);      // a sheet's texture size was recorded

// Pure pieces of the passes, for tests
byte clipScissorBox(const Rect* clip, int32 gameHeight, int32 box[4]);   // 0 for an all-zero clip; else x, y (from the bottom), w, h
void spritePositionMatrix(const Sprite* s, const Matrix3* gameScale, const Matrix3* camera, int32 gameWidth, int32 gameHeight, Matrix3* out);   // M of the screen pass
void spriteTexcoordMatrix(const Sprite* s, Matrix3* out);               // U: the frame window, or the identity
void blitPlacementMatrix(int32 targetWidth, int32 targetHeight, const BlitParams* params, Matrix3* out);   // rt_u_matrix
void clampFillRect(int32 canvasWidth, int32 canvasHeight, int32 x, int32 y, int32* width, int32* height);  // right and bottom edges only
void tintComponents(uint32 tint, f32 out[4]);                           // (r, g, b, a) / 255, each quotient in double
byte sameShaderText(const char* a, const char* b);                      // 1: the same tokens (comments and white space as one space);
                                                                        // 0 for a text with '#', '\\' or an unended comment
const CanvasInk* canvasInkOf(uint32 texture);                           // the record of a canvas texture, or null
byte spritePixelAligned(const Sprite* s, const Matrix3* gameScale, const Matrix3* camera, f32* shiftX, f32* shiftY);
                                   // 1: canvas pixels land on window pixels unscaled (NEAREST, no frame window),
                                   // canvas (x, y) on game pixel (x + shiftX, y + shiftY), both whole numbers
extern const char* const BATCH_EQUIVALENT_VERTEX;     // the default pair the batch program computes the same as (the shipped one)
extern const char* const BATCH_EQUIVALENT_FRAGMENT;

// Particle and tile passes: drawing into a sprite's canvas with the particle and tile-map programs.
// Both place canvas pixel (x, y) on texture row y, as the canvas copies do; a sprite without a
// canvas texture is left alone.
constexpr int32 PARTICLE_QUAD_SIZE = 20;   // side of a particle's quad in canvas pixels
byte attachSpriteCanvas(Sprite* target);   // off-screen framebuffer on target's canvas texture (its own copy first if shared; marked drawn),
                                            // viewport its box; 0 (nothing bound) without one
void drawParticles(Sprite* canvas, const AssetEntry* image, const Particle* particles, int32 count);   // each live particle's quad at its position
void drawTilesFast(Sprite* target, const char* image, int32 tileW, int32 tileH, int32 mapW, int32 mapH, const int32* cells);   // one layer in one draw
void canvasPixelMatrix(f32 width, f32 height, Matrix3* out);          // identity x S(1, -1) x P(width, height)
void buildTileTexels(const int32* cells, int64 count, byte* out);     // 4 bytes a cell: low byte, second byte, 0, 0
