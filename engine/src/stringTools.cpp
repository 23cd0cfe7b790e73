// String tools: fixed-buffer edits, splitting, integer arrays and printed dumps.
// Leans on strings for tracked copies and stb_sprintf for the hex dump's lines.
#include "stringTools.h"

#include "memoryTools.h"
#include "strings.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define STB_SPRINTF_IMPLEMENTATION  // the one definition of the stbsp_ functions in the program
#define STB_SPRINTF_NOUNALIGNED     // aligned copies only: its word-wide copies are undefined behaviour
#include <stb/stb_sprintf.h>

// One line buffer shared by every call; hexDump empties it at the start and again after each
// printed line, so a line never carries into the next.
static char hexLine[HEX_DUMP_LINE_MAX];  // hexDump's line being built

// Lets each tool read a null text as the empty string instead of dereferencing it.
static const char* orEmpty(const char* s) { return s ? s : ""; }

// C-string edits, splitting and dumps

void copyStringCut(char* dst, int32 dstSize, const char* src) {
    // A size of zero or less has no room even for the NUL, so dst is left untouched.
    if (dstSize <= 0) return;
    src = orEmpty(src);
    // strnlen stops at dstSize - 1, so a long or unterminated src is scanned no further than can
    // be kept; dstSize 4 with "hello" gives length 3 and dst "hel".
    copySliceCut(dst, dstSize, src, strnlen(src, (size_t)dstSize - 1));
}

void copySliceCut(char* dst, int32 dstSize, const char* src, size_t length) {
    if (dstSize <= 0) return;
    if (length > (size_t)dstSize - 1) length = (size_t)dstSize - 1;
    // memmove rather than memcpy, so src may lie inside dst.
    memmove(dst, src, length);
    dst[length] = 0;
}

char* appendStringEnd(char* dst, int32 dstSize, const char* src) {
    if (dstSize <= 0) return dst;
    // The scan is bounded by the buffer, so a dst with no NUL is not read past dstSize bytes.
    size_t used = strnlen(dst, (size_t)dstSize);
    if (used >= (size_t)dstSize) {  // no NUL within the room: the text is cut to it
        dst[dstSize - 1] = 0;
        return dst + dstSize - 1;
    }
    // What is left for src after the old text and the NUL; dstSize 8 holding "abc" leaves 8 - 1 -
    // 3 = 4.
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
    // n never exceeds room, so room - n cannot wrap; dstSize 6, dst "abcd" and src "xy" give room
    // 5, n 2, kept min(4, 3) = 3 and the result "xyabc".
    size_t kept = used < room - n ? used : room - n;  // of dst's old text, what still fits behind src
    // The kept text moves right first, by memmove because the two ranges overlap, and only then is
    // src written into the freed front.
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
        // Each byte adds the three characters "XX "; at is the running offset, so the next write
        // lands after it.
        at += stbsp_snprintf(hexLine + at, HEX_DUMP_LINE_MAX - at, "%02X ", c);
        text[inLine++] = (c >= 32 && c <= 126) ? (char)c : '.';
        // An extra space after the eighth byte splits the hex into two groups of eight; the last
        // byte of the data gets one too.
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
    // Data that filled its last line exactly has already been printed.
    if (inLine == 0) return;
    if (inLine <= 8) at += stbsp_snprintf(hexLine + at, HEX_DUMP_LINE_MAX - at, " ");
    // Three spaces for each missing byte pad the hex columns, so a short last line's characters
    // start in the same column as a full line's.
    for (int32 k = inLine; k < HEX_DUMP_PER_LINE; k++) {
        at += stbsp_snprintf(hexLine + at, HEX_DUMP_LINE_MAX - at, "   ");
    }
    text[inLine] = 0;
    stbsp_snprintf(hexLine + at, HEX_DUMP_LINE_MAX - at, "|  %s \n", text);
    printf("%s", hexLine);
    hexLine[0] = 0;
}

void printByteSize(unsigned n) {
    // Binary units: 1536 is below 1048576 and prints 1536 / 1024 as "1.50kb".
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
        // A first pass counts the separators to size the array for seps + 1 pieces; an empty
        // separator counts none, so the whole text becomes one piece.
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
            // With text "a\r\nb" and sep "\n", the hit is at offset 2 and n = 2 - 1 = 1 gives "a";
            // the rest "b" has no hit and becomes the second piece.
            n = (size_t)(hit - at) - 1;  // the character before the separator ("\r") is dropped
        } else {
            n = strlen(at);
            if (n == 0) break;  // an empty rest ends the split too
        }
        if (n > SPLIT_PIECE_MAX - 1) n = SPLIT_PIECE_MAX - 1;
        memcpy(piece, at, n);
        piece[n] = 0;
        // piece is stack scratch reused on each pass, so every stored piece is its own tracked
        // copy.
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
            // Only the first match is removed; any later duplicates stay.
            removeIntAt(values, count, i);
            return;
        }
    }
}

void removeIntAt(int32* values, int32* count, int32 i) {
    if (i < 0 || i >= *count) return;
    // The last element fills the hole, so removal takes constant time; removing the last element
    // itself is a self-assignment followed by the shrink.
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
        // The comma goes only between values, never after the last one of a row.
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
