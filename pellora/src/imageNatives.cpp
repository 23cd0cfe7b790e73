// Image natives: the slot table of script image ids and the twenty natives that make and
// drive image sprites. Leans on the sprite pool and canvases (zellSprite), text sprites
// (zellSpriteText), the asset catalogue (images, frame lists, fonts) and the script host.
// Natives read their arguments by the calling rule: argument k of n sits at index k - n.
#include "imageNatives.h"
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include "asset.h"
#include "engine.h"
#include "game.h"
#include "js.h"
#include "spriteFrames.h"
#include "stringTools.h"
#include "text.h"
#include "zellSprite.h"
#include "zellSpriteText.h"

// Reading arguments: ids and pixel counts through the host's argInt (a non-number reads as
// INT32_MIN, never a valid id or size).

// A colour number 0xRRGGBB (or with alpha above 0x7FFFFFFF) goes through 64 bits so the
// high byte survives; a non-number or a value beyond 64 bits gives 0.
static uint32 argColour(duk_context* ctx, duk_idx_t idx) {
    f64 v = duk_get_number(ctx, idx);
    if (!(v > -9.2e18 && v < 9.2e18)) return 0;
    return (uint32)(int64)v;
}

// Pictures in the formats writers most often bring, told by their first bytes: only PNG is read.
struct PictureFormat {
    const char* name;        // as messages and the script global name it
    const char* signature;   // the file's first bytes
    int32       length;      // bytes of the signature
};
static const PictureFormat OTHER_PICTURE_FORMATS[] = {
    {"JPEG", "\xFF\xD8\xFF", 3},
    {"GIF", "GIF87a", 6},
    {"GIF", "GIF89a", 6},
};
static const char* const REFUSED_FORMAT_GLOBAL = "refusedImageFormat";   // what the last refused image file is
static const char* const REFUSED_REASON_GLOBAL = "refusedImageReason";   // why the last refused PNG picture was refused
static const char* const REFUSED_CASE_GLOBAL = "refusedImageCase";       // a PNG path the last refused name differs from only in case

// The format of a file that is a picture of another kind than PNG, or null.
static const char* otherPictureFormatOf(const char* data, int32 size) {
    if (!data) return nullptr;
    for (const PictureFormat& f : OTHER_PICTURE_FORMATS) {
        if (size >= f.length && memcmp(data, f.signature, (size_t)f.length) == 0) return f.name;
    }
    return nullptr;
}

static const char* otherPictureFormat(const AssetEntry* e) {
    return e ? otherPictureFormatOf(e->data, e->size) : nullptr;
}

// A file that the name would find, were it a PNG, holding a picture of another format: the
// first in catalogue order among the files whose path contains the name.
static const AssetEntry* findOtherPicture(const char* name) {
    for (int32 i = 0; i < engine->assets.count; i++) {
        const AssetEntry* e = &engine->assets.entries[i];
        if (e->used && e->kind == ASSET_OTHER && strstr(e->path, name) && otherPictureFormat(e)) return e;
    }
    return nullptr;
}

// The script global refusedImageFormat: "JPEG" or "GIF" when the last image name refused was a
// picture of that format, else "".
static void setRefusedFormat(const char* format) {
    duk_push_string(jsContext, format ? format : "");
    duk_put_global_string(jsContext, REFUSED_FORMAT_GLOBAL);
}

// The script global refusedImageReason: why the last image name refused was, when its PNG file
// is refused for its size; else "".
static void setRefusedReason(const char* reason) {
    duk_push_string(jsContext, reason ? reason : "");
    duk_put_global_string(jsContext, REFUSED_REASON_GLOBAL);
}

// The script global refusedImageCase: the path of the PNG picture that the last image name
// refused finds when letters of either case match, a name that differs from it only in case;
// else "".
static void setRefusedCase(const char* path) {
    duk_push_string(jsContext, path ? path : "");
    duk_put_global_string(jsContext, REFUSED_CASE_GLOBAL);
}

// The reason a PNG file is refused for its size, as the decode tells it in the terminal, into
// reason; 0 when its header gives a size the decode takes (it failed for another reason).
static byte pngSizeRefusal(const char* data, int32 dataSize, char* reason, int32 size) {
    if (!data) return 0;
    int64 w = 0, h = 0, side = 0;
    if (pngHeaderSize(data, dataSize, &w, &h, &side) != PNG_HEADER_TOO_LARGE) return 0;
    snprintf(reason, (size_t)size,
             "it is %lld x %lld pixels, and a picture may have sides to %lld and %lld pixels in all", (long long)w,
             (long long)h, (long long)side, (long long)PNG_PIXELS_MAX);
    return 1;
}

// The catalogue holds an image of that name (a texture made already, or a PNG to make one
// from); without one the texture lookup would end the program.
static byte imageExists(const char* name) {
    return findAsset(name, ASSET_TEXTURE) != nullptr || findAsset(name, ASSET_PNG) != nullptr;
}

// An image name a native can hand to the sprite layer: a string naming a catalogued image
// that decodes and finds a catalogue entry for its texture (made here). Anything else gets a
// message and is refused.
static byte usableImageName(const char* name, const char* native) {
    setRefusedFormat(nullptr);
    setRefusedReason(nullptr);
    setRefusedCase(nullptr);
    if (!name) {
        logMsg("%s: the image name is not a string", native);
        return 0;
    }
    if (!imageExists(name)) {
        const AssetEntry* other = findOtherPicture(name);
        if (other) {
            setRefusedFormat(otherPictureFormat(other));
            logMsg("%s: %s is a %s picture (%s): only PNG pictures are read", native, name, otherPictureFormat(other),
                   other->path);
        } else if (const AssetEntry* near = findAssetAnyCase(name, ASSET_PNG)) {
            setRefusedCase(near->path);
            logMsg("%s: no image named %s, but there is %s: picture names are matched case for case", native, name,
                   near->path);
        } else {
            logMsg("%s: no image named %s", native, name);
        }
        return 0;
    }
    if (!getTexture(name)) {
        if (!textureRoomFor(name)) {
            logMsg("%s: the image %s is not shown: the asset catalogue is full (%d entries)", native, name, ASSETS_MAX);
            return 0;
        }
        const AssetEntry* png = findAsset(name, ASSET_PNG);
        const char* format = otherPictureFormat(png);
        setRefusedFormat(format);
        char reason[PICTURE_REASON_SIZE];
        if (format) {
            logMsg("%s: %s is a %s picture named .png: only PNG pictures are read", native, png->path, format);
        } else if (pngSizeRefusal(png->data, png->size, reason, PICTURE_REASON_SIZE)) {
            setRefusedReason(reason);
            logMsg("%s: the image %s is refused: %s", native, name, reason);
        } else {
            logMsg("%s: the image %s does not decode", native, name);
        }
        return 0;
    }
    return 1;
}

// Refusal reasons

void pictureRefusalReason(const char* data, int32 size, char* reason, int32 room) {
    const char* format = otherPictureFormatOf(data, size);
    int64 w = 0, h = 0, side = 0;
    if (format) {
        snprintf(reason, (size_t)room, "it is a %s picture: only PNG pictures are read", format);
    } else if (pngSizeRefusal(data, size, reason, room)) {
        return;
    } else if (pngHeaderSize(data, size, &w, &h, &side) == PNG_HEADER_NONE) {
        snprintf(reason, (size_t)room, "it is no PNG picture");
    } else {
        snprintf(reason, (size_t)room, "its picture data is damaged");
    }
}

static void emptySlot(ImageSlot* slot) {
    slot->sprite = nullptr;
    slot->serial = 0;
}

// Slot lookup

Sprite* imageSprite(int32 id) {
    if (id < 0 || id >= IMAGES_MAX) return nullptr;
    ImageSlot* slot = &game->imageSlots[id];
    Sprite* s = slot->sprite;
    if (!s) return nullptr;
    if (!s->inUse || s->id != slot->serial) {
        emptySlot(slot);   // destroyed with a parent, faded out or the record reused: the slot is free again
        return nullptr;
    }
    return s;
}

int32 findFreeImageSlot() {
    for (int32 i = 0; i < IMAGES_MAX; i++) {
        if (!imageSprite(i)) return i;
    }
    return -1;
}

void destroyAllImages() {
    for (int32 i = 0; i < IMAGES_MAX; i++) {
        Sprite* s = imageSprite(i);
        emptySlot(&game->imageSlots[i]);
        if (s) spriteDestroy(s);
    }
}

// The shared end of the creating natives: the new sprite goes into the slot found before it
// was made, and the slot's index is the result.
static duk_ret_t storeImage(duk_context* ctx, int32 slot, Sprite* s) {
    game->imageSlots[slot].sprite = s;
    game->imageSlots[slot].serial = s->id;
    duk_push_int(ctx, slot);
    return 1;
}

// A full table: the message, -1, nothing made.
static int32 takeImageSlot() {
    int32 slot = findFreeImageSlot();
    if (slot < 0) {
        logMsg("Too many images");
        setRefusedFormat(nullptr);
    }
    return slot;
}

static duk_ret_t pushFailed(duk_context* ctx) {
    duk_push_int(ctx, -1);
    return 1;
}

// Creating natives

duk_ret_t addImage_internal(duk_context* ctx) {
    const char* name = jsGetText(ctx, -1);   // not a string: a sprite without image
    int32 slot = takeImageSlot();
    if (slot < 0) return pushFailed(ctx);
    if (name && !usableImageName(name, "addImage_internal")) return pushFailed(ctx);
    return storeImage(ctx, slot, spriteCreate(name, nullptr, 0));
}

duk_ret_t addCanvasImage_internal(duk_context* ctx) {
    const char* name = jsGetText(ctx, -3);
    int32 w = argInt(ctx, -2);
    int32 h = argInt(ctx, -1);
    int32 slot = takeImageSlot();
    if (slot < 0) return pushFailed(ctx);
    if (!usableImageName(name, "addCanvasImage_internal")) return pushFailed(ctx);
    if (w == 0 && !findSpriteInfo(getTexture(name)->path)) {
        // width 0 asks for the largest frame, which an image without a frame list has not
        logMsg("addCanvasImage_internal: %s has no frame list, so it needs a width", name);
        return pushFailed(ctx);
    }
    Sprite* s = spriteCreate(nullptr, nullptr, 0);
    spriteSetCanvasForImage(s, name, w, h);
    return storeImage(ctx, slot, s);
}

duk_ret_t addRectImage_internal(duk_context* ctx) {
    int32 w = argInt(ctx, -3);
    int32 h = argInt(ctx, -2);
    uint32 colour = argColour(ctx, -1);
    int32 slot = takeImageSlot();
    if (slot < 0) return pushFailed(ctx);
    Sprite* s = spriteCreate(nullptr, nullptr, 0);
    spriteFillColour(s, w, h, colour);
    return storeImage(ctx, slot, s);
}

duk_ret_t add9SliceImage_internal(duk_context* ctx) {
    const char* name = jsGetText(ctx, -7);
    int32 w  = argInt(ctx, -6);
    int32 h  = argInt(ctx, -5);
    int32 x1 = argInt(ctx, -4);
    int32 y1 = argInt(ctx, -3);
    int32 x2 = argInt(ctx, -2);
    int32 y2 = argInt(ctx, -1);
    int32 slot = takeImageSlot();
    if (slot < 0) return pushFailed(ctx);
    if (!usableImageName(name, "add9SliceImage_internal")) return pushFailed(ctx);
    Sprite* s = spriteCreate(nullptr, nullptr, 0);
    spriteSetNineSlice(s, name, w, h, x1, y1, x2, y2);
    return storeImage(ctx, slot, s);
}

duk_ret_t addEmptyImage_internal(duk_context* ctx) {
    int32 w = argInt(ctx, -2);
    int32 h = argInt(ctx, -1);
    int32 slot = takeImageSlot();
    if (slot < 0) return pushFailed(ctx);
    Sprite* s = spriteCreate(nullptr, nullptr, 0);
    spriteSetCanvas(s, w, h);
    return storeImage(ctx, slot, s);
}

// Display properties and content

duk_ret_t setImageProps(duk_context* ctx) {
    Sprite* s = imageSprite(argInt(ctx, -14));
    if (!s) return 0;
    s->x           = (f32)duk_get_number(ctx, -13);
    s->y           = (f32)duk_get_number(ctx, -12);
    s->scaleX      = (f32)duk_get_number(ctx, -11);
    s->scaleY      = (f32)duk_get_number(ctx, -10);
    s->skewX       = (f32)duk_get_number(ctx, -9);
    s->skewY       = (f32)duk_get_number(ctx, -8);
    s->alpha       = (f32)duk_get_number(ctx, -7);
    s->rotation    = (f32)duk_get_number(ctx, -6);
    s->tint        = (uint32)duk_get_uint(ctx, -5);
    s->layer       = jsGetInt(ctx, -4);
    s->smooth      = duk_get_boolean(ctx, -3) ? 1 : 0;
    s->centerPivot = duk_get_boolean(ctx, -2) ? 1 : 0;
    s->keepRest    = duk_get_boolean(ctx, -1) ? 1 : 0;
    return 0;
}

duk_ret_t setImageText_internal(duk_context* ctx) {
    Sprite* s = imageSprite(argInt(ctx, -2));
    const char* text = jsGetText(ctx, -1);
    if (!s) return 0;
    if (!text) {
        logMsg("setImageText_internal: the text is not a string");
        return 0;
    }
    spriteSetTextVerbatim(s, text);
    tellUndrawableText(text, "setImageText_internal");
    return 0;
}

// Writes two fields of the script's images[index]; the index need not be the image id.
static void evalSizeStatement(const char* fieldW, const char* fieldH, int32 index, int32 w, int32 h) {
    evalJsFormat("images[%d].%s = %d;\nimages[%d].%s = %d;\n", index, fieldW, w, index, fieldH, h);
}

duk_ret_t getImageSize(duk_context* ctx) {
    Sprite* s = imageSprite(argInt(ctx, -2));
    int32 index = argInt(ctx, -1);
    if (!s) return 0;
    evalSizeStatement("width", "height", index, s->width, s->height);
    return 0;
}

duk_ret_t getTextSize(duk_context* ctx) {
    Sprite* s = imageSprite(argInt(ctx, -2));
    int32 index = argInt(ctx, -1);
    if (!s) return 0;
    evalSizeStatement("textWidth", "textHeight", index, s->textWidth, s->textHeight);
    return 0;
}

duk_ret_t getImageFrames(duk_context* ctx) {
    Sprite* s = imageSprite(argInt(ctx, -1));
    duk_push_int(ctx, s ? s->frameCount : 0);
    return 1;
}

duk_ret_t getImageProps_internal(duk_context* ctx) {
    Sprite* s = imageSprite(argInt(ctx, -1));
    byte* props = (byte*)duk_push_fixed_buffer(ctx, IMAGE_PROPS_BYTES);   // zero-filled
    if (s) {
        props[0] = s->justPressed;
        props[1] = s->justReleased;
        props[2] = s->pressed;
        props[3] = s->justHovered;
        props[4] = s->justUnhovered;
        props[5] = s->hovered;
        props[6] = (byte)((uint32)s->currentFrame & 0xFFu);
    }
    return 1;
}

duk_ret_t destroyImage(duk_context* ctx) {
    int32 id = argInt(ctx, -1);
    Sprite* s = imageSprite(id);
    if (!s) return 0;
    emptySlot(&game->imageSlots[id]);
    spriteDestroy(s);
    return 0;
}

duk_ret_t addChild_internal(duk_context* ctx) {
    Sprite* parent = imageSprite(argInt(ctx, -2));
    Sprite* child = imageSprite(argInt(ctx, -1));
    if (!parent || !child) return 0;
    spriteAddChild(parent, child);   // refuses a child that is the parent or one of its ancestors
    return 0;
}

duk_ret_t gotoFrameNamed(duk_context* ctx) {
    Sprite* s = imageSprite(argInt(ctx, -3));
    const char* frameName = jsGetText(ctx, -2);
    int32 stop = jsGetInt(ctx, -1);
    if (!s) return 0;
    if (!frameName) {
        logMsg("gotoFrameNamed: the frame name is not a string");
        return 0;
    }
    spriteGotoFrameNamed(s, frameName);
    if (stop != 0) s->playing = 0;
    return 0;
}

duk_ret_t gotoFrameNum(duk_context* ctx) {
    Sprite* s = imageSprite(argInt(ctx, -3));
    int32 frame = argInt(ctx, -2);
    int32 stop = jsGetInt(ctx, -1);
    if (!s) return 0;
    spriteGotoFrame(s, frame);
    if (stop != 0) s->playing = 0;
    return 0;
}

duk_ret_t copyPixels_internal(duk_context* ctx) {
    Sprite* s = imageSprite(argInt(ctx, -7));
    int32 sx = argInt(ctx, -6);
    int32 sy = argInt(ctx, -5);
    int32 sw = argInt(ctx, -4);
    int32 sh = argInt(ctx, -3);
    int32 dx = argInt(ctx, -2);
    int32 dy = argInt(ctx, -1);
    if (!s) return 0;
    spriteCopyPixels(s, sx, sy, sw, sh, dx, dy, 0);
    return 0;
}

duk_ret_t setImageFont(duk_context* ctx) {
    Sprite* s = imageSprite(jsGetInt(ctx, -2));
    const char* fontName = jsGetText(ctx, -1);
    if (!s) return 0;
    if (!fontName) {
        logMsg("setImageFont: the font name is not a string");
        return 0;
    }
    if (strlen(fontName) >= (size_t)SPRITE_FONT_NAME_SIZE) {
        logMsg("setImageFont: the font name is too long");
        return 0;
    }
    // An empty name means the default font; any other must name a font, or laying the
    // text out later would end the program.
    if (fontName[0] && !fontExists(fontName)) {
        logMsg("setImageFont: no font named %s", fontName);
        return 0;
    }
    copyStringCut(s->fontName, SPRITE_FONT_NAME_SIZE, fontName);
    return 0;
}

// Width or height of the named image's texture; 0 (and a message) without such an image.
static duk_ret_t pushTextureSide(duk_context* ctx, const char* native, byte height) {
    const char* name = jsGetText(ctx, -1);
    if (!usableImageName(name, native)) {
        duk_push_int(ctx, 0);
        return 1;
    }
    AssetEntry* texture = getTexture(name);
    duk_push_int(ctx, height ? texture->height : texture->width);
    return 1;
}

duk_ret_t getTextureWidth_internal(duk_context* ctx) {
    return pushTextureSide(ctx, "getTextureWidth_internal", 0);
}

duk_ret_t getTextureHeight_internal(duk_context* ctx) {
    return pushTextureSide(ctx, "getTextureHeight_internal", 1);
}

duk_ret_t setWordWrapWidth_internal(duk_context* ctx) {
    Sprite* s = imageSprite(jsGetInt(ctx, -2));
    int32 width = jsGetInt(ctx, -1);
    if (!s) return 0;
    s->wrapWidth = width;
    return 0;
}
