// Typed key-value map and its zlib-compressed hex text form.
// Leans on memoryTools, strings (copyString, stringsEqual) and zlib.
// Messages name this module "engine/src/map" with fixed line numbers at the sites that report.
#include "map.h"

#include "memoryTools.h"
#include "strings.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <zlib.h>

constexpr const char* MAP_SOURCE = "engine/src/map";
constexpr int32 MAP_CAPACITY_MAX = 1 << 24;  // a map this large is a runaway loop, not a use

static void* mapAlloc(size_t size, int32 line) { return trackedMalloc((int32)size, MAP_SOURCE, line); }
static void mapRelease(void* block, int32 line) { trackedFree(block, MAP_SOURCE, line); }
static char* wordText(MapWord w) { return (char*)(intptr_t)w; }

// Grows the three arrays to twice their capacity: new tracked blocks, entries copied, old blocks released.
static void mapGrow(Map* m) {
    ENGINE_ASSERT(m->capacity < MAP_CAPACITY_MAX);
    int32 capacity = m->capacity * 2;
    char** keys = (char**)mapAlloc(sizeof(char*) * (size_t)capacity, __LINE__);
    MapWord* values = (MapWord*)mapAlloc(sizeof(MapWord) * (size_t)capacity, __LINE__);
    int32* types = (int32*)mapAlloc(sizeof(int32) * (size_t)capacity, __LINE__);
    memcpy(keys, m->keys, sizeof(char*) * (size_t)m->count);
    memcpy(values, m->values, sizeof(MapWord) * (size_t)m->count);
    memcpy(types, m->types, sizeof(int32) * (size_t)m->count);
    mapRelease(m->keys, __LINE__);
    mapRelease(m->values, __LINE__);
    mapRelease(m->types, __LINE__);
    m->keys = keys;
    m->values = values;
    m->types = types;
    m->capacity = capacity;
}

// The common step of every setter: an existing key keeps its index and key copy and takes the new
// word and type (a text it held is released once replaced); a new key is appended.
static int32 mapStore(Map* m, const char* key, MapWord value, int32 type) {
    if (!key) return -1;
    int32 i = mapIndexOf(m, key);
    if (i >= 0) {
        MapWord old = m->values[i];
        int32 oldType = m->types[i];
        m->values[i] = value;
        m->types[i] = type;
        if (oldType == MAP_TEXT && old != value) mapRelease(wordText(old), 265);
        return i;
    }
    if (m->count >= m->capacity) mapGrow(m);
    i = m->count;
    m->keys[i] = copyString(key, MAP_SOURCE, __LINE__);
    m->values[i] = value;
    m->types[i] = type;
    m->count++;
    return i;
}

// Making and ending

Map* newMap(int32 capacity) {
    if (capacity < 1) capacity = 1;
    Map* m = (Map*)mapAlloc(sizeof(Map), 9);
    m->keys = (char**)mapAlloc(sizeof(char*) * (size_t)capacity, 10);
    m->values = (MapWord*)mapAlloc(sizeof(MapWord) * (size_t)capacity, 11);
    m->types = (int32*)mapAlloc(sizeof(int32) * (size_t)capacity, 12);
    m->count = 0;
    m->capacity = capacity;
    return m;
}

void mapDestroy(Map* m) {
    if (!m) return;
    for (int32 i = 0; i < m->count; i++) {
        mapRelease(m->keys[i], 200);
        if (m->types[i] == MAP_TEXT) mapRelease(wordText(m->values[i]), 201);
    }
    mapRelease(m->keys, 204);
    mapRelease(m->values, 205);
    mapRelease(m->types, 206);
    mapRelease(m, 207);
}

// Lookup

bool mapHas(const Map* m, const char* key) { return mapIndexOf(m, key) >= 0; }

int32 mapIndexOf(const Map* m, const char* key) {
    for (int32 i = 0; i < m->count; i++) {
        if (stringsEqual(m->keys[i], key)) return i;
    }
    return -1;
}

bool mapIsUnsetOrZero(const Map* m, const char* key) {
    int32 i = mapIndexOf(m, key);
    return i < 0 || m->values[i] == 0;
}

// Setting

int32 mapSet(Map* m, const char* key, MapWord value) { return mapStore(m, key, value, MAP_LONG); }

int32 mapSetInt(Map* m, const char* key, int32 value) { return mapStore(m, key, (MapWord)value, MAP_INT); }

int32 mapSetFloat(Map* m, const char* key, f32 value) {
    uint32 bits;
    memcpy(&bits, &value, sizeof bits);
    return mapStore(m, key, (MapWord)bits, MAP_FLOAT);
}

int32 mapSetString(Map* m, const char* key, const char* text) {
    if (!key) return -1;
    char* copy = copyString(text, MAP_SOURCE, __LINE__);  // before the old text goes: text may be that text
    return mapStore(m, key, (MapWord)(intptr_t)copy, MAP_TEXT);
}

// Getting

MapWord mapGet(const Map* m, const char* key) {
    int32 i = mapIndexOf(m, key);
    if (i < 0) engineAssert(0, MAP_SOURCE, 279);
    return m->values[i];
}

MapWord mapGetConst(const Map* m, const char* key) { return mapGet(m, key); }

f32 mapGetFloat(const Map* m, const char* key) {
    uint32 bits = (uint32)mapGet(m, key);
    f32 value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

char* mapGetString(const Map* m, const char* key) { return wordText(mapGet(m, key)); }

// Removal

void mapRemove(Map* m, const char* key, bool releaseValue) {
    int32 i = mapIndexOf(m, key);
    if (i < 0) {
        printf("Key %s not found\n", key ? key : "(null)");
        return;
    }
    // Only words that hold a block are released: an int or float bit pattern is not an address.
    bool ownsBlock = m->types[i] == MAP_TEXT || (m->types[i] == MAP_LONG && m->values[i] != 0);
    if (releaseValue && ownsBlock) mapRelease(wordText(m->values[i]), 189);
    mapRelease(m->keys[i], __LINE__);
    int32 last = m->count - 1;
    m->keys[i] = m->keys[last];
    m->values[i] = m->values[last];
    m->types[i] = m->types[last];
    m->count--;
}

// Text form

char* mapSerialize(const Map* m) {
    static const char* names[] = {"long", "int", "float", "char*"};
    char* plain = (char*)mapAlloc(MAP_TEXT_FORM_MAX, 52);
    memset(plain, 0, MAP_TEXT_FORM_MAX);
    size_t used = 0;
    size_t sepLen = strlen(MAP_ENTRY_SEPARATOR);
    for (int32 i = 0; i < m->count; i++) {
        char* at = plain + used;
        size_t room = MAP_TEXT_FORM_MAX - used;
        int32 type = m->types[i];
        MapWord w = m->values[i];
        int n;
        if (type == MAP_LONG) {
            n = snprintf(at, room, "%s %s = %lld", names[type], m->keys[i], (long long)(int32)w);
        } else if (type == MAP_INT) {
            n = snprintf(at, room, "%s %s = %d", names[type], m->keys[i], (int32)w);
        } else if (type == MAP_FLOAT) {
            uint32 bits = (uint32)w;
            f32 f;
            memcpy(&f, &bits, sizeof f);
            n = snprintf(at, room, "%s %s = %f", names[type], m->keys[i], (double)f);
        } else if (type == MAP_TEXT) {
            n = snprintf(at, room, "%s %s = %s", names[type], m->keys[i], wordText(w));
        } else {
            n = snprintf(at, room, "error");
        }
        if (n < 0 || (size_t)n + sepLen >= room) {  // the record and its separator must fit with the final zero
            memset(at, 0, room);
            printf("Map text form full: %d of %d entries written\n", i, m->count);
            break;
        }
        memcpy(at + n, MAP_ENTRY_SEPARATOR, sepLen);
        used += (size_t)n + sepLen;
    }

    uLongf packedLen = compressBound((uLong)used);
    Bytef* packed = (Bytef*)mapAlloc(packedLen, __LINE__);
    memset(packed, 0, packedLen);
    int result = compress(packed, &packedLen, (const Bytef*)plain, (uLong)used);
    mapRelease(plain, 76);
    if (result != Z_OK) engineAssert(0, MAP_SOURCE, 77);

    size_t hexSize = (size_t)packedLen * 3 + 1;  // at most "ff:" per byte, then the zero
    char* hex = (char*)mapAlloc(hexSize, __LINE__);
    memset(hex, 0, hexSize);
    size_t at = 0;
    for (uLongf i = 0; i < packedLen; i++) at += (size_t)snprintf(hex + at, hexSize - at, "%x:", packed[i]);
    mapRelease(packed, 87);
    return hex;
}

static int32 hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One record, zero-terminated in place: "type key = value". A record without the space or the " = " stores nothing.
static void loadRecord(Map* m, char* record) {
    char* space = strchr(record, ' ');
    if (!space) return;
    *space = 0;
    char* key = space + 1;
    char* equals = strstr(key, " = ");
    if (!equals) return;
    *equals = 0;
    char* value = equals + 3;
    if (strcmp(record, "long") == 0) {
        mapSet(m, key, (MapWord)(int32)(uint32)strtoll(value, nullptr, 10));
    } else if (strcmp(record, "int") == 0) {
        mapSetInt(m, key, (int32)(uint32)strtoll(value, nullptr, 10));
    } else if (strcmp(record, "char*") == 0) {
        mapSetString(m, key, value);
    } else if (strcmp(record, "float") == 0) {
        double d = strtod(value, nullptr);
        if (std::isfinite(d) && fabs(d) > FLT_MAX) d = d > 0 ? INFINITY : -INFINITY;
        mapSetFloat(m, key, (f32)d);
    }
}

void mapDeserialize(Map* m, const char* hex) {
    for (int32 i = 0; i < m->count; i++) {
        mapRelease(m->keys[i], 106);
        if (m->types[i] == MAP_TEXT) mapRelease(wordText(m->values[i]), __LINE__);
    }
    m->count = 0;
    if (!hex) return;

    // Hex pieces: each one before a colon gives the low 8 bits of its base-16 value; text after the last colon is
    // ignored.
    size_t pieces = 0;
    for (const char* p = hex; *p; p++) pieces += *p == ':';
    if (pieces == 0 || pieces > (size_t)INT32_MAX / 2) {
        printf("Map text form has no bytes\n");
        return;
    }
    byte* packed = (byte*)mapAlloc(pieces, __LINE__);
    size_t packedLen = 0;
    uint32 value = 0;
    for (const char* p = hex; *p; p++) {
        if (*p == ':') {
            packed[packedLen++] = (byte)(value & 0xFF);
            value = 0;
        } else if (hexDigit(*p) >= 0) {
            value = value * 16u + (uint32)hexDigit(*p);
        }
    }

    byte* plain = (byte*)mapAlloc(MAP_TEXT_FORM_MAX, 131);
    uLongf plainLen = MAP_TEXT_FORM_MAX;
    int result = uncompress(plain, &plainLen, packed, (uLong)packedLen);
    mapRelease(packed, 134);
    if (result != Z_OK) {
        printf("Map text form does not decompress (zlib %d)\n", result);
        mapRelease(plain, __LINE__);
        return;
    }
    size_t textLen = strnlen((const char*)plain, plainLen);
    char* text = (char*)mapAlloc(textLen + 1, 137);
    memcpy(text, plain, textLen);
    text[textLen] = 0;
    mapRelease(plain, 141);

    // Records end at a separator; a missing separator ends the text form.
    size_t sepLen = strlen(MAP_ENTRY_SEPARATOR);
    char* record = text;
    for (char* sep = strstr(record, MAP_ENTRY_SEPARATOR); sep; sep = strstr(record, MAP_ENTRY_SEPARATOR)) {
        *sep = 0;
        loadRecord(m, record);
        record = sep + sepLen;
    }
    mapRelease(text, 170);
}
