// Base64 coding of byte blocks with the standard alphabet and '=' padding;
// encoded text breaks its lines after 72 characters. Leans on memoryTools.
#pragma once
#include "types.h"

constexpr int32 BASE64_LINE_MAX = 72;   // encoded characters on one line

// Coding (release the returned blocks with the tracked release)
char* base64Encode(const byte* src, int32 len, int32* outLen);    // tracked zero-terminated text, every line ending in '\n';
                                                                  // outLen (may be null) gets its characters; null when the size wraps
byte* base64Decode(const byte* src, uint32 len, int32* outLen);   // tracked bytes; characters outside the alphabet are skipped;
                                                                  // null for a valid count of 0 or not a multiple of 4, or >2 pads
