// String helpers and the growable StringBuffer.
// Leans on memoryTools for tracked blocks and stb_sprintf for the hex dump's lines.
#include "strings.h"

#include "memoryTools.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define STB_SPRINTF_IMPLEMENTATION  // the one definition of the stbsp_ functions in the program
#define STB_SPRINTF_NOUNALIGNED     // aligned copies only: its word-wide copies are undefined behaviour
#include <stb/stb_sprintf.h>

static char hexLine[HEX_DUMP_LINE_MAX];  // hexDump's line being built

static const char* orEmpty(const char* s) { return s ? s : ""; }

// C-string helpers

char* copyString(const char* s, const char* file, int32 line) {
    s = orEmpty(s);
    size_t n = strlen(s);
    char* c = (char*)trackedMalloc((int32)n + 1, file, line);
    memcpy(c, s, n + 1);
    return c;
}

char* detectLineEnding(const char* text) { return COPY_STRING(strstr(orEmpty(text), "\r\n") ? "\r\n" : "\n"); }

bool startsWith(const char* s, const char* prefix) {
    if (!s || !prefix) return false;
    size_t n = strlen(prefix);
    if (n > strlen(s)) return false;
    return memcmp(s, prefix, n) == 0;
}

bool endsWith(const char* s, const char* suffix) {
    if (!s || !suffix) return false;
    size_t n = strlen(s), m = strlen(suffix);
    if (m > n) return false;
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

char* appendStringEnd(char* dst, int32 dstSize, const char* src) {
    if (dstSize <= 0) return dst;
    size_t used = strnlen(dst, (size_t)dstSize);
    if (used >= (size_t)dstSize) {  // no NUL within the room: the text is cut to it
        dst[dstSize - 1] = 0;
        return dst + dstSize - 1;
    }
    size_t room = (size_t)dstSize - 1 - used;
    size_t n = strnlen(orEmpty(src), room);
    memcpy(dst + used, orEmpty(src), n);
    dst[used + n] = 0;
    return dst + used + n;
}

void prependString(char* dst, int32 dstSize, const char* src) {
    if (dstSize <= 0) return;
    src = orEmpty(src);
    size_t room = (size_t)dstSize - 1;
    size_t used = strnlen(dst, room);
    size_t n = strnlen(src, room);
    size_t kept = used < room - n ? used : room - n;  // of dst's old text, what still fits behind src
    memmove(dst + n, dst, kept);
    memcpy(dst, src, n);
    dst[n + kept] = 0;
}

void prependString2(char* dst, int32 dstSize, const char* src) { prependString(dst, dstSize, src); }

void hexDump(const unsigned char* data, unsigned len) {
    char text[HEX_DUMP_PER_LINE + 1];
    int32 at = 0;      // characters in hexLine
    int32 inLine = 0;  // bytes on the current line
    hexLine[0] = 0;
    for (unsigned i = 0; i < len; i++) {
        unsigned char c = data[i];
        at += stbsp_snprintf(hexLine + at, HEX_DUMP_LINE_MAX - at, "%02X ", c);
        text[inLine++] = (c >= 32 && c <= 126) ? (char)c : '.';
        if (inLine == 8 || inLine == HEX_DUMP_PER_LINE || i + 1 == len) {
            at += stbsp_snprintf(hexLine + at, HEX_DUMP_LINE_MAX - at, " ");
        }
        if (inLine == HEX_DUMP_PER_LINE) {
            text[inLine] = 0;
            stbsp_snprintf(hexLine + at, HEX_DUMP_LINE_MAX - at, "|  %s \n", text);
            printf("%s", hexLine);
            hexLine[0] = 0;
            at = 0;
            inLine = 0;
        }
    }
    if (inLine == 0) return;
    if (inLine <= 8) at += stbsp_snprintf(hexLine + at, HEX_DUMP_LINE_MAX - at, " ");
    for (int32 k = inLine; k < HEX_DUMP_PER_LINE; k++) {
        at += stbsp_snprintf(hexLine + at, HEX_DUMP_LINE_MAX - at, "   ");
    }
    text[inLine] = 0;
    stbsp_snprintf(hexLine + at, HEX_DUMP_LINE_MAX - at, "|  %s \n", text);
    printf("%s", hexLine);
    hexLine[0] = 0;
}

void printByteSize(unsigned n) {
    if (n < 1024u) {
        printf("%ub", n);
    } else if (n < 1048576u) {
        printf("%0.2fkb", (double)((f32)n / 1024.0f));
    } else if (n < 1073741824u) {
        printf("%0.2fmb", (double)((f32)n / 1048576.0f));
    } else {
        printf(">1gb");
    }
}

void splitString(const char* text, const char* sep, char*** pieces, int32* count) {
    text = orEmpty(text);
    sep = orEmpty(sep);
    size_t sepLen = strlen(sep);
    int32 seps = 0;
    if (sepLen > 0) {
        for (const char* p = strstr(text, sep); p; p = strstr(p + sepLen, sep)) seps++;
    }
    char** out = (char**)malloc(sizeof(char*) * (size_t)(seps + 1));
    int32 made = 0;
    char piece[SPLIT_PIECE_MAX];
    const char* at = text;
    while (made < seps + 1) {
        const char* hit = sepLen > 0 ? strstr(at, sep) : nullptr;
        size_t n;
        if (hit) {
            if (hit == at) break;        // nothing before the separator: the split ends
            n = (size_t)(hit - at) - 1;  // the character before the separator ("\r") is dropped
        } else {
            n = strlen(at);
            if (n == 0) break;  // an empty rest ends the split too
        }
        if (n > SPLIT_PIECE_MAX - 1) n = SPLIT_PIECE_MAX - 1;
        memcpy(piece, at, n);
        piece[n] = 0;
        out[made++] = COPY_STRING(piece);
        if (!hit) break;
        at = hit + sepLen;
    }
    *pieces = out;
    *count = made;
}

// Integer-array and grid helpers

void removeIntValue(int32* values, int32* count, int32 v) {
    for (int32 i = 0; i < *count; i++) {
        if (values[i] == v) {
            removeIntAt(values, count, i);
            return;
        }
    }
}

void removeIntAt(int32* values, int32* count, int32 i) {
    if (i < 0 || i >= *count) return;
    values[i] = values[*count - 1];
    (*count)--;
}

bool containsInt(const int32* values, int32 count, int32 v) {
    for (int32 i = 0; i < count; i++) {
        if (values[i] == v) return true;
    }
    return false;
}

int32 firstZeroIndex(const int32* values, int32 count) {
    for (int32 i = 0; i < count; i++) {
        if (values[i] == 0) return i;
    }
    return -1;
}

void printIntGrid(const int32* values, int32 width, int32 rows) {
    for (int32 r = 0; r < rows; r++) {
        for (int32 c = 0; c < width; c++) printf(c + 1 < width ? "%d," : "%d", values[r * width + c]);
        printf("\n");
    }
}

void printByteGrid(const unsigned char* values, int32 width, int32 rows) {
    for (int32 r = 0; r < rows; r++) {
        for (int32 c = 0; c < width; c++) printf(c + 1 < width ? "%d," : "%d", values[r * width + c]);
        printf("\n");
    }
}

// StringBuffer records

StringBuffer* newString(const char* text, int32 n) {
    StringBuffer* s = (StringBuffer*)TRACKED_MALLOC(sizeof(StringBuffer));
    memset(s, 0, sizeof(StringBuffer));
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
    if (s->buf) TRACKED_FREE(s->buf);
    TRACKED_FREE(s);
}

void stringReserve(StringBuffer* s, int32 n) {
    if (n < 0) n = 0;
    if (s->capacity >= n + 1) return;
    ENGINE_ASSERT(n < STRING_CAPACITY_MAX);
    int32 capacity = 2;
    while (capacity < n + 1) capacity *= 2;
    char* block = (char*)TRACKED_MALLOC(capacity);
    memset(block, 0, (size_t)capacity);
    if (s->buf) {
        memcpy(block, s->buf, strnlen(s->buf, (size_t)s->capacity));
        TRACKED_FREE(s->buf);
    }
    s->buf = block;
    s->capacity = capacity;
}

// Writing

void stringAssign(StringBuffer* s, const char* text, int32 n) {
    text = orEmpty(text);
    if (n < 0) n = (int32)strlen(text);
    stringReserve(s, n);
    size_t have = strnlen(text, (size_t)n);
    memcpy(s->buf, text, have);
    memset(s->buf + have, 0, (size_t)n - have + 1);
    s->len = n;
}

void stringAppend(StringBuffer* s, const char* text, int32 n) {
    if (!text) return;
    for (int32 i = 0; (n < 0 || i < n) && text[i]; i++) stringAppendChar(s, text[i]);
}

void stringAppendChar(StringBuffer* s, char c) {
    stringReserve(s, s->len + 1);
    s->buf[s->len] = c;
    s->buf[s->len + 1] = 0;
    s->len++;
}

void stringChop(StringBuffer* s, int32 n) {
    if (n <= 0 || !s->buf) return;
    s->len = n >= s->len ? 0 : s->len - n;
    s->buf[s->len] = 0;
}

void stringDropFront(StringBuffer* s, int32 n) {
    if (n <= 0 || !s->buf) return;
    if (n >= s->len) {
        s->len = 0;
    } else {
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
    if (from > s->len) return -1;
    const char* hit = strstr(s->buf + from, needle);
    return hit ? (int32)(hit - s->buf) : -1;
}

StringBuffer* stringSubstr(const StringBuffer* s, int32 start, int32 count) {
    const char* text = orEmpty(s->buf);
    int32 len = s->buf ? s->len : 0;
    if (count < 0) count = 0;
    if (start < 0) {  // the part of the range before the text is cut off, not shifted into it
        count = count + start < 0 ? 0 : count + start;
        start = 0;
    }
    if (start > len) start = len;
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
        pos = i + needleLen;
    }
}

void stringSplit(const StringBuffer* s, const char* sep, StringBuffer*** pieces, int32* count) {
    int32 room = stringCount(s, sep) + 1;
    StringBuffer** out = (StringBuffer**)TRACKED_MALLOC(sizeof(StringBuffer*) * (size_t)room);
    int32 len = s->buf ? s->len : 0;
    int32 sepLen = sep ? (int32)strlen(sep) : 0;
    int32 made = 0;
    int32 pos = 0;
    int32 i;
    do {
        i = stringIndexOf(s, sep, pos);
        if (i < 0) i = len;
        out[made++] = stringSlice(s, pos, i);
        pos = i + sepLen;
    } while (i < len - 1 && made < room);  // go on while the separator found starts before the last character
    *pieces = out;
    *count = made;
}

int32 stringCount(const StringBuffer* s, const char* needle) {
    int32 count = 0;
    for (int32 i = stringIndexOf(s, needle, 0); i >= 0; i = stringIndexOf(s, needle, i + 1)) count++;
    return count;
}

bool stringEquals(const StringBuffer* a, const StringBuffer* b) { return stringsEqual(a->buf, b->buf); }
