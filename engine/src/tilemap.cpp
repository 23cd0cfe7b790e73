// Tile maps: the TMX/TSX loader, layer groups and their canvases, object lookups.
// Leans on tinyxml2 for the documents, the asset catalogue, the sprite pool and the
// renderer's tile pass (drawTilesFast) behind the draw hook.
#include "tilemap.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <tinyxml2.h>

#include "asset.h"
#include "gl_renderer.h"
#include "memoryTools.h"
#include "strings.h"
#include "stringTools.h"
#include "zellSprite.h"

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;
using tinyxml2::XMLText;

// Only an exact match is skipped. A layer named "collision_x" has the group name "collision", so
// it makes a group that this layer is then drawn into as well.
static const char* UNGROUPED_LAYER = "collision";  // a layer of exactly this name makes no group of its own
static const char* IMAGE_NAME_CUT = "_data";       // a tileset image name ends before this

// Every function below dereferences this record, so initTilemapSystem must run before any of them.
TilemapSystem* tilemapSystem;

// setTileDrawHook replaces this; spriteDrawTiles always goes through it.
static TileDrawFn drawHook = drawTilesFast;

// Copies an attribute or text into a fixed field; a longer one is cut, with a message naming the map.
static void copyField(char* field, int32 size, const char* text, const char* map, const char* what) {
    // A null attribute becomes an empty field.
    if (!text) text = "";
    // The check is against size minus the terminator: with size 64, a name of 64 characters prints
    // "over 63 characters" and keeps its first 63.
    if (strlen(text) >= (size_t)size) printf("Tile map %s: %s over %d characters, cut\n", map, what, size - 1);
    copyStringCut(field, size, text);
}

// Gives up on the map: the record as after clearTilemap, loaded 0.
static void abandonMap(const char* map, const char* reason) {
    printf("Tile map %s: %s; not loaded\n", map, reason);
    // This frees the layer blocks and group sprites counted so far. The memset then also drops the
    // sizes and tileset fields that clearTilemap leaves behind.
    clearTilemap();
    memset(tilemapSystem, 0, sizeof(TilemapSystem));
}

// Parses an asset's text; null (the document holds the error) when it has no root element.
static XMLElement* parseDocument(XMLDocument* doc, const AssetEntry* entry) {
    // The entry's size is passed, so parsing stops there. A document that parses but holds no
    // element still yields null from RootElement.
    if (!entry->data || doc->Parse(entry->data, (size_t)entry->size) != tinyxml2::XML_SUCCESS) return nullptr;
    return doc->RootElement();
}

// Map sizes from the TMX root: each at least 1, the cell block and the pixel sizes within an int32.
static bool mapSizesAccepted(const TilemapSystem* t) {
    if (t->mapWidth < 1 || t->mapHeight < 1 || t->tileWidth < 1 || t->tileHeight < 1) return false;
    // readLayer allocates mapWidth * mapHeight int32 cells, and loadTilemap stores the pixel
    // products in int32 fields. All three are therefore checked in 64 bits: a 50000 x 50000 map
    // needs 10^10 bytes and is refused.
    int64 cellBytes = (int64)t->mapWidth * (int64)t->mapHeight * (int64)sizeof(int32);
    int64 pixelWidth = (int64)t->mapWidth * (int64)t->tileWidth;
    int64 pixelHeight = (int64)t->mapHeight * (int64)t->tileHeight;
    return cellBytes <= INT32_MAX && pixelWidth <= INT32_MAX && pixelHeight <= INT32_MAX;
}

static void readLayer(TilemapSystem* t, XMLElement* element, const char* map) {
    // The caller checks layerCount against TILEMAP_LAYERS_MAX before each call.
    TilemapLayer* layer = &t->layers[t->layerCount++];
    copyField(layer->layerName, TILEMAP_NAME_SIZE, element->Attribute("name"), map, "a layer name");
    // The group name is the layer name up to its first underscore: "ground_2" and "ground_top"
    // both give "ground", and "sky" stays "sky".
    const char* cut = strchr(layer->layerName, '_');
    copySliceCut(layer->groupName, TILEMAP_NAME_SIZE, layer->layerName,
                 cut ? (size_t)(cut - layer->layerName) : strlen(layer->layerName));
    int64 cells = (int64)t->mapWidth * (int64)t->mapHeight;
    // The block is allocated before the data is checked, so a layer without CSV still owns cells
    // that clearTilemap frees.
    layer->tiles = (int32*)TRACKED_CALLOC(cells * (int64)sizeof(int32));

    XMLElement* data = element->FirstChildElement("data");
    // Only a text node counts. Data whose first child is an element gives null here and is
    // reported as missing.
    const XMLText* text = data && data->FirstChild() ? data->FirstChild()->ToText() : nullptr;
    if (!text) {
        printf("Tile map %s: layer %s has no CSV data; its cells are 0\n", map, layer->layerName);
        return;
    }
    // At most cells values are written; extra values in the text are ignored.
    int32 faults = parseTileCells(text->Value(), layer->tiles, cells);
    if (faults & TILE_CELLS_TOKEN_CUT)
        printf("Tile map %s: layer %s has a value over %d characters, cut\n", map, layer->layerName,
               TILE_TOKEN_SIZE - 1);
    if (faults & TILE_CELLS_SHORT)
        printf("Tile map %s: layer %s has fewer values than its %lld cells; the rest are 0\n", map, layer->layerName,
               (long long)cells);
}

static void readProperties(TilemapObject* object, XMLElement* properties, const char* map) {
    for (XMLElement* p = properties->FirstChildElement("property"); p; p = p->NextSiblingElement()) {
        const char* name = p->Attribute("name");
        if (!name) {
            printf("Tile map %s: object %s has a property without a name, skipped\n", map, object->name);
            continue;
        }
        // Nameless properties are skipped before this check, so they do not use up a slot.
        if (object->propertyCount == OBJECT_PROPERTIES_MAX) {
            printf("Tile map %s: object %s has more than %d properties; the rest ignored\n", map, object->name,
                   OBJECT_PROPERTIES_MAX);
            return;
        }
        TilemapProperty* property = &object->properties[object->propertyCount++];
        copyField(property->name, TILEMAP_NAME_SIZE, name, map, "a property name");
        const char* value = p->Attribute("value");
        // The value attribute wins; the element's text is read only when the attribute is absent.
        if (!value) value = p->GetText();  // multi-line texts are written as the element's text
        if (!value) printf("Tile map %s: property %s has no value; it reads as empty\n", map, property->name);
        copyField(property->value, TILEMAP_VALUE_SIZE, value, map, "a property value");
    }
}

// Every object of every object group, in document order; false once the table is full.
static bool readObjects(TilemapSystem* t, XMLElement* group, const char* map) {
    for (XMLElement* o = group->FirstChildElement("object"); o; o = o->NextSiblingElement()) {
        // Returning false makes loadTilemap stop reading the remaining object groups too.
        if (t->objectCount == TILEMAP_OBJECTS_MAX) {
            printf("Tile map %s has more than %d objects; the rest ignored\n", map, TILEMAP_OBJECTS_MAX);
            return false;
        }
        TilemapObject* object = &t->objects[t->objectCount++];
        copyField(object->name, TILEMAP_NAME_SIZE, o->Attribute("name"), map, "an object name");
        // An attribute that is missing reads as 0.
        object->x = o->FloatAttribute("x");
        object->y = o->FloatAttribute("y");
        object->width = o->FloatAttribute("width");
        object->height = o->FloatAttribute("height");
        object->rotation = o->FloatAttribute("rotation");
        XMLElement* properties = o->FirstChildElement("properties");
        if (properties) readProperties(object, properties, map);
    }
    return true;
}

static TilemapGroup* findGroup(TilemapSystem* t, const char* name) {
    for (int32 i = 0; i < t->groupCount; i++) {
        // Returns the first group with the name. buildGroups relies on this to keep group names
        // distinct.
        if (stringsEqual(t->groups[i].name, name)) return &t->groups[i];
    }
    return nullptr;
}

// One group per distinct groupName, each with a canvas of the map's pixel size.
static void buildGroups(TilemapSystem* t, const AssetEntry* tileset, const char* map) {
    // Groups appear in the order of the first layer that names them.
    for (int32 i = 0; i < t->layerCount; i++) {
        TilemapLayer* layer = &t->layers[i];
        if (stringsEqual(layer->layerName, UNGROUPED_LAYER) || findGroup(t, layer->groupName)) continue;
        if (t->groupCount == TILEMAP_GROUPS_MAX) {
            printf("Tile map %s: layer %s would make more than %d groups; not drawn\n", map, layer->layerName,
                   TILEMAP_GROUPS_MAX);
            // This continues rather than breaks, so each later layer with a new group name gets
            // its own message, while layers of existing groups still match.
            continue;
        }
        TilemapGroup* group = &t->groups[t->groupCount++];
        group->active = 1;
        copyStringCut(group->name, TILEMAP_GROUP_NAME_SIZE, layer->groupName);
        group->sprite = spriteCreate(nullptr, nullptr, 0);
        // Every group canvas covers the whole map, whatever its layers contain.
        spriteSetCanvas(group->sprite, t->pixelWidth, t->pixelHeight);
        // The sprite keeps the catalogue entry's path address; nothing is copied.
        group->sprite->imageName = tileset->path;
    }
}

// The tile-map system

void initTilemapSystem(TilemapSystem* system) {
    tilemapSystem = system;
    // Zeroed here so that loadTilemap's loaded test does not free anything on the first load.
    memset(system, 0, sizeof(TilemapSystem));
}

void loadTilemap(const char* name) {
    TilemapSystem* t = tilemapSystem;
    // clearTilemap runs only on a record a previous load filled, then the memset starts the new
    // map from zero.
    if (t->loaded) clearTilemap();
    memset(t, 0, sizeof(TilemapSystem));
    t->loaded = 1;

    AssetEntry* tmx = findAsset(name, ASSET_TMX);
    // The name is printed before the assert so that the failing map is identified.
    if (!tmx) printf("Tile map %s not found\n", name);
    ENGINE_ASSERT(tmx != nullptr);
    // Whitespace is kept, so the CSV text arrives with its line breaks, which parseTileCells uses
    // as separators.
    XMLDocument mapDocument(true, tinyxml2::PRESERVE_WHITESPACE);
    XMLElement* root = parseDocument(&mapDocument, tmx);
    if (!root) return abandonMap(name, "the map document does not parse");
    // A missing attribute reads as 0, which mapSizesAccepted refuses.
    t->mapWidth = root->IntAttribute("width");
    t->mapHeight = root->IntAttribute("height");
    t->tileWidth = root->IntAttribute("tilewidth");
    t->tileHeight = root->IntAttribute("tileheight");
    if (!mapSizesAccepted(t)) {
        char reason[128];
        snprintf(reason, sizeof(reason), "%d x %d tiles of %d x %d pixels refused (each at least 1, within a block)",
                 t->mapWidth, t->mapHeight, t->tileWidth, t->tileHeight);
        return abandonMap(name, reason);
    }
    // The products fit an int32 by the check above.
    t->pixelWidth = t->mapWidth * t->tileWidth;
    t->pixelHeight = t->mapHeight * t->tileHeight;

    // Only the first tileset element is used. Layers are looked for after it, so a layer placed
    // before it is not read.
    XMLElement* tileset = root->FirstChildElement("tileset");
    if (!tileset) return abandonMap(name, "no tileset");
    const char* tilesetSource = tileset->Attribute("source");
    if (!tilesetSource) printf("Tile map %s has an embedded tileset; only external TSX tilesets load\n", name);
    ENGINE_ASSERT(tilesetSource != nullptr);
    AssetEntry* tsx = findAsset(tilesetSource, ASSET_TSX);
    if (!tsx) printf("Tile map %s: tileset %s not found\n", name, tilesetSource);
    ENGINE_ASSERT(tsx != nullptr);
    XMLDocument tilesetDocument(true, tinyxml2::PRESERVE_WHITESPACE);
    XMLElement* tilesetRoot = parseDocument(&tilesetDocument, tsx);
    if (!tilesetRoot) return abandonMap(name, "the tileset document does not parse");
    t->tilesetTileWidth = tilesetRoot->IntAttribute("tilewidth");
    t->tilesetTileHeight = tilesetRoot->IntAttribute("tileheight");
    t->tilesetTileCount = tilesetRoot->IntAttribute("tilecount");
    t->tilesetColumns = tilesetRoot->IntAttribute("columns");

    XMLElement* image = tilesetRoot->FirstChildElement("image");
    const char* imageSource = image ? image->Attribute("source") : nullptr;
    if (!imageSource) return abandonMap(name, "the tileset has no image");
    char imageName[ASSET_PATH_SIZE];
    // The image name is taken after the first slash and ends before "_data". For example,
    // "sheets/forest_data.png" gives "forest".
    tilesetImageName(imageSource, imageName, ASSET_PATH_SIZE);
    AssetEntry* png = findAsset(imageName, ASSET_PNG);
    if (!png) printf("Tile map %s: tileset image %s not found\n", name, imageName);
    ENGINE_ASSERT(png != nullptr);
    AssetEntry* texture = getTexture(png->path);
    if (!texture) {
        char reason[ASSET_PATH_SIZE + 64];
        snprintf(reason, sizeof(reason), "tileset image %s does not decode", png->path);
        return abandonMap(name, reason);
    }
    // This holds the catalogue's path address; the group sprites instead take the texture entry's
    // path.
    t->tilesetImage = png->path;

    for (XMLElement* e = tileset->NextSiblingElement("layer"); e; e = e->NextSiblingElement("layer")) {
        if (t->layerCount == TILEMAP_LAYERS_MAX) {
            printf("Tile map %s has more than %d layers; the rest ignored\n", name, TILEMAP_LAYERS_MAX);
            break;
        }
        readLayer(t, e, name);
    }
    for (XMLElement* g = root->FirstChildElement("objectgroup"); g; g = g->NextSiblingElement("objectgroup")) {
        // Object groups are taken from anywhere under the root, unlike layers.
        if (!readObjects(t, g, name)) break;
    }
    // Groups are built only after every layer is read, so each distinct group name is known.
    buildGroups(t, texture, name);

    // Layers are drawn in document order into the group of their group name. A layer whose group
    // was refused at the cap finds no group and is not drawn.
    for (int32 i = 0; i < t->layerCount; i++) {
        TilemapLayer* layer = &t->layers[i];
        for (int32 g = 0; g < t->groupCount; g++) {
            if (!stringsEqual(t->groups[g].name, layer->groupName)) continue;
            spriteDrawTiles(t->groups[g].sprite, t->tilesetImage, t->tileWidth, t->tileHeight, t->mapWidth,
                            t->mapHeight, layer->tiles);
        }
    }
}  // both documents are released here; everything kept was copied out of them

void clearTilemap() {
    TilemapSystem* t = tilemapSystem;
    t->loaded = 0;
    for (int32 i = 0; i < t->layerCount; i++) {
        // The counts bound the loops, so a record that was never loaded frees nothing.
        if (t->layers[i].tiles) TRACKED_FREE(t->layers[i].tiles);
        t->layers[i].tiles = nullptr;
    }
    for (int32 i = 0; i < t->groupCount; i++) {
        TilemapGroup* group = &t->groups[i];
        // Inactive groups keep no sprite to destroy.
        if (group->active && group->sprite) spriteDestroy(group->sprite);
        group->active = 0;
        group->sprite = nullptr;
    }
    t->layerCount = 0;
    t->groupCount = 0;
    // Object contents stay in place until the next load zeroes them; only the count hides them.
    t->objectCount = 0;
}

TilemapObject* findTilemapObject(const char* name) {
    if (!name) return nullptr;
    TilemapSystem* t = tilemapSystem;
    for (int32 i = 0; i < t->objectCount; i++) {
        // With duplicate names, the first object in document order is returned. The pointer is
        // into the table that the next loadTilemap clears.
        if (stringsEqual(t->objects[i].name, name)) return &t->objects[i];
    }
    return nullptr;
}

const char* findObjectProperty(TilemapObject* object, const char* name) {
    if (!object || !name) return nullptr;
    for (int32 i = 0; i < object->propertyCount; i++) {
        // The value is the stored copy, possibly cut to TILEMAP_VALUE_SIZE - 1 characters.
        if (stringsEqual(object->properties[i].name, name)) return object->properties[i].value;
    }
    return nullptr;
}

// Drawing

void spriteDrawTiles(Sprite* s, const char* image, int32 tileW, int32 tileH, int32 mapW, int32 mapH,
                     const int32* cells) {
    drawHook(s, image, tileW, tileH, mapW, mapH, cells);
}

// A null hook restores drawTilesFast.
void setTileDrawHook(TileDrawFn draw) { drawHook = draw ? draw : drawTilesFast; }

// Pure pieces of the loader

// One cell's text, atoi-like: blanks, a sign, then digits; accumulated as an unsigned 32-bit pattern.
static int32 tileCellValue(const char* token, int32 length) {
    int32 i = 0;
    while (i < length && isspace((unsigned char)token[i])) i++;
    bool negative = false;
    if (i < length && (token[i] == '-' || token[i] == '+')) negative = token[i++] == '-';
    uint32 value = 0;
    // Digits stop at the first other byte, so "12\r" gives 12. The value wraps modulo 2^32.
    for (; i < length && token[i] >= '0' && token[i] <= '9'; i++) value = value * 10u + (uint32)(token[i] - '0');
    // " -3" gives 0 - 3 = 0xFFFFFFFD, which reads back as -3. "2147483649" keeps its bit pattern
    // 0x80000001 and reads as -2147483647.
    if (negative) value = 0u - value;
    return (int32)value;
}

int32 parseTileCells(const char* text, int32* cells, int64 count) {
    int32 faults = 0;
    int64 filled = 0;
    const char* at = text ? text : "";
    // Only one byte is skipped, so a line break followed by blanks leaves the blanks in the first
    // token, where tileCellValue skips them.
    if (*at && !(*at >= '0' && *at <= '9')) at++;  // the line break a writer puts after <data>
    while (filled < count) {
        const char* start = at;
        while (*at && *at != ',' && *at != '\n') at++;
        int64 length = at - start;
        // The empty token between a trailing comma and the line break is not counted. A token of
        // blanks only is counted, as 0.
        if (length > 0) {
            if (length > TILE_TOKEN_SIZE - 1) {
                faults |= TILE_CELLS_TOKEN_CUT;
                // Only the value read is cut; the scan has already passed the whole token, so the
                // next token starts at the right place.
                length = TILE_TOKEN_SIZE - 1;
            }
            cells[filled++] = tileCellValue(start, (int32)length);
        }
        // Text that ends before count values leaves the rest unwritten, which sets
        // TILE_CELLS_SHORT.
        if (!*at) break;
        at++;
    }
    if (filled < count) faults |= TILE_CELLS_SHORT;
    return faults;
}

void tilesetImageName(const char* source, char* out, int32 outSize) {
    const char* slash = strchr(source, '/');
    // The name starts after the first slash only, so "a/b/c_data.png" gives "b/c".
    const char* name = slash ? slash + 1 : source;
    const char* cut = strstr(name, IMAGE_NAME_CUT);
    copySliceCut(out, outSize, name, cut ? (size_t)(cut - name) : strlen(name));
}
