// Tile maps: one map at a time, read from a TMX document with an external TSX tileset (CSV
// layer data), its layers grouped by name prefix and each group drawn once into a canvas
// sprite of the map's pixel size; objects and their properties looked up by name.
// Leans on tinyxml2, the asset catalogue, the sprite pool and the renderer's tile pass,
// reached through a hook tests replace.
#pragma once
#include "types.h"

struct Sprite;

constexpr int32 TILEMAP_LAYERS_MAX      = 64;    // layers kept per map; later ones are ignored with a message
constexpr int32 TILEMAP_GROUPS_MAX      = 16;    // layer groups (canvas sprites) per map
constexpr int32 TILEMAP_OBJECTS_MAX     = 128;   // objects kept per map, over all object groups
constexpr int32 OBJECT_PROPERTIES_MAX   = 32;    // properties kept per object
constexpr int32 TILEMAP_NAME_SIZE       = 64;    // layer, object and property names: 63 characters at most
constexpr int32 TILEMAP_GROUP_NAME_SIZE = 67;    // group names (copied from a layer's groupName)
constexpr int32 TILEMAP_VALUE_SIZE      = 256;   // property values: 255 characters at most
constexpr int32 TILE_TOKEN_SIZE         = 64;    // a cell value's text: 63 characters at most, longer ones are cut

struct TilemapLayer {
    char   groupName[TILEMAP_NAME_SIZE];   // the layer name up to its first '_', or all of it
    char   layerName[TILEMAP_NAME_SIZE];   // attribute "name"
    int32* tiles;                          // tracked array of mapWidth x mapHeight cells, row by row; null once cleared
};

struct TilemapGroup {
    byte    active;                          // the group has a sprite
    char    name[TILEMAP_GROUP_NAME_SIZE];   // the groupName its layers share
    Sprite* sprite;                          // canvas of pixelWidth x pixelHeight the group's layers are drawn into
};

struct TilemapProperty {
    char name[TILEMAP_NAME_SIZE];     // attribute "name"
    char value[TILEMAP_VALUE_SIZE];   // attribute "value", else the element's text, else empty
};

struct TilemapObject {
    char            name[TILEMAP_NAME_SIZE];               // attribute "name"; empty when absent
    f32             x, y, width, height, rotation;         // the attributes of those names; 0 when absent
    TilemapProperty properties[OBJECT_PROPERTIES_MAX];     // in document order
    int32           propertyCount;                         // entries of properties
};

struct TilemapSystem {
    byte          loaded;                              // a map is loaded
    TilemapLayer  layers[TILEMAP_LAYERS_MAX];          // in document order
    int32         layerCount;                          // entries of layers
    TilemapGroup  groups[TILEMAP_GROUPS_MAX];          // in order of their first layer
    int32         groupCount;                          // entries of groups
    TilemapObject objects[TILEMAP_OBJECTS_MAX];        // of every object group, in document order
    int32         objectCount;                         // entries of objects
    int32         mapWidth, mapHeight;                 // map size in tiles (each at least 1 once loaded)
    int32         tileWidth, tileHeight;               // tile size in pixels
    int32         pixelWidth, pixelHeight;             // mapWidth x tileWidth, mapHeight x tileHeight
    int32         tilesetTileWidth, tilesetTileHeight; // tileset attributes "tilewidth", "tileheight"; read, never used
    int32         tilesetTileCount, tilesetColumns;    // tileset attributes "tilecount", "columns"; read, never used
    const char*   tilesetImage;                        // identity address of the tileset image's PNG-entry path
};

extern TilemapSystem* tilemapSystem;   // the block inside Engine, set by initTilemapSystem

// The renderer's tile pass behind the hook: the cells into the sprite's canvas.
typedef void (*TileDrawFn)(Sprite* target, const char* image, int32 tileW, int32 tileH, int32 mapW, int32 mapH,
                           const int32* cells);

// The tile-map system
void initTilemapSystem(TilemapSystem* system);   // keeps the address and zeroes the record
void loadTilemap(const char* name);              // clears the previous map, loads, groups and draws this one; a missing TMX, TSX or
                                                 // image and an embedded tileset are fatal; a faulty document or a tileset image
                                                 // that does not decode leaves loaded 0
void clearTilemap();                             // cell arrays released and group sprites destroyed; pointers null, counts 0; safe twice
TilemapObject* findTilemapObject(const char* name);                          // first object of that name; null when none or name is null
const char*    findObjectProperty(TilemapObject* object, const char* name);   // value of its first property of that name, or null

// Drawing
void spriteDrawTiles(Sprite* s, const char* image, int32 tileW, int32 tileH, int32 mapW, int32 mapH, const int32* cells);   // through the hook
void setTileDrawHook(TileDrawFn draw);   // test seam; null restores the renderer's drawTilesFast

// Pure pieces of the loader
constexpr int32 TILE_CELLS_SHORT      = 1;   // parseTileCells: the text ended before every cell had a value
constexpr int32 TILE_CELLS_TOKEN_CUT  = 2;   // parseTileCells: a value's text was over TILE_TOKEN_SIZE - 1 characters
int32 parseTileCells(const char* text, int32* cells, int64 count);   // CSV values as 32-bit patterns; the first character skipped unless
                                                                    // a digit; cells left 0 past the text; returns TILE_CELLS_* flags
void  tilesetImageName(const char* source, char* out, int32 outSize); // the source after its first '/' (all of it without one), cut at "_data"
