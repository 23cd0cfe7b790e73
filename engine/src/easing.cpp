// Easing curves, interpolation, colour words and random numbers.
// Leans on matrix.h for Vec2/Rect and on the C library's rand() for the one random sequence.
#include "easing.h"

#include <cmath>
#include <cstdlib>

// Kept in double because the library trigonometry below runs in double before each result is
// rounded back to single precision.
static const f64 PI            = 3.14159265358979323846;
static const f64 HALF_PI       = 1.5707963267948966;
static const f64 ELASTIC_ANGLE = 20.420352248333657;   // 13 * pi / 2
static const f64 BOUNCE_T1     = 0.36363636363636365;  // 4 / 11
static const f64 BOUNCE_T2     = 0.7272727272727273;   // 8 / 11
static const f64 BOUNCE_T3     = 0.9;

// Easing and interpolation

// Powers of 2 take an exponent already rounded to single precision.
static f64 pow2(f32 exponent) { return pow(2.0, (f64)exponent); }

// The back overshoot f³ − f·sin(fπ): 0 at f = 0, close to 1 at f = 1, and −0.375 at f = 0.5, which
// is the dip below 0.
static f64 backCurve(f32 f) { return (f64)(f * f * f) - (f64)f * sin((f64)f * PI); }

// Each case reads p; f holds the shifted term some cases reuse. Every curve is built to give 0 at
// p = 0 and 1 at p = 1, but p is never clamped.
f32 ease(f32 t, int32 kind) {
    f32 p = t;
    f32 f;
    switch (kind) {
    case LINEAR: return p;
    case QUAD_IN: return p * p;
    case QUAD_OUT: return -((p - 2.0f) * p);
    case QUAD_IN_OUT:
        // Both halves meet at p = 0.5: 2·0.25 = 0.5, and −0.5 + 2 − 1 = 0.5.
        if (p < 0.5f) return 2.0f * p * p;
        return -2.0f * p * p + 4.0f * p - 1.0f;
    case CUBIC_IN: return p * p * p;
    case CUBIC_OUT: f = p - 1.0f; return f * f * f + 1.0f;
    case CUBIC_IN_OUT:
        if (p < 0.5f) return 4.0f * p * p * p;
        f = 2.0f * p - 2.0f;
        return 0.5f * f * f * f + 1.0f;
    case QUART_IN: return p * p * p * p;
    case QUART_OUT: f = p - 1.0f; return f * f * f * (1.0f - p) + 1.0f;
    case QUART_IN_OUT:
        if (p < 0.5f) return 8.0f * p * p * p * p;
        f = p - 1.0f;
        return -8.0f * f * f * f * f + 1.0f;
    case QUINT_IN: return p * p * p * p * p;
    case QUINT_OUT: f = p - 1.0f; return f * f * f * f * f + 1.0f;
    case QUINT_IN_OUT:
        if (p < 0.5f) return 16.0f * p * p * p * p * p;
        f = 2.0f * p - 2.0f;
        return 0.5f * f * f * f * f * f + 1.0f;
    case SINE_IN: return (f32)(sin((f64)(p - 1.0f) * HALF_PI) + 1.0);
    case SINE_OUT: return (f32)sin((f64)p * HALF_PI);
    case SINE_IN_OUT: return (f32)(0.5 * (1.0 - cos((f64)p * PI)));
    case CIRC_IN: return (f32)(1.0 - sqrt((f64)(1.0f - p * p)));
    case CIRC_OUT: return (f32)sqrt((f64)((2.0f - p) * p));
    case CIRC_IN_OUT:
        if (p < 0.5f) return (f32)(0.5 * (1.0 - sqrt((f64)(1.0f - 4.0f * p * p))));
        return (f32)(0.5 * (sqrt((f64)(-(2.0f * p - 3.0f) * (2.0f * p - 1.0f))) + 1.0));
    case EXP_IN:
        // Without this branch the formula would give 2^−10 ≈ 0.000977 at p = 0 instead of exactly
        // 0.
        if ((f64)p == 0.0) return p;
        return (f32)pow2(10.0f * (p - 1.0f));
    case EXP_OUT:
        // Likewise 1 − 2^−10 at p = 1 is replaced by exactly 1.
        if ((f64)p == 1.0) return p;
        return (f32)(1.0 - pow2(-10.0f * p));
    case EXP_IN_OUT:
        if ((f64)p == 0.0 || (f64)p == 1.0) return p;
        if (p < 0.5f) return (f32)(0.5 * pow2(20.0f * p - 10.0f));
        return (f32)(-0.5 * pow2(-20.0f * p + 10.0f) + 1.0);
    case ELASTIC_IN: return (f32)(sin(ELASTIC_ANGLE * (f64)p) * pow2(10.0f * (p - 1.0f)));
    case ELASTIC_OUT: return (f32)(sin(-ELASTIC_ANGLE * (f64)(p + 1.0f)) * pow2(-10.0f * p) + 1.0);
    case ELASTIC_IN_OUT:
        if (p < 0.5f) return (f32)(0.5 * sin(ELASTIC_ANGLE * (f64)(2.0f * p)) * pow2(10.0f * (2.0f * p - 1.0f)));
        f = 2.0f * p - 1.0f;
        return (f32)(0.5 * (sin(-ELASTIC_ANGLE * (f64)(f + 1.0f)) * pow2(-10.0f * f) + 2.0));
    case BACK_IN: return (f32)backCurve(p);
    case BACK_OUT: return (f32)(1.0 - backCurve(1.0f - p));
    case BACK_IN_OUT:
        if (p < 0.5f) return (f32)(0.5 * backCurve(2.0f * p));
        return (f32)(0.5 * (1.0 - backCurve(1.0f - (2.0f * p - 1.0f))) + 0.5);
    // A mirror of BOUNCE_OUT, so its branch points apply to 1 − p.
    case BOUNCE_IN: return 1.0f - ease(1.0f - p, BOUNCE_OUT);
    case BOUNCE_OUT: {
        f64 d = (f64)p;
        // At d = 4/11 this is 121/16 · 16/121 = 1, the first bounce's peak.
        if (d < BOUNCE_T1) return (f32)((f64)(121.0f * p * p) / 16.0);
        if (d < BOUNCE_T2) return (f32)(9.075 * d * d - 9.9 * d + 3.4);
        if (d < BOUNCE_T3) return (f32)(12.066481994459833 * d * d - 19.63545706371191 * d + 8.898060941828255);
        return (f32)(10.8 * d * d - 20.52 * d + 10.72);
    }
    case BOUNCE_IN_OUT:
        // Each half runs its curve over the whole 0..1 range and scales it into half the output.
        if (p < 0.5f) return 0.5f * ease(2.0f * p, BOUNCE_IN);
        return 0.5f * ease(2.0f * p - 1.0f, BOUNCE_OUT) + 0.5f;
    default: return 0.0f;
    }
}

// For example t = 0.25, a = 10, b = 30 gives 20·0.25 + 10 = 15.
f32 lerpf(f32 t, f32 a, f32 b) { return (b - a) * t + a; }

// Inverse of lerpf on the same bounds: v = 15, a = 10, b = 30 gives 0.25.
f32 inverseLerp(f32 v, f32 a, f32 b) { return (v - a) / (b - a); }

f32 remapEased(f32 v, f32 inMin, f32 inMax, f32 outMin, f32 outMax, int32 kind) {
    return lerpf(ease(inverseLerp(v, inMin, inMax), kind), outMin, outMax);
}

f32 remapEasedClamped(f32 v, f32 inMin, f32 inMax, f32 outMin, f32 outMax, int32 kind) {
    return lerpf(ease(clampf(inverseLerp(v, inMin, inMax), 0.0f, 1.0f), kind), outMin, outMax);
}

f32 clampf(f32 v, f32 lo, f32 hi) {
    // Both tests are false for NaN, so a NaN v comes back unchanged.
    if (lo > v) return lo;
    if (v > hi) return hi;
    return v;
}

void lerpVec2(f32 t, const Vec2* a, const Vec2* b, Vec2* out) {
    out->x = lerpf(t, a->x, b->x);
    out->y = lerpf(t, a->y, b->y);
}

void lerpRect(f32 t, const Rect* a, const Rect* b, Rect* out) {
    out->x = lerpf(t, a->x, b->x);
    out->y = lerpf(t, a->y, b->y);
    out->w = lerpf(t, a->w, b->w);
    out->h = lerpf(t, a->h, b->h);
}

void moveTowards(Vec2* p, const Vec2* target, f32 dist) {
    // The angle points from the target to p; the negated cosine and sine then move p toward the
    // target. For example p = (10, 0) and target = (0, 0) give angle 0, so x becomes 10 − dist.
    f32 angle = (f32)atan2((f64)(p->y - target->y), (f64)(p->x - target->x));
    p->x = p->x + (f32)(-cos((f64)angle) * (f64)dist);
    p->y = p->y + (f32)(-sin((f64)angle) * (f64)dist);
}

// The largest uniform scale that fits: 200×100 into 400×400 gives min(2, 4) = 2.
f32 fitScale(f32 w, f32 h, f32 maxW, f32 maxH) { return (f32)fmin((f64)(maxW / w), (f64)(maxH / h)); }

f32 lerpB(f32 t, f32 a, f32 b) { return lerpf(t, a, b); }

f32 bezierEase(f32 t, f32 x1, f32 y1, f32 x2, f32 y2) {
    (void)x1;
    (void)x2;
    if (t < 0.0f) t = 0.0f;
    if (t > 1.0f) t = 1.0f;
    // Repeated lerps (de Casteljau) over the control values 0, y1, y2, 1. For t = 0.5, y1 = 0, y2
    // = 1: 0, 0.5, 1, then 0.25, 0.75, then 0.5.
    f32 a1 = lerpB(t, 0.0f, y1);
    f32 b1 = lerpB(t, y1, y2);
    f32 d1 = lerpB(t, y2, 1.0f);
    f32 e = lerpB(t, a1, b1);
    f32 f = lerpB(t, b1, d1);
    return lerpB(t, e, f);
}

f32 remapBezier(f32 t, f32 a, f32 b, f32 x1, f32 y1, f32 x2, f32 y2) {
    return lerpf(bezierEase(t, x1, y1, x2, y2), a, b);
}

f32 remapBezierRec(f32 t, f32 a, f32 b, const f32 controls[4]) {
    return remapBezier(t, a, b, controls[0], controls[1], controls[2], controls[3]);
}

// A non-positive period would make the reduction below run forever, so it settles
// at v at once; a swing too far out for repeated subtraction is reduced with fmod.
f32 wobble(f32 v, f32 t, f32 period, f32 cycles, f32 amp, int32 kind) {
    // d is the whole swing's duration; once t reaches it, or t is NaN, the value rests at v.
    f32 d = cycles * period;
    if (!(d > t)) return v;
    if (!(period > 0.0f)) return v;
    f32 w = ease(t / d, kind) * d;
    // Taking two periods off w leaves the sine below unchanged, because its phase grows by 2π per
    // period. For example period 1 and w = 5 reduce to 3, then to 1.
    f32 span = 2.0f * period;
    for (int32 i = 0; w > span; i++) {
        if (i == WOBBLE_STEPS_MAX) {
            w = fmodf(w, span);
            break;
        }
        w = w - span;
    }
    f32 s = (f32)sin((f64)(w / period) * PI * 2.0);   // the quotient is single precision, like (p - 1) in SINE_IN
    // v·(1 + s·amp): the swing is relative to v, so a v of 0 never moves.
    return v * s * amp + v;
}

f32 tweenValue(f32 from, f32 to, f32 elapsed, f32 duration, int32 kind) {
    // At elapsed == duration the lerp still runs with ease(1), which the curves bring to to.
    if (elapsed > duration) return to;
    return lerpf(ease(elapsed / duration, kind), from, to);
}

int32 parseDigits(const char* s) {
    uint32 value = 0;
    // For example "42" gives (0·10 + 4)·10 + 2 = 42; characters other than digits are not skipped.
    for (; *s; s++) value = value * 10u + (uint32)((int32)*s - (int32)'0');
    return (int32)value;
}

int32 truncToInt32(f64 v) {
    // Only NaN compares unequal to itself.
    if (!(v == v)) return 0;
    // Both bounds are exact in double, so every value that reaches the cast lies inside the int32
    // range.
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return (-2147483647 - 1);
    return (int32)v;
}

// Colour words

uint32 packColour(uint32 a, uint32 r, uint32 g, uint32 b) {
    // For example a = 255, r = 0x10, g = 0x20, b = 0x30 gives 0xFF102030.
    return (a & 255u) << 24 | (r & 255u) << 16 | (g & 255u) << 8 | (b & 255u);
}

void unpackColour(uint32 colour, int32* a, int32* r, int32* g, int32* b) {
    *a = (int32)((colour >> 24) & 255u);
    *r = (int32)((colour >> 16) & 255u);
    *g = (int32)((colour >> 8) & 255u);
    *b = (int32)(colour & 255u);
}

uint32 packColour2(uint32 a, uint32 r, uint32 g, uint32 b) { return packColour(a, r, g, b); }

void unpackColour2(uint32 colour, int32* a, int32* r, int32* g, int32* b) { unpackColour(colour, a, r, g, b); }

// Random numbers

// glibc's rand() reaches 2^31 - 1; its top 15 bits are uniform over 0..32767.
int32 randomDraw() { return (int32)((uint32)rand() >> 16); }

// A draw of 32767 gives exactly 1.0 and a draw of 0 gives 0.0.
f32 randomUnit() { return (f32)randomDraw() / 32767.0f; }

// With a = 2 and b = 6, a unit value of 0.5 gives 4.
f32 randomFloat(f32 a, f32 b) { return randomUnit() * (b - a) + a; }

// The rounded draw lies between a and b, so it fits an int32; the saturation guards
// only the float rounding of ends near the int32 limits.
int32 randInt(int32 a, int32 b) { return truncToInt32((f64)roundf(randomFloat((f32)a, (f32)b))); }
