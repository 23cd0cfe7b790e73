// String helpers and StringBuffer: growth, searching and splitting, printed forms, bounded writes.
#include <gtest/gtest.h>

#include "memoryTools.h"
#include "strings.h"
#include "stringTools.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Splits through stringSplit and copies every piece into a std::string, writing "<no block>" for a
// piece whose buf is null. It then releases each piece, the tracked pieces array and the source,
// so a test that checks live allocations sees nothing left over.
static std::vector<std::string> splitPieces(const char* text, const char* sep) {
    StringBuffer* s = newString(text, -1);
    StringBuffer** pieces = nullptr;
    int32 count = 0;
    stringSplit(s, sep, &pieces, &count);
    std::vector<std::string> out;
    for (int32 i = 0; i < count; i++) {
        out.push_back(pieces[i]->buf ? pieces[i]->buf : "<no block>");
        stringFree(pieces[i]);
    }
    TRACKED_FREE(pieces);
    stringFree(s);
    return out;
}

// count starts at -1, so if splitString leaves it unset the loop adds nothing and an empty vector
// comes back. Each piece goes back through TRACKED_FREE and the array through free.
static std::vector<std::string> splitLines(const char* text, const char* sep) {
    char** pieces = nullptr;
    int32 count = -1;
    splitString(text, sep, &pieces, &count);
    std::vector<std::string> out;
    for (int32 i = 0; i < count; i++) {
        out.push_back(pieces[i]);
        TRACKED_FREE(pieces[i]);
    }
    free(pieces);
    return out;
}

// Runs f while gtest captures stdout and returns exactly what it printed, so the printing helpers
// can be compared byte for byte.
template <typename F>
static std::string captured(F f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

// Capacity is the smallest power of two strictly greater than n, which leaves room for n
// characters and the NUL. For example, reserve 3 gives 4, but reserve 4 needs 5 bytes and gives 8.
// Reserve 0 still gives the minimum of 2.
TEST(StringBuffer, CapacityGrowsToPowersOfTwoCountingFromTwo) {
    struct Case {
        int32 n;
        int32 capacity;
    };
    const Case cases[] = {{0, 2}, {1, 2}, {2, 4}, {3, 4}, {4, 8}, {1023, 1024}, {1024, 2048}};
    for (const Case& c : cases) {
        // A buffer made from nullptr has no block (see blockless below); after a reserve its first
        // byte is the terminator.
        StringBuffer* s = newString(nullptr, -1);
        stringReserve(s, c.n);
        EXPECT_EQ(s->capacity, c.capacity) << "reserve " << c.n;
        EXPECT_EQ(s->len, 0);
        EXPECT_EQ(s->buf[0], 0);
        stringFree(s);
    }

    StringBuffer* blockless = newString(nullptr, -1);
    EXPECT_EQ(blockless->buf, nullptr);
    EXPECT_EQ(blockless->capacity, 0);
    // The first append to a block-less buffer allocates the minimum of 2 bytes: one character and
    // the NUL.
    stringAppendChar(blockless, 'x');
    EXPECT_EQ(blockless->capacity, 2);
    EXPECT_EQ(blockless->len, 1);
    EXPECT_STREQ(blockless->buf, "x");
    stringFree(blockless);

    // The same rule applies at creation: 1024 characters plus the NUL need 1025 bytes, so the
    // capacity is 2048.
    StringBuffer* replay = newStringWithCapacity(1024);
    EXPECT_EQ(replay->capacity, 2048);
    EXPECT_EQ(replay->len, 0);
    stringReserve(replay, 2047);  // already room: nothing changes
    EXPECT_EQ(replay->capacity, 2048);
    stringFree(replay);
}

TEST(StringBuffer, ManyAppendsKeepTextAndTerminator) {
    // The live tracked-allocation count is taken first so the leak check at the end is relative to
    // it.
    int32 live = countLiveAllocations();
    StringBuffer* s = newString(nullptr, -1);
    std::string expected;
    // After 5000 single-character appends the capacity is 8192, the first power of two above 5000.
    for (int32 i = 0; i < 5000; i++) {
        char c = (char)('a' + i % 26);
        stringAppendChar(s, c);
        expected += c;
    }
    EXPECT_EQ(s->len, 5000);
    EXPECT_EQ(s->capacity, 8192);
    EXPECT_EQ(s->buf[s->len], 0);
    EXPECT_EQ(std::string(s->buf), expected);
    // A length of -1 takes the whole C string: 14 bytes, so len goes from 5000 to 5014.
    stringAppend(s, "line 1 2 down\n", -1);
    EXPECT_EQ(s->len, 5014);
    EXPECT_EQ(std::string(s->buf + 5000), "line 1 2 down\n");
    stringFree(s);
    EXPECT_EQ(countLiveAllocations(), live);  // every grown block was released on the way
}

TEST(StringBuffer, AssignAndAppendStopAtTheTextsEnd) {
    // newString keeps n as the length even past the source's NUL: len is 5 and the bytes after
    // "ab" are zero. stringAssign with n = 3 takes exactly three characters.
    StringBuffer* s = newString("ab", 5);
    EXPECT_EQ(s->len, 5);
    EXPECT_GE(s->capacity, 6);
    EXPECT_EQ(memcmp(s->buf, "ab\0\0\0\0", 6), 0);
    stringAssign(s, "hello", 3);
    EXPECT_EQ(s->len, 3);
    EXPECT_STREQ(s->buf, "hel");
    stringFree(s);

    // An n past the source's end stops at its NUL: a 3-byte heap text read under ASan.
    char* src = (char*)malloc(3);
    memcpy(src, "ab", 3);
    StringBuffer* t = newString("x", -1);
    // An n of 100 stops at the source's NUL, so only "ab" is added and len becomes 3.
    stringAppend(t, src, 100);
    EXPECT_STREQ(t->buf, "xab");
    EXPECT_EQ(t->len, 3);
    stringAppend(t, "cdef", 2);
    EXPECT_STREQ(t->buf, "xabcd");
    // A null source appends nothing and leaves len at 5.
    stringAppend(t, nullptr, 4);
    EXPECT_EQ(t->len, 5);
    free(src);
    stringFree(t);
}

TEST(StringBuffer, EditingAndReading) {
    StringBuffer* s = newString("hello world", -1);
    // Reading at len or at a negative index returns 0 instead of a byte outside the text.
    EXPECT_EQ(stringCharAt(s, 0), 'h');
    EXPECT_EQ(stringCharAt(s, s->len), 0);
    EXPECT_EQ(stringCharAt(s, -1), 0);
    EXPECT_EQ(stringLastChar(s), 'd');
    // The search starts at the given index. Past the last match, or past the end, it gives -1, and
    // an empty needle is never found.
    EXPECT_EQ(stringIndexOf(s, "o", 0), 4);
    EXPECT_EQ(stringIndexOf(s, "o", 5), 7);
    EXPECT_EQ(stringIndexOf(s, "o", 8), -1);
    EXPECT_EQ(stringIndexOf(s, "o", 50), -1);
    EXPECT_EQ(stringIndexOf(s, "", 0), -1);

    struct Range {
        int32 start, count;
        const char* text;
    };
    // The count is clamped to the text's end, and a start past the end gives "". A negative start
    // is clamped to 0 while the end stays at start + count: {-2, 4} ends at 2 and gives "he", {-2,
    // 2} ends at 0 and gives "". A count of -1 gives "".
    const Range ranges[] = {{0, 5, "hello"}, {6, 100, "world"}, {20, 3, ""}, {-2, 2, ""}, {-2, 4, "he"}, {3, -1, ""}};
    for (const Range& r : ranges) {
        StringBuffer* sub = stringSubstr(s, r.start, r.count);
        EXPECT_STREQ(sub->buf, r.text) << r.start << "," << r.count;
        EXPECT_EQ(sub->len, (int32)strlen(r.text));
        stringFree(sub);
    }
    // A slice takes start and end indices, so [2, 4) of "hello world" is "ll".
    StringBuffer* slice = stringSlice(s, 2, 4);
    EXPECT_STREQ(slice->buf, "ll");
    stringFree(slice);

    // The copy owns its own block, so the edits below leave s unchanged.
    StringBuffer* copy = stringCopy(s);
    EXPECT_TRUE(stringEquals(copy, s));
    EXPECT_NE(copy->buf, s->buf);
    // Chop removes characters from the end (11 - 6 = 5 left) and DropFront removes them from the
    // front. Removing more than the length empties the text without going below zero.
    stringChop(copy, 6);
    EXPECT_STREQ(copy->buf, "hello");
    EXPECT_FALSE(stringEquals(copy, s));
    stringDropFront(copy, 1);
    EXPECT_STREQ(copy->buf, "ello");
    EXPECT_EQ(copy->len, 4);
    stringDropFront(copy, 10);
    EXPECT_STREQ(copy->buf, "");
    EXPECT_EQ(stringLastChar(copy), 0);
    stringAppend(copy, "abc", -1);
    stringChop(copy, 10);
    EXPECT_EQ(copy->len, 0);
    EXPECT_STREQ(copy->buf, "");
    stringFree(copy);
    stringFree(s);

    StringBuffer* a = newString(nullptr, -1);
    StringBuffer* b = newString(nullptr, -1);
    EXPECT_FALSE(stringEquals(a, b));  // two buffers that never held text
    EXPECT_EQ(stringIndexOf(a, "x", 0), -1);
    EXPECT_EQ(stringCount(a, "x"), 0);
    EXPECT_EQ(stringCharAt(a, 0), 0);
    // Clearing a buffer that has no block allocates nothing; its capacity stays 0.
    stringClear(a);
    EXPECT_EQ(a->capacity, 0);
    stringFree(a);
    stringFree(b);
}

TEST(StringBuffer, SplitCountAndReplace) {
    struct SplitCase {
        const char* text;
        const char* sep;
        std::vector<std::string> pieces;
    };
    // An empty text gives one empty piece, and a leading separator gives an empty first piece. A
    // trailing two-character separator does leave an empty last piece, unlike the one-character
    // case.
    const SplitCase splits[] = {
        {"a,b,c", ",", {"a", "b", "c"}},
        {"a,,b", ",", {"a", "", "b"}},
        {"a,b,", ",", {"a", "b"}},  // a one-character separator at the end adds no piece
        {"ab::", "::", {"ab", ""}},
        {"", ",", {""}},
        {"abc", ",", {"abc"}},
        {",a", ",", {"", "a"}},
        {"abc", "", {"abc"}},  // an empty separator is never found
    };
    for (const SplitCase& c : splits) EXPECT_EQ(splitPieces(c.text, c.sep), c.pieces) << "'" << c.text << "'";

    struct CountCase {
        const char* text;
        const char* needle;
        int32 count;
    };
    // Matches overlap: "aaaa" holds "aa" at 0, 1 and 2, so the count is 3. An empty needle counts
    // 0.
    const CountCase counts[] = {
        {"aaa", "aa", 2}, {"aaaa", "aa", 3}, {"abcabc", "abc", 2}, {"abc", "x", 0}, {"abc", "", 0}};
    for (const CountCase& c : counts) {
        StringBuffer* s = newString(c.text, -1);
        EXPECT_EQ(stringCount(s, c.needle), c.count) << c.text << " / " << c.needle;
        stringFree(s);
    }

    struct ReplaceCase {
        const char* text;
        const char* needle;
        const char* repl;
        const char* result;
    };
    // Replacement resumes after each match, so "aaa" with "aa" becomes "b" plus the remaining "a".
    // Replacing everything with "" may leave a result with no block, which the check below reads
    // as "".
    const ReplaceCase replaces[] = {
        {"aaa", "aa", "b", "ba"}, {"a.b.c", ".", "::", "a::b::c"}, {"xyz", "q", "r", "xyz"},
        {"abab", "ab", "", ""},   {"x y", " ", "%20", "x%20y"},
    };
    for (const ReplaceCase& c : replaces) {
        StringBuffer* s = newString(c.text, -1);
        StringBuffer* r = stringReplace(s, c.needle, c.repl);
        EXPECT_STREQ(r->buf ? r->buf : "", c.result) << c.text;
        stringFree(r);
        stringFree(s);
    }
}

// Each piece loses the byte just before its separator, which is how "\r\n" lines come out clean.
// "ab\ncd" shows the same cut applied to a plain "\n", giving "a".
TEST(CStrings, SplitStringDropsTheCharacterBeforeEachSeparator) {
    struct Case {
        const char* text;
        std::vector<std::string> pieces;
    };
    // A text that begins with the separator, or is empty, gives no pieces. "\r\n" alone gives one
    // empty piece.
    const Case cases[] = {
        {"one\r\ntwo\r\n", {"one", "two"}},
        {"one\r\ntwo", {"one", "two"}},
        {"one\r\nt", {"one", "t"}},
        {"x\r\ny", {"x", "y"}},
        {"ab\ncd", {"a", "cd"}},
        {"\r\n", {""}},
        {"a\r\n\nb", {"a"}},  // two separators in a row end the split
        {"\nabc", {}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(splitLines(c.text, "\n"), c.pieces) << "'" << c.text << "'";

    // A piece longer than 255 characters is cut, not overflowed.
    std::string longLine(600, 'q');
    // 600 'q's followed by "\r\nend": the first piece has to be cut to fit its fixed room.
    std::string text = longLine + "\r\nend";
    std::vector<std::string> pieces = splitLines(text.c_str(), "\n");
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0], std::string(SPLIT_PIECE_MAX - 1, 'q'));
    EXPECT_EQ(pieces[1], "end");
    // An empty separator is never found, so the whole text, "\r\n" included, comes back as one
    // piece.
    EXPECT_EQ(splitLines("a\r\nb", ""), std::vector<std::string>{"a\r\nb"});
}

TEST(CStrings, Predicates) {
    struct Case {
        const char* a;
        const char* b;
        bool starts, ends, equal, equalNoCase;
    };
    // An empty b is a prefix and a suffix of anything, and "" equals "". A null on either side
    // makes all four predicates false, even when both sides are null.
    const Case cases[] = {
        {"abc", "", true, true, false, false},
        {"abc", "ab", true, false, false, false},
        {"abc", "bc", false, true, false, false},
        {"ab", "abc", false, false, false, false},
        {"abc", "abc", true, true, true, true},
        {"Door", "dOOR", false, false, false, true},
        {"door", "doors", false, false, false, false},
        {"doors", "door", true, false, false, false},
        {"", "", true, true, true, true},
        {nullptr, "a", false, false, false, false},
        {"a", nullptr, false, false, false, false},
        {nullptr, nullptr, false, false, false, false},
        {"\xC9t\xE9", "\xC9T\xE9", false, false, false, true},  // high bytes reach tolower as unsigned
    };
    for (const Case& c : cases) {
        // std::string cannot be built from a null pointer, so nulls are shown as "(null)".
        SCOPED_TRACE(std::string(c.a ? c.a : "(null)") + " / " + (c.b ? c.b : "(null)"));
        EXPECT_EQ(startsWith(c.a, c.b), c.starts);
        EXPECT_EQ(endsWith(c.a, c.b), c.ends);
        EXPECT_EQ(stringsEqual(c.a, c.b), c.equal);
        EXPECT_EQ(stringsEqualNoCase(c.a, c.b), c.equalNoCase);
    }

    struct Ending {
        const char* text;
        const char* ending;
    };
    // A text containing "\r\n" gets "\r\n" even when a bare "\n" comes first. A text without it,
    // an empty text and null all get "\n". Each result is a tracked block.
    const Ending endings[] = {{"a\nb\r\n", "\r\n"}, {"a\nb", "\n"}, {"", "\n"}, {nullptr, "\n"}};
    for (const Ending& e : endings) {
        char* le = detectLineEnding(e.text);
        EXPECT_STREQ(le, e.ending);
        TRACKED_FREE(le);
    }
    // COPY_STRING of null yields a tracked empty string, not null.
    char* empty = COPY_STRING(nullptr);
    EXPECT_STREQ(empty, "");
    TRACKED_FREE(empty);
}

// Names that the catalogue may open on disk: only a leading slash and a whole ".." component
// reach outside the folder.
TEST(CStrings, PathsThatStayInsideTheFolder) {
    // Dots count only as a whole component: "a..b", "c.." and "..." stay inside. Repeated slashes
    // do not hide a ".." component ("a//..//b" is outside), an empty path is inside, and null is
    // outside.
    struct Case {
        const char* path;
        bool inside;
    };
    const Case cases[] = {
        {"assets/info/replay/a.rpl", true}, {"a..b/..c/c..", true}, {".../x", true},  {"./x", true},
        {"x//y", true},                     {"", true},             {"/etc/passwd", false}, {"/", false},
        {"..", false},                      {"../x", false},        {"a/../b", false}, {"a/..", false},
        {"a//..//b", false},                {nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path ? c.path : "(null)");
        EXPECT_EQ(pathStaysInside(c.path), c.inside);
    }
}

TEST(CStrings, AppendAndPrependStayInsideTheirRoom) {
    // appendStringEnd returns the address of the new terminating NUL. It cuts at size - 1
    // characters: "abcd" + "efghij" keeps 7, and once the buffer is full it returns buf + 7
    // unchanged.
    char buf[8] = "ab";
    char* end = appendStringEnd(buf, sizeof buf, "cd");
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(end, buf + 4);
    end = appendStringEnd(buf, sizeof buf, "efghij");
    EXPECT_STREQ(buf, "abcdefg");
    EXPECT_EQ(end, buf + 7);
    EXPECT_EQ(appendStringEnd(buf, sizeof buf, "z"), buf + 7);

    struct Case {
        const char* text;
        const char* front;
        const char* result;
    };
    // Within 8 bytes the result keeps 7 characters: "hi " + "world" cuts the tail to "hi worl". A
    // front longer than the room drops the old text entirely.
    const Case cases[] = {
        {"world", "hi ", "hi worl"},  // 8 bytes: 7 characters and the NUL
        {"b", "a", "ab"},
        {"", "xyz", "xyz"},
        {"abc", "", "abc"},
        {"z", "0123456789", "0123456"},
    };
    for (const Case& c : cases) {
        // Nine bytes filled with '#' around an 8-byte room, so a write past the room shows up at
        // room[8].
        char room[9] = {};
        memset(room, '#', sizeof room);
        strcpy(room, c.text);
        prependString(room, 8, c.front);
        EXPECT_STREQ(room, c.result) << c.text;
        EXPECT_EQ(room[8], '#');  // the byte after the room is untouched
    }
    char two[16] = "tail";
    prependString2(two, sizeof two, "head ");
    EXPECT_STREQ(two, "head tail");

    // A cut copy stays in its room, takes null as "", and may copy from inside the target.
    char cut[9];
    memset(cut, '#', sizeof cut);
    copyStringCut(cut, 8, "0123456789");
    EXPECT_STREQ(cut, "0123456");
    EXPECT_EQ(cut[8], '#');
    copyStringCut(cut, 8, nullptr);
    EXPECT_STREQ(cut, "");
    char inside[8] = "abcdef";
    // The source lies inside the target: "cdef" moves down two bytes.
    copyStringCut(inside, sizeof inside, inside + 2);
    EXPECT_STREQ(inside, "cdef");

    // A slice needs no NUL of its own and is cut alike.
    memset(cut, '#', sizeof cut);
    // Only n source bytes are read: 8 bytes of "line one" are cut to 7 to fit the room, and 4
    // bytes of "stem_0001" give "stem" with a NUL added.
    copySliceCut(cut, 8, "line one\nline two", 8);
    EXPECT_STREQ(cut, "line on");
    EXPECT_EQ(cut[8], '#');
    copySliceCut(cut, 8, "stem_0001", 4);
    EXPECT_STREQ(cut, "stem");
}

TEST(CStrings, HexDumpLinesUpItsColumns) {
    const unsigned char abNewline[] = {0x41, 0x42, 0x0A};
    // Three bytes take 9 columns; the 13 missing bytes at 3 columns each, plus the 2 group gaps,
    // make 41 spaces. That puts '|' at column 50, and the 0x0A byte is shown as '.'.
    EXPECT_EQ(captured([&] { hexDump(abNewline, 3); }), "41 42 0A " + std::string(2 + 39, ' ') + "|  AB. \n");

    unsigned char bytes[40];
    for (int i = 0; i < 40; i++) bytes[i] = (unsigned char)(0x30 + i);
    std::string full = captured([&] { hexDump(bytes, 16); });
    EXPECT_EQ(full, "30 31 32 33 34 35 36 37  38 39 3A 3B 3C 3D 3E 3F  |  0123456789:;<=>? \n");
    // 50 columns, '|', two spaces, 16 characters, a space and the newline: 71 bytes.
    EXPECT_EQ(full.size(), 71u);

    // For each length, every line puts '|' at column 50, the output ends with a newline, and there
    // are ceil(n / 16) lines; for example, 17 bytes give 2 lines.
    for (unsigned n : {1u, 7u, 8u, 9u, 15u, 17u, 24u, 25u, 40u}) {
        std::string out = captured([&] { hexDump(bytes, n); });
        size_t lineStart = 0;
        for (size_t nl = out.find('\n'); nl != std::string::npos; nl = out.find('\n', lineStart)) {
            EXPECT_EQ(out.find('|', lineStart) - lineStart, 50u) << n << " bytes";
            lineStart = nl + 1;
        }
        EXPECT_EQ(lineStart, out.size());
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), (long)((n + 15) / 16)) << n;
    }
    // Zero bytes print nothing at all, not even an empty line.
    EXPECT_EQ(captured([&] { hexDump(bytes, 0); }), "");
}

TEST(CStrings, PrintedSizesAndGrids) {
    struct Case {
        unsigned n;
        const char* text;
    };
    // Below 1024 the size is printed as plain bytes, with no newline. Up to 1048575 it is
    // kilobytes with two decimals, so 1048575 / 1024 = 1023.999 prints "1024.00kb". The same holds
    // for megabytes, and from 2^30 up the output is ">1gb".
    const Case cases[] = {{0, "0b"},
                          {1023, "1023b"},
                          {1024, "1.00kb"},
                          {1536, "1.50kb"},
                          {1048575, "1024.00kb"},
                          {1048576, "1.00mb"},
                          {1073741823, "1024.00mb"},
                          {1073741824, ">1gb"},
                          {4294967295u, ">1gb"}};
    for (const Case& c : cases) EXPECT_EQ(captured([&] { printByteSize(c.n); }), c.text) << c.n;

    const int32 ints[] = {1, 2, 3, 4};
    // The second argument is the number of columns and the third the number of rows: (4, 1) prints
    // one line of four values.
    EXPECT_EQ(captured([&] { printIntGrid(ints, 2, 2); }), "1,2\n3,4\n");
    EXPECT_EQ(captured([&] { printIntGrid(ints, 4, 1); }), "1,2,3,4\n");
    const unsigned char bytes[] = {0, 255, 7};
    EXPECT_EQ(captured([&] { printByteGrid(bytes, 1, 3); }), "0\n255\n7\n");
}

TEST(IntArrays, RemoveContainsAndFirstZero) {
    int32 v[] = {1, 2, 3};
    int32 count = 3;
    // The last element moves into the hole, so removing index 0 from {1, 2, 3} leaves {3, 2};
    // order is not kept.
    removeIntAt(v, &count, 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(v[0], 3);
    EXPECT_EQ(v[1], 2);
    removeIntAt(v, &count, 5);  // outside: nothing
    EXPECT_EQ(count, 2);
    // Removing a value that is absent leaves the count unchanged.
    removeIntValue(v, &count, 9);
    EXPECT_EQ(count, 2);
    removeIntValue(v, &count, 2);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(v[0], 3);
    EXPECT_TRUE(containsInt(v, count, 3));
    EXPECT_FALSE(containsInt(v, count, 2));

    const int32 z[] = {4, 0, 0};
    // Only the first n entries are searched: with n = 1 only the 4 is seen, so the result is -1.
    EXPECT_EQ(firstZeroIndex(z, 3), 1);
    EXPECT_EQ(firstZeroIndex(z, 1), -1);
}
