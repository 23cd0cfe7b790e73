// Value noise over a fixed hash table.
// Leans on <cmath> and the engine's truncation and interpolation helpers.
#include "noise.h"

#include "easing.h"

#include <cmath>

// Value noise: noiseHash maps each whole-numbered lattice point to a fixed table value,
// valueNoise2d blends the four corners around a point with smoothLerp, and fractalNoise2d sums
// octaves of valueNoise2d at doubling frequency and halving weight. The only shared state is the
// constant table and noiseSeed, which offsets the row of every hash, so equal coordinates and seed
// always give equal noise.
constexpr uint32 NOISE_INDEX_MASK = NOISE_TABLE_SIZE - 1;

// clang-format off
const int32 noiseTable[NOISE_TABLE_SIZE] = {
    208,  34, 231, 213,  32, 248, 233,  56, 161,  78,  24, 140,  71,  48, 140, 254,
    220,   4, 101, 170,  31, 173,  29,  90, 218, 229, 172,  27,  30,  95,  19, 112,
    121, 108, 253,  16, 255,  25, 175,  96,  29,   4, 172, 180,  29,   2,  43,  70,
    120, 115,  58, 242, 223,  95, 174, 183,   8,  89, 209, 238,  57,  16, 203,  72,
    149, 181, 204, 137,  41,  17, 255,   6, 182,  98,  46, 223,  60, 249,  53, 253,
     75, 148,  40, 202,   9, 124,  68, 179,   2,  94, 150,  95, 179, 234, 109, 172,
    212,  45, 129, 110, 105, 175, 224, 230, 135,  76, 156,   4, 231, 210,  54,  93,
     44,  96, 201, 234, 244, 121, 246, 134, 160, 235, 147,  38, 228,  98,  18, 213,
     13, 203, 179, 119,  21, 106, 106,  58, 104, 186, 142, 219, 116,   8,  70, 158,
    243, 206, 179,  10, 248, 208, 221, 104, 187, 248,  95, 250,  36, 242, 210, 252,
     24, 135, 251,  92, 135, 186, 180,  56,  50, 165, 155,  27,  61,  16, 124, 247,
    120, 214, 127, 226, 109, 248,  17, 145,  41, 126, 147, 149, 203,  18, 197,  87,
    206,  90, 241, 212,  22,  24, 215,  25, 188,   4,  91, 126, 153, 101, 241, 162,
    148, 113, 196,  42, 172, 106, 169,  56, 196, 117, 199, 173,  50,  56,   2,  31,
      5,  59,  44, 153,  26, 252, 235,  21, 222, 207, 104, 186, 224, 124, 188, 214,
     30, 151,  27, 154,  11, 157, 190, 151, 209,  92, 222, 173,  21,  88, 102, 219,
};
// clang-format on

int32 noiseSeed = 0;


// Noise

int32 noiseHash(int32 x, int32 y) {
    // The unsigned casts and the mask keep any int32 coordinate, negative included, inside the 256
    // entries, since the table size is a power of two. The first lookup picks a row from y, and x
    // is then added to that row's value.
    uint32 row = (uint32)noiseTable[((uint32)y + (uint32)noiseSeed) & NOISE_INDEX_MASK];
    return noiseTable[(row + (uint32)x) & NOISE_INDEX_MASK];
}

f32 lerpNoise(f32 a, f32 b, f32 t) { return lerpf(t, a, b); }

f32 smoothLerp(f32 a, f32 b, f32 t) { return lerpNoise(a, b, t * t * (3.0f - 2.0f * t)); }

f32 valueNoise2d(f32 x, f32 y) {
    int32 xi = truncToInt32(x);
    int32 yi = truncToInt32(y);
    f32 fx = x - (f32)xi;
    f32 fy = y - (f32)yi;
    // The neighbour is added in unsigned arithmetic so that INT32_MAX wraps instead of
    // overflowing.
    int32 xn = (int32)((uint32)xi + 1u);
    int32 yn = (int32)((uint32)yi + 1u);
    f32 s = (f32)noiseHash(xi, yi);
    f32 t = (f32)noiseHash(xn, yi);
    f32 u = (f32)noiseHash(xi, yn);
    f32 v = (f32)noiseHash(xn, yn);
    // Blends along x on the lower and upper rows, then along y. For x = 2.25, fx is 0.25 and the x
    // weight is 0.15625.
    f32 low = smoothLerp(s, t, fx);
    f32 high = smoothLerp(u, v, fx);
    return smoothLerp(low, high, fy);
}

f32 fractalNoise2d(f32 x, f32 y, f32 frequency, int32 octaves) {
    if (octaves <= 0) return NAN;  // 0 / 0
    x = x * frequency;
    y = y * frequency;
    f32 amplitude = 1.0f;
    f32 total = 0.0f;
    f32 norm = 0.0f;
    for (int32 i = 0; i < octaves; i++) {
        // norm is 256 times the summed weights, so each octave's 0..255 keeps the result below 1;
        // with two octaves norm is 256 + 128 = 384.
        norm = 256.0f * amplitude + norm;
        total = valueNoise2d(x, y) * amplitude + total;
        x = x * 2.0f;
        y = y * 2.0f;
        amplitude = amplitude / 2.0f;
    }
    return total / norm;
}
