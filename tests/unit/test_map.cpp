// Typed key-value map: growth, replacement and removal, ownership of texts, the hex text form.
#include <gtest/gtest.h>

#include "map.h"
#include "memoryTools.h"

#include <cstring>
#include <string>
#include <unistd.h>
#include <zlib.h>

// The plain text behind a hex text form.
static std::string inflateHex(const char* hex) {
    // Turns the hex text form back into plain text. Each run of digits before a ':' becomes one
    // byte, so "78:9c:" gives the bytes 0x78 and 0x9c, and digits after the last ':' are dropped.
    // The bytes are then inflated with zlib's uncompress.
    std::string bytes;
    unsigned value = 0;
    for (const char* p = hex; *p; p++) {
        if (*p == ':') {
            bytes += (char)(value & 0xFF);
            value = 0;
        } else {
            // Only digits and lowercase a to f are read, the forms that hexOf's "%x" writes. For
            // "9c" the value runs 9, then 9 * 16 + 12 = 156.
            value = value * 16 + (unsigned)(isdigit((unsigned char)*p) ? *p - '0' : *p - 'a' + 10);
        }
    }
    // The plain text may be at most 1 MiB. A longer one makes uncompress return Z_BUF_ERROR, which
    // the EXPECT reports. resize then trims the buffer to the length uncompress wrote.
    std::string plain(1 << 20, '\0');
    uLongf len = plain.size();
    EXPECT_EQ(uncompress((Bytef*)plain.data(), &len, (const Bytef*)bytes.data(), bytes.size()), Z_OK);
    plain.resize(len);
    return plain;
}

// A hex text form of any plain text, as a crafted or damaged file would hold.
static std::string hexOf(const std::string& plain) {
    // compressBound sizes the buffer for the worst case. compress lowers len to the size it
    // actually wrote, and only those bytes become hex.
    uLongf len = compressBound(plain.size());
    std::string packed(len, '\0');
    EXPECT_EQ(compress((Bytef*)packed.data(), &len, (const Bytef*)plain.data(), plain.size()), Z_OK);
    std::string hex;
    char piece[8];
    for (uLongf i = 0; i < len; i++) {
        // Each byte is written without leading zeros and closed by ':', so 10 becomes "a:" and 0
        // becomes "0:". piece holds at most "ff:" and its terminating zero.
        snprintf(piece, sizeof piece, "%x:", (unsigned char)packed[i]);
        hex += piece;
    }
    return hex;
}

// Runs f with stdout captured and returns what it printed, so a call can be checked to print
// nothing or one exact message.
template <typename F>
static std::string captured(F f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

// Seventeen entries in a map made for 16 force one growth. Indexes follow insertion order, and the
// capacity is expected to double to 32.
TEST(Map, GrowthKeepsIndexesValuesAndKeyCopies) {
    int32 live = countLiveAllocations();
    Map* m = newMap(16);
    char key[16];
    for (int32 i = 0; i < 17; i++) {
        snprintf(key, sizeof key, "k%d", i);
        // The type rotates with i % 3: i = 0 stores the int 0, i = 1 the float 1.5, i = 2 the text
        // "k2". A text value is the key buffer itself, which the next snprintf overwrites, so the
        // map must keep its own copies of both keys and texts.
        int32 index = i % 3 == 0   ? mapSetInt(m, key, i * 10)
                      : i % 3 == 1 ? mapSetFloat(m, key, (f32)i + 0.5f)
                                   : mapSetString(m, key, key);
        EXPECT_EQ(index, i);
    }
    EXPECT_EQ(m->count, 17);
    EXPECT_EQ(m->capacity, 32);
    // Every value is read back after the growth, so all three kinds must survive the move into the
    // larger arrays.
    for (int32 i = 0; i < 17; i++) {
        snprintf(key, sizeof key, "k%d", i);
        ASSERT_EQ(mapIndexOf(m, key), i);
        if (i % 3 == 0) {
            EXPECT_EQ((int32)mapGet(m, key), i * 10);
        }
        if (i % 3 == 1) {
            EXPECT_EQ(mapGetFloat(m, key), (f32)i + 0.5f);
        }
        if (i % 3 == 2) {
            EXPECT_STREQ(mapGetString(m, key), key);
        }
    }

    // Replacing the value of an existing key keeps its slot, its key copy and the count; only the
    // value and the type change.
    char* keyCopy = m->keys[3];
    EXPECT_EQ(mapSetInt(m, "k3", -7), 3);
    EXPECT_EQ(m->keys[3], keyCopy);
    EXPECT_EQ(m->count, 17);
    EXPECT_EQ(m->types[3], MAP_INT);
    EXPECT_EQ(mapSet(m, "k3", 5), 3);
    EXPECT_EQ(m->types[3], MAP_LONG);  // mapSet resets the type

    // live was taken before newMap. An equal count after destroy means every block went back
    // through the tracked release, the key and text copies included.
    EXPECT_EQ(captured([&] { mapDestroy(m); }), "");  // grown arrays are tracked like the first ones
    EXPECT_EQ(countLiveAllocations(), live);
}

TEST(Map, WordsHoldPointersIntsAndFloatBits) {
    Map* m = newMap(1);
    static int32 target = 42;
    // target is static so its address stays valid. The word goes in as a raw MapWord through
    // intptr_t.
    mapSet(m, "ptr", (MapWord)(intptr_t)&target);
    EXPECT_EQ(*(int32*)(intptr_t)mapGet(m, "ptr"), 42);  // no truncation to 32 bits
    mapSetInt(m, "neg", -3);
    EXPECT_EQ((int32)mapGetConst(m, "neg"), -3);
    mapSetFloat(m, "half", 1.5f);
    EXPECT_EQ(mapGetFloat(m, "half"), 1.5f);
    mapSetFloat(m, "zero", 0.0f);
    mapSet(m, "nil", 0);

    // mapIsUnsetOrZero is true for a key never set, for a float stored as 0.0 and for a word of 0.
    // It is false for -3.
    EXPECT_TRUE(mapIsUnsetOrZero(m, "missing"));
    EXPECT_TRUE(mapIsUnsetOrZero(m, "zero"));
    EXPECT_TRUE(mapIsUnsetOrZero(m, "nil"));
    EXPECT_FALSE(mapIsUnsetOrZero(m, "neg"));
    EXPECT_TRUE(mapHas(m, "half"));
    // Keys compare case by case, and a null key is reported as absent rather than looked up.
    EXPECT_FALSE(mapHas(m, "Half"));
    EXPECT_FALSE(mapHas(m, nullptr));
    // A null key is refused with index -1 and adds no entry, so five keys remain.
    EXPECT_EQ(mapSet(m, nullptr, 1), -1);
    // Five keys from a starting capacity of 1: the expected 8 matches doubling, 1, 2, 4, 8.
    EXPECT_EQ(m->capacity, 8);
    mapDestroy(m);
    // Passing a null map to mapDestroy must simply return.
    mapDestroy(nullptr);
}

TEST(Map, ReplacingATextReleasesTheOldCopy) {
    Map* m = newMap(4);
    mapSetString(m, "b", "bold.fnt");
    // live is counted after the first copy of "bold.fnt" exists, so each replacement must free the
    // old copy as it makes the new one.
    int32 live = countLiveAllocations();
    for (int32 i = 0; i < 11; i++) mapSetString(m, "b", i % 2 ? "italic.fnt" : "bold.fnt");
    EXPECT_EQ(countLiveAllocations(), live);
    mapSetString(m, "b", mapGetString(m, "b"));  // its own text: copied before the old one goes
    // The last of the eleven rounds is i = 10, which is even, so the text is "bold.fnt" both
    // before and after the self-assignment.
    EXPECT_STREQ(mapGetString(m, "b"), "bold.fnt");
    EXPECT_EQ(countLiveAllocations(), live);
    // A null text is stored and reads back as the empty string.
    mapSetString(m, "n", nullptr);
    EXPECT_STREQ(mapGetString(m, "n"), "");
    mapSetInt(m, "b", 1);  // an int over a text releases the text
    // live included b's text, which is now released, so the +1 means the new entry n accounts for
    // two tracked blocks.
    EXPECT_EQ(countLiveAllocations(), live + 1);
    mapDestroy(m);
}

TEST(Map, RemovalMovesTheLastEntryIntoTheHole) {
    int32 live = countLiveAllocations();
    Map* m = newMap(4);
    // Three entries of three kinds, so the move below has to carry a type and an owned text along.
    mapSetInt(m, "a", 1);
    mapSetFloat(m, "b", 2.0f);
    mapSetString(m, "c", "three");
    // Removing index 0 fills the hole with the last entry: c moves from index 2 with its type and
    // text, and b keeps index 1.
    mapRemove(m, "a", false);
    EXPECT_EQ(m->count, 2);
    EXPECT_STREQ(m->keys[0], "c");
    EXPECT_EQ(m->types[0], MAP_TEXT);
    EXPECT_STREQ(mapGetString(m, "c"), "three");
    EXPECT_EQ(mapIndexOf(m, "b"), 1);

    // A missing key prints its not-found line and changes nothing, even with release set.
    EXPECT_EQ(captured([&] { mapRemove(m, "zz", true); }), "Key zz not found\n");
    EXPECT_EQ(m->count, 2);

    // Releasing values frees only words that hold blocks: a float's bits never reach free().
    EXPECT_EQ(captured([&] { mapRemove(m, "b", true); }), "");
    // With release set, c's text copy is freed without any report; the live count at the end
    // confirms it.
    EXPECT_EQ(captured([&] { mapRemove(m, "c", true); }), "");
    EXPECT_EQ(m->count, 0);
    // A tracked block stored as a raw word. Removing it with release must free it, and the final
    // live count confirms that.
    char* owned = (char*)TRACKED_MALLOC(8);
    mapSet(m, "block", (MapWord)(intptr_t)owned);
    mapSetInt(m, "i", 12345);
    mapSet(m, "nothing", 0);
    // Nothing may be printed. A trackedFree of the zero word would print a double-free line, and
    // 12345 is no block.
    EXPECT_EQ(captured([&] {
                  mapRemove(m, "block", true);
                  mapRemove(m, "i", true);
                  mapRemove(m, "nothing", true);
              }),
              "");
    mapDestroy(m);
    EXPECT_EQ(countLiveAllocations(), live);
}

TEST(Map, TextFormRoundTrip) {
    int32 live = countLiveAllocations();
    Map* m = newMap(2);
    mapSetInt(m, "a", 3);
    mapSetString(m, "b", "x y");
    // mapSerialize returns a tracked block holding the hex form. Inflated, each entry is one line
    // of type, key, " = " and value, followed by the entry separator. Ints are written as int and
    // texts as char*.
    char* hex = mapSerialize(m);
    EXPECT_EQ(inflateHex(hex), "int a = 3\n__END__ENTRY__\nchar* b = x y\n__END__ENTRY__\n");
    // Every character must be a hex digit or ':'. A piece that starts with '0' must be exactly
    // "0:", the same form hexOf writes.
    for (const char* p = hex; *p; p++) {
        EXPECT_TRUE(isxdigit((unsigned char)*p) || *p == ':');
        bool pieceStart = p == hex || p[-1] == ':';
        if (pieceStart && *p == '0') {
            EXPECT_EQ(p[1], ':') << "no leading zeros: " << hex;
        }
    }
    TRACKED_FREE(hex);

    // type picks which field carries the value: word for ints and longs, f for floats, text for
    // texts.
    struct Entry {
        const char* key;
        int32 type;
        MapWord word;
        f32 f;
        const char* text;
    };
    // The table holds edge cases: a negative int, a text containing " = ", a key with a space, an
    // empty text, and a float too small for the written form.
    const Entry entries[] = {
        {"int", MAP_INT, -123456, 0, nullptr},  {"text", MAP_TEXT, 0, 0, "x y = z"},
        {"float", MAP_FLOAT, 0, 1.5f, nullptr}, {"tiny", MAP_FLOAT, 0, 1e-7f, nullptr},
        {"long", MAP_LONG, -5, 0, nullptr},     {"two words", MAP_INT, 7, 0, nullptr},
        {"empty", MAP_TEXT, 0, 0, ""},
    };
    for (const Entry& e : entries) {
        if (e.type == MAP_INT) mapSetInt(m, e.key, (int32)e.word);
        if (e.type == MAP_TEXT) mapSetString(m, e.key, e.text);
        if (e.type == MAP_FLOAT) mapSetFloat(m, e.key, e.f);
        if (e.type == MAP_LONG) mapSet(m, e.key, e.word);
    }
    hex = mapSerialize(m);
    // back starts with an entry of its own, so the load must empty the map before filling it.
    Map* back = newMap(1);
    mapSetString(back, "stale", "gone after the load");
    mapDeserialize(back, hex);
    TRACKED_FREE(hex);
    // The count, the key order and the types must all match after the load.
    ASSERT_EQ(back->count, m->count);
    EXPECT_FALSE(mapHas(back, "stale"));
    for (int32 i = 0; i < m->count; i++) {
        EXPECT_STREQ(back->keys[i], m->keys[i]);
        EXPECT_EQ(back->types[i], m->types[i]) << m->keys[i];
    }
    EXPECT_EQ(mapGet(back, "a"), 3);
    EXPECT_STREQ(mapGetString(back, "b"), "x y");
    // The loaded text is a separate copy, not the pointer that m holds.
    EXPECT_NE(mapGetString(back, "b"), mapGetString(m, "b"));
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.key);
        // Ints and longs compare as int32, so -5 stored as a long reads back as -5.
        if (e.type == MAP_INT || e.type == MAP_LONG) {
            EXPECT_EQ((int32)mapGet(back, e.key), (int32)e.word);
        }
        if (e.type == MAP_TEXT) {
            EXPECT_STREQ(mapGetString(back, e.key), e.text);
        }
    }
    // 1.5 survives exactly. 1e-7 written with six decimals is 0.000000, which loads as 0.
    EXPECT_EQ(mapGetFloat(back, "float"), 1.5f);
    EXPECT_EQ(mapGetFloat(back, "tiny"), 0.0f);  // six decimals
    mapDestroy(back);
    mapDestroy(m);
    EXPECT_EQ(countLiveAllocations(), live);
}

TEST(Map, DamagedTextFormsLoadWhatTheyCanAndNothingMore) {
    int32 live = countLiveAllocations();
    Map* m = newMap(4);

    // An empty map's text form has no separator: it loads as nothing.
    char* hex = mapSerialize(m);
    // old is set after the serialize, so the load must clear it without printing anything.
    mapSetInt(m, "old", 1);
    EXPECT_EQ(captured([&] { mapDeserialize(m, hex); }), "");
    EXPECT_EQ(m->count, 0);
    TRACKED_FREE(hex);

    struct Case {
        std::string plain;
        int32 count;
        const char* firstKey;
    };
    const std::string sep = MAP_ENTRY_SEPARATOR;
    const Case cases[] = {
        {"int a = 1" + sep + "int b = 2", 1, "a"},        // a record without its separator ends the text
        {"int a = 1" + sep + "int a = 2" + sep, 1, "a"},  // the later duplicate wins
        {"nospace" + sep + "int k 3" + sep + "int c = 4" + sep, 1, "c"},  // records without ' ' or ' = ' store nothing
        {"bool x = 1" + sep + "long y = 99999999999" + sep, 1,
         "y"},  // unknown types store nothing; longs wrap to 32 bits
        {"char* " + std::string(5000, 'k') + " = " + std::string(20000, 'v') + sep, 1, nullptr},
        {std::string("int a = 1\0int b = 2", 19) + sep, 0, nullptr},  // an embedded zero ends the text
    };
    for (const Case& c : cases) {
        // Each plain text goes through hexOf first, so only the parsing of the records is tested.
        // Each load replaces the previous contents.
        std::string h = hexOf(c.plain);
        mapDeserialize(m, h.c_str());
        EXPECT_EQ(m->count, c.count) << c.plain.substr(0, 40);
        if (c.firstKey && m->count > 0) {
            EXPECT_STREQ(m->keys[0], c.firstKey);
        }
    }
    // 99999999999 has the low 32 bits 0x4876E7FF, so y reads back as 1215752191. The int one below
    // INT32_MIN is expected to load as INT32_MAX.
    mapDeserialize(m, hexOf("long y = 99999999999" + sep + "int z = -2147483649" + sep).c_str());
    EXPECT_EQ((int32)mapGet(m, "y"), (int32)(uint32)(99999999999LL & 0xFFFFFFFF));
    EXPECT_EQ((int32)mapGet(m, "z"), INT32_MAX);

    // Of two records with the same key, the later one gives the value, so a reads 2.
    mapDeserialize(m, hexOf("int a = 1" + sep + "int a = 2" + sep).c_str());
    EXPECT_EQ((int32)mapGet(m, "a"), 2);
    mapDeserialize(m, hexOf("char* " + std::string(5000, 'k') + " = " + std::string(20000, 'v') + sep).c_str());
    EXPECT_EQ(strlen(m->keys[0]), 5000u);
    EXPECT_EQ(strlen(mapGetString(m, m->keys[0])), 20000u);

    // Each damaged form prints a message and leaves the map empty, from the empty string to a run
    // of digits too long for one byte, even though before was set just ahead of it.
    const char* garbage[] = {"", "zz", "1:2:3:", "78:9c:ff:ff:ff:", "fffffffffffffffffffffffffff:78:"};
    for (const char* g : garbage) {
        mapSetInt(m, "before", 1);
        std::string out = captured([&] { mapDeserialize(m, g); });
        EXPECT_NE(out, "") << g;  // a message, then an empty map
        EXPECT_EQ(m->count, 0) << g;
    }
    // A null form is accepted.
    mapDeserialize(m, nullptr);
    mapDestroy(m);
    EXPECT_EQ(countLiveAllocations(), live);
}

TEST(MapDeathTest, GettingAnAbsentKeyIsFatal) {
    Map* m = newMap(2);
    mapSetInt(m, "here", 1);
    // A missing key in mapGet or mapGetString ends the process with status 1. dup2 sends the
    // child's stdout to stderr, where the death test matches the message.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            mapGet(m, "absent");
        },
        testing::ExitedWithCode(1), "Assert failed at engine/src/map line 279");
    EXPECT_EXIT(
        {
            dup2(2, 1);
            mapGetString(m, "absent");
        },
        testing::ExitedWithCode(1), "Assert failed at");
    mapDestroy(m);
}
