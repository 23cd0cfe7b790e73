// Asset catalogue: every file below "assets" held in memory, found by exact
// path or by a fragment of it, plus the textures and parsed fonts made from them.
// Leans on the platform layer (listing, whole-file reads, the clock) and the renderer for uploads;
// the font layer above it hands it the release of the fonts it parses.
#pragma once
#include "types.h"

constexpr int32 ASSETS_MAX      = 2048;   // catalogue entries; taking one more is fatal
constexpr int32 ASSET_PATH_SIZE = 256;    // path field, terminator included: paths of 255 characters at most
constexpr int32 SLOW_TEXTURE_MS = 5;      // uploads of this many milliseconds or more are reported
constexpr int32 PRELOAD_NAMES_MAX = 128;  // preloadTextures takes fewer names than this
constexpr int64 PNG_PIXELS_MAX  = 16777216;   // pixels a picture may hold (64 MB decoded); each side also within the GL texture limit
constexpr int32 ASSET_REPLACE_HEADROOM = 64;   // free entries a replacement under a new path or a download leaves for textures and parsed fonts
constexpr int32 FONT_ENTRIES_KEPT = 16;        // of those, the free entries a picture's texture leaves for parsed fonts and their pages

typedef int32 AssetKind;
constexpr AssetKind ASSET_ANY     = 0;    // lookups only: every kind matches
constexpr AssetKind ASSET_OTHER   = 1;    // any other file
constexpr AssetKind ASSET_PNG     = 2;    // ".png" image
constexpr AssetKind ASSET_SPR     = 3;    // ".spr" frame list
constexpr AssetKind ASSET_TMX     = 4;    // ".tmx" tile map
constexpr AssetKind ASSET_TSX     = 5;    // ".tsx" tile set
constexpr AssetKind ASSET_TEXTURE = 6;    // GPU texture made from a kind-2 entry, under the image's path
constexpr AssetKind ASSET_OGG     = 7;    // ".ogg" sound
constexpr AssetKind ASSET_FONT    = 8;    // parsed bitmap font: data is a Font, under the ".fnt" path
constexpr AssetKind ASSET_FNT     = 9;    // ".fnt" bitmap font text
constexpr AssetKind ASSET_SHADER  = 10;   // ".vert" or ".frag" shader source

typedef int32 AssetGroup;
constexpr AssetGroup ASSET_GROUP_FILE        = -1;   // a registered file or a parsed font
constexpr AssetGroup ASSET_GROUP_TEXTURE     = 1;    // a texture made by getTexture / createTextureAsset
constexpr AssetGroup ASSET_GROUP_PINNED_FONT = 3;    // a font page texture pinned by the story start-up

struct AssetEntry {
    byte       used;                   // 1 while the entry holds an asset, 0 when free
    AssetKind  kind;                   // what the entry holds
    char       path[ASSET_PATH_SIZE];  // catalogue path, NUL-terminated; its address is the asset's identity
    char*      data;                   // file bytes plus a zero byte (size does not count it); a Font for kind 8; null for kind 6
    int32      size;                   // byte count of data (registered files)
    int32      width, height;          // pixel size (kind 6)
    AssetGroup group;                  // release tag, read only by releaseAssetGroup
    uint32     texture;                // GL texture name (kind 6)
    byte       dataFromCHeap;          // data came from the C allocator (start-up read) and is released with free()
    byte       fontPage;               // a PNG that a ".fnt" text of the catalogue names as its page (marked again, when
                                       // read, after fonts or pictures were registered, replaced or released)
    byte       decodeFailed;           // a PNG whose decode for a texture failed; cleared when its file is filed again
};

struct AssetSystem {
    AssetEntry entries[ASSETS_MAX];   // in catalogue order; entries never move
    int32      count;                 // entries ever taken from the end of the table; never decreases
    int32      reserved;              // holds nothing
    int32      streamEmbedded;        // last flag given to setStreamEmbedded; nothing reads it
    byte       fontPagesStale;        // 1: fonts or pictures changed since the font pages were last marked
};

extern AssetSystem* assetSystem;   // the block inside Engine, set by initAssets

// Start-up and registering
void initAssets(AssetSystem* system);                          // "Found %d assets", then every file under "assets" read and registered
AssetEntry* registerAsset(const char* path, char* data, int32 size);   // new entry at the end, returned; takes over data (a tracked block);
                                                                        // a path of 256+ characters is refused (null, data released); fatal when full
void addAssetForward(const char* path, char* data, int32 size);   // registerAsset under another name
AssetEntry* allocAssetEntry();                                 // first free entry below count, else a new one at the end; zeroed, used = 1; fatal when full
AssetEntry* tryAllocAssetEntry();                              // allocAssetEntry, but null when the table is full (no message)
int32       freeAssetEntries();                                // entries that can be taken: free ones below count and those past it
byte        assetPathAccepted(const char* path);               // 1 when the path fits an entry; else "Asset path of %d characters refused ..." and 0

// Replacing a file (a mod member over the file of its path)
byte        canReplaceAsset(const char* path);                 // the path fits, and has a file entry to reuse or more than ASSET_REPLACE_HEADROOM
                                                               // entries are free; else a message and 0
byte        canAppendAsset();                                  // an entry at the end is free, and taking it leaves ASSET_REPLACE_HEADROOM free (no message)
AssetEntry* replaceAsset(const char* path, char* data, int32 size);   // every entry in use with that path released (for a sound, tell the sound
                                                                      // module first: soundReleaseFile), then data (tracked) filed in the path's
                                                                      // own file entry, else a free one; null when canReplaceAsset refuses
                                                                      // (data not taken; never so for a path that has a sound entry).
                                                                      // A font page's texture keeps its entry: made again there from the
                                                                      // new picture, or left as it was when that does not decode (said)

// Lookup (kind ASSET_ANY matches every kind; only entries in use take part)
AssetEntry* findAsset(const char* name, AssetKind kind);                   // a name "assets/..." with a 3-letter extension must equal a path; any other
                                                                           // finds the shortest path containing it (first on ties); null when none; null name is fatal
AssetEntry* findAssetAnyCase(const char* name, AssetKind kind);            // the shortest path containing name with letters of either case (first on
                                                                           // ties), for telling a name that differs only in case; null when none
AssetEntry* findAssetByNamePtr(const char* pathAddress, AssetKind kind);   // the entry whose path field lies at that address, or null
void        findAllAssets(const char* name, AssetKind kind, AssetEntry** out, int32* count);   // every entry whose path contains name, in catalogue order; out holds ASSETS_MAX
AssetKind   assetKindOfPath(const char* path);                             // kind from ".png" ... ".frag" found anywhere in the path, the last hit deciding

// Images and textures
constexpr byte PNG_HEADER_NONE      = 0;   // pngHeaderSize: no PNG signature and IHDR chunk at the start
constexpr byte PNG_HEADER_FITS      = 1;   // a size the decode takes
constexpr byte PNG_HEADER_TOO_LARGE = 2;   // a size the decode refuses
byte        pngHeaderSize(const char* data, int32 size, int64* width, int64* height, int64* sideMax);
                                                                              // the size a PNG's header gives and the largest side
                                                                              // taken now (0 x 0 without a header): one of the above
byte*       decodePngData(const char* data, int32 size, int32* width, int32* height, const char* name);
                                                                              // the one picture decode: RGBA rows from the top, a C-heap block the caller
                                                                              // releases with free(); PNG only, its header size checked first (each side
                                                                              // within the GL texture limit, PNG_PIXELS_MAX in all); null and 0 x 0 after a
                                                                              // message naming name for anything else
byte*       decodePngAsset(const char* name, int32* width, int32* height);   // decodePngData of the named PNG entry; fatal when missing, null when undecodable
AssetEntry* getTexture(const char* name);                                     // kind-6 entry, decoded and uploaded on first use; fatal without the image;
                                                                              // null (the decode's message printed, decodeFailed set) when it does not decode, and
                                                                              // null ("Asset catalogue full ...") when textureRoomFor refuses it
byte        textureRoomFor(const char* name);                                 // a new texture of the named image finds an entry: more than
                                                                              // FONT_ENTRIES_KEPT are free, or any is and the image is a font's page
AssetEntry* createTextureAsset(const char* name, byte* pixels, int32 width, int32 height, byte flags);   // existing texture of that name returned as is; else pixels (C heap) are uploaded and released;
                                                                              // null (pixels released, a message) for a name of 256+ characters, or when
                                                                              // no more than FONT_ENTRIES_KEPT entries are free
void        preloadTextures(const char** names, int32 count);                // getTexture for each; count below PRELOAD_NAMES_MAX
AssetEntry* loadTextureFromImage(AssetEntry* entry);                          // turns the entry into the texture of the image its path names; returns it;
                                                                              // fatal when that image is missing or undecodable
void        setStreamEmbedded(const char** names, int32 count, int32 flag);   // stores the flag only

// Font pages: the font layer above tells the catalogue what it cannot read itself
typedef void (*ParsedFontReleaseFn)(char* data);          // releases the data of a parsed font (kind 8)
void setParsedFontRelease(ParsedFontReleaseFn release);   // set by the font layer before it makes a kind-8 entry
void readFontPageLine(const char* line, char* pageFile);  // the page file a ".fnt" page line names, into ASSET_PATH_SIZE
                                                          // bytes; empty when the line names none

// Releasing
void releaseAsset(AssetEntry* entry);                     // used = 0, then its data, Font or GL texture released and data null; path and the rest kept; a free entry is left alone
void releaseAllAssets();                                  // every entry in use, in catalogue order (exit handler)
void releaseAssetGroup(AssetGroup group, AssetKind kind); // every entry in use of that group and kind (0: any)

// Test seams: the GPU upload, its release and the clock, replaced by tests that run without a window
typedef void   (*AssetUploadFn)(byte* pixels, AssetEntry* entry, byte flags);   // must set entry->texture and release the pixels
typedef void   (*AssetDeleteFn)(AssetEntry* entry);                              // releases entry->texture
typedef uint32 (*AssetClockFn)();                                                // milliseconds, for the slow-upload report
void setAssetGpuHooks(AssetUploadFn upload, AssetDeleteFn remove, AssetClockFn clock);   // null restores the real one
