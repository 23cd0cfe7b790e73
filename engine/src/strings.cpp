// String helpers and the growable StringBuffer.
// Leans on memoryTools for tracked blocks.
#include "strings.h"

#include "memoryTools.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>



static const char* orEmpty(const char* s) { return s ? s : ""; }

// C-string helpers

char* copyString(const char* s, const char* file, int32 line) {
    // A null source is copied as "", so the caller still receives a tracked one-byte block to
    // release.
    s = orEmpty(s);
    size_t n = strlen(s);
    // file and line are handed to trackedMalloc, so through COPY_STRING they name the calling
    // site.
    char* c = (char*)trackedMalloc((int32)n + 1, file, line);
    memcpy(c, s, n + 1);
    return c;
}

// A single "\r\n" anywhere makes the whole text count as CRLF; a text with only "\n", or with no
// line break at all, gives "\n".
const char* lineEndingOf(const char* text) { return strstr(orEmpty(text), "\r\n") ? "\r\n" : "\n"; }

char* detectLineEnding(const char* text) { return COPY_STRING(lineEndingOf(text)); }

bool startsWith(const char* s, const char* prefix) {
    if (!s || !prefix) return false;
    size_t n = strlen(prefix);
    // This check comes before memcmp, so a prefix longer than s never reads past the end of s.
    if (n > strlen(s)) return false;
    return memcmp(s, prefix, n) == 0;
}

bool endsWith(const char* s, const char* suffix) {
    if (!s || !suffix) return false;
    size_t n = strlen(s), m = strlen(suffix);
    if (m > n) return false;
    // Compares the last m bytes of s; "font.fnt" against ".fnt" gives n 8 and m 4, and the
    // comparison starts at offset 4.
    return memcmp(s + n - m, suffix, m) == 0;
}

bool stringsEqual(const char* a, const char* b) { return a && b && strcmp(a, b) == 0; }

bool stringsEqualNoCase(const char* a, const char* b) {
    if (!a || !b) return false;
    for (int32 i = 0;; i++) {
        // a's NUL is compared with b's character too, so "door" and "doors" differ.
        if (tolower((unsigned char)a[i]) != tolower((unsigned char)b[i])) return false;
        if (a[i] == 0) return true;
    }
}

bool pathStaysInside(const char* path) {
    if (!path || path[0] == '/') return false;
    for (const char* c = path;;) {
        const char* end = strchr(c, '/');
        // n is the length of one slash-separated component; only a component that is exactly ".."
        // fails, so "..a", "." and the empty component inside "a//b" all pass.
        size_t n = end ? (size_t)(end - c) : strlen(c);
        if (n == 2 && c[0] == '.' && c[1] == '.') return false;
        if (!end) return true;
        c = end + 1;
    }
}

// StringBuffer records

StringBuffer* newString(const char* text, int32 n) {
    // The record is zero-filled, so one made without text has buf null, len 0 and capacity 0.
    StringBuffer* s = (StringBuffer*)TRACKED_CALLOC(sizeof(StringBuffer));
    if (text) stringAssign(s, text, n);
    return s;
}

StringBuffer* newStringWithCapacity(int32 n) {
    StringBuffer* s = newString(nullptr, -1);
    stringReserve(s, n);
    return s;
}

void stringClear(StringBuffer* s) { memset(s, 0, sizeof(StringBuffer)); }

void stringFree(StringBuffer* s) {
    if (!s) return;
    // buf is null for a record that was never written or reserved.
    if (s->buf) TRACKED_FREE(s->buf);
    TRACKED_FREE(s);
}

void stringReserve(StringBuffer* s, int32 n) {
    if (n < 0) n = 0;
    // capacity counts the NUL, hence the n + 1.
    if (s->capacity >= n + 1) return;
    ENGINE_ASSERT(n < STRING_CAPACITY_MAX);
    // Capacity doubles from 2 until it fits: n 5 needs 6 bytes, so the steps are 2, 4, 8.
    int32 capacity = 2;
    while (capacity < n + 1) capacity *= 2;
    // The new block is zero-filled, so every byte after the copied text, its NUL included, is
    // already 0.
    char* block = (char*)TRACKED_CALLOC(capacity);
    if (s->buf) {
        // Copies the old text up to its first NUL, with the scan bounded by the old capacity.
        memcpy(block, s->buf, strnlen(s->buf, (size_t)s->capacity));
        TRACKED_FREE(s->buf);
    }
    s->buf = block;
    s->capacity = capacity;
}

// Writing

void stringAssign(StringBuffer* s, const char* text, int32 n) {
    text = orEmpty(text);
    // Any negative n means the whole text.
    if (n < 0) n = (int32)strlen(text);
    stringReserve(s, n);
    // The text may end before n; have is what it actually holds, and the zeroed rest still counts
    // toward len, which is always n.
    size_t have = strnlen(text, (size_t)n);
    memcpy(s->buf, text, have);
    memset(s->buf + have, 0, (size_t)n - have + 1);
    s->len = n;
}

void stringAppend(StringBuffer* s, const char* text, int32 n) {
    if (!text) return;
    // A negative n stops only at the text's NUL.
    for (int32 i = 0; (n < 0 || i < n) && text[i]; i++) stringAppendChar(s, text[i]);
}

void stringAppendChar(StringBuffer* s, char c) {
    // len + 1 characters plus the NUL need len + 2 bytes, which is what reserving len + 1 gives.
    stringReserve(s, s->len + 1);
    s->buf[s->len] = c;
    s->buf[s->len + 1] = 0;
    s->len++;
}

void stringChop(StringBuffer* s, int32 n) {
    if (n <= 0 || !s->buf) return;
    // Chopping at least as many characters as the text holds leaves it empty.
    s->len = n >= s->len ? 0 : s->len - n;
    s->buf[s->len] = 0;
}

void stringDropFront(StringBuffer* s, int32 n) {
    if (n <= 0 || !s->buf) return;
    if (n >= s->len) {
        s->len = 0;
    } else {
        // Moves the kept tail to the front; the NUL is written after it, below.
        memmove(s->buf, s->buf + n, (size_t)(s->len - n));
        s->len -= n;
    }
    s->buf[s->len] = 0;
}

// Reading and searching

StringBuffer* stringCopy(const StringBuffer* s) { return newString(s->buf, -1); }

int32 stringIndexOf(const StringBuffer* s, const char* needle, int32 from) {
    if (!s->buf || !needle || !needle[0]) return -1;
    if (from < 0) from = 0;
    // from equal to len is allowed and searches the empty tail, which finds nothing.
    if (from > s->len) return -1;
    // strstr stops at the first NUL, so a match lying after a NUL inside len is never found.
    const char* hit = strstr(s->buf + from, needle);
    return hit ? (int32)(hit - s->buf) : -1;
}

StringBuffer* stringSubstr(const StringBuffer* s, int32 start, int32 count) {
    const char* text = orEmpty(s->buf);
    int32 len = s->buf ? s->len : 0;
    if (count < 0) count = 0;
    if (start < 0) {  // the part of the range before the text is cut off, not shifted into it
        // For start -2 and count 5, the range -2..3 keeps only 0..3, so count becomes 3.
        count = count + start < 0 ? 0 : count + start;
        start = 0;
    }
    if (start > len) start = len;
    // Cut at the text's end: on "hello", start 3 with count 10 gives "lo".
    if (count > len - start) count = len - start;
    StringBuffer* out = newString(nullptr, -1);
    stringAssign(out, text + start, count);
    return out;
}

StringBuffer* stringSlice(const StringBuffer* s, int32 start, int32 end) { return stringSubstr(s, start, end - start); }

char stringCharAt(const StringBuffer* s, int32 i) {
    if (!s->buf || i < 0 || i >= s->len) return 0;
    return s->buf[i];
}

char stringLastChar(const StringBuffer* s) {
    if (!s->buf || s->len <= 0) return 0;
    return s->buf[s->len - 1];
}

StringBuffer* stringReplace(const StringBuffer* s, const char* needle, const char* repl) {
    StringBuffer* out = newString(nullptr, -1);
    const char* text = orEmpty(s->buf);
    // A null needle gives needleLen 0, but stringIndexOf never finds one, so the loop copies the
    // whole text once.
    int32 needleLen = needle ? (int32)strlen(needle) : 0;
    int32 pos = 0;
    for (;;) {
        int32 i = stringIndexOf(s, needle, pos);
        if (i < 0) {
            stringAppend(out, text + pos, -1);
            return out;
        }
        stringAppend(out, text + pos, i - pos);
        stringAppend(out, repl, -1);
        // Searching resumes after the whole match, so matches never overlap: "aaa" with needle
        // "aa" is replaced once.
        pos = i + needleLen;
    }
}

void stringSplit(const StringBuffer* s, const char* sep, StringBuffer*** pieces, int32* count) {
    // stringCount includes overlapping matches, so room is never below the number of pieces this
    // walk can make, and made < room also keeps writes inside the array.
    int32 room = stringCount(s, sep) + 1;
    StringBuffer** out = (StringBuffer**)TRACKED_MALLOC(sizeof(StringBuffer*) * (size_t)room);
    int32 len = s->buf ? s->len : 0;
    int32 sepLen = sep ? (int32)strlen(sep) : 0;
    int32 made = 0;
    int32 pos = 0;
    int32 i;
    do {
        i = stringIndexOf(s, sep, pos);
        // With no separator left, the last piece runs to the end of the text.
        if (i < 0) i = len;
        out[made++] = stringSlice(s, pos, i);
        pos = i + sepLen;
    } while (i < len - 1 && made < room);  // go on while the separator found starts before the last character
    *pieces = out;
    *count = made;
}

int32 stringCount(const StringBuffer* s, const char* needle) {
    int32 count = 0;
    // Searching again one past each hit counts overlapping matches: "aaa" holds "aa" twice.
    for (int32 i = stringIndexOf(s, needle, 0); i >= 0; i = stringIndexOf(s, needle, i + 1)) count++;
    return count;
}

bool stringEquals(const StringBuffer* a, const StringBuffer* b) { return stringsEqual(a->buf, b->buf); }
