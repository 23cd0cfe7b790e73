// Fuzz target: a tile map through the loader. The input is a TMX document, a zero byte,
// then the TSX document its tileset names; the tileset image is a fixed 32 x 32 PNG. The
// canvas functions and texture uploads are the unit tests' stand-ins and the tile pass only
// builds its texels, so no window is needed. Lookups the loader treats as fatal (a missing
// TSX or image, an embedded tileset) are steered around: each input's documents are
// catalogued under names its own "source" attributes find, and inputs they can't be are skipped.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tinyxml2.h>
#include <vector>

#include "asset.h"
#include "engine.h"
#include "gl_renderer.h"
#include "memoryTools.h"
#include "support/standIns.h"
#include "tilemap.h"
#include "zellSprite.h"

static const char* MAP_PATH = "assets/maps/fuzz.tmx";
static const char* TILESET_PATH = "assets/maps/fuzz.tsx";
static const char* IMAGE_PATH = "assets/maps/fuzz.png";
constexpr int64 FUZZ_CELLS_MAX = 1 << 16;  // larger maps the loader would accept are skipped: they only cost memory

static AssetEntry* mapEntry;
static AssetEntry* tilesetEntry;
static AssetEntry* imageEntry;
// The tile pass without GL: the texels of every cell, as drawTilesFast builds them.
static void fakeDrawTiles(Sprite* target, const char*, int32, int32, int32 mapW, int32 mapH, const int32* cells) {
    if (!target || target->canvasTexture == 0) return;
    int64 count = (int64)mapW * mapH;
    byte* texels = (byte*)TRACKED_CALLOC(count * 4);
    buildTileTexels(cells, count, texels);
    TRACKED_FREE(texels);
}

static void setUp() {
    startEngineWithoutGl();
    setTileDrawHook(fakeDrawTiles);
    std::vector<byte> rgba(32 * 32 * 4, 255);
    std::string png = encodePng(rgba.data(), 32, 32);
    registerTestAsset(MAP_PATH, "", 0);
    registerTestAsset(TILESET_PATH, "", 0);
    registerTestAsset(IMAGE_PATH, png.data(), png.size());
    mapEntry = findAsset(MAP_PATH, ASSET_TMX);
    tilesetEntry = findAsset(TILESET_PATH, ASSET_TSX);
    imageEntry = findAsset(IMAGE_PATH, ASSET_PNG);
}

static char* trackedBytes(const void* bytes, size_t size) {
    char* block = (char*)TRACKED_MALLOC(size + 1);
    if (size) memcpy(block, bytes, size);
    block[size] = 0;
    return block;
}

static void setData(AssetEntry* e, const uint8_t* data, size_t size) {
    TRACKED_FREE(e->data);
    e->data = trackedBytes(data, size);
    e->size = (int32)size;
}

// Gives the entry a path under which findAsset(name, kind) finds it: its own, else the name
// (under "assets/maps/" unless it begins with "assets/"). False when no path of that kind does.
static bool catalogueFor(AssetEntry* e, const char* fixedPath, const char* name, AssetKind kind) {
    snprintf(e->path, sizeof(e->path), "%s", fixedPath);
    if (findAsset(name, kind) == e) return true;
    std::string path = strncmp(name, "assets/", 7) == 0 ? name : std::string("assets/maps/") + name;
    if (path.size() >= sizeof(e->path) || assetKindOfPath(path.c_str()) != kind) return false;
    memcpy(e->path, path.c_str(), path.size() + 1);
    return findAsset(name, kind) == e;
}

// The tileset and image names the loader will look up; false when a lookup would be fatal.
static bool steerLookups() {
    tinyxml2::XMLDocument map(true, tinyxml2::PRESERVE_WHITESPACE);
    if (map.Parse(mapEntry->data, (size_t)mapEntry->size) != tinyxml2::XML_SUCCESS || !map.RootElement()) return true;
    tinyxml2::XMLElement* root = map.RootElement();
    int64 cells = (int64)root->IntAttribute("width") * root->IntAttribute("height");
    if (cells > FUZZ_CELLS_MAX && cells * 4 <= INT32_MAX) return false;
    tinyxml2::XMLElement* tileset = root->FirstChildElement("tileset");
    if (!tileset) return true;
    const char* source = tileset->Attribute("source");
    if (!source || !catalogueFor(tilesetEntry, TILESET_PATH, source, ASSET_TSX)) return false;

    tinyxml2::XMLDocument set(true, tinyxml2::PRESERVE_WHITESPACE);
    if (set.Parse(tilesetEntry->data, (size_t)tilesetEntry->size) != tinyxml2::XML_SUCCESS || !set.RootElement())
        return true;
    tinyxml2::XMLElement* image = set.RootElement()->FirstChildElement("image");
    const char* imageSource = image ? image->Attribute("source") : nullptr;
    if (!imageSource) return true;
    char imageName[ASSET_PATH_SIZE];
    tilesetImageName(imageSource, imageName, ASSET_PATH_SIZE);
    return catalogueFor(imageEntry, IMAGE_PATH, imageName, ASSET_PNG);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!engine) setUp();
    const uint8_t* split = (const uint8_t*)memchr(data, 0, size);
    size_t mapSize = split ? (size_t)(split - data) : size;
    setData(mapEntry, data, mapSize);
    setData(tilesetEntry, split ? split + 1 : data, split ? size - mapSize - 1 : 0);
    if (steerLookups()) {
        loadTilemap(MAP_PATH);
        findObjectProperty(findTilemapObject(""), "");
        clearTilemap();
        clearTilemap();
    }
    AssetEntry* texture = findAsset(imageEntry->path, ASSET_TEXTURE);
    if (texture) releaseAsset(texture);
    return 0;
}
