// String helpers: tracked copies of C strings, prefix/suffix and equality tests,
// integer-array helpers and printed dumps, and the growable StringBuffer.
// Leans on memoryTools for tracked blocks; the caller owns every block it is given.
#pragma once
#include "types.h"

// A growable NUL-terminated text. After every write capacity >= len + 1 and buf[len] == 0.
struct StringBuffer {
    char* buf;        // tracked block of capacity bytes, or null while nothing has been stored
    int32 len;        // characters before the terminating NUL
    int32 capacity;   // bytes of buf: 0 without a block, else a power of two, at least 2
};

constexpr int32 SPLIT_PIECE_MAX    = 256;   // splitString pieces hold at most SPLIT_PIECE_MAX - 1 characters
constexpr int32 HEX_DUMP_LINE_MAX  = 128;   // hexDump's line buffer
constexpr int32 HEX_DUMP_PER_LINE  = 16;    // bytes shown on one hexDump line
constexpr int32 STRING_CAPACITY_MAX = 1 << 30;   // largest StringBuffer block; a larger reserve is fatal

// C-string helpers (a null text reads as "" unless said otherwise)
char* copyString(const char* s, const char* file, int32 line);   // tracked copy of strlen(s) + 1 bytes; the caller releases it
#define COPY_STRING(s) copyString((s), __FILE__, __LINE__)
char* detectLineEnding(const char* text);             // tracked copy of "\r\n" when the text holds one, else of "\n"
bool  startsWith(const char* s, const char* prefix);  // empty prefix: true; a longer prefix or a null argument: false
bool  endsWith(const char* s, const char* suffix);    // empty suffix: true; a longer suffix or a null argument: false
bool  stringsEqual(const char* a, const char* b);     // both present and strcmp() == 0
bool  stringsEqualNoCase(const char* a, const char* b);                  // tolower() per character; false when either is null
char* appendStringEnd(char* dst, int32 dstSize, const char* src);        // src after dst's text, cut to fit dstSize bytes; returns the new NUL
void  prependString(char* dst, int32 dstSize, const char* src);          // src in front of dst's text, the result cut to fit dstSize bytes
void  prependString2(char* dst, int32 dstSize, const char* src);         // prependString under a second name
void  hexDump(const unsigned char* data, unsigned len);                  // 16 bytes a line, hex then characters, to stdout
void  printByteSize(unsigned n);                                         // "1023b", "1.50kb", "2.00mb" or ">1gb", no newline
void  splitString(const char* text, const char* sep, char*** pieces, int32* count);
                                                      // drops the character before each separator; *pieces is a C-heap array
                                                      // (release with free()), each piece a tracked copy; an empty piece or
                                                      // two separators in a row end the split; pieces are cut to 255 characters

// Integer-array and grid helpers
void  removeIntValue(int32* values, int32* count, int32 v);   // the first element equal to v, by removeIntAt
void  removeIntAt(int32* values, int32* count, int32 i);      // values[i] = last, count - 1 (order not kept); i outside: nothing
bool  containsInt(const int32* values, int32 count, int32 v);
int32 firstZeroIndex(const int32* values, int32 count);       // -1 when there is no 0
void  printIntGrid(const int32* values, int32 width, int32 rows);   // "1,2\n3,4\n"
void  printByteGrid(const unsigned char* values, int32 width, int32 rows);

// StringBuffer records (an n of -1 means the whole text, measured by strlen)
StringBuffer* newString(const char* text, int32 n);   // tracked record; with a text, stringAssign(text, n); release with stringFree
StringBuffer* newStringWithCapacity(int32 n);         // tracked record with room for n characters and the NUL
void  stringClear(StringBuffer* s);                   // zeroes the record; the block, if any, is not released
void  stringFree(StringBuffer* s);                    // releases the block and the record
void  stringReserve(StringBuffer* s, int32 n);        // room for n characters and the NUL: capacity grows to a power of two >= n + 1

// Writing
void  stringAssign(StringBuffer* s, const char* text, int32 n);   // len = n; copies up to n characters, NULs after the text's end
void  stringAppend(StringBuffer* s, const char* text, int32 n);   // the first n characters, stopping early at the text's NUL
void  stringAppendChar(StringBuffer* s, char c);
void  stringChop(StringBuffer* s, int32 n);           // drops the last n characters
void  stringDropFront(StringBuffer* s, int32 n);      // drops the first n characters

// Reading and searching (a buffer without a block reads as ""; an empty needle is never found)
StringBuffer* stringCopy(const StringBuffer* s);                              // new buffer with the text up to its first NUL
int32 stringIndexOf(const StringBuffer* s, const char* needle, int32 from);   // first match at or after from, or -1
StringBuffer* stringSubstr(const StringBuffer* s, int32 start, int32 count);  // new buffer; the range is cut to the text
StringBuffer* stringSlice(const StringBuffer* s, int32 start, int32 end);     // stringSubstr(start, end - start)
char  stringCharAt(const StringBuffer* s, int32 i);   // 0 outside 0..len-1
char  stringLastChar(const StringBuffer* s);          // 0 for an empty text
StringBuffer* stringReplace(const StringBuffer* s, const char* needle, const char* repl);   // new buffer, matches left to right, no overlap
void  stringSplit(const StringBuffer* s, const char* sep, StringBuffer*** pieces, int32* count);
                                                      // *pieces is a tracked array of new buffers; the caller frees each and the array
int32 stringCount(const StringBuffer* s, const char* needle);       // occurrences, overlapping ones included
bool  stringEquals(const StringBuffer* a, const StringBuffer* b);   // stringsEqual of the blocks: false when either has none
