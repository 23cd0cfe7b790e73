// Easing curves, remapping, helpers, colour words and the seeded random draws.
#include <gtest/gtest.h>
#include "easing.h"
#include <cmath>
#include <cstdlib>
#include <vector>

// Single-precision NaN for the clamp and remap inputs.
static const f32 NaNf = std::nanf("");

TEST(Ease, EveryCurveStartsAtZeroAndEndsAtOne) {
    // Checks every kind code from 0 to EASE_KINDS_COUNT - 1, within 1e-6 at both ends.
    for (int32 k = 0; k < EASE_KINDS_COUNT; k++) {
        EXPECT_NEAR(ease(0.0f, k), 0.0f, 1e-6) << "kind " << k;
        EXPECT_NEAR(ease(1.0f, k), 1.0f, 1e-6) << "kind " << k;
    }
    EXPECT_EQ(ease(0.0f, EXP_IN), 0.0f);   // the end points are returned, not 2^-10
    EXPECT_EQ(ease(1.0f, EXP_OUT), 1.0f);
    EXPECT_EQ(ease(0.0f, EXP_IN_OUT), 0.0f);
    EXPECT_EQ(ease(1.0f, EXP_IN_OUT), 1.0f);
    // BACK_OUT at 0 leaves a tiny positive residue rather than exactly 0.
    EXPECT_GT(ease(0.0f, BACK_OUT), 0.0f);   // the rounding of sin(pi) survives
    EXPECT_LT(ease(0.0f, BACK_OUT), 1e-15f);
}

TEST(Ease, KnownValues) {
    struct Case { f32 t; int32 kind; f32 want; };
    const Case cases[] = {
        {0.5f, QUAD_IN, 0.25f},        {0.5f, QUAD_OUT, 0.75f},         {0.5f, QUAD_IN_OUT, 0.5f},
        {0.5f, SINE_IN, 0.29289322f},  {0.5f, BACK_IN, -0.375f},        {0.5f, BACK_OUT, 1.375f},
        {0.5f, BOUNCE_IN, 0.28125f},   {0.5f, BOUNCE_OUT, 0.71875f},    {0.25f, BOUNCE_OUT, 0.47265625f},
        {0.25f, BOUNCE_IN_OUT, 0.140625f}, {0.5f, EXP_IN_OUT, 0.5f},    {0.5f, CUBIC_IN_OUT, 0.5f},
        {0.5f, QUART_IN_OUT, 0.5f},    {0.5f, QUINT_IN_OUT, 0.5f},      {0.5f, CIRC_IN_OUT, 0.5f},
        {0.5f, SINE_IN_OUT, 0.5f},     {0.5f, BACK_IN_OUT, 0.5f},       {0.5f, BOUNCE_IN_OUT, 0.5f},
        {0.5f, SINE_OUT, 0.70710677f}, {0.5f, CIRC_IN, 0.1339746f},     {0.5f, CIRC_OUT, 0.8660254f},
        {0.5f, EXP_IN, 0.03125f},      {0.5f, EXP_OUT, 0.96875f},       {0.75f, QUART_OUT, 0.99609375f},
        {0.5f, ELASTIC_IN, (f32)(sin(20.420352248333657 * 0.5) * pow(2.0, -5.0))},
        {0.95f, BOUNCE_OUT, (f32)(10.8 * 0.95f * 0.95f - 20.52 * 0.95f + 10.72)},
        {0.8f, BOUNCE_OUT, (f32)(12.066481994459833 * 0.8f * 0.8f - 19.63545706371191 * 0.8f + 8.898060941828255)},
        {2.0f, QUAD_IN, 4.0f},  // no clamping outside 0..1
    };
    // EXPECT_FLOAT_EQ allows a difference of 4 ULPs, so each case needs only single-precision
    // agreement.
    for (const Case& c : cases) EXPECT_FLOAT_EQ(ease(c.t, c.kind), c.want) << "kind " << c.kind << " t " << c.t;
}

TEST(Ease, UnknownCodesGiveZero) {
    for (f32 t : {0.0f, 0.3f, 1.0f, 7.0f}) {
        // Codes 31 and -1 lie outside the kinds and ease to 0 for any t.
        EXPECT_EQ(ease(t, 31), 0.0f);
        EXPECT_EQ(ease(t, -1), 0.0f);
    }
    // An unknown kind eases to 0, so the remap gives the low output end 10 and the tween gives its
    // from value 3.
    EXPECT_EQ(remapEased(0.7f, 0, 1, 10, 20, 99), 10.0f);
    EXPECT_EQ(tweenValue(3, 9, 0.5f, 1, 99), 3.0f);
}

TEST(Remap, ClampingNaNAndEqualBounds) {
    // 5 is halfway through 0..10, so the result is halfway through 100..200: 150; unclamped, 15
    // goes on to 250.
    EXPECT_EQ(remapEased(5, 0, 10, 100, 200, LINEAR), 150.0f);
    EXPECT_EQ(remapEasedClamped(15, 0, 10, 100, 200, LINEAR), 200.0f);
    EXPECT_EQ(remapEased(15, 0, 10, 100, 200, LINEAR), 250.0f);
    EXPECT_EQ(remapEasedClamped(-5, 0, 10, 100, 200, LINEAR), 100.0f);
    EXPECT_TRUE(std::isnan(remapEasedClamped(NaNf, 0, 10, 100, 200, LINEAR)));
    // Equal input bounds divide by zero: (1 - 0) / 0 is +inf and clamps to 1, giving 200; (2 - 2)
    // / 0 is NaN.
    EXPECT_EQ(remapEasedClamped(1, 0, 0, 100, 200, LINEAR), 200.0f);    // +inf clamps to 1
    EXPECT_EQ(remapEasedClamped(-1, 0, 0, 100, 200, LINEAR), 100.0f);   // -inf clamps to 0
    EXPECT_TRUE(std::isinf(inverseLerp(1, 2, 2)));
    EXPECT_TRUE(std::isnan(inverseLerp(2, 2, 2)));

    EXPECT_TRUE(std::isnan(clampf(NaNf, 0, 1)));
    // With min above max, the max argument 0 is returned.
    EXPECT_EQ(clampf(2, 1, 0), 0.0f);
    EXPECT_EQ(clampf(-1, 0, 1), 0.0f);
    EXPECT_EQ(lerpf(0.25f, 10, 20), 12.5f);

    EXPECT_EQ(tweenValue(0, 10, 1, 1, QUAD_IN), 10.0f);    // elapsed == duration evaluates the curve at 1
    EXPECT_EQ(tweenValue(0, 10, 0.5f, 1, QUAD_IN), 2.5f);
    EXPECT_EQ(tweenValue(0, 10, 2, 1, 99), 10.0f);         // only elapsed > duration returns `to`
}

TEST(Helpers, BezierMoveTowardsFitScaleAndWobble) {
    // Mirrored control points keep the midpoint at 0.5 for each x1.
    for (f32 x1 : {0.0f, 0.3f, 5.0f}) EXPECT_EQ(bezierEase(0.5f, x1, 0, 1 - x1, 1), 0.5f);
    // t outside 0..1 clamps to 0 and 1.
    EXPECT_EQ(bezierEase(-3, 0, 0.2f, 0, 0.8f), 0.0f);
    EXPECT_EQ(bezierEase(3, 0, 0.2f, 0, 0.8f), 1.0f);
    const f32 controls[4] = {0, 0, 1, 1};
    EXPECT_EQ(remapBezierRec(0.5f, 10, 20, controls), 15.0f);

    Vec2 p = makeVec2(0, 0), target = makeVec2(1, 0);
    moveTowards(&p, &target, 3);   // the step is always dist long: passes the target
    EXPECT_FLOAT_EQ(p.x, 3.0f);
    EXPECT_NEAR(p.y, 0.0f, 1e-6);
    p = target;
    moveTowards(&p, &target, 2);   // on the target: moves towards negative x
    EXPECT_FLOAT_EQ(p.x, -1.0f);

    EXPECT_EQ(fitScale(200, 100, 100, 100), 0.5f);
    EXPECT_EQ(fitScale(0, 0, 0, 50), INFINITY);   // NaN quotient yields the other

    // t = 10 equals cycles × period = 5 × 2, so the wobble has settled at v.
    EXPECT_EQ(wobble(4, 10, 2, 5, 0.5f, LINEAR), 4.0f);    // t == cycles * period: settled
    // t = 0.5 is a quarter of period 2, so the sine is 1: 4 + 4 × 0.5 = 6.
    EXPECT_NEAR(wobble(4, 0.5f, 2, 5, 0.5f, LINEAR), 6.0f, 1e-5);   // quarter swing: v + v*amp
    // w / period is taken in single precision before the double-precision sine: 0.5 / 0.7 rounds.
    const f32 quotient = 0.5f / 0.7f;
    EXPECT_EQ(wobble(1, 0.5f, 0.7f, 4, 1, LINEAR), (f32)sin((f64)quotient * 3.14159265358979323846 * 2.0) + 1.0f);
    // Inputs whose period reduction would never end.
    EXPECT_EQ(wobble(4, 1, -2, -5, 0.5f, LINEAR), 4.0f);
    EXPECT_EQ(wobble(4, -1, 0, 5, 0.5f, LINEAR), 4.0f);
    f32 far = wobble(4, -1e30f, 1, 1, 0.5f, QUAD_IN);
    EXPECT_TRUE(std::isnan(far) || (far >= 2.0f && far <= 6.0f));
}

TEST(Digits, WrapInUnsignedArithmetic) {
    struct Case { const char* text; int32 want; };
    // Digits are taken as character minus '0': "1a" is 1 × 10 + 49 = 59 and "-5" is -3 × 10 + 5 =
    // -25; larger values wrap modulo 2^32.
    const Case cases[] = {{"12", 12}, {"1a", 59}, {"-5", -25}, {"", 0}, {"4294967296", 0}, {"2147483648", INT32_MIN}};
    for (const Case& c : cases) EXPECT_EQ(parseDigits(c.text), c.want) << c.text;
}

TEST(Colour, PackUnpackRoundTrip) {
    EXPECT_EQ(packColour(255, 0, 0, 0), 0xFF000000u);
    // Each component is masked to one byte: alpha 256 keeps only its low byte 0.
    EXPECT_EQ(packColour(256, 1, 2, 3), 0x00010203u);
    EXPECT_EQ(packColour2(0x1FF, 0x180, 2, 3), 0xFF800203u);
    int32 a, r, g, b;
    unpackColour(0xFFFF0000u, &a, &r, &g, &b);
    EXPECT_EQ(a, 255);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 0);
    for (uint32 word : {0u, 0x12345678u, 0xFFFFFFFFu, 0x80FF7F01u}) {
        unpackColour(word, &a, &r, &g, &b);
        EXPECT_EQ(packColour(a, r, g, b), word);
        unpackColour2(word, &a, &r, &g, &b);
        EXPECT_EQ(packColour2(a, r, g, b), word);
    }
}

TEST(Random, SeedReproducesAndRangesHold) {
    // The same seed must reproduce the same 50 draws.
    srand(1234);
    std::vector<f32> first;
    for (int i = 0; i < 50; i++) first.push_back(randomUnit());
    srand(1234);
    for (int i = 0; i < 50; i++) EXPECT_EQ(randomUnit(), first[i]) << i;

    int32 lo = 1 << 30, hi = -1;
    for (int i = 0; i < 200000; i++) {
        int32 d = randomDraw();
        lo = d < lo ? d : lo;
        hi = d > hi ? d : hi;
    }
    // 200,000 draws reach both ends of 0..RANDOM_DRAW_MAX.
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, RANDOM_DRAW_MAX);

    int32 counts[3] = {0, 0, 0};
    const int32 n = 100000;
    for (int i = 0; i < n; i++) {
        int32 v = randInt(0, 2);
        ASSERT_TRUE(v >= 0 && v <= 2) << v;
        counts[v]++;
    }
    // The ends come up about half as often as the middle: 25%, 50%, 25%, within 1%.
    EXPECT_NEAR(counts[0] / (double)n, 0.25, 0.01);
    EXPECT_NEAR(counts[1] / (double)n, 0.50, 0.01);
    EXPECT_NEAR(counts[2] / (double)n, 0.25, 0.01);

    bool sawMinusOne = false;
    for (int i = 0; i < 1000; i++) {
        int32 v = randInt(-1, 1);
        ASSERT_TRUE(v >= -1 && v <= 1);
        sawMinusOne |= v == -1;   // halves round away from zero
        EXPECT_EQ(randInt(3, 3), 3);
        // With the bounds reversed, the draw still stays between 2 and 5.
        f32 f = randomFloat(5, 2);   // a > b is allowed
        ASSERT_TRUE(f >= 2 && f <= 5);
    }
    EXPECT_TRUE(sawMinusOne);
}
