// String helpers: tracked copies of C strings, prefix/suffix and equality tests,
// and the growable StringBuffer (in-place edits, splitting and dumps are in stringTools).
// Leans on memoryTools for tracked blocks; the caller owns every block it is given.
#pragma once
#include "types.h"

// A growable NUL-terminated text. After every write capacity >= len + 1 and buf[len] == 0.
struct StringBuffer {
    char* buf;        // tracked block of capacity bytes, or null while nothing has been stored
    int32 len;        // characters before the terminating NUL
    int32 capacity;   // bytes of buf: 0 without a block, else a power of two, at least 2
};

constexpr int32 STRING_CAPACITY_MAX = 1 << 30;   // largest StringBuffer block; a larger reserve is fatal

// C-string helpers (a null text reads as "" unless said otherwise)
char* copyString(const char* s, const char* file, int32 line);   // tracked copy of strlen(s) + 1 bytes; the caller releases it
#define COPY_STRING(s) copyString((s), __FILE__, __LINE__)
const char* lineEndingOf(const char* text);           // "\r\n" when the text holds one, else "\n" (static texts)
char* detectLineEnding(const char* text);             // tracked copy of lineEndingOf(text)
bool  startsWith(const char* s, const char* prefix);  // empty prefix: true; a longer prefix or a null argument: false
bool  endsWith(const char* s, const char* suffix);    // empty suffix: true; a longer suffix or a null argument: false
bool  stringsEqual(const char* a, const char* b);     // both present and strcmp() == 0
bool  stringsEqualNoCase(const char* a, const char* b);                  // tolower() per character; false when either is null
bool  pathStaysInside(const char* path);              // a relative path without a ".." component: false for a leading '/', a
                                                      // ".." between slashes and a null path (a file it names lies below the folder)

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
