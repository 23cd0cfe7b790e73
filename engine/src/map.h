// Typed key-value map: text keys with one typed value word each, in three
// parallel arrays searched linearly, and a zlib-compressed hex text form.
// Leans on memoryTools (every block is tracked), strings and zlib.
#pragma once
#include "types.h"

// The value word is wide enough for a pointer; MAP_INT and MAP_FLOAT keep 32 bits in it.
typedef int64 MapWord;

// MapValueType
constexpr int32 MAP_LONG  = 0;   // an integer or a pointer the caller owns; "long" in the text form
constexpr int32 MAP_INT   = 1;   // a signed 32-bit integer; "int"
constexpr int32 MAP_FLOAT = 2;   // the bits of a 32-bit float in the low half; "float"
constexpr int32 MAP_TEXT  = 3;   // an owned, tracked, zero-terminated text copy; "char*"

constexpr int32 MAP_TEXT_FORM_MAX = 5242880;   // bytes of plain text, compressed bytes and decompressed text
constexpr const char* MAP_ENTRY_SEPARATOR = "\n__END__ENTRY__\n";   // ends every record of the text form

struct Map {
    char**   keys;       // tracked key copies, owned
    MapWord* values;     // value word of each entry, meaning set by its type
    int32*   types;      // MapValueType of each entry
    int32    count;      // entries in use, at indexes 0..count-1
    int32    capacity;   // length of each array; doubles when a new key finds it full
};

// Making and ending
Map*  newMap(int32 capacity);                  // tracked record and arrays; a capacity below 1 is taken as 1
void  mapDestroy(Map* m);                      // releases keys, texts, arrays and the record; null: nothing

// Lookup (a null key matches nothing)
bool  mapHas(const Map* m, const char* key);
int32 mapIndexOf(const Map* m, const char* key);               // -1 when absent
bool  mapIsUnsetOrZero(const Map* m, const char* key);         // absent, or its word is 0

// Setting: each returns the entry's index (-1 for a null key); an existing key keeps its index and key copy
int32 mapSet(Map* m, const char* key, MapWord value);          // MAP_LONG; a replaced MAP_TEXT entry's text is released
int32 mapSetInt(Map* m, const char* key, int32 value);
int32 mapSetFloat(Map* m, const char* key, f32 value);
int32 mapSetString(Map* m, const char* key, const char* text); // stores a copy (null reads as ""); the old text is released

// Getting: an absent key is a fatal assertion, so test mapHas first
MapWord mapGet(const Map* m, const char* key);
MapWord mapGetConst(const Map* m, const char* key);            // mapGet under a second name
f32     mapGetFloat(const Map* m, const char* key);
char*   mapGetString(const Map* m, const char* key);           // the map keeps ownership

// Removal
void  mapRemove(Map* m, const char* key, bool releaseValue);   // "Key %s not found" when absent; the last entry moves into the hole;
                                                               // releaseValue frees MAP_TEXT texts and non-zero MAP_LONG words only

// Text form
char* mapSerialize(const Map* m);              // the hex text ("%x:" per compressed byte); a tracked block the caller releases
void  mapDeserialize(Map* m, const char* hex); // clears the map, then loads the entries of a hex text form; bad input loads nothing more
