// Asset catalogue: the start-up read of "assets", registering, lookups,
// image decoding, texture entries, the marks on font pages and releasing.
// Leans on the platform layer, stb_image (its PNG decoder alone) and the renderer's upload.
#include "asset.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The one definition of the image decoder, built with its PNG reader only: pictures come
// from stories, mods and downloads, and the other formats' readers are not safe on them.
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#include <zlib.h>   // the measuring pass over a picture's compressed pixels

#include "engine.h"          // the renderer's texture limit
#include "gl_renderer.h"     // uploadAssetTexture, deleteAssetTexture
#include "memoryTools.h"
#include "sdl2_platform.h"   // listFilesRecursive, readWholeFile, platformTicks
#include "strings.h"         // lineEndingOf: the lines of a ".fnt" text
#include "stringTools.h"     // copySliceCut

static const unsigned char PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr int32 PNG_HEADER_BYTES = 33;   // signature, then the IHDR chunk: length, type, 13 bytes of data, CRC
constexpr int32 PNG_WIDTH_AT = 16;       // big-endian width, then height, inside that chunk
constexpr int32 PNG_CHUNK_FRAME = 12;    // a chunk's length, type and CRC around its data
constexpr int64 PNG_PIXEL_BYTES_MAX = 8; // 16-bit RGBA: the most raw bytes a pixel takes
constexpr int32 INFLATE_SCRATCH = 65536; // output bytes of one inflate step, counted and dropped
constexpr int32 FONT_PAGE_LINE = 2;      // a ".fnt" text names its page on its third line
// Of a page line, the pattern reads its 16 fixed characters and 255 of the name: a longer line is
// read cut to this, as the font layer reads it cut to its own line size.
constexpr int32 FONT_PAGE_LINE_READ = 2 * ASSET_PATH_SIZE;

static const char* ASSETS_FOLDER = "assets";
static const char* EXACT_PREFIX  = "assets/";

AssetSystem* assetSystem;

static AssetUploadFn uploadHook = uploadAssetTexture;
static AssetDeleteFn deleteHook = deleteAssetTexture;
static AssetClockFn  clockHook  = platformTicks;
static ParsedFontReleaseFn fontReleaseHook;   // set by the font layer before it makes the first kind-8 entry

struct KindMarker {
    const char* text;   // looked for anywhere in the path
    AssetKind   kind;   // set on a hit; later hits win
};

static const KindMarker KIND_MARKERS[] = {
    {".png", ASSET_PNG}, {".spr", ASSET_SPR},  {".tmx", ASSET_TMX},    {".tsx", ASSET_TSX},
    {".ogg", ASSET_OGG}, {".fnt", ASSET_FNT}, {".vert", ASSET_SHADER}, {".frag", ASSET_SHADER},
};
constexpr int32 KIND_MARKERS_COUNT = (int32)(sizeof(KIND_MARKERS) / sizeof(KIND_MARKERS[0]));

static void releaseData(char* data, byte fromCHeap) {
    if (!data) return;
    if (fromCHeap) free(data);
    else TRACKED_FREE(data);
}

static void reportRefusedPath(size_t length, const char* path) {
    printf("Asset path of %d characters refused (at most %d): %.64s...\n", (int)length, ASSET_PATH_SIZE - 1,
           path ? path : "(null)");
}

// The next never-used entry at the end of the table, not yet cleared; fatal when the table is full.
static AssetEntry* takeEntryAtEnd() {
    if (assetSystem->count >= ASSETS_MAX) printf("Asset catalogue full (%d entries)\n", ASSETS_MAX);
    ENGINE_ASSERT(assetSystem->count < ASSETS_MAX);
    return &assetSystem->entries[assetSystem->count++];
}

// Makes e the file entry of a path that fits (length without its terminator).
static void fillFileEntry(AssetEntry* e, const char* path, size_t length, char* data, int32 size, byte fromCHeap) {
    memset(e, 0, sizeof(*e));
    e->used = 1;
    e->group = ASSET_GROUP_FILE;
    memcpy(e->path, path, length + 1);
    e->data = data;
    e->size = size;
    e->kind = assetKindOfPath(path);
    e->dataFromCHeap = fromCHeap;
}

// Takes an entry at the end of the table for a file; null (data released) when the path is refused.
static AssetEntry* registerEntry(const char* path, char* data, int32 size, byte fromCHeap) {
    size_t length = path ? strlen(path) : 0;
    if (!path || length >= (size_t)ASSET_PATH_SIZE) {
        reportRefusedPath(length, path);
        releaseData(data, fromCHeap);
        return nullptr;
    }
    AssetEntry* e = takeEntryAtEnd();
    fillFileEntry(e, path, length, data, size, fromCHeap);
    return e;
}

static bool isFileKind(AssetKind kind) { return kind != ASSET_TEXTURE && kind != ASSET_FONT; }

// The first file entry that carries the path, in use or released, or null.
static AssetEntry* findFileEntryOfPath(const char* path) {
    for (int32 i = 0; i < assetSystem->count; i++) {
        AssetEntry* e = &assetSystem->entries[i];
        if (isFileKind(e->kind) && strcmp(e->path, path) == 0) return e;
    }
    return nullptr;
}

static bool kindMatches(const AssetEntry* e, AssetKind kind) { return kind == ASSET_ANY || e->kind == kind; }

static bool isExactName(const char* name) {
    size_t length = strlen(name);
    size_t prefix = strlen(EXACT_PREFIX);
    return length >= prefix && strncmp(name, EXACT_PREFIX, prefix) == 0 && name[length - 4] == '.';
}

static uint32 readBigEndian32(const unsigned char* at) {
    return (uint32)at[0] << 24 | (uint32)at[1] << 16 | (uint32)at[2] << 8 | (uint32)at[3];
}

// Largest side a picture may have: the GL texture limit once the renderer has read it.
static int64 pngSideMax() {
    int32 gl = engine ? engine->renderer.maxTextureSize : 0;
    return gl > 0 ? gl : PNG_PIXELS_MAX;
}

// Makes e the texture of the pixels (C heap, released by the upload).
static void uploadTextureEntry(AssetEntry* e, byte* pixels, int32 width, int32 height, byte flags) {
    e->kind = ASSET_TEXTURE;
    e->width = width;
    e->height = height;
    uploadHook(pixels, e, flags);
    e->group = ASSET_GROUP_TEXTURE;
}

// The page file a ".fnt" text names on its third line, read line by line as the font layer
// reads it: lines end as the text's own do, and an empty line ends the text.
static void fontTextPageFile(const char* text, char* pageFile) {
    pageFile[0] = 0;
    if (!text) return;
    const char* separator = lineEndingOf(text);
    size_t separatorLength = strlen(separator);
    const char* at = text;
    for (int32 index = 0; at && *at; index++) {
        const char* next = strstr(at, separator);
        size_t length = next ? (size_t)(next - at) : strlen(at);
        if (length == 0) return;
        if (index == FONT_PAGE_LINE) {
            char line[FONT_PAGE_LINE_READ];
            copySliceCut(line, FONT_PAGE_LINE_READ, at, length);
            readFontPageLine(line, pageFile);
            return;
        }
        at = next ? next + separatorLength : nullptr;
    }
}

static bool namesFontPages(AssetKind kind) { return kind == ASSET_PNG || kind == ASSET_FNT; }

// Marks every picture that a ".fnt" text in use names as its page, found as layout finds it.
static void markFontPages() {
    assetSystem->fontPagesStale = 0;
    for (int32 i = 0; i < assetSystem->count; i++) assetSystem->entries[i].fontPage = 0;
    char pageFile[ASSET_PATH_SIZE];
    for (int32 i = 0; i < assetSystem->count; i++) {
        const AssetEntry* fnt = &assetSystem->entries[i];
        if (!fnt->used || fnt->kind != ASSET_FNT) continue;
        fontTextPageFile(fnt->data, pageFile);
        AssetEntry* png = pageFile[0] ? findAsset(pageFile, ASSET_PNG) : nullptr;
        if (png) png->fontPage = 1;
    }
}

// The marks are made again only when one is read, so that a mod of many pictures registers
// each without a walk over the catalogue's fonts.
static bool isFontPage(const AssetEntry* png) {
    if (assetSystem->fontPagesStale) markFontPages();
    return png->fontPage;
}

// Releases what the entry holds; the font pages are the caller's to mark stale.
static void releaseEntry(AssetEntry* entry) {
    if (!entry || !entry->used) return;
    entry->used = 0;
    if (entry->kind == ASSET_FONT) {
        if (fontReleaseHook) fontReleaseHook(entry->data);
    } else if (entry->kind == ASSET_TEXTURE) {
        deleteHook(entry);
    } else {
        releaseData(entry->data, entry->dataFromCHeap);
    }
    entry->data = nullptr;   // nothing may read released data
}

// A font page's texture made again in its own entry from the picture now filed under its path,
// group kept (the pinned pages stay pinned). A picture that does not decode leaves the texture
// as it was, so the font draws on.
static void remakePageTexture(AssetEntry* texture, AssetEntry* png) {
    int32 width = 0, height = 0;
    byte* pixels = decodePngData(png->data, png->size, &width, &height, png->path);
    if (!pixels) {
        png->decodeFailed = 1;
        printf("Font page %s keeps its texture: the new picture does not decode\n", png->path);
        return;
    }
    AssetGroup group = texture->group;
    deleteHook(texture);
    uploadTextureEntry(texture, pixels, width, height, 0);
    texture->group = group;
}

void initAssets(AssetSystem* system) {
    assetSystem = system;
    // One slot more than the catalogue holds, so an over-full folder is seen rather than cut short.
    char* paths[ASSETS_MAX + 1];
    int32 found = 0;
    listFilesRecursive(ASSETS_FOLDER, paths, &found, ASSETS_MAX + 1);
    printf("Found %d assets\n", found);
    if (found > ASSETS_MAX) printf("More than %d files under %s\n", ASSETS_MAX, ASSETS_FOLDER);
    ENGINE_ASSERT(found <= ASSETS_MAX);
    for (int32 i = 0; i < found; i++) {
        char* data = nullptr;   // fresh for every file: a failed read leaves it null
        int32 size = readWholeFile(paths[i], &data);
        if (!data) printf("Failed to read asset %s\n", paths[i]);
        else registerEntry(paths[i], data, size, 1);
        TRACKED_FREE(paths[i]);
    }
    assetSystem->fontPagesStale = 1;
}

AssetEntry* registerAsset(const char* path, char* data, int32 size) {
    AssetEntry* e = registerEntry(path, data, size, 0);
    if (e && namesFontPages(e->kind)) assetSystem->fontPagesStale = 1;
    return e;
}

void addAssetForward(const char* path, char* data, int32 size) { registerAsset(path, data, size); }

AssetEntry* allocAssetEntry() {
    AssetEntry* e = tryAllocAssetEntry();
    if (!e) e = takeEntryAtEnd();   // the table is full: fatal, with its message
    return e;
}

AssetEntry* tryAllocAssetEntry() {
    AssetEntry* e = nullptr;
    for (int32 i = 0; i < assetSystem->count; i++) {
        if (!assetSystem->entries[i].used) {
            e = &assetSystem->entries[i];
            break;
        }
    }
    if (!e && assetSystem->count < ASSETS_MAX) e = &assetSystem->entries[assetSystem->count++];
    if (!e) return nullptr;
    memset(e, 0, sizeof(*e));
    e->used = 1;
    return e;
}

int32 freeAssetEntries() {
    int32 n = ASSETS_MAX - assetSystem->count;
    for (int32 i = 0; i < assetSystem->count; i++) n += assetSystem->entries[i].used ? 0 : 1;
    return n;
}

byte assetPathAccepted(const char* path) {
    size_t length = path ? strlen(path) : 0;
    if (path && length < (size_t)ASSET_PATH_SIZE) return 1;
    reportRefusedPath(length, path);
    return 0;
}

byte canReplaceAsset(const char* path) {
    if (!assetPathAccepted(path)) return 0;
    if (findFileEntryOfPath(path)) return 1;
    if (freeAssetEntries() > ASSET_REPLACE_HEADROOM) return 1;
    printf("Asset catalogue has no room for %s (%d entries are kept for textures and fonts)\n", path,
           ASSET_REPLACE_HEADROOM);
    return 0;
}

byte canAppendAsset() { return assetSystem->count < ASSETS_MAX && freeAssetEntries() > ASSET_REPLACE_HEADROOM; }

AssetEntry* replaceAsset(const char* path, char* data, int32 size) {
    if (!canReplaceAsset(path)) return nullptr;
    // A font's page keeps its texture entry: released, it could be taken by the next picture,
    // and a font already parsed would then find no entry for its page in a full catalogue.
    AssetEntry* pageTexture = nullptr;
    for (int32 i = 0; i < assetSystem->count; i++) {
        AssetEntry* e = &assetSystem->entries[i];
        if (!e->used || strcmp(e->path, path) != 0) continue;
        if (e->kind == ASSET_TEXTURE && !pageTexture) pageTexture = e;
        else releaseEntry(e);
    }
    AssetEntry* e = findFileEntryOfPath(path);
    if (!e) e = tryAllocAssetEntry();   // found: canReplaceAsset saw the room
    fillFileEntry(e, path, strlen(path), data, size, 0);
    if (namesFontPages(e->kind)) assetSystem->fontPagesStale = 1;
    if (pageTexture && e->kind == ASSET_PNG && isFontPage(e)) remakePageTexture(pageTexture, e);
    else releaseEntry(pageTexture);
    return e;
}

// The text holds the part, letters compared without their case (ASCII).
static bool startsWithNoCase(const char* text, const char* part) {
    for (; *part; text++, part++) {
        if (tolower((unsigned char)*text) != tolower((unsigned char)*part)) return false;
    }
    return true;
}

static bool containsNoCase(const char* text, const char* part) {
    if (!*part) return true;
    for (const char* at = text; *at; at++) {
        if (startsWithNoCase(at, part)) return true;
    }
    return false;
}

// The entry of the kind with the shortest path holding the name (the first of equal length).
static AssetEntry* shortestHolding(const char* name, AssetKind kind, bool anyCase) {
    AssetEntry* best = nullptr;
    size_t bestLength = 0;
    for (int32 i = 0; i < assetSystem->count; i++) {
        AssetEntry* e = &assetSystem->entries[i];
        if (!e->used || !kindMatches(e, kind)) continue;
        if (!(anyCase ? containsNoCase(e->path, name) : strstr(e->path, name) != nullptr)) continue;
        size_t length = strlen(e->path);
        if (!best || length < bestLength) {
            best = e;
            bestLength = length;
        }
    }
    return best;
}

AssetEntry* findAsset(const char* name, AssetKind kind) {
    ENGINE_ASSERT(name != nullptr);
    const char* path = name;
    if (!isExactName(name)) {
        AssetEntry* best = shortestHolding(name, kind, false);
        if (!best) return nullptr;
        path = best->path;
    }
    for (int32 i = 0; i < assetSystem->count; i++) {
        AssetEntry* e = &assetSystem->entries[i];
        if (e->used && kindMatches(e, kind) && strcmp(e->path, path) == 0) return e;
    }
    return nullptr;
}

AssetEntry* findAssetAnyCase(const char* name, AssetKind kind) { return shortestHolding(name, kind, true); }

// Entries never move and the path sits at the same place in each, so the address alone
// names the entry: no walk over the table (the screen pass asks this for every sheet sprite).
AssetEntry* findAssetByNamePtr(const char* pathAddress, AssetKind kind) {
    uintptr_t first = (uintptr_t)assetSystem->entries[0].path;
    uintptr_t at = (uintptr_t)pathAddress;
    if (at < first || (at - first) % sizeof(AssetEntry) != 0) return nullptr;
    uintptr_t index = (at - first) / sizeof(AssetEntry);
    if (index >= (uintptr_t)assetSystem->count) return nullptr;
    AssetEntry* e = &assetSystem->entries[index];
    return e->used && kindMatches(e, kind) ? e : nullptr;
}

void findAllAssets(const char* name, AssetKind kind, AssetEntry** out, int32* count) {
    int32 n = 0;
    for (int32 i = 0; i < assetSystem->count && n < ASSETS_MAX; i++) {
        AssetEntry* e = &assetSystem->entries[i];
        if (e->used && kindMatches(e, kind) && strstr(e->path, name)) out[n++] = e;
    }
    *count = n;
}

AssetKind assetKindOfPath(const char* path) {
    AssetKind kind = ASSET_OTHER;
    for (int32 i = 0; i < KIND_MARKERS_COUNT; i++) {
        if (strstr(path, KIND_MARKERS[i].text)) kind = KIND_MARKERS[i].kind;
    }
    return kind;
}

// Every chunk lies inside the file, and the pixel data inflates to no more than an image of
// the header's size can hold: the decoder would otherwise reserve what a length claims, or
// inflate a small file into gigabytes.
static bool pngChunksFit(const unsigned char* bytes, int32 size, int64 w, int64 h) {
    int64 rawMax = h * (w * PNG_PIXEL_BYTES_MAX + 1) + 8 * (h + 8);   // rows, their filter bytes, interlacing
    z_stream z = {};
    if (inflateInit(&z) != Z_OK) return false;
    static unsigned char scratch[INFLATE_SCRATCH];
    int64 inflated = 0;
    int status = Z_OK;
    bool fits = true;
    bool seenPixels = false;
    for (int64 at = 8; at < size && fits;) {
        if (size - at < PNG_CHUNK_FRAME) {
            fits = false;
            break;
        }
        int64 length = readBigEndian32(bytes + at);
        if (length > size - at - PNG_CHUNK_FRAME) {
            fits = false;
            break;
        }
        bool pixels = memcmp(bytes + at + 4, "IDAT", 4) == 0;
        if (pixels && length == 0 && !seenPixels) {
            fits = false;   // the decoder copies an empty first pixel chunk into a buffer it has not made
            break;
        }
        seenPixels = seenPixels || pixels;
        if (pixels && status == Z_OK) {
            z.next_in = (Bytef*)(bytes + at + 8);
            z.avail_in = (uInt)length;
            while (z.avail_in > 0 && status == Z_OK) {
                z.next_out = scratch;
                z.avail_out = INFLATE_SCRATCH;
                status = inflate(&z, Z_NO_FLUSH);
                inflated += INFLATE_SCRATCH - z.avail_out;
                if (inflated > rawMax) fits = false;
                if (status == Z_BUF_ERROR) status = Z_OK;   // no progress possible: the chunk is used up
            }
        }
        if (memcmp(bytes + at + 4, "IEND", 4) == 0) break;
        at += PNG_CHUNK_FRAME + length;
    }
    inflateEnd(&z);
    return fits;
}

byte pngHeaderSize(const char* data, int32 size, int64* width, int64* height, int64* sideMax) {
    const unsigned char* bytes = (const unsigned char*)data;
    *width = *height = 0;
    *sideMax = pngSideMax();
    if (!bytes || size < PNG_HEADER_BYTES || memcmp(bytes, PNG_SIGNATURE, sizeof(PNG_SIGNATURE)) != 0 ||
        memcmp(bytes + 12, "IHDR", 4) != 0) {
        return PNG_HEADER_NONE;
    }
    *width = readBigEndian32(bytes + PNG_WIDTH_AT);
    *height = readBigEndian32(bytes + PNG_WIDTH_AT + 4);
    bool fits = *width <= *sideMax && *height <= *sideMax && *width * *height <= PNG_PIXELS_MAX;
    return fits ? PNG_HEADER_FITS : PNG_HEADER_TOO_LARGE;
}

byte* decodePngData(const char* data, int32 size, int32* width, int32* height, const char* name) {
    *width = 0;
    *height = 0;
    const unsigned char* bytes = (const unsigned char*)data;
    int64 w = 0, h = 0, side = 0;
    byte header = pngHeaderSize(data, size, &w, &h, &side);
    if (header == PNG_HEADER_NONE) {
        printf("Failed to generate %s(%d)\n", name, size);
        return nullptr;
    }
    if (header == PNG_HEADER_TOO_LARGE) {
        printf("Picture %s of %lld x %lld pixels refused (sides to %lld, %lld pixels in all)\n", name, (long long)w,
               (long long)h, (long long)side, (long long)PNG_PIXELS_MAX);
        return nullptr;
    }
    if (!pngChunksFit(bytes, size, w, h)) {
        printf("Failed to generate %s(%d)\n", name, size);
        return nullptr;
    }
    int decodedW = 0, decodedH = 0, channels = 0;
    byte* pixels = stbi_load_from_memory(bytes, size, &decodedW, &decodedH, &channels, 4);
    if (!pixels) {
        printf("Failed to generate %s(%d)\n", name, size);
        return nullptr;
    }
    *width = decodedW;
    *height = decodedH;
    return pixels;
}

byte* decodePngAsset(const char* name, int32* width, int32* height) {
    AssetEntry* png = findAsset(name, ASSET_PNG);
    if (!png) printf("Failed to find png asset %s\n", name);
    ENGINE_ASSERT(png != nullptr);
    return decodePngData(png->data, png->size, width, height, name);
}

// Pictures leave the last free entries to fonts: a story that shows more pictures than the
// catalogue holds must still be able to set its text, messages and choices in their fonts.
byte textureRoomFor(const char* name) {
    int32 available = freeAssetEntries();
    if (available > FONT_ENTRIES_KEPT) return 1;
    if (available == 0) return 0;
    const AssetEntry* png = findAsset(name, ASSET_PNG);
    return png && isFontPage(png);
}

static void reportNoTextureRoom(const char* name) {
    printf("Asset catalogue full (%d entries, the last %d kept for fonts): no texture for %s\n", ASSETS_MAX,
           FONT_ENTRIES_KEPT, name);
}

AssetEntry* getTexture(const char* name) {
    AssetEntry* texture = findAsset(name, ASSET_TEXTURE);
    if (texture) return texture;
    // Stories show pictures that mods and downloads brought: one that finds no entry for its
    // texture is not shown, as one that does not decode, rather than ending the program.
    if (!textureRoomFor(name)) {
        reportNoTextureRoom(name);
        return nullptr;
    }
    int32 width = 0, height = 0;
    byte* pixels = decodePngAsset(name, &width, &height);
    AssetEntry* png = findAsset(name, ASSET_PNG);   // found: the decode above asserts it
    if (!pixels) {
        png->decodeFailed = 1;   // the decode said why
        return nullptr;
    }
    AssetEntry* e = tryAllocAssetEntry();   // found: the room was seen above
    memcpy(e->path, png->path, sizeof(e->path));
    uint32 start = clockHook();
    uploadTextureEntry(e, pixels, width, height, 0);
    uint32 took = clockHook() - start;
    if (took >= (uint32)SLOW_TEXTURE_MS) printf("Texture %s took %dms to load!\n", name, (int)took);
    return e;
}

AssetEntry* createTextureAsset(const char* name, byte* pixels, int32 width, int32 height, byte flags) {
    AssetEntry* existing = findAsset(name, ASSET_TEXTURE);
    if (existing) return existing;
    size_t length = strlen(name);
    if (length >= (size_t)ASSET_PATH_SIZE) {
        reportRefusedPath(length, name);
        free(pixels);
        return nullptr;
    }
    if (freeAssetEntries() <= FONT_ENTRIES_KEPT) {
        reportNoTextureRoom(name);
        free(pixels);
        return nullptr;
    }
    AssetEntry* e = tryAllocAssetEntry();   // found: more entries are free than the fonts keep
    memcpy(e->path, name, length + 1);
    uploadTextureEntry(e, pixels, width, height, flags);
    return e;
}

void preloadTextures(const char** names, int32 count) {
    ENGINE_ASSERT(count < PRELOAD_NAMES_MAX);
    for (int32 i = 0; i < count; i++) getTexture(names[i]);
}

AssetEntry* loadTextureFromImage(AssetEntry* entry) {
    AssetEntry* png = findAsset(entry->path, ASSET_PNG);
    ENGINE_ASSERT(png != nullptr);
    int32 w = 0, h = 0;
    byte* pixels = decodePngData(png->data, png->size, &w, &h, png->path);
    ENGINE_ASSERT(pixels != nullptr);
    memmove(entry->path, png->path, sizeof(entry->path));
    uploadTextureEntry(entry, pixels, w, h, 0);
    entry->used = 1;
    return entry;
}

void setStreamEmbedded(const char** names, int32 count, int32 flag) {
    (void)names;
    (void)count;
    assetSystem->streamEmbedded = flag;
}

void setParsedFontRelease(ParsedFontReleaseFn release) { fontReleaseHook = release; }

void readFontPageLine(const char* line, char* pageFile) {
    pageFile[0] = 0;
    sscanf(line, "page id=0 file=\"%255[^\"]\"", pageFile);
}

void releaseAsset(AssetEntry* entry) {
    bool pages = entry && entry->used && namesFontPages(entry->kind);
    releaseEntry(entry);
    if (pages) assetSystem->fontPagesStale = 1;
}

// The whole catalogue goes: no page is looked for after it.
void releaseAllAssets() {
    if (!assetSystem) return;
    for (int32 i = 0; i < assetSystem->count; i++) releaseEntry(&assetSystem->entries[i]);
}

void releaseAssetGroup(AssetGroup group, AssetKind kind) {
    bool pages = false;
    for (int32 i = 0; i < assetSystem->count; i++) {
        AssetEntry* e = &assetSystem->entries[i];
        if (!e->used || e->group != group || !kindMatches(e, kind)) continue;
        pages = pages || namesFontPages(e->kind);
        releaseEntry(e);
    }
    if (pages) assetSystem->fontPagesStale = 1;
}

void setAssetGpuHooks(AssetUploadFn upload, AssetDeleteFn remove, AssetClockFn clock) {
    uploadHook = upload ? upload : uploadAssetTexture;
    deleteHook = remove ? remove : deleteAssetTexture;
    clockHook = clock ? clock : platformTicks;
}
