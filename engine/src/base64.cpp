// Base64 encoding and decoding of byte blocks.
// Leans on memoryTools; its messages name this module "engine/src/base64" with fixed line numbers.
#include "base64.h"

#include "memoryTools.h"

#include <cstdint>

constexpr const char* BASE64_SOURCE = "engine/src/base64";
constexpr int32 BASE64_INVALID = -1;

static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Coding

char* base64Encode(const byte* src, int32 len, int32* outLen) {
    if (len < 0) return nullptr;
    // Room for four characters per three bytes plus one partial group, one newline per 72
    // characters and the terminator; for len 100: 133 + 4 = 137, plus 1 newline makes 138, plus 1
    // is 139, which is exactly 132 + 4 characters, two newlines and the zero.
    uint32 n = (uint32)len * 4u / 3u + 4u;
    n = n + n / (uint32)BASE64_LINE_MAX;
    n = n + 1u;
    if (n < (uint32)len || n > (uint32)INT32_MAX) return nullptr;  // the size wrapped, or no tracked block can hold it
    char* out = (char*)trackedMalloc((int32)n, BASE64_SOURCE, 38);

    int32 at = 0;
    int32 lineLen = 0;
    int32 i = 0;
    // Each whole group of three bytes becomes four 6-bit characters, with a newline written as
    // soon as a line reaches BASE64_LINE_MAX.
    for (; i + 3 <= len; i += 3) {
        byte b0 = src[i], b1 = src[i + 1], b2 = src[i + 2];
        out[at++] = alphabet[b0 >> 2];
        out[at++] = alphabet[(b0 & 3) << 4 | b1 >> 4];
        out[at++] = alphabet[(b1 & 15) << 2 | b2 >> 6];
        out[at++] = alphabet[b2 & 63];
        lineLen += 4;
        if (lineLen == BASE64_LINE_MAX) {
            out[at++] = '\n';
            lineLen = 0;
        }
    }
    // One or two leftover bytes make a last group padded with two or one '='.
    int32 rest = len - i;
    if (rest == 1) {
        byte b0 = src[i];
        out[at++] = alphabet[b0 >> 2];
        out[at++] = alphabet[(b0 & 3) << 4];
        out[at++] = '=';
        out[at++] = '=';
        lineLen += 4;
    } else if (rest == 2) {
        byte b0 = src[i], b1 = src[i + 1];
        out[at++] = alphabet[b0 >> 2];
        out[at++] = alphabet[(b0 & 3) << 4 | b1 >> 4];
        out[at++] = alphabet[(b1 & 15) << 2];
        out[at++] = '=';
        lineLen += 4;
    }
    // A line that is already broken gets no second newline, so empty input gives the empty text.
    if (lineLen != 0) out[at++] = '\n';
    out[at] = 0;
    if (outLen) *outLen = at;
    return out;
}

byte* base64Decode(const byte* src, uint32 len, int32* outLen) {
    int32 table[256];
    for (int32 c = 0; c < 256; c++) table[c] = BASE64_INVALID;
    // '=' decodes as 0, so pads count toward the groups of four and fill their low bits.
    for (int32 k = 0; k < 64; k++) table[(byte)alphabet[k]] = k;
    table['='] = 0;

    uint32 count = 0;
    // Counting valid characters first sizes the block; "TWE=" counts 4 and gets 3 bytes.
    for (uint32 i = 0; i < len; i++) count += table[src[i]] != BASE64_INVALID;
    if (count == 0 || count % 4u != 0) return nullptr;
    if (count / 4u * 3u > (uint32)INT32_MAX) return nullptr;
    byte* out = (byte*)trackedMalloc((int32)(count / 4u * 3u), BASE64_SOURCE, 114);

    int32 at = 0;
    int32 group[4];
    int32 inGroup = 0;
    int32 padding = 0;
    for (uint32 i = 0; i < len; i++) {
        int32 v = table[src[i]];
        if (v == BASE64_INVALID) continue;
        // Pads are counted as each group fills, and the first group that holds one ends decoding,
        // so any text after it is ignored.
        if (src[i] == '=') padding++;
        group[inGroup++] = v;
        if (inGroup < 4) continue;
        inGroup = 0;
        out[at++] = (byte)(group[0] << 2 | group[1] >> 4);
        out[at++] = (byte)(group[1] << 4 | group[2] >> 2);
        out[at++] = (byte)(group[2] << 6 | group[3]);
        if (padding == 0) continue;
        if (padding > 2) {
            trackedFree(out, BASE64_SOURCE, 140);
            return nullptr;
        }
        // "TQ==" gives 77, 0, 0 and at 3, then 2 pads bring at down to 1.
        at -= padding;  // the padded group stands for one or two bytes fewer; decoding ends with it
        break;
    }
    if (outLen) *outLen = at;
    return out;
}
