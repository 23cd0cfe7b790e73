// Image natives: scripts make pictures, colour panels, canvases, nine-slice panels and text
// boxes as sprites held in the story's image slots (game->imageSlots), and drive them by id.
// Leans on the sprite pool (zellSprite), text sprites (zellSpriteText), the asset catalogue and js.
#pragma once
#include <duktape.h>
#include "types.h"

struct Sprite;

// One image slot. An id names a slot and the creation serial of the sprite put there, so an
// id whose sprite is gone (destroyed directly or with its parent) stays invalid even when the
// sprite pool hands the same record to a new sprite.
struct ImageSlot {
    Sprite* sprite;   // the image's sprite; null marks an empty slot
    int32   serial;   // the sprite's `id` when the slot was filled
};

constexpr int32 IMAGES_MAX          = 256;     // image slots in Game; ids are 0..IMAGES_MAX-1
constexpr int32 IMAGE_PROPS_BYTES   = 7;       // six pointer flags, then the low byte of currentFrame
constexpr int32 PICTURE_REASON_SIZE = 160;     // room for a refused picture's reason, NUL included

// Slot lookup (used by the natives and by story shut-down)
Sprite* imageSprite(int32 id);      // the live sprite of an id, or null (out of range, empty or stale; a stale slot is emptied)
int32   findFreeImageSlot();        // lowest slot without a live sprite, or -1
void    destroyAllImages();         // story shut-down: destroys every live image sprite, empties all slots

// Refusal reasons (a mod's pictures are refused in the same words)
// Why the picture decode refuses a file's bytes, into reason (room bytes): its size against the
// limits, another picture format, no PNG at all, or a damaged body.
void pictureRefusalReason(const char* data, int32 size, char* reason, int32 room);

// Creating natives: the image id; -1 after a message ("Too many images", or an image name that is no string, names
// no image, does not decode or finds the catalogue full for its texture). Sizes a canvas cannot take are refused by
// the sprite layer with a message; the id stays valid.
// Every native that takes an image name sets the script global refusedImageFormat: "JPEG" or "GIF" when it refused
// the name because its file is a picture of that format (only PNG is read), else "", and refusedImageReason: why its
// PNG file was refused when that was for its size ("it is 8000 x 8000 pixels, and a picture may have sides to ..."),
// else "".
duk_ret_t addImage_internal(duk_context* ctx);          // (name) sprite showing the named image; a non-string name makes a bare sprite
duk_ret_t addCanvasImage_internal(duk_context* ctx);    // (name, w, h) blank canvas with the image as copy source; w 0: largest frame
duk_ret_t addRectImage_internal(duk_context* ctx);      // (w, h, colour) opaque colour panel, colour 0xRRGGBB
duk_ret_t add9SliceImage_internal(duk_context* ctx);    // (name, w, h, x1, y1, x2, y2) nine-slice panel; all guides 0: read from the image
duk_ret_t addEmptyImage_internal(duk_context* ctx);     // (w, h) blank canvas, wrap width w

// Display properties and content
duk_ret_t setImageProps(duk_context* ctx);              // (id, x, y, scaleX, scaleY, skewX, skewY, alpha, rotation, tint, layer, smooth, centerPivot, keepRest)
duk_ret_t setImageText_internal(duk_context* ctx);      // (id, text) text shown verbatim ('%' is an ordinary character)
duk_ret_t getImageSize(duk_context* ctx);               // (id, index) evaluates "images[index].width = ...; .height = ...;"
duk_ret_t getTextSize(duk_context* ctx);                // (id, index) evaluates "images[index].textWidth = ...; .textHeight = ...;"
duk_ret_t getImageFrames(duk_context* ctx);             // (id) frameCount; 0 for an invalid id
duk_ret_t getImageProps_internal(duk_context* ctx);     // (id) 7-byte buffer of pointer flags and frame; all zero for an invalid id
duk_ret_t destroyImage(duk_context* ctx);               // (id) empties the slot, then destroys the sprite and its children
duk_ret_t addChild_internal(duk_context* ctx);          // (parentId, childId) attaches the child; refused when it would make a cycle
duk_ret_t gotoFrameNamed(duk_context* ctx);             // (id, frameName, stop) shows the first frame whose name begins with frameName;
                                                        // stop != 0 halts the animation
duk_ret_t gotoFrameNum(duk_context* ctx);               // (id, frame, stop) shows a frame by index; stop as above
duk_ret_t copyPixels_internal(duk_context* ctx);        // (id, sx, sy, sw, sh, dx, dy) copies a rectangle of the sprite's image into its canvas
duk_ret_t setImageFont(duk_context* ctx);               // (id: int, fontName) font of the image's text, "" the default; a name too long
                                                        // for the field or naming no font is refused with a message
duk_ret_t getTextureWidth_internal(duk_context* ctx);   // (name) width of the image's texture (made on first use); 0 and a message
                                                        // when the name is no string or names no image
duk_ret_t getTextureHeight_internal(duk_context* ctx);  // (name) height, as above
duk_ret_t setWordWrapWidth_internal(duk_context* ctx);  // (id: int, width: int) word-wrap width of the image's text
