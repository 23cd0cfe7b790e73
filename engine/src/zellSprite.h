// Sprites: the pool of 512 records with their hierarchy, the per-frame update and world
// transform, images, animated sheets, canvases and nine-slice panels, placement helpers.
// Leans on the asset catalogue (textures, frame lists), the renderer's canvas and blit
// functions, geometry (matrix.h) and easing (easing.h). Text sprites are zellSpriteText.
#pragma once
#include "types.h"
#include "matrix.h"
#include "spriteFrames.h"

struct Map;
struct AssetEntry;

constexpr int32 SPRITES_MAX            = 512;     // pool records
constexpr int32 SPRITE_CHILDREN_MAX    = 512;     // child slots per sprite
constexpr int32 SPRITE_TEXT_SIZE       = 10240;   // bytes of each text buffer and of the text scratch
constexpr int32 SPRITE_FONT_NAME_SIZE  = 256;     // bytes of a font name
constexpr int32 SEQUENCE_STEMS_MAX     = 64;      // distinct stems collected per sheet
constexpr int32 SEQUENCE_STEM_SIZE     = 32;      // bytes of one collected stem, terminating zero included
constexpr int32 SEQUENCE_FRAMES_MAX    = 1024;    // frames per sequence
constexpr int32 SEQUENCE_NAME_SIZE     = 64;      // bytes of a sequence name
constexpr int32 SPRITE_CANVAS_SIZE_MAX = 4095;    // largest canvas side accepted (the blank texture's side)
constexpr int32 SPRITE_PUSH_OUT_STEPS_MAX = 1 << 20;   // bound on each stepping loop of spritePushOut

// A named run of frames of one sheet.
struct SpriteSequence {
    char         name[SEQUENCE_NAME_SIZE];       // the stem the frames share
    SpriteFrame* frames[SEQUENCE_FRAMES_MAX];    // into the sprite's own frames array, in list order
    int32        count;                          // pointers stored
};

// The values the world matrix was last built from.
struct SpriteTransformCache {
    f32  x, y;               // position
    f32  scaleX, scaleY;     // scale
    f32  skewX, skewY;       // skew
    f32  rotation;           // degrees
    f32  offsetX, offsetY;   // content offset
    byte centerPivot;        // pivot flag
    byte centerContent;      // content-centring flag
    byte built;              // 0 until the first rebuild: a new sprite always rebuilds once
};

// Position and scale while the sprite is at rest (not hovered or pressed).
struct SpriteRestState {
    f32 x, y;             // position
    f32 scaleX, scaleY;   // scale; scaleX 0 = never taken
};

struct Sprite {
    const char* imageName;                       // identity address of the image's texture-entry path; "Text" for text; null without image
    Sprite*     parent;                          // parent, or null
    Sprite*     children[SPRITE_CHILDREN_MAX];   // child slots in adding order; null = free
    int32       id;                              // creation serial, second key of the draw order
    byte        inUse;                           // the pool slot is taken
    byte        updates;                         // spriteUpdate works only when set; 1 from creation
    byte        isContainer;                     // has a size but no canvas; left out of the draw list
    byte        nineSliced;                      // the canvas was made by spriteSetNineSlice
    byte        hasCanvas;                       // box fixed by spriteSetCanvas / spriteMakeContainer
    byte        canvasForImage;                  // the canvas was made blank by spriteSetCanvasForImage; the image is only a copy source
    f32         x, y;                            // position in the parent's space
    f32         scaleX, scaleY;                  // scale
    f32         skewX, skewY;                    // skew in -1..1; the angle is value * pi/2
    f32         rotation;                        // degrees, clockwise on screen
    f32         offsetX, offsetY;                // content offset after rotation, scale and skew
    byte        centerPivot;                     // rotate/scale/skew about the box centre
    byte        centerContent;                   // centre the shown frame's content on the origin
    SpriteTransformCache transformCache;         // values at the last worldMatrix rebuild
    int32       width, height;                   // the box: canvas size, container or sheet size
    uint32      tint;                            // colour word passed to the screen pass; 0 at creation
    Rect        clipRect;                        // scissor rectangle in window pixels; all zero = none
    int32       layer;                           // draw layer, first key of the draw order
    f32         alpha;                           // opacity, kept in 0..1
    f32         worldAlpha;                      // alpha times the parent's worldAlpha
    byte        visible;                         // drawn only when set
    byte        followsCamera;                   // the camera matrix applies when drawing
    byte        scaledToWindow;                  // the game-to-window matrix applies when drawing
    Matrix3     parentMatrix;                    // parent's worldMatrix at the last refresh; identity without parent
    Matrix3     worldMatrix;                     // sprite space to game space
    Matrix3     contentMatrix;                   // placement of the content inside the sprite
    byte        smooth;                          // linear filtering, else nearest
    byte        playBackwards;                   // the animation steps backwards
    byte        noAlphaClamp;                    // alpha is not clamped
    byte        childrenIgnoreAlpha;             // children take their own alpha as worldAlpha
    SpriteSequence* sequences;                   // tracked array of named sequences
    int32       sequenceCount;                   // entries of sequences
    SpriteFrame* frames;                         // tracked frame array of the image's frame list
    int32       frameCount;                      // entries of frames
    SpriteSequence* currentSequence;             // sequence being played; null = the whole list
    Rect        frameRect;                       // shown frame's rectangle in its texture; w 0 = none
    f32         frameOffsetX, frameOffsetY;      // shown frame's drawing offset
    byte        animatedSheet;                   // drawn from the image texture through frameRect, stepped
    byte        playing;                         // the animation advances
    byte        loop;                            // the animation wraps at its end
    f32         frameTimer;                      // seconds left on the shown frame
    int32       currentFrame;                    // index into frames of the shown frame; -1 before the first
    int32       sequencePosition;                // position inside currentSequence
    int32       fps;                             // animation frames per second; 60
    SpriteRestState restState;                   // position and scale at rest
    byte        hovered;                         // pointer over the hit box
    byte        justHovered;                     // pointer entered this update
    byte        justUnhovered;                   // pointer left this update
    byte        pressed;                         // button down while hovered since last update
    byte        held;                            // press began on the sprite and the button is still down
    byte        justPressed;                     // button went down over the sprite this update
    byte        justReleased;                    // button went up over the sprite this update
    byte        releasedWhileHeld;               // button went up while the sprite was held
    Vec2        grabOffset;                      // pointer minus (x, y) at the last press
    f32         pointerAlphaThreshold;           // pointer tests run while alpha is above it; -1
    byte        pointerOff;                      // pointer tests are skipped
    byte        keepRest;                        // restState follows the sprite every frame
    f32         releaseTime;                     // engine time of the last release over the sprite
    f32         pressTime;                       // engine time of the last press on the sprite
    f32         holdTime;                        // seconds the current hold has lasted
    f32         lastHoldTime;                    // length of the last finished hold
    char        fontName[SPRITE_FONT_NAME_SIZE]; // font of a text sprite; empty = defaultFontName
    byte        isText;                          // the text buffers exist
    char*       text;                            // tracked SPRITE_TEXT_SIZE buffer: text as set, markup included
    char*       plainText;                       // tracked SPRITE_TEXT_SIZE buffer: text without markup
    int32       wrapWidth;                       // word-wrap width of the text layout
    uint32      textColour;                      // 0xFFFFFF at creation; nothing reads it
    int32       textWidth, textHeight;           // laid-out text size; 0 without text
    char*       pendingText;                     // tracked text the next update sets; null = none
    f32         fadeStart;                       // engine time the fade began; 0 = no fade
    f32         fadeDelay;                       // seconds before the fade starts
    f32         fadeDuration;                    // seconds the fade lasts; destroyed at its end
    f32         createdTime;                     // engine time at creation
    f32         hoverStartTime;                  // engine time the current hover began; 0 when not hovered
    uint32      canvasTexture;                   // GL texture of the canvas; 0 = none
    byte        canvasShared;                    // canvasTexture is a shared image canvas, never drawn into (see spriteOwnCanvas)
    byte        canvasBlank;                     // the canvas is known to be all transparent black (made or cleared, not drawn into since)
    int32       textureWidth, textureHeight;     // size of the texture drawn from (canvas or sheet)
};

struct SpriteSystem {
    Sprite sprites[SPRITES_MAX];                     // the pool
    int32  nextSpriteId;                             // serial of the next created sprite; only grows
    int32  defaultLayer;                             // layer of new sprites (0)
    char   defaultFontName[SPRITE_FONT_NAME_SIZE];   // font when a sprite names none
    Map*   fontTags;                                 // markup tag -> font name; made by initSpriteSystem
    char   textScratch[SPRITE_TEXT_SIZE];            // scratch of the text append operations
};

// The GL side of the sprite code: the renderer's canvas functions. Tests without a window
// install recording stand-ins; every member but shareImageCanvas must be set.
struct BlitParams;
struct SpriteCanvasOps {
    void (*createCanvasTexture)(Sprite* s);                                            // canvasTexture of the box size
    void (*clearCanvas)(Sprite* s);                                                    // canvas to transparent black
    void (*deleteCanvasTexture)(Sprite* s);                                            // releases canvasTexture
    void (*blitImage)(AssetEntry* image, Sprite* target, const BlitParams* params);     // texture entry into the canvas
    void (*blitImageNamed)(const char* image, Sprite* target, const BlitParams* params);   // by image name
    void (*blitSprite)(Sprite* source, Sprite* target, const BlitParams* params);       // another sprite's canvas
    void (*fillRect)(Sprite* target, int32 x, int32 y, int32 w, int32 h, uint32 colour);   // clamped colour fill
    void (*frameChanged)(Sprite* s);                                                   // the shown frame changed
    void (*sheetSize)(Sprite* s);                                                      // a sheet's texture size was recorded
    void (*shareImageCanvas)(Sprite* s, AssetEntry* image, const BlitParams* copy);    // canvas of the box with image copied in, may be
                                                                                       // shared; null: createCanvasTexture then blitImage
};

// Pool and hierarchy
void    initSpriteSystem(SpriteSystem* system);                          // start-up: fontTags = newMap(16)
Sprite* spriteCreate(const char* image, const char* sequence, int32 frame);   // lowest free record with the defaults, then the image loaded and the
                                                                              // sequence played from frame (each if given); fatal when all SPRITES_MAX are in use
void    spriteDestroy(Sprite* s);                                        // children first, then the record is freed for reuse; a free record: nothing
void    spriteAddChild(Sprite* parent, Sprite* child);                   // into the first free slot; refused (message) for a cycle; full slots: nothing
void    spriteRemoveChild(Sprite* parent, Sprite* child);                // fatal unless child->parent is parent
void    spriteClearCanvas(Sprite* s);                                    // canvas to transparent black
void    spriteCollectDescendants(Sprite* s, Sprite** out, int32* n);     // pre-order append at out[*n]; the caller has room for all
byte    spriteUsesAsset(const AssetEntry* entry);                        // some sprite in use shows the entry's path

void    spriteSetCanvasOps(const SpriteCanvasOps* ops);                  // null restores the renderer's functions; ops is copied

// Per-frame update and transform
void spriteUpdate(Sprite* s);                                            // pointer flags, animation, transform, deferred text, fade; may destroy s
byte spriteUpdateTransform(Sprite* s);                                   // refreshes worldMatrix (parents first); 1 when it was rebuilt
void spriteResetPointerState(Sprite* s);                                 // clears the pointer flags but releasedWhileHeld; restState zero
void spriteFadeOut(Sprite* s, f32 duration, f32 delay);                  // after delay, fade over duration, then destroy
byte spritePushOut(Sprite* s, f64 x, f64 y, f64 w, f64 h, const Rect* hit);   // moves s off the rectangle; always 0
byte spritePushOutOfRect(Sprite* s, const Rect* r, const Rect* hit);     // spritePushOut with r's fields
byte spritePushOutOfSprite(Sprite* s, const Sprite* other, const Rect* hit);   // spritePushOut with other's scaled box
void spriteOffsetToLocal(Sprite* s, Vec2* p);                            // p -= inverse(worldMatrix)(0, 0)
void spriteRectToLocal(Sprite* s, Rect* r);                              // corners through spriteOffsetToLocal
void spriteParentToWorldPoint(Sprite* s, Vec2* p);                       // p = parentMatrix p; unchanged without parent
void spriteParentToWorldRect(Sprite* s, Rect* r);                        // corners through spriteParentToWorldPoint

// Images, sheets, canvases and nine-slice
void spriteLoadImage(Sprite* s, const char* name, int32 w, int32 h);     // animated sheet or static image; w/h 0 = from the frames
void spriteSetImage(Sprite* s, const char* name);                        // static image copied into the canvas
void spriteSetCanvas(Sprite* s, int32 w, int32 h);                       // fixes the box and makes a blank canvas; once; bad sizes refused with a message
byte canvasSizeAccepted(int32 w, int32 h);                               // 1 when spriteSetCanvas takes w x h; else its refusal printed, 0
void spriteMakeContainer(Sprite* s, int32 w, int32 h);                   // fixes the box without a canvas; once
void spriteFillColour(Sprite* s, int32 w, int32 h, uint32 rgb);          // colour panel, always opaque
void spriteFillRect(Sprite* s, int32 x, int32 y, int32 w, int32 h, uint32 colour);   // fills a canvas rectangle (clamped)
void spriteSetCanvasForImage(Sprite* s, const char* name, int32 w, int32 h);   // blank canvas with the image as copy source; w 0 = largest frame (fatal without frames)
void spriteSetImageFitted(Sprite* s, const char* name, int32 maxW, int32 maxH);  // scaled copy fitted into the maximum
void spriteSetNineSlice(Sprite* s, const char* name, int32 w, int32 h, int32 x1, int32 y1, int32 x2, int32 y2);   // guides all 0 = scanned from red markers
void spriteRedrawImage(Sprite* s);                                       // copies the image into the canvas again (not nine-slice)
void spritesShowReplacedImage(const char* path);                         // after the image file of that path was replaced: every sprite showing it
                                                                         // takes the new texture (made now): sheets its size, static images a cleared,
                                                                         // redrawn canvas; nine-slice and canvas-for-image canvases are kept
byte findNineSliceGuides(const byte* rgba, int32 w, int32 h, int32* x1, int32* y1, int32* x2, int32* y2);   // marker scan over RGBA rows; 1 when any guide was found
void spriteFrameStem(const char* frameName, char* out, int32 outSize);   // a frame name's sequence stem, cut to outSize - 1 characters

// Copies into the canvas
void spriteCopyPixels(Sprite* s, int32 sx, int32 sy, int32 sw, int32 sh, int32 dx, int32 dy, byte bleed);   // from the sprite's own image
void spriteCopyPixelsScaled(Sprite* s, int32 sx, int32 sy, int32 sw, int32 sh, int32 dx, int32 dy, f32 scaleX, f32 scaleY, uint32 tint);   // own image, by name
void spriteCopyFromImage(Sprite* s, const AssetEntry* image, int32 sx, int32 sy, int32 sw, int32 sh, int32 dx, int32 dy, byte bleed);
void spriteCopyFromImageScaled(Sprite* s, const AssetEntry* image, int32 sx, int32 sy, int32 sw, int32 sh, int32 dx, int32 dy, f32 scaleX, f32 scaleY, uint32 tint);
void spriteDrawImage(Sprite* s, const AssetEntry* image, int32 x, int32 y);   // the whole texture entry at (x, y); fatal for a non-texture
void spriteCopyFromSprite(Sprite* s, const Sprite* src, int32 sx, int32 sy, int32 sw, int32 sh, int32 dx, int32 dy, byte bleed);
void spriteCopyFromSpriteScaled(Sprite* s, const Sprite* src, int32 sx, int32 sy, int32 sw, int32 sh, int32 dx, int32 dy, f32 scaleX, f32 scaleY, uint32 tint);

// Frames and sequences
void  spriteGotoFrame(Sprite* s, int32 index);                           // shows frame index; current or out of range: nothing
void  spriteGotoFrameNamed(Sprite* s, const char* prefix);              // first frame whose name begins with prefix
byte  spriteSelectSequence(Sprite* s, const char* name, byte loop);      // fatal for an unknown name; 0 when already playing it
void  spritePlaySequence(Sprite* s, const char* name, byte loop);        // select, then show its first (or last, backwards) frame
void  spriteStopThenPlaySequence(Sprite* s, const char* name);          // always restarts the sequence, looping
void  spriteGotoSequenceFrame(Sprite* s, int32 position);                // shows the sequence's frame at position; outside: nothing
int32 maxFrameWidth(const Sprite* s);                                    // largest untrimmed frame width; 0 without frames
int32 maxFrameHeight(const Sprite* s);                                   // largest untrimmed frame height; 0 without frames
Sprite* spriteReplaceImage(Sprite* s, const char* name);                 // destroys s, creates a sprite with the image and s's display state; returns it

// Placement and measuring
void spriteSetPosition(Sprite* s, f32 x, f32 y);                         // x, y
void spriteSetPositionVec(Sprite* s, const Vec2* p);                     // x, y from p
void spriteSetScale(Sprite* s, f32 sx, f32 sy);                          // scaleX, scaleY
void spriteSetUniformScale(Sprite* s, f32 scale);                        // both scales
void spriteGetPosition(const Sprite* s, Vec2* out);                      // (x, y)
void spriteGetBounds(const Sprite* s, Rect* out);                        // (x, y, scaled width, scaled height)
void spriteGetCenter(const Sprite* s, Vec2* out);                        // centre of the bounds
void spriteCenterAt(Sprite* s, f32 x, f32 y);                            // centre of the scaled box at (x, y)
void spriteCenterOnPoint(Sprite* s, const Vec2* p);                      // spriteCenterAt(p)
void spriteCenterOnRect(Sprite* s, const Rect* r);                       // at the rectangle's centre
void spriteCenterOnSprite(Sprite* s, const Sprite* other);               // at other's bounds centre
void spriteCenterInParent(Sprite* s);                                    // at the parent box's integer half; no parent: nothing
void spriteAlignTo(Sprite* s, const Sprite* target, int32 kind, int32 mx, int32 my);   // anchor kinds 0..8 (others = 5); fatal unless target is parent or sibling
void spriteAlignInParent(Sprite* s, int32 kind, int32 mx, int32 my);     // spriteAlignTo the parent; fatal without one
void spriteAlignOutside(Sprite* s, const Sprite* target, int32 kind, int32 mx, int32 my);   // outside the target against the anchored edge
void spriteAlignOutsideParent(Sprite* s, int32 kind, int32 mx, int32 my);   // spriteAlignOutside the parent; fatal without one
void spriteScaleToFit(Sprite* s, f32 maxW, f32 maxH);                   // uniform scale fitting the box; an empty box keeps its scale
void spriteScaleToFitSprite(Sprite* s, const Sprite* target);            // fit into the parent's content or another's scaled size
void spriteCopyDisplayProps(Sprite* s, const Sprite* src);               // position, scale, rotation, alpha, tint, flags (not skews, centerContent, clipRect)
f32  spriteScaledWidth(const Sprite* s);                                 // |scaleX * content, text or box width|
f32  spriteScaledHeight(const Sprite* s);                                // |scaleY * content, text or box height|
f32  spriteContentWidth(const Sprite* s);                                // text width, box width, or the shown frame's untrimmed width
f32  spriteContentHeight(const Sprite* s);                               // text height, box height, or the shown frame's untrimmed height
f32  spriteTotalWidth(const Sprite* s);                                  // scaled width or furthest child extent
f32  spriteTotalHeight(const Sprite* s);                                 // scaled height or furthest child extent
void spriteDrawFrame(Sprite* s, int32 index, int32 x, int32 y, byte bleed);   // copies a frame of the own sheet into the canvas; fatal for a bad index
void spriteDrawFrameNamed(Sprite* s, const char* name, int32 x, int32 y, byte bleed);   // by exact name; fatal when none
