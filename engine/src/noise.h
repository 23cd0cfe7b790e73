// Value noise: hashed lattice values smoothly interpolated, and a fractal sum of octaves.
// Single-precision arithmetic over a fixed 256-entry hash table; leans on easing (truncToInt32, lerpf).
#pragma once
#include "types.h"

constexpr int32 NOISE_TABLE_SIZE = 256;   // entries of noiseTable; indexes wrap with & (NOISE_TABLE_SIZE - 1)

extern const int32 noiseTable[NOISE_TABLE_SIZE];   // fixed hash values, each 0..255 (not a permutation)
extern int32 noiseSeed;                            // added to the row of every hash; 0, and nothing changes it

// Noise
int32 noiseHash(int32 x, int32 y);             // noiseTable[(noiseTable[(y + noiseSeed) & 255] + x) & 255]
f32   lerpNoise(f32 a, f32 b, f32 t);          // (b - a) * t + a
f32   smoothLerp(f32 a, f32 b, f32 t);         // lerpNoise with t * t * (3 - 2t)
f32   valueNoise2d(f32 x, f32 y);              // 0..255 for non-negative coordinates; corners give their hash exactly
f32   fractalNoise2d(f32 x, f32 y, f32 frequency, int32 octaves);   // octaves summed and normalised to 0..255/256; NaN for octaves <= 0
