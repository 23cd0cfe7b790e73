// Sprites: pool and hierarchy, per-frame update and transform, images, sheets, canvases,
// nine-slice and placement. GL work goes through the renderer's canvas functions (canvasOps),
// images through the asset catalogue; text sprites live in zellSpriteText.
#include "zellSprite.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "asset.h"
#include "easing.h"
#include "engine.h"
#include "gl_renderer.h"
#include "map.h"
#include "memoryTools.h"
#include "strings.h"
#include "stringTools.h"
#include "zellSpriteText.h"  // spriteSetTextVerbatim for deferred text

constexpr int32 FONT_TAGS_CAPACITY = 16;           // initial size of the font-tag map
constexpr f32 HALF_PI_F = 1.5707964f;              // pi/2 as a 32-bit float: the skew angle of skew 1
constexpr uint32 NINE_SLICE_MARKER = 0xFFFF0000u;  // opaque pure red marks a guide line
constexpr int32 ANCHOR_KINDS = 9;                  // alignment anchors 0..8; any other acts as 5
constexpr int32 ANCHOR_TOP_LEFT = 5;

// Anchor (ax, ay) of each alignment kind.
static const f32 ANCHORS[ANCHOR_KINDS][2] = {
    {0.5f, 0.5f}, {0.0f, 0.5f}, {1.0f, 0.5f}, {0.5f, 0.0f}, {0.5f, 1.0f},
    {0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f},
};

// The renderer's functions behind the seam.
static const SpriteCanvasOps RENDERER_OPS = {
    spriteCreateCanvasTexture, clearSpriteCanvas,      deleteSpriteTexture,
    blitImageToSprite,         blitImageNamedToSprite, blitSpriteToSprite,
    spriteFillRectTexture,     spriteFrameChangedHook, spriteSheetSizeHook,
    spriteShareImageCanvas,
};

// The active table of canvas functions: every GL call in this file goes through it. It starts as
// the renderer's set, and spriteSetCanvasOps can swap in another set, for example in tests.
static SpriteCanvasOps canvasOps = RENDERER_OPS;


// Largest canvas side GL and the renderer's blank pixels allow.
static int32 canvasSideMax() {
    // The limit is the smaller of the renderer's blank-pixel bound and the GL texture limit. A GL
    // value of 0, or a missing engine, leaves only SPRITE_CANVAS_SIZE_MAX, so the check still
    // works before GL reports its size.
    int32 limit = SPRITE_CANVAS_SIZE_MAX;
    int32 gl = engine ? engine->renderer.maxTextureSize : 0;
    if (gl > 0 && gl < limit) limit = gl;
    return limit;
}

// A canvas size from outside: 1..canvasSideMax() on both sides, else a message and 0.
byte canvasSizeAccepted(int32 w, int32 h) {
    int32 limit = canvasSideMax();
    // Zero, negative or oversized sides are refused. With a limit of 4096, 5000 x 10 is refused
    // and 4096 x 1 passes. Callers return without touching the sprite when this gives 0.
    if (w > 0 && h > 0 && w <= limit && h <= limit) return 1;
    printf("Refused a canvas of %d x %d pixels (sides must be 1 to %d)\n", w, h, limit);
    return 0;
}

// The image path without its last four characters (the extension).
static void pathBase(const char* path, char* out) {
    // A path shorter than four characters yields an empty base, so startsWith in ownFrameList then
    // matches any frame list.
    size_t length = strlen(path);
    copySliceCut(out, ASSET_PATH_SIZE, path, length >= 4 ? length - 4 : 0);
}

// Releases the sequences, which point into the frame array.
static void releaseSequences(Sprite* s) {
    // Sequences hold pointers into the frame array, so they must be dropped before or with that
    // array. currentSequence is cleared too, so the animation never follows a freed sequence.
    if (s->sequences) TRACKED_FREE(s->sequences);
    s->sequences = nullptr;
    s->sequenceCount = 0;
    s->currentSequence = nullptr;
}

// Replaces the frame array with the parsed list of info (and drops sequences built on the old one).
static void replaceFrames(Sprite* s, const AssetEntry* info) {
    // The old sequences go first because they point at the frames freed next. The caller rebuilds
    // them if it needs them, as spriteLoadImage does.
    releaseSequences(s);
    if (s->frames) TRACKED_FREE(s->frames);
    s->frames = nullptr;
    s->frameCount = 0;
    parseFrameList(info, &s->frames, &s->frameCount);
}

// The frame list that belongs to the texture: same path less the extension, else null.
static AssetEntry* ownFrameList(const AssetEntry* texture) {
    char base[ASSET_PATH_SIZE];
    // A frame list counts as the texture's own only when its path begins with the texture path
    // minus its extension. For "hero.png" the base is "hero", so "hero.spr" is accepted. A list
    // that findSpriteInfo returns under another stem is rejected.
    pathBase(texture->path, base);
    AssetEntry* info = findSpriteInfo(texture->path);
    if (!info || !startsWith(info->path, base)) return nullptr;
    return info;
}

// Walks up from s through its parents looking for candidate. The depth bound of SPRITES_MAX + 1
// steps ends the walk even if the parent links ever form a loop.
static byte isAncestorOrSelf(const Sprite* candidate, const Sprite* s) {
    for (int32 depth = 0; s && depth <= SPRITES_MAX; depth++) {
        if (s == candidate) return 1;
        s = s->parent;
    }
    return 0;
}

// Fills every field of the blit record, so no field is left unset when it reaches the canvas
// functions.
static void setBlit(BlitParams* p, int32 sx, int32 sy, int32 sw, int32 sh, int32 dx, int32 dy, uint32 tint, f32 scaleX,
                    f32 scaleY, byte bleed) {
    p->srcX = sx;
    p->srcY = sy;
    p->srcWidth = sw;
    p->srcHeight = sh;
    p->dstX = dx;
    p->dstY = dy;
    p->tint = tint;
    p->scaleX = scaleX;
    p->scaleY = scaleY;
    p->bleed = bleed;
}

// The texture entry the sprite's imageName names, or null (no image, a text sprite).
static AssetEntry* ownTexture(const Sprite* s) {
    // Compares by the stored path address through findAssetByNamePtr. A sprite whose texture entry
    // has been released therefore gets null here, and the copy functions then draw nothing.
    if (!s->imageName) return nullptr;
    return findAssetByNamePtr(s->imageName, ASSET_TEXTURE);
}

// Pool and hierarchy

void initSpriteSystem(SpriteSystem* system) { system->fontTags = newMap(FONT_TAGS_CAPACITY); }

// A null table restores the renderer's functions. The table is copied by value, so the caller's
// struct need not outlive the call.
void spriteSetCanvasOps(const SpriteCanvasOps* ops) { canvasOps = ops ? *ops : RENDERER_OPS; }

// Takes the first free slot in the pool; a full pool prints a message and is fatal. The record is
// zeroed before defaults are set, so nothing from an earlier sprite in that slot survives. The
// only exception is nextSpriteId, which lives in the system and keeps ids unique across reuse.
Sprite* spriteCreate(const char* image, const char* sequence, int32 frame) {
    SpriteSystem* system = &engine->sprites;
    Sprite* s = nullptr;
    for (int32 i = 0; i < SPRITES_MAX; i++) {
        if (!system->sprites[i].inUse) {
            s = &system->sprites[i];
            break;
        }
    }
    if (!s) printf("Sprite pool full: all %d sprites are in use\n", SPRITES_MAX);
    ENGINE_ASSERT(s != nullptr);

    memset(s, 0, sizeof(Sprite));
    matrixIdentity(&s->worldMatrix);
    matrixIdentity(&s->contentMatrix);
    matrixIdentity(&s->parentMatrix);
    s->inUse = 1;
    s->updates = 1;
    s->visible = 1;
    s->alpha = 1.0f;
    s->scaleX = 1.0f;
    s->scaleY = 1.0f;
    s->layer = system->defaultLayer;
    s->followsCamera = 1;
    s->scaledToWindow = 1;
    s->loop = 1;
    s->playing = 1;
    s->fps = 60;
    s->textColour = 0xFFFFFF;
    // A threshold of -1 means the pointer is tracked at any alpha. Alpha is clamped to 0 or more
    // unless noAlphaClamp is set, so -1 is always below it.
    s->pointerAlphaThreshold = -1.0f;
    s->id = system->nextSpriteId++;
    s->createdTime = engine->time;

    // The image is loaded before the sequence because sequences are built from the image's frame
    // list. A sequence name the sheet lacks is fatal in spriteSelectSequence. frame is a position
    // within the sequence, not a sheet index.
    if (image) spriteLoadImage(s, image, 0, 0);
    if (sequence) {
        spritePlaySequence(s, sequence, 1);
        spriteGotoSequenceFrame(s, frame);
    }
    return s;
}

// The inUse check makes a second destroy do nothing. Children are destroyed first, depth first,
// and each one unlinks itself from s through spriteRemoveChild, because its parent is s.
void spriteDestroy(Sprite* s) {
    if (!s->inUse) return;
    for (int32 i = 0; i < SPRITE_CHILDREN_MAX; i++) {
        if (s->children[i]) spriteDestroy(s->children[i]);
    }
    // Detaching from the parent clears the parent's slot, so the parent no longer holds a pointer
    // to this freed record.
    if (s->parent) spriteRemoveChild(s->parent, s);
    if (s->text) TRACKED_FREE(s->text);
    if (s->plainText) TRACKED_FREE(s->plainText);
    if (s->frames) TRACKED_FREE(s->frames);
    if (s->sequences) TRACKED_FREE(s->sequences);
    if (s->pendingText) TRACKED_FREE(s->pendingText);
    s->text = nullptr;
    s->plainText = nullptr;
    s->frames = nullptr;
    s->sequences = nullptr;
    s->currentSequence = nullptr;
    s->pendingText = nullptr;
    // inUse is cleared before the canvas texture is deleted. canvasTexture is zeroed afterwards,
    // so later fill and copy calls on this record skip the GL work.
    s->inUse = 0;
    canvasOps.deleteCanvasTexture(s);
    s->canvasTexture = 0;
}

// A child already in this parent is left as it is. A child that is the parent or one of its
// ancestors is refused, because that would make a loop in the hierarchy.
void spriteAddChild(Sprite* parent, Sprite* child) {
    for (int32 i = 0; i < SPRITE_CHILDREN_MAX; i++) {
        if (parent->children[i] == child) return;
    }
    if (isAncestorOrSelf(child, parent)) {
        printf("Refused to add sprite %d as a child of sprite %d: a sprite cannot contain itself\n", child->id,
               parent->id);
        return;
    }
    int32 slot = -1;
    for (int32 i = 0; i < SPRITE_CHILDREN_MAX; i++) {
        if (!parent->children[i]) {
            slot = i;
            break;
        }
    }
    // When the parent has no free slot, the call does nothing and prints nothing. The free slot is
    // found before the child leaves its old parent, so a refused add leaves the child where it
    // was.
    if (slot < 0) return;
    if (child->parent) spriteRemoveChild(child->parent, child);
    child->parent = parent;
    parent->children[slot] = child;
}

void spriteRemoveChild(Sprite* parent, Sprite* child) {
    // Fatal when child is not a child of parent. The slot search then clears only the first
    // matching entry, which is the only one, since spriteAddChild refuses duplicates.
    ENGINE_ASSERT(child->parent == parent);
    for (int32 i = 0; i < SPRITE_CHILDREN_MAX; i++) {
        if (parent->children[i] == child) {
            parent->children[i] = nullptr;
            break;
        }
    }
    child->parent = nullptr;
}

void spriteClearCanvas(Sprite* s) {
    // A sprite without a canvas texture (a container, or an image that was refused) is left alone.
    if (s->canvasTexture) canvasOps.clearCanvas(s);
}

// Depth-first pre-order: each child comes before its own descendants, and n is advanced in place.
// out is not bounds-checked, so the caller must provide room for every descendant.
void spriteCollectDescendants(Sprite* s, Sprite** out, int32* n) {
    for (int32 i = 0; i < SPRITE_CHILDREN_MAX; i++) {
        Sprite* child = s->children[i];
        if (!child) continue;
        out[(*n)++] = child;
        spriteCollectDescendants(child, out, n);
    }
}

byte spriteUsesAsset(const AssetEntry* entry) {
    for (int32 i = 0; i < SPRITES_MAX; i++) {
        const Sprite* s = &engine->sprites.sprites[i];
        // Matches on the path text, not the pointer, so a sprite still counts after its entry was
        // made again at another address.
        if (s->inUse && s->imageName && stringsEqual(s->imageName, entry->path)) return 1;
    }
    return 0;
}

// Per-frame update and transform

static void updatePointer(Sprite* s) {
    // The hit box is the sprite's width and height, or its text size when text has been measured.
    // It is tested in local space: the mouse is mapped back through the inverse of the world and
    // content matrices.
    Rect box = {0.0f, 0.0f, (f32)s->width, (f32)s->height};
    if (s->textWidth != 0) box = {0.0f, 0.0f, (f32)s->textWidth, (f32)s->textHeight};

    Matrix3 m;
    matrixIdentity(&m);
    matrixMultiply(&m, &s->worldMatrix);
    matrixMultiply(&m, &s->contentMatrix);
    matrixInvert(&m);
    Vec2 p = {(f32)engine->mouseX, (f32)engine->mouseY};
    matrixTransformPoint(&m, &p);
    byte inside = rectContainsPoint(&box, &p) ? 1 : 0;

    byte prevHovered = s->hovered;
    byte prevHeld = s->held;
    byte down = engine->mouseDown ? 1 : 0;
    byte justDown = engine->mouseJustDown ? 1 : 0;
    byte justUp = engine->mouseJustUp ? 1 : 0;
    s->hovered = inside;
    s->justHovered = inside && !prevHovered;
    s->justUnhovered = !inside && prevHovered;
    // pressed uses last frame's hover, so a press that starts this frame shows up as pressed only
    // on the next frame. justPressed, by contrast, uses the current hover.
    s->pressed = prevHovered && down;
    s->justPressed = inside && justDown;
    s->justReleased = inside && justUp;
    s->releasedWhileHeld = justUp && prevHeld;
    // held starts with a press inside and lasts while the button stays down, even after the
    // pointer leaves the box. releasedWhileHeld therefore reports a release anywhere after such a
    // press.
    s->held = (prevHeld || s->justPressed) && down;

    if (s->justPressed) {
        // grabOffset is the mouse position minus the sprite's x and y at the moment of the press.
        // Keeping the sprite at mouse minus grabOffset drags it without a jump.
        s->pressTime = engine->time;
        s->grabOffset.x = (f32)engine->mouseX - s->x;
        s->grabOffset.y = (f32)engine->mouseY - s->y;
        s->holdTime = 0.0f;
    }
    if (s->justReleased) s->releaseTime = engine->time;

    // A hoverStartTime of 0 means not hovering. A hover that begins at engine time exactly 0 is
    // therefore restarted on the next frame.
    if (s->hovered && s->hoverStartTime == 0.0f)
        s->hoverStartTime = engine->time;
    else if (!s->hovered && s->hoverStartTime != 0.0f)
        s->hoverStartTime = 0.0f;

    if (s->held) {
        // holdTime grows by dt while held. On release it is moved to lastHoldTime and reset. A
        // press held for 30 frames of 1/60 s leaves lastHoldTime near 0.5.
        s->holdTime += engine->dt;
    } else if (s->holdTime != 0.0f) {
        s->lastHoldTime = s->holdTime;
        s->holdTime = 0.0f;
    }

    // restState records position and scale only while the sprite is idle, when it was never set
    // (scaleX 0, as after spriteResetPointerState), or when keepRest asks for it. Changes made
    // while it is hovered or pressed therefore do not overwrite the resting values.
    if (s->restState.scaleX == 0.0f || (!s->hovered && !s->pressed) || s->keepRest) {
        s->restState.x = s->x;
        s->restState.y = s->y;
        s->restState.scaleX = s->scaleX;
        s->restState.scaleY = s->scaleY;
    }
}

// One animation step from frame f; returns the new frame.
static int32 animationStep(Sprite* s, int32 f) {
    // Without a sequence the step walks the whole sheet. With one it walks sequencePosition and
    // returns the sheet index of that position. At either end it wraps when loop is set; otherwise
    // it stops playing and keeps the frame.
    SpriteSequence* seq = s->currentSequence;
    if (!s->playBackwards) {
        if (!seq) {
            if (f + 1 < s->frameCount)
                f = f + 1;
            else if (s->loop)
                f = 0;
            else
                s->playing = 0;
            return f;
        }
        int32 p = s->sequencePosition;
        if (p + 1 < seq->count)
            p = p + 1;
        else if (s->loop)
            p = 0;
        else
            s->playing = 0;
        // This guard covers an empty sequence. With count 0, looping leaves p at 0, which is out
        // of range, so the frame stays unchanged.
        if (p < 0 || p >= seq->count) return f;
        s->sequencePosition = p;
        return seq->frames[p]->index;
    }
    if (!seq) {
        if (f - 1 >= 0)
            f = f - 1;
        else if (s->loop)
            f = s->frameCount - 1;
        else
            s->playing = 0;
        return f;
    }
    int32 p = s->sequencePosition;
    // A position of -1 is treated as 0 before stepping back, so a backward step from it wraps to
    // the last position, or stops when loop is not set.
    if (p == -1) p = 0;
    if (p - 1 >= 0)
        p = p - 1;
    else if (s->loop)
        p = seq->count - 1;
    else
        s->playing = 0;
    if (p < 0 || p >= seq->count) return f;
    s->sequencePosition = p;
    return seq->frames[p]->index;
}

static void updateAnimation(Sprite* s) {
    // Catches up on the frames due since the last update. Example at 60 fps: a timer of 0.01 minus
    // a dt of 0.05 gives -0.04. Adding 1/60 three times gives about 0.01, so three steps are taken
    // and the leftover time carries into the next update.
    s->frameTimer -= engine->dt;
    int32 f = s->currentFrame;
    while (s->frameTimer <= 0.0f) {
        f = animationStep(s, f);
        s->frameTimer = (f32)((f64)s->frameTimer + 1.0 / (f64)s->fps);
    }
    // Only the final frame is applied, so the frame-changed hook runs once per update however many
    // steps were taken.
    spriteGotoFrame(s, f);
}

void spriteUpdate(Sprite* s) {
    // Sprites not in use, or with updates off, are skipped entirely. An unscaled sprite can never
    // follow the camera, so followsCamera is forced off here.
    if (!s->updates || !s->inUse) return;
    if (!s->scaledToWindow) s->followsCamera = 0;
    if (!s->pointerOff && s->alpha > s->pointerAlphaThreshold) updatePointer(s);
    if (s->animatedSheet && s->playing) updateAnimation(s);
    spriteUpdateTransform(s);

    // Deferred text is applied after the transform is built and is freed right away, so it is
    // applied only once.
    if (s->pendingText) {
        spriteSetTextVerbatim(s, s->pendingText);
        TRACKED_FREE(s->pendingText);
        s->pendingText = nullptr;
    }

    // A fadeStart of 0 means no fade. After the delay, alpha falls linearly. With duration 2 and
    // delay 1, at 2 s after the start e is 1 and alpha is 0.5. Once e reaches the duration, the
    // sprite is destroyed and the function returns without touching the record again.
    if (s->fadeStart != 0.0f) {
        f32 e = engine->time - s->fadeStart;
        if (e > s->fadeDelay) {
            e -= s->fadeDelay;
            if (s->fadeDuration > e) {
                s->alpha = (f32)(1.0 - (f64)(e / s->fadeDuration));
            } else {
                spriteDestroy(s);
                return;
            }
        }
    }
}

byte spriteUpdateTransform(Sprite* s) {
    // Skew is clamped to -1..1 because it is later mapped to an angle of -pi/2..pi/2. Alpha is
    // clamped unless noAlphaClamp allows values outside 0..1.
    if (!s->noAlphaClamp) s->alpha = clampf(s->alpha, 0.0f, 1.0f);
    s->skewX = clampf(s->skewX, -1.0f, 1.0f);
    s->skewY = clampf(s->skewY, -1.0f, 1.0f);

    const SpriteTransformCache* c = &s->transformCache;
    // The matrix is rebuilt only when a transform input differs from the values cached at the last
    // build, or when no build has happened yet.
    byte dirty = !c->built || s->x != c->x || s->y != c->y || s->scaleX != c->scaleX || s->scaleY != c->scaleY ||
                 s->skewX != c->skewX || s->skewY != c->skewY || s->rotation != c->rotation ||
                 s->offsetX != c->offsetX || s->offsetY != c->offsetY || s->centerPivot != c->centerPivot ||
                 s->centerContent != c->centerContent;

    Sprite* parent = s->parent;
    if (parent) {
        // The parent is brought up to date first, so parentMatrix is compared against the parent's
        // current world matrix. A moved ancestor therefore marks every descendant dirty as it is
        // reached.
        spriteUpdateTransform(parent);
        if (!matrixEqual(&s->parentMatrix, &parent->worldMatrix)) {
            matrixCopy(&s->parentMatrix, &parent->worldMatrix);
            dirty = 1;
        }
        // worldAlpha is multiplied down the tree unless the parent sets childrenIgnoreAlpha. The
        // camera and window flags are always taken from the parent, so a child cannot differ from
        // it in these.
        s->worldAlpha = parent->childrenIgnoreAlpha ? s->alpha : s->alpha * parent->worldAlpha;
        s->followsCamera = parent->followsCamera;
        s->scaledToWindow = parent->scaledToWindow;
    } else {
        Matrix3 identity;
        matrixIdentity(&identity);
        if (!matrixEqual(&s->parentMatrix, &identity)) {  // a sprite that lost its parent
            matrixCopy(&s->parentMatrix, &identity);
            dirty = 1;
        }
        s->worldAlpha = s->alpha;
    }

    if (dirty) {
        // centerContent wins over centerPivot: the pivot flag is cleared, and the cache stores the
        // cleared value so it does not trigger a rebuild next frame.
        if (s->centerContent) s->centerPivot = 0;
        Matrix3* m = &s->worldMatrix;
        // The order is parent, position, optional move to the centre, rotation (negated), scale,
        // skew, move back, offset, then content centring. Rotation, scale and skew all act about
        // the pivot this sets up.
        matrixIdentity(m);
        matrixMultiply(m, &s->parentMatrix);
        matrixTranslate(m, s->x, s->y);
        if (s->centerPivot) matrixTranslate(m, (f32)((f64)s->width / 2.0), (f32)((f64)s->height / 2.0));
        matrixRotate(m, -s->rotation);
        matrixScale(m, s->scaleX, s->scaleY);
        // Skew maps linearly to an angle: skewX 0.5 becomes pi/4, and 1 becomes pi/2.
        f32 ax = remapEased(s->skewX, -1.0f, 1.0f, -HALF_PI_F, HALF_PI_F, LINEAR);
        f32 ay = remapEased(s->skewY, -1.0f, 1.0f, -HALF_PI_F, HALF_PI_F, LINEAR);
        matrixSkew(m, ax, ay);
        if (s->centerPivot) matrixTranslate(m, (f32)((f64)(-s->width) / 2.0), (f32)((f64)(-s->height) / 2.0));
        matrixTranslate(m, s->offsetX, s->offsetY);
        // Content centring needs a frame list, because spriteContentWidth and spriteContentHeight
        // measure the shown frame. Without frames it does nothing.
        if (s->centerContent && s->frameCount != 0) {
            matrixTranslate(m, -spriteContentWidth(s) / 2.0f, -spriteContentHeight(s) / 2.0f);
        }

        SpriteTransformCache* w = &s->transformCache;
        w->x = s->x;
        w->y = s->y;
        w->scaleX = s->scaleX;
        w->scaleY = s->scaleY;
        w->skewX = s->skewX;
        w->skewY = s->skewY;
        w->rotation = s->rotation;
        w->offsetX = s->offsetX;
        w->offsetY = s->offsetY;
        w->centerPivot = s->centerPivot;
        w->centerContent = s->centerContent;
        w->built = 1;
    }
    // Returns whether this call rebuilt the world matrix.
    return dirty;
}

void spriteResetPointerState(Sprite* s) {
    s->hovered = 0;
    s->justHovered = 0;
    s->justUnhovered = 0;
    s->pressed = 0;
    s->held = 0;
    s->justPressed = 0;
    s->justReleased = 0;
    // Zeroing restState, scaleX included, makes the next pointer update record the sprite's
    // current position and scale as its resting state.
    s->restState = {0.0f, 0.0f, 0.0f, 0.0f};
}

void spriteFadeOut(Sprite* s, f32 duration, f32 delay) {
    // The current time is the start, and spriteUpdate does the rest. A later call restarts the
    // fade from full alpha.
    s->fadeStart = engine->time;
    s->fadeDuration = duration;
    s->fadeDelay = delay;
}

// Moves the sprite's box (or the hit rect, which is relative to the sprite) out of the other rect
// one pixel at a time. Each edge midpoint is pushed in turn: left edge rightwards, right edge
// leftwards, top downwards, bottom upwards. Each push stops at SPRITE_PUSH_OUT_STEPS_MAX pixels.
byte spritePushOut(Sprite* s, f64 x, f64 y, f64 w, f64 h, const Rect* hit) {
    Rect box;
    if (hit)
        box = *hit;
    else
        box = {0.0f, 0.0f, spriteScaledWidth(s), spriteScaledHeight(s)};
    box.x += s->x;
    box.y += s->y;
    f32 ox = (f32)x, oy = (f32)y, ow = (f32)w, oh = (f32)h;

    for (int32 n = 0; n < SPRITE_PUSH_OUT_STEPS_MAX; n++) {
        if (!pointInRect(ox, oy, ow, oh, box.x, (f32)((f64)box.y + (f64)box.h / 2.0))) break;
        box.x += 1.0f;
    }
    for (int32 n = 0; n < SPRITE_PUSH_OUT_STEPS_MAX; n++) {
        if (!pointInRect(ox, oy, ow, oh, box.x + box.w, (f32)((f64)box.y + (f64)box.h / 2.0))) break;
        box.x -= 1.0f;
    }
    for (int32 n = 0; n < SPRITE_PUSH_OUT_STEPS_MAX; n++) {
        if (!pointInRect(ox, oy, ow, oh, (f32)((f64)box.x + (f64)box.w / 2.0), box.y)) break;
        box.y += 1.0f;
    }
    for (int32 n = 0; n < SPRITE_PUSH_OUT_STEPS_MAX; n++) {
        if (!pointInRect(ox, oy, ow, oh, (f32)((f64)box.x + (f64)box.w / 2.0), box.y + box.h)) break;
        box.y -= 1.0f;
    }

    // The hit offset is taken back off. With x 10, a hit x of 4 and a box pushed from 14 to 20,
    // the sprite ends at 16.
    s->x = box.x;
    s->y = box.y;
    if (hit) {
        s->x -= hit->x;
        s->y -= hit->y;
    }
    return 0;
}

byte spritePushOutOfRect(Sprite* s, const Rect* r, const Rect* hit) {
    return spritePushOut(s, r->x, r->y, r->w, r->h, hit);
}

byte spritePushOutOfSprite(Sprite* s, const Sprite* other, const Rect* hit) {
    return spritePushOut(s, other->x, other->y, spriteScaledWidth(other), spriteScaledHeight(other), hit);
}

// Moves p by the negated image of the world origin under the inverse world matrix. The transform
// is updated first, so the matrix reflects current values.
void spriteOffsetToLocal(Sprite* s, Vec2* p) {
    spriteUpdateTransform(s);
    Matrix3 inverse = s->worldMatrix;
    matrixInvert(&inverse);
    Vec2 q = {0.0f, 0.0f};
    matrixTransformPoint(&inverse, &q);
    p->x -= q.x;
    p->y -= q.y;
}

// r from the points its top-left, top-right and bottom-left corners become through toPoint.
static void rectThroughCorners(Sprite* s, Rect* r, void (*toPoint)(Sprite*, Vec2*)) {
    // Only three corners are mapped: width comes from the top-right x and height from the
    // bottom-left y. The result stays axis-aligned even when the mapping rotates.
    Vec2 a = {r->x, r->y};
    Vec2 b = {r->x + r->w, r->y};
    Vec2 c = {r->x, r->y + r->h};
    toPoint(s, &a);
    toPoint(s, &b);
    toPoint(s, &c);
    r->x = a.x;
    r->y = a.y;
    r->w = b.x - a.x;
    r->h = c.y - a.y;
}

void spriteRectToLocal(Sprite* s, Rect* r) { rectThroughCorners(s, r, spriteOffsetToLocal); }

void spriteParentToWorldPoint(Sprite* s, Vec2* p) {
    spriteUpdateTransform(s);
    // Without a parent, parentMatrix is identity, so the point is left as it is.
    if (s->parent) matrixTransformPoint(&s->parentMatrix, p);
}

void spriteParentToWorldRect(Sprite* s, Rect* r) { rectThroughCorners(s, r, spriteParentToWorldPoint); }

// Images, sheets, canvases and nine-slice

void spriteLoadImage(Sprite* s, const char* name, int32 w, int32 h) {
    // The texture is made first, and a picture that does not decode leaves the sprite unchanged. A
    // frame list of its own with two or more frames makes an animated sheet; otherwise the sprite
    // takes the plain image path.
    AssetEntry* texture = getTexture(name);
    if (!texture) return;   // an undecodable picture: the sprite stays without image
    AssetEntry* info = ownFrameList(texture);
    if (!info) {
        spriteSetImage(s, name);
        return;
    }
    replaceFrames(s, info);
    s->animatedSheet = s->frameCount >= 2 ? 1 : 0;
    // Two frames that start at the same x are not treated as an animation, and the image is shown
    // as a still.
    if (s->frameCount == 2 && s->frames[0].rect.x == s->frames[1].rect.x) s->animatedSheet = 0;
    if (!s->animatedSheet) {
        spriteSetImage(s, name);
        return;
    }

    s->imageName = texture->path;
    // A zero width or height takes the sheet's largest untrimmed frame size for both sides.
    if (w == 0 || h == 0) {
        w = maxFrameWidth(s);
        h = maxFrameHeight(s);
    }
    s->width = w;
    s->height = h;
    s->textureWidth = texture->width;
    s->textureHeight = texture->height;
    canvasOps.sheetSize(s);
    // currentFrame -1 differs from every index, so the spriteGotoFrame(s, 0) at the end is not
    // skipped by its same-frame check and does apply frame 0.
    s->currentFrame = -1;
    s->frameTimer = 0.0f;

    // Distinct stems in frame-list order; the excess past the tables is left out.
    char stems[SEQUENCE_STEMS_MAX][SEQUENCE_STEM_SIZE];
    int32 stemCount = 0;
    char stem[SEQUENCE_STEM_SIZE];
    for (int32 i = 0; i < s->frameCount; i++) {
        spriteFrameStem(s->frames[i].name, stem, SEQUENCE_STEM_SIZE);
        byte known = 0;
        for (int32 k = 0; k < stemCount && !known; k++) known = strcmp(stems[k], stem) == 0;
        if (!known && stemCount < SEQUENCE_STEMS_MAX) memcpy(stems[stemCount++], stem, SEQUENCE_STEM_SIZE);
    }
    // One sequence per stem. Each holds pointers into s->frames, in sheet order, up to
    // SEQUENCE_FRAMES_MAX; frames past that are left out. For frames walk_1, walk_2 and idle_1,
    // the stems are walk and idle, with two frames and one frame.
    int32 sequenceBytes = stemCount * (int32)sizeof(SpriteSequence);
    s->sequences = (SpriteSequence*)TRACKED_CALLOC(sequenceBytes);  // this file's name in a failure message
    s->sequenceCount = stemCount;
    for (int32 k = 0; k < stemCount; k++) memcpy(s->sequences[k].name, stems[k], SEQUENCE_STEM_SIZE);
    for (int32 i = 0; i < s->frameCount; i++) {
        spriteFrameStem(s->frames[i].name, stem, SEQUENCE_STEM_SIZE);
        for (int32 k = 0; k < stemCount; k++) {
            SpriteSequence* seq = &s->sequences[k];
            if (strcmp(seq->name, stem) != 0) continue;
            if (seq->count < SEQUENCE_FRAMES_MAX) seq->frames[seq->count++] = &s->frames[i];
            break;
        }
    }

    spriteGotoFrame(s, 0);
}

// The box of a canvas: size, and the wrap width of text drawn into it.
static void setCanvasBox(Sprite* s, int32 w, int32 h) {
    // The wrap width for text drawn into the canvas is set to the canvas width.
    s->hasCanvas = 1;
    s->width = w;
    s->height = h;
    s->wrapWidth = w;
}

// Size comes from the first frame's rect when the image has a frame list, and the first frame's
// offset is added to the content matrix. Otherwise the size is the full texture.
void spriteSetImage(Sprite* s, const char* name) {
    AssetEntry* texture = getTexture(name);
    if (!texture) return;
    s->imageName = texture->path;
    AssetEntry* info = ownFrameList(texture);
    if (info) replaceFrames(s, info);
    int32 w = texture->width, h = texture->height;
    if (s->frameCount >= 1) {
        matrixTranslate(&s->contentMatrix, s->frames[0].offsetX, s->frames[0].offsetY);
        w = truncToInt32(s->frames[0].rect.w);
        h = truncToInt32(s->frames[0].rect.h);
    }
    // With the share function present and no canvas yet, the sprite gets a canvas that holds only
    // this image, through shareImageCanvas, instead of a texture of its own with a copy.
    if (!s->hasCanvas && canvasOps.shareImageCanvas) {
        // A new canvas holding just the image: sprites showing the same image at the same size share it.
        if (!canvasSizeAccepted(w, h)) return;
        setCanvasBox(s, w, h);
        BlitParams p;
        setBlit(&p, 0, 0, w, h, 0, 0, 0, 1.0f, 1.0f, 0);
        canvasOps.shareImageCanvas(s, texture, &p);
        return;
    }
    // spriteSetCanvas keeps an existing canvas at its size. A second image on the same sprite is
    // therefore drawn into the old box.
    spriteSetCanvas(s, w, h);
    spriteCopyPixels(s, 0, 0, s->width, s->height, 0, 0, 0);
}

void spriteSetCanvas(Sprite* s, int32 w, int32 h) {
    // A sprite that already has a canvas, or is a container, is left alone. A size refused by
    // canvasSizeAccepted leaves the sprite without a canvas, and later fills and copies skip it.
    if (s->hasCanvas) return;
    if (!canvasSizeAccepted(w, h)) return;
    setCanvasBox(s, w, h);
    canvasOps.createCanvasTexture(s);
}

// Marks hasCanvas without making a texture. Later spriteSetCanvas calls do nothing, and fills and
// copies skip it because canvasTexture stays 0.
void spriteMakeContainer(Sprite* s, int32 w, int32 h) {
    if (s->hasCanvas) return;
    s->width = w;
    s->height = h;
    s->isContainer = 1;
    s->hasCanvas = 1;
}

void spriteFillColour(Sprite* s, int32 w, int32 h, uint32 rgb) {
    spriteSetCanvas(s, w, h);
    // Alpha is forced opaque: an rgb of 0x336699 is filled as 0xFF336699.
    spriteFillRect(s, 0, 0, w, h, rgb | 0xFF000000u);
}

void spriteFillRect(Sprite* s, int32 x, int32 y, int32 w, int32 h, uint32 colour) {
    if (s->canvasTexture) canvasOps.fillRect(s, x, y, w, h, colour);
}

void spriteSetCanvasForImage(Sprite* s, const char* name, int32 w, int32 h) {
    AssetEntry* texture = getTexture(name);
    if (!texture) return;
    s->imageName = texture->path;
    // Unlike spriteSetImage, any frame list that findSpriteInfo returns for the path is taken
    // here, without the stem check.
    AssetEntry* info = findSpriteInfo(texture->path);
    if (info) replaceFrames(s, info);
    // A zero width requires a frame list and is fatal without one. The canvas then takes the
    // largest untrimmed frame size, for both sides, whatever h was.
    if (w == 0) {
        if (!info) printf("Image %s has no frame list to size its canvas\n", texture->path);
        ENGINE_ASSERT(info != nullptr);
        w = maxFrameWidth(s);
        h = maxFrameHeight(s);
    }
    if (!canvasSizeAccepted(w, h)) return;
    s->width = w;
    s->height = h;
    s->canvasForImage = 1;
    // canvasForImage keeps spritesShowReplacedImage from redrawing this canvas, because its
    // content is drawn by the caller.
    if (s->canvasTexture) {  // a second call replaces the first canvas
        canvasOps.deleteCanvasTexture(s);
        s->canvasTexture = 0;
    }
    canvasOps.createCanvasTexture(s);
}

void spriteSetImageFitted(Sprite* s, const char* name, int32 maxW, int32 maxH) {
    AssetEntry* texture = getTexture(name);
    if (!texture) return;
    s->imageName = texture->path;
    AssetEntry* info = findSpriteInfo(texture->path);
    if (info) replaceFrames(s, info);
    int32 c = maxW, d = maxH;
    // With frames, the first frame's size is what gets fitted. frameCount is then set to 0, so the
    // sprite is measured by its canvas, not by the frame. With a scale of 0.5, a 200 x 100 frame
    // gives a 100 x 50 canvas.
    if (info && s->frameCount >= 1) {
        matrixTranslate(&s->contentMatrix, s->frames[0].offsetX, s->frames[0].offsetY);
        c = truncToInt32(s->frames[0].rect.w);
        d = truncToInt32(s->frames[0].rect.h);
        s->frameCount = 0;
    }
    f32 scale = fitScale((f32)c, (f32)d, (f32)maxW, (f32)maxH);
    spriteSetCanvas(s, truncToInt32((f64)((f32)c * scale)), truncToInt32((f64)((f32)d * scale)));
    spriteCopyPixelsScaled(s, 0, 0, c, d, 0, 0, scale, scale, 0);
}

void spriteSetNineSlice(Sprite* s, const char* name, int32 w, int32 h, int32 x1, int32 y1, int32 x2, int32 y2) {
    s->nineSliced = 1;
    // Guides all at 0 are read from red guide lines in the PNG. Its decoded pixels are released
    // once the guides are found, and a PNG that does not decode leaves the sprite without image.
    if (x1 == 0 && y1 == 0 && x2 == 0 && y2 == 0) {
        int32 pw = 0, ph = 0;
        byte* pixels = decodePngAsset(name, &pw, &ph);
        if (!pixels) return;
        findNineSliceGuides(pixels, pw, ph, &x1, &y1, &x2, &y2);
        free(pixels);
    }
    AssetEntry* texture = getTexture(name);
    if (!texture) return;
    s->imageName = texture->path;
    spriteSetCanvas(s, w, h);
    // Guides and sizes come from scripts: the cuts are worked out in 64 bits so that no guide
    // can overflow them, and a part that is empty, reversed or beyond 32 bits is left out.
    int64 tw = texture->width, th = texture->height;
    // Source and destination cut points for the three columns and rows. With a 30-wide texture,
    // guides at 10 and 20, and a width of 90, the destination points are 0, 10, 80 and 90. Corners
    // copy 1:1, and the middle column scales from 10 to 70 pixels, a factor of 7.
    const int64 sx[4] = {0, x1, x2, tw};
    const int64 sy[4] = {0, y1, y2, th};
    const int64 dx[4] = {0, x1, (int64)w - (tw - x2), w};
    const int64 dy[4] = {0, y1, (int64)h - (th - y2), h};
    for (int32 i = 0; i < 3; i++) {
        for (int32 j = 0; j < 3; j++) {
            int64 srcW = sx[i + 1] - sx[i], srcH = sy[j + 1] - sy[j];
            int64 dstW = dx[i + 1] - dx[i], dstH = dy[j + 1] - dy[j];
            if (srcW <= 0 || srcH <= 0 || dstW <= 0 || dstH <= 0) continue;  // guides out of order: no part
            if (srcW > INT32_MAX || srcH > INT32_MAX || dstW > INT32_MAX || dstH > INT32_MAX) continue;
            if (dx[i] < INT32_MIN || dx[i] > INT32_MAX || dy[j] < INT32_MIN || dy[j] > INT32_MAX) continue;
            spriteCopyPixelsScaled(s, (int32)sx[i], (int32)sy[j], (int32)srcW, (int32)srcH, (int32)dx[i], (int32)dy[j],
                                   (f32)dstW / (f32)srcW, (f32)dstH / (f32)srcH, 0);
        }
    }
}

void spriteRedrawImage(Sprite* s) {
    // A nine-slice canvas is built from scaled parts. A single full copy of the image would
    // overwrite them, so it is skipped.
    if (s->nineSliced) return;
    spriteCopyPixels(s, 0, 0, s->width, s->height, 0, 0, 0);
}

void spritesShowReplacedImage(const char* path) {
    AssetEntry* texture = nullptr;   // made on the first sprite that shows the image
    for (int32 i = 0; i < SPRITES_MAX; i++) {
        Sprite* s = &engine->sprites.sprites[i];
        // Sprites are matched by path text. Text sprites are skipped. The texture is made once, on
        // the first match, and every match after it shares that entry.
        if (!s->inUse || s->isText || !stringsEqual(s->imageName, path)) continue;
        if (!texture) texture = getTexture(path);
        if (!texture) return;   // the picture does not decode (its message printed): sprites keep what they show
        s->imageName = texture->path;
        // Animated sheets get the new texture size through the sheet hook. Plain images are
        // cleared and copied again. Canvases drawn for an image and nine-slice canvases keep their
        // content.
        if (s->animatedSheet) {
            s->textureWidth = texture->width;
            s->textureHeight = texture->height;
            canvasOps.sheetSize(s);
        } else if (!s->canvasForImage && !s->nineSliced) {
            spriteClearCanvas(s);   // a transparent or smaller image must not show the old one beneath
            spriteRedrawImage(s);
        }
    }
}

// A guide column is one whose every pixel is opaque pure red, read as RGBA bytes. The first column
// found goes to x1 and each later one overwrites x2. Marker columns 3 and 10 give x1 3 and x2 10.
// Rows fill y1 and y2 the same way. The guides start at 0 as the caller passes them.
byte findNineSliceGuides(const byte* rgba, int32 w, int32 h, int32* x1, int32* y1, int32* x2, int32* y2) {
    byte found = 0;
    if (!rgba || w <= 0 || h <= 0) return 0;
    for (int32 i = 0; i < w; i++) {
        byte marker = 1;
        for (int32 row = 0; row < h && marker; row++) {
            const byte* p = rgba + ((size_t)row * (size_t)w + (size_t)i) * 4;
            marker = packColour(p[3], p[0], p[1], p[2]) == NINE_SLICE_MARKER;
        }
        if (!marker) continue;
        if (*x1 == 0)
            *x1 = i;
        else
            *x2 = i;
        found = 1;
    }
    for (int32 i = 0; i < h; i++) {
        byte marker = 1;
        for (int32 col = 0; col < w && marker; col++) {
            const byte* p = rgba + ((size_t)i * (size_t)w + (size_t)col) * 4;
            marker = packColour(p[3], p[0], p[1], p[2]) == NINE_SLICE_MARKER;
        }
        if (!marker) continue;
        if (*y1 == 0)
            *y1 = i;
        else
            *y2 = i;
        found = 1;
    }
    return found;
}

// The stem is the name up to its last '_'. Without one, the name loses its last four characters
// when the name is five or more long and they hold no letter. So "walk_03" gives "walk",
// "walk0001" gives "walk", and "run12" and "idle" stay whole.
void spriteFrameStem(const char* frameName, char* out, int32 outSize) {
    size_t length = strlen(frameName);
    const char* underscore = strrchr(frameName, '_');
    if (underscore) {
        length = (size_t)(underscore - frameName);
    } else if (length >= 5) {
        byte letter = 0;
        for (size_t i = length - 4; i < length; i++) {
            char c = frameName[i];
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) letter = 1;
        }
        if (!letter) length -= 4;
    }
    copySliceCut(out, outSize, frameName, length);
}

// Copies into the canvas

void spriteCopyPixels(Sprite* s, int32 sx, int32 sy, int32 sw, int32 sh, int32 dx, int32 dy, byte bleed) {
    // Copies from the sprite's own image at scale 1 without tint. Nothing happens without an image
    // entry or a canvas texture.
    AssetEntry* image = ownTexture(s);
    if (!image || !s->canvasTexture) return;
    BlitParams p;
    setBlit(&p, sx, sy, sw, sh, dx, dy, 0, 1.0f, 1.0f, bleed);
    canvasOps.blitImage(image, s, &p);
}

void spriteCopyPixelsScaled(Sprite* s, int32 sx, int32 sy, int32 sw, int32 sh, int32 dx, int32 dy, f32 scaleX,
                            f32 scaleY, uint32 tint) {
    // The scaled copy passes the image by name to the renderer; ownTexture is only checked, so a
    // released entry stops the copy here.
    if (!ownTexture(s) || !s->canvasTexture) return;
    BlitParams p;
    setBlit(&p, sx, sy, sw, sh, dx, dy, tint, scaleX, scaleY, 0);
    canvasOps.blitImageNamed(s->imageName, s, &p);
}

void spriteCopyFromImage(Sprite* s, const AssetEntry* image, int32 sx, int32 sy, int32 sw, int32 sh, int32 dx, int32 dy,
                         byte bleed) {
    if (!image || !s->canvasTexture) return;
    BlitParams p;
    setBlit(&p, sx, sy, sw, sh, dx, dy, 0, 1.0f, 1.0f, bleed);
    canvasOps.blitImage((AssetEntry*)image, s, &p);
}

void spriteCopyFromImageScaled(Sprite* s, const AssetEntry* image, int32 sx, int32 sy, int32 sw, int32 sh, int32 dx,
                               int32 dy, f32 scaleX, f32 scaleY, uint32 tint) {
    if (!image || !s->canvasTexture) return;
    BlitParams p;
    setBlit(&p, sx, sy, sw, sh, dx, dy, tint, scaleX, scaleY, 0);
    canvasOps.blitImage((AssetEntry*)image, s, &p);
}

void spriteDrawImage(Sprite* s, const AssetEntry* image, int32 x, int32 y) {
    // Fatal for an entry that is not a texture. The whole image is copied at its full size with
    // its top-left at (x, y).
    ENGINE_ASSERT(image->kind == ASSET_TEXTURE);
    if (!s->canvasTexture) return;
    BlitParams p;
    setBlit(&p, 0, 0, image->width, image->height, x, y, 0, 1.0f, 1.0f, 0);
    canvasOps.blitImage((AssetEntry*)image, s, &p);
}

void spriteCopyFromSprite(Sprite* s, const Sprite* src, int32 sx, int32 sy, int32 sw, int32 sh, int32 dx, int32 dy,
                          byte bleed) {
    // Both sprites need a canvas texture; otherwise nothing is copied.
    if (!s->canvasTexture || !src->canvasTexture) return;
    BlitParams p;
    setBlit(&p, sx, sy, sw, sh, dx, dy, 0, 1.0f, 1.0f, bleed);
    canvasOps.blitSprite((Sprite*)src, s, &p);
}

void spriteCopyFromSpriteScaled(Sprite* s, const Sprite* src, int32 sx, int32 sy, int32 sw, int32 sh, int32 dx,
                                int32 dy, f32 scaleX, f32 scaleY, uint32 tint) {
    if (!s->canvasTexture || !src->canvasTexture) return;
    BlitParams p;
    setBlit(&p, sx, sy, sw, sh, dx, dy, tint, scaleX, scaleY, 0);
    canvasOps.blitSprite((Sprite*)src, s, &p);
}

// Frames and sequences

void spriteGotoFrame(Sprite* s, int32 index) {
    // Setting the frame already shown does nothing, so the frame-changed hook runs only on a real
    // change. Indices outside the frame array are ignored.
    if (index == s->currentFrame) return;
    if (!s->frames || index < 0 || index >= s->frameCount) return;
    const SpriteFrame* f = &s->frames[index];
    s->currentFrame = index;
    s->frameRect = f->rect;
    s->frameOffsetX = f->offsetX;
    s->frameOffsetY = f->offsetY;
    canvasOps.frameChanged(s);
}

// Takes the first frame whose name begins with prefix. No match leaves the frame unchanged.
void spriteGotoFrameNamed(Sprite* s, const char* prefix) {
    for (int32 i = 0; i < s->frameCount; i++) {
        if (startsWith(s->frames[i].name, prefix)) {
            spriteGotoFrame(s, i);
            return;
        }
    }
}

byte spriteSelectSequence(Sprite* s, const char* name, byte loop) {
    SpriteSequence* found = nullptr;
    // The loop keeps going after a match, so with duplicate names the last sequence wins. A
    // missing name prints a message and is fatal.
    for (int32 k = 0; k < s->sequenceCount; k++) {
        if (stringsEqual(s->sequences[k].name, name)) found = &s->sequences[k];
    }
    if (!found) printf("Sprite has no sequence %s\n", name ? name : "(null)");
    ENGINE_ASSERT(found != nullptr);
    s->loop = loop;
    // loop is updated in every case. The same sequence while it is playing returns 0, so callers
    // do not restart it.
    if (found == s->currentSequence && s->playing) return 0;
    s->currentSequence = found;
    s->playing = 1;
    return 1;
}

void spritePlaySequence(Sprite* s, const char* name, byte loop) {
    if (!spriteSelectSequence(s, name, loop)) return;
    // Backward playback starts at the last position. An empty sequence gives position -1, which
    // spriteGotoSequenceFrame ignores.
    spriteGotoSequenceFrame(s, s->playBackwards ? s->currentSequence->count - 1 : 0);
}

void spriteStopThenPlaySequence(Sprite* s, const char* name) {
    // Clearing playing makes spriteSelectSequence return 1 even for the sequence already playing,
    // so it restarts from its first position, looping.
    s->playing = 0;
    spritePlaySequence(s, name, 1);
}

void spriteGotoSequenceFrame(Sprite* s, int32 position) {
    const SpriteSequence* seq = s->currentSequence;
    // Out-of-range positions are ignored. The sheet frame is applied before sequencePosition is
    // stored.
    if (!seq || position < 0 || position >= seq->count) return;
    spriteGotoFrame(s, seq->frames[position]->index);
    s->sequencePosition = position;
}

// The largest untrimmed frame width, or height when height is set; 0 without frames.
static int32 largestFrameSide(const Sprite* s, byte height) {
    // The first frame sets the starting value, so the result holds even if every side is negative.
    // Sides are truncated, so 31.9 counts as 31.
    if (!s->frames || s->frameCount <= 0) return 0;
    int32 best = 0;
    for (int32 i = 0; i < s->frameCount; i++) {
        int32 side = truncToInt32(height ? s->frames[i].fullHeight : s->frames[i].fullWidth);
        if (i == 0 || side > best) best = side;
    }
    return best;
}

int32 maxFrameWidth(const Sprite* s) { return largestFrameSide(s, 0); }

int32 maxFrameHeight(const Sprite* s) { return largestFrameSide(s, 1); }

// The sprite is destroyed before the new one is made, so its children are destroyed with it and
// the new sprite has no parent. It can reuse the same pool slot. Callers must use the returned
// pointer, which has only the display fields copied below.
Sprite* spriteReplaceImage(Sprite* s, const char* name) {
    f32 x = s->x, y = s->y, scaleX = s->scaleX, scaleY = s->scaleY, rotation = s->rotation, alpha = s->alpha;
    f32 offsetX = s->offsetX, offsetY = s->offsetY;
    uint32 tint = s->tint;
    int32 layer = s->layer;
    byte visible = s->visible, centerPivot = s->centerPivot, centerContent = s->centerContent;
    byte followsCamera = s->followsCamera, scaledToWindow = s->scaledToWindow, smooth = s->smooth;

    spriteDestroy(s);
    Sprite* n = spriteCreate(name, nullptr, 0);
    n->x = x;
    n->y = y;
    n->scaleX = scaleX;
    n->scaleY = scaleY;
    n->rotation = rotation;
    n->alpha = alpha;
    n->tint = tint;
    n->visible = visible;
    n->layer = layer;
    n->offsetX = offsetX;
    n->offsetY = offsetY;
    n->centerPivot = centerPivot;
    n->centerContent = centerContent;
    n->followsCamera = followsCamera;
    n->scaledToWindow = scaledToWindow;
    n->smooth = smooth;
    return n;
}

// Placement and measuring

void spriteSetPosition(Sprite* s, f32 x, f32 y) {
    s->x = x;
    s->y = y;
}

void spriteSetPositionVec(Sprite* s, const Vec2* p) {
    s->x = p->x;
    s->y = p->y;
}

void spriteSetScale(Sprite* s, f32 sx, f32 sy) {
    s->scaleX = sx;
    s->scaleY = sy;
}

void spriteSetUniformScale(Sprite* s, f32 scale) {
    s->scaleX = scale;
    s->scaleY = scale;
}

void spriteGetPosition(const Sprite* s, Vec2* out) {
    out->x = s->x;
    out->y = s->y;
}

void spriteGetBounds(const Sprite* s, Rect* out) {
    out->x = s->x;
    out->y = s->y;
    out->w = spriteScaledWidth(s);
    out->h = spriteScaledHeight(s);
}

void spriteGetCenter(const Sprite* s, Vec2* out) {
    out->x = s->x + spriteScaledWidth(s) / 2.0f;
    out->y = s->y + spriteScaledHeight(s) / 2.0f;
}

void spriteCenterAt(Sprite* s, f32 x, f32 y) {
    s->x = (f32)((f64)x - (f64)spriteScaledWidth(s) / 2.0);
    s->y = (f32)((f64)y - (f64)spriteScaledHeight(s) / 2.0);
}

void spriteCenterOnPoint(Sprite* s, const Vec2* p) { spriteCenterAt(s, p->x, p->y); }

void spriteCenterOnRect(Sprite* s, const Rect* r) { spriteCenterAt(s, r->x + r->w / 2.0f, r->y + r->h / 2.0f); }

void spriteCenterOnSprite(Sprite* s, const Sprite* other) {
    spriteCenterAt(s, other->x + spriteScaledWidth(other) / 2.0f, other->y + spriteScaledHeight(other) / 2.0f);
}

void spriteCenterInParent(Sprite* s) {
    if (!s->parent) return;
    // Centres on half the parent's raw width and height in integer division: a width of 101 gives
    // 50. Scale is not taken into account.
    spriteCenterAt(s, (f32)(s->parent->width / 2), (f32)(s->parent->height / 2));
}

// The target must be the parent or a sibling; otherwise it is fatal. For a parent the area is its
// content box at the local origin, and for a sibling its scaled box at its position. Kinds outside
// 0..8 act as top-left.
void spriteAlignTo(Sprite* s, const Sprite* target, int32 kind, int32 mx, int32 my) {
    ENGINE_ASSERT(target != nullptr);
    ENGINE_ASSERT(target == s->parent || target->parent == s->parent);
    if (kind < 0 || kind >= ANCHOR_KINDS) kind = ANCHOR_TOP_LEFT;
    f32 ax = ANCHORS[kind][0], ay = ANCHORS[kind][1];

    Rect area;
    if (target == s->parent)
        area = {0.0f, 0.0f, spriteContentWidth(target), spriteContentHeight(target)};
    else
        area = {target->x, target->y, spriteScaledWidth(target), spriteScaledHeight(target)};

    // The anchor places the sprite between the area's near and far edge. A margin pushes it in
    // from the edge it touches, and a centred axis ignores the margin. With a parent content width
    // of 200, a sprite width of 50, kind 2 and mx 10, x is 200 - 50 - 10 = 140.
    f32 x = lerpf(ax, area.x, area.x + area.w - spriteScaledWidth(s));
    f32 y = lerpf(ay, area.y, area.y + area.h - spriteScaledHeight(s));
    if (ax == 0.0f)
        x += (f32)mx;
    else if (ax == 1.0f)
        x -= (f32)mx;
    if (ay == 0.0f)
        y += (f32)my;
    else if (ay == 1.0f)
        y -= (f32)my;
    s->x = x;
    s->y = y;
}

void spriteAlignInParent(Sprite* s, int32 kind, int32 mx, int32 my) {
    ENGINE_ASSERT(s->parent != nullptr);
    spriteAlignTo(s, s->parent, kind, mx, my);
}

void spriteAlignOutside(Sprite* s, const Sprite* target, int32 kind, int32 mx, int32 my) {
    // A margin of minus the sprite's size and mx moves it past the target's edge. In the example
    // above, the margin is -60, so x becomes 150 + 60 = 210, 10 pixels beyond the right edge.
    int32 outsideX = truncToInt32((f64)(-spriteScaledWidth(s) - (f32)mx));
    int32 outsideY = truncToInt32((f64)(-spriteScaledHeight(s) - (f32)my));
    spriteAlignTo(s, target, kind, outsideX, outsideY);
}

void spriteAlignOutsideParent(Sprite* s, int32 kind, int32 mx, int32 my) {
    ENGINE_ASSERT(s->parent != nullptr);
    spriteAlignOutside(s, s->parent, kind, mx, my);
}

void spriteScaleToFit(Sprite* s, f32 maxW, f32 maxH) {
    // fitScale sets both axes to the same factor, so the aspect ratio is kept.
    if (s->width == 0 || s->height == 0) return;  // no box to fit: the scale stays
    f32 f = fitScale((f32)s->width, (f32)s->height, maxW, maxH);
    s->scaleX = f;
    s->scaleY = f;
}

void spriteScaleToFitSprite(Sprite* s, const Sprite* target) {
    // A parent is fitted by its local content size and a sibling by its scaled size, matching the
    // areas spriteAlignTo uses.
    if (target == s->parent)
        spriteScaleToFit(s, spriteContentWidth(target), spriteContentHeight(target));
    else
        spriteScaleToFit(s, spriteScaledWidth(target), spriteScaledHeight(target));
}

void spriteCopyDisplayProps(Sprite* s, const Sprite* src) {
    s->x = src->x;
    s->y = src->y;
    s->scaleX = src->scaleX;
    s->scaleY = src->scaleY;
    s->rotation = src->rotation;
    s->alpha = src->alpha;
    s->tint = src->tint;
    s->visible = src->visible;
    s->layer = src->layer;
    s->offsetX = src->offsetX;
    s->offsetY = src->offsetY;
    s->centerPivot = src->centerPivot;
    s->followsCamera = src->followsCamera;
    s->scaledToWindow = src->scaledToWindow;
    s->smooth = src->smooth;
}

// The shown frame, or null when there is none to measure.
static const SpriteFrame* shownFrame(const Sprite* s) {
    // Null while no frame is shown, for example a currentFrame of -1 before the first goto.
    if (!s->frames || s->currentFrame < 0 || s->currentFrame >= s->frameCount) return nullptr;
    return &s->frames[s->currentFrame];
}

f32 spriteContentWidth(const Sprite* s) {
    // Text sprites measure by text. Sheets measure by the shown frame's untrimmed size. Anything
    // else uses the box width.
    if (s->isText) return (f32)s->textWidth;
    const SpriteFrame* f = s->frameCount > 0 ? shownFrame(s) : nullptr;
    return f ? f->fullWidth : (f32)s->width;
}

f32 spriteContentHeight(const Sprite* s) {
    if (s->isText) return (f32)s->textHeight;
    const SpriteFrame* f = s->frameCount > 0 ? shownFrame(s) : nullptr;
    return f ? f->fullHeight : (f32)s->height;
}

f32 spriteScaledWidth(const Sprite* s) {
    f32 w;
    if (s->frameCount > 0)
        w = spriteContentWidth(s);
    else if (s->textWidth != 0)
        w = (f32)s->textWidth;
    else
        w = (f32)s->width;
    // The scale's sign is dropped: a width of 40 at scaleX -2 measures 80.
    return (f32)fabs((f64)(s->scaleX * w));
}

f32 spriteScaledHeight(const Sprite* s) {
    f32 h;
    if (s->frameCount > 0)
        h = spriteContentHeight(s);
    else if (s->textHeight != 0)
        h = (f32)s->textHeight;
    else
        h = (f32)s->height;
    return (f32)fabs((f64)(s->scaleY * h));
}

f32 spriteTotalWidth(const Sprite* s) {
    f32 total = spriteScaledWidth(s);
    for (int32 i = 0; i < SPRITE_CHILDREN_MAX; i++) {
        const Sprite* child = s->children[i];
        if (!child) continue;
        // A child's extent is its x plus its own total width, found recursively. The total is the
        // largest of these and the sprite's own scaled width.
        f32 extent = child->x + spriteTotalWidth(child);
        if (extent > total) total = extent;
    }
    return total;
}

f32 spriteTotalHeight(const Sprite* s) {
    f32 total = spriteScaledHeight(s);
    for (int32 i = 0; i < SPRITE_CHILDREN_MAX; i++) {
        const Sprite* child = s->children[i];
        if (!child) continue;
        f32 extent = child->y + spriteTotalHeight(child);
        if (extent > total) total = extent;
    }
    return total;
}

void spriteDrawFrame(Sprite* s, int32 index, int32 x, int32 y, byte bleed) {
    // Fatal for an index outside the frame array. The frame's rect is copied to (x, y) plus the
    // frame's trim offset.
    ENGINE_ASSERT(s->frames != nullptr && index >= 0 && index < s->frameCount);
    const SpriteFrame* f = &s->frames[index];
    spriteCopyPixels(s, truncToInt32(f->rect.x), truncToInt32(f->rect.y), truncToInt32(f->rect.w), truncToInt32(f->rect.h),
                     truncToInt32((f64)((f32)x + f->offsetX)), truncToInt32((f64)((f32)y + f->offsetY)), bleed ? 1 : 0);
}

void spriteDrawFrameNamed(Sprite* s, const char* name, int32 x, int32 y, byte bleed) {
    int32 index = -1;
    // Only an exact name matches, and the first match is used. No match is fatal.
    for (int32 i = 0; i < s->frameCount && index < 0; i++) {
        if (stringsEqual(s->frames[i].name, name)) index = i;
    }
    ENGINE_ASSERT(index >= 0);
    spriteDrawFrame(s, index, x, y, bleed);
}
