// Frame lists: ".spr" text parsed into SpriteFrame arrays, and the lookup of an image's list.
// Leans on the asset catalogue and tracked memory.
#include "spriteFrames.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "asset.h"
#include "memoryTools.h"
#include "stringTools.h"

// Where the separator sep (sepLen bytes) next occurs in text[from..size), or size when it does not.
static int32 findSeparator(const char* text, int32 size, int32 from, const char* sep, int32 sepLen) {
    for (int32 i = from; i + sepLen <= size; i++) {
        if (memcmp(text + i, sep, (size_t)sepLen) == 0) return i;
    }
    return size;
}

// Parsing

void parseFrameList(const AssetEntry* entry, SpriteFrame** frames, int32* count) {
    ENGINE_ASSERT(entry != nullptr);
    parseFrameListText(entry->data, entry->size, frames, count);
}

void parseFrameListText(const char* text, int32 size, SpriteFrame** frames, int32* count) {
    if (!text || size < 0) size = 0;

    int32 breaks = 0;
    for (int32 i = 0; i < size; i++) {
        if (text[i] == '\n') breaks++;
    }
    int32 n = (int32)(((int64)breaks + 1) / 3);
    int64 bytes = (int64)n * (int64)sizeof(SpriteFrame);
    if (bytes > INT32_MAX) {
        printf("Frame list of %d frames is too large, ignored\n", n);
        n = 0;
        bytes = 0;
    }
    SpriteFrame* out = (SpriteFrame*)TRACKED_CALLOC(bytes);  // this file's name in a failure message

    const char* sep = "\n";
    int32 sepLen = 1;
    if (findSeparator(text, size, 0, "\r\n", 2) < size) {
        sep = "\r\n";
        sepLen = 2;
    }

    char line[FRAME_LIST_LINE_SIZE];
    int32 pos = 0;
    for (int32 k = 0; k < 3 * n && pos < size; k++) {
        int32 end = findSeparator(text, size, pos, sep, sepLen);
        int32 length = end - pos;
        if (length == 0) break;  // an empty line ends the list
        copySliceCut(line, FRAME_LIST_LINE_SIZE, text + pos, (size_t)length);

        SpriteFrame* f = &out[k / 3];
        f->index = k / 3;
        switch (k % 3) {
            case 0:
                copyStringCut(f->name, SPRITE_FRAME_NAME_SIZE, line);
                break;
            case 1:
                sscanf(line, "%f %f %f %f", &f->rect.x, &f->rect.y, &f->rect.w, &f->rect.h);
                break;
            default:
                sscanf(line, "%f %f %f %f", &f->offsetX, &f->offsetY, &f->fullWidth, &f->fullHeight);
                break;
        }
        pos = end + sepLen;
    }

    *frames = out;
    *count = n;
}

// Lookup

AssetEntry* findSpriteInfo(const char* imageName) {
    ENGINE_ASSERT(imageName != nullptr);
    char name[FRAME_LIST_PATH_SIZE];
    copyStringCut(name, FRAME_LIST_PATH_SIZE, imageName);
    size_t length = strlen(name);
    if (length >= 4 && strcmp(name + length - 4, ".png") == 0) memcpy(name + length - 4, ".spr", 4);
    return findAsset(name, ASSET_SPR);
}
