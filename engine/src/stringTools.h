// String tools: in-place edits of fixed text buffers, splitting C strings, the
// integer-array helpers and the printed dumps (hex, byte sizes, grids).
// Leans on strings for tracked copies and stb_sprintf for the hex dump's lines.
#pragma once
#include <cstddef>
#include "types.h"

constexpr int32 SPLIT_PIECE_MAX    = 256;   // splitString pieces hold at most SPLIT_PIECE_MAX - 1 characters
constexpr int32 HEX_DUMP_LINE_MAX  = 128;   // hexDump's line buffer
constexpr int32 HEX_DUMP_PER_LINE  = 16;    // bytes shown on one hexDump line

// C-string edits, splitting and dumps
void  copyStringCut(char* dst, int32 dstSize, const char* src);          // src (null reads as "") into dst, cut to fit dstSize bytes; src may overlap dst
void  copySliceCut(char* dst, int32 dstSize, const char* src, size_t length);   // the first length bytes of src, cut to fit dstSize bytes,
                                                                         // then a NUL; src needs no NUL of its own and may overlap dst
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
bool  containsInt(const int32* values, int32 count, int32 v);  // some element equals v
int32 firstZeroIndex(const int32* values, int32 count);       // -1 when there is no 0
void  printIntGrid(const int32* values, int32 width, int32 rows);   // "1,2\n3,4\n"
void  printByteGrid(const unsigned char* values, int32 width, int32 rows);   // printIntGrid of bytes
