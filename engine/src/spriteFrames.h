// Frame lists: the ".spr" text that names the frames of a sprite-sheet image, parsed into
// SpriteFrame records. Leans on the asset catalogue (findAsset) and tracked memory.
#pragma once
#include "types.h"
#include "matrix.h"

struct AssetEntry;

constexpr int32 SPRITE_FRAME_NAME_SIZE = 64;    // bytes of a frame name, the terminating zero included
constexpr int32 FRAME_LIST_LINE_SIZE   = 256;   // bytes of one frame-list line, the terminating zero included
constexpr int32 FRAME_LIST_PATH_SIZE   = 256;   // bytes of the image name copied by findSpriteInfo

struct SpriteFrame {
    char  name[SPRITE_FRAME_NAME_SIZE];   // frame name, cut to 63 characters
    Rect  rect;                           // rectangle in the sheet texture, pixels
    f32   offsetX, offsetY;               // where the trimmed frame sits inside the untrimmed one
    f32   fullWidth, fullHeight;          // untrimmed frame size
    int32 index;                          // position in its list, from 0
};

// Parsing
void parseFrameList(const AssetEntry* entry, SpriteFrame** frames, int32* count);            // fatal on a null entry; *frames is a tracked array the caller releases
void parseFrameListText(const char* text, int32 size, SpriteFrame** frames, int32* count);   // the same over size bytes of text; count = (line breaks + 1) / 3

// Lookup
AssetEntry* findSpriteInfo(const char* imageName);   // frame list of an image: ".png" becomes ".spr", then findAsset(kind 3); null when none
