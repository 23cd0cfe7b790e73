// Value noise: the hash's index wrap, corner values, range and the octave normalisation.
#include <gtest/gtest.h>

#include "noise.h"

#include <cmath>

// The expected rows hold only for seed 0, so the seed is checked first. The hash composes two
// table lookups on the low eight bits, noiseTable[(noiseTable[y & 255] + x) & 255], as the
// expectations below trace.
TEST(Noise, HashWrapsIndexesToTheLowEightBits) {
    EXPECT_EQ(noiseSeed, 0);
    const int32 first[] = {208, 34, 231, 213, 32, 248, 233, 56, 161, 78, 24, 140, 71, 48, 140, 254};
    const int32 last[] = {209, 92, 222, 173, 21, 88, 102, 219};
    for (int32 i = 0; i < 16; i++) EXPECT_EQ(noiseTable[i], first[i]);
    for (int32 i = 0; i < 8; i++) EXPECT_EQ(noiseTable[248 + i], last[i]);
    for (int32 v : noiseTable) {
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 255);
    }

    // With y = 0 the row is noiseTable[0] = 208, so (0,0) lands on entry 208 and x = -1 on 207.
    // With y = -1 the row is noiseTable[255], since -1 & 255 is 255.
    EXPECT_EQ(noiseHash(0, 0), noiseTable[208]);
    EXPECT_EQ(noiseHash(-1, 0), noiseTable[207]);
    EXPECT_EQ(noiseHash(0, -1), noiseTable[noiseTable[255]]);
    // Multiples of 256 drop out of both indexes, so (256,512) repeats (0,0).
    EXPECT_EQ(noiseHash(256, 512), noiseHash(0, 0));
    EXPECT_EQ(noiseHash(-257, -1), noiseTable[(noiseTable[255] - 257) & 255]);
    // The extremes wrap like any other index: INT32_MAX selects row 255, and INT32_MIN adds
    // nothing once masked.
    EXPECT_EQ(noiseHash(INT32_MIN, INT32_MAX), noiseTable[noiseTable[255]]);
}

TEST(Noise, CornersGiveTheirHashAndEdgesInterpolate) {
    for (int32 y = -3; y <= 3; y++) {
        // At integer coordinates the interpolation weights are 0 or 1, so each corner returns its
        // hash exactly.
        for (int32 x = -3; x <= 3; x++) EXPECT_EQ(valueNoise2d((f32)x, (f32)y), (f32)noiseHash(x, y)) << x << "," << y;
    }
    f32 a = (f32)noiseHash(2, 5), b = (f32)noiseHash(3, 5);
    // Halfway along the edge between (2,5) and (3,5), the smoothed weight is still 0.5, so the
    // result is the plain average.
    EXPECT_FLOAT_EQ(valueNoise2d(2.5f, 5.0f), (a + b) / 2.0f);
    // smoothLerp eases t by 3t²−2t³. At t = 0.25 that is 0.1875 − 0.03125 = 0.15625, where
    // lerpNoise stays linear at 0.25.
    EXPECT_FLOAT_EQ(smoothLerp(10.0f, 20.0f, 0.25f), 10.0f + 10.0f * 0.15625f);
    EXPECT_FLOAT_EQ(lerpNoise(10.0f, 20.0f, 0.25f), 12.5f);
    for (f32 y = 0.0f; y < 20.0f; y += 0.37f) {
        for (f32 x = 0.0f; x < 20.0f; x += 0.41f) {
            f32 v = valueNoise2d(x, y);
            ASSERT_GE(v, 0.0f);
            ASSERT_LE(v, 255.0f);
        }
    }
    EXPECT_TRUE(std::isfinite(valueNoise2d(-0.5f, -7.25f)));
    // Only the return matters here; the value is not checked.
    valueNoise2d(NAN, 3e38f);  // stays defined: no hang, no undefined conversion
}

TEST(Noise, FractalSumIsNormalised) {
    struct Case {
        f32 x, y, frequency;
    };
    const Case cases[] = {{1.25f, 2.5f, 1.0f}, {10.0f, 3.0f, 0.5f}, {0.0f, 0.0f, 1.0f}, {7.7f, 1.1f, 0.1f}};
    for (const Case& c : cases) {
        // One octave is the raw value at the scaled point divided by 256, which keeps it under 1.
        EXPECT_FLOAT_EQ(fractalNoise2d(c.x, c.y, c.frequency, 1),
                        valueNoise2d(c.x * c.frequency, c.y * c.frequency) / 256.0f);
        for (int32 octaves = 1; octaves <= 8; octaves++) {
            f32 v = fractalNoise2d(c.x, c.y, c.frequency, octaves);
            EXPECT_GE(v, 0.0f);
            EXPECT_LT(v, 1.0f);
        }
    }
    f32 two = fractalNoise2d(1.25f, 2.5f, 1.0f, 2);
    // The second octave samples at twice the frequency with half the weight. The divisor is 256 ×
    // (1 + 0.5) = 384.
    EXPECT_FLOAT_EQ(two, (valueNoise2d(1.25f, 2.5f) + valueNoise2d(2.5f, 5.0f) * 0.5f) / 384.0f);
    // No octaves at all gives NaN rather than 0.
    EXPECT_TRUE(std::isnan(fractalNoise2d(1.0f, 1.0f, 1.0f, 0)));
    EXPECT_TRUE(std::isnan(fractalNoise2d(1.0f, 1.0f, 1.0f, -3)));
}
