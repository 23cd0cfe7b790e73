// Easing curves, interpolation and remapping, colour words and the engine's random numbers.
// Single-precision values; library maths in double, rounded back. Leans on matrix.h for Vec2/Rect.
// Every random draw in the program goes through randomDraw (0..32767), so a seed replays a run.
#pragma once
#include "types.h"
#include "matrix.h"

// Easing curve codes, in the prelude's order; any other code eases to 0.
enum EaseKind : int32 {
    LINEAR = 0,
    QUAD_IN, QUAD_OUT, QUAD_IN_OUT,
    CUBIC_IN, CUBIC_OUT, CUBIC_IN_OUT,
    QUART_IN, QUART_OUT, QUART_IN_OUT,
    QUINT_IN, QUINT_OUT, QUINT_IN_OUT,
    SINE_IN, SINE_OUT, SINE_IN_OUT,
    CIRC_IN, CIRC_OUT, CIRC_IN_OUT,
    EXP_IN, EXP_OUT, EXP_IN_OUT,
    ELASTIC_IN, ELASTIC_OUT, ELASTIC_IN_OUT,
    BACK_IN, BACK_OUT, BACK_IN_OUT,
    BOUNCE_IN, BOUNCE_OUT, BOUNCE_IN_OUT,
};

constexpr int32 EASE_KINDS_COUNT = 31;       // codes 0..30
constexpr int32 RANDOM_DRAW_MAX  = 32767;    // randomDraw yields 0..RANDOM_DRAW_MAX
constexpr int32 WOBBLE_STEPS_MAX = 1 << 16;  // wobble's period reduction falls back to fmod past this many steps

// Easing and interpolation
f32 ease(f32 t, int32 kind);                                      // the curve of kind at t, unclamped; 0 for unknown codes
// Named lerpf: C++20's <math.h> puts std::lerp(a, b, t) in the global namespace, and a
// global lerp(f32, f32, f32) beside it does not compile (nor should its argument order mix).
f32 lerpf(f32 t, f32 a, f32 b);                                   // (b - a) * t + a
f32 inverseLerp(f32 v, f32 a, f32 b);                             // (v - a) / (b - a); IEEE on equal bounds
f32 remapEased(f32 v, f32 inMin, f32 inMax, f32 outMin, f32 outMax, int32 kind);          // no clamping
f32 remapEasedClamped(f32 v, f32 inMin, f32 inMax, f32 outMin, f32 outMax, int32 kind);   // normalised value clamped to 0..1 (NaN passes)
f32 clampf(f32 v, f32 lo, f32 hi);                                // lo if lo > v, else hi if v > hi, else v
void lerpVec2(f32 t, const Vec2* a, const Vec2* b, Vec2* out);    // lerpf of both fields
void lerpRect(f32 t, const Rect* a, const Rect* b, Rect* out);    // lerpf of all four fields
void moveTowards(Vec2* p, const Vec2* target, f32 dist);          // always a step of dist: may pass the target
f32 fitScale(f32 w, f32 h, f32 maxW, f32 maxH);                   // fmin(maxW / w, maxH / h)
f32 lerpB(f32 t, f32 a, f32 b);                                   // bezierEase's own lerpf, same result
f32 bezierEase(f32 t, f32 x1, f32 y1, f32 x2, f32 y2);            // cubic Bezier through 0, y1, y2, 1 at t clamped to 0..1
f32 remapBezier(f32 t, f32 a, f32 b, f32 x1, f32 y1, f32 x2, f32 y2);   // lerpf(bezierEase(...), a, b)
f32 remapBezierRec(f32 t, f32 a, f32 b, const f32 controls[4]);  // remapBezier with controls x1, y1, x2, y2
f32 wobble(f32 v, f32 t, f32 period, f32 cycles, f32 amp, int32 kind);   // swing around v that settles at v; v for a non-positive period
f32 tweenValue(f32 from, f32 to, f32 elapsed, f32 duration, int32 kind); // to once elapsed > duration, else lerpf of the eased fraction
int32 parseDigits(const char* s);                                 // value*10 + (c - '0') per character, wrapping in 32 bits
int32 truncToInt32(f64 v);                                        // toward zero; NaN gives 0, values past the int32 range saturate

// Colour words 0xAARRGGBB
uint32 packColour(uint32 a, uint32 r, uint32 g, uint32 b);        // a << 24 | r << 16 | g << 8 | b, low 8 bits of each
void   unpackColour(uint32 colour, int32* a, int32* r, int32* g, int32* b);   // each component 0..255
uint32 packColour2(uint32 a, uint32 r, uint32 g, uint32 b);       // identical copy of packColour
void   unpackColour2(uint32 colour, int32* a, int32* r, int32* g, int32* b);  // identical copy of unpackColour

// Random numbers (the C generator, seeded with srand by start-up and replays)
int32 randomDraw();                                               // next rand() reduced to 0..RANDOM_DRAW_MAX; the only caller of rand()
f32   randomUnit();                                               // randomDraw() / 32767: 0 and 1 both possible
f32   randomFloat(f32 a, f32 b);                                  // randomUnit() * (b - a) + a
int32 randInt(int32 a, int32 b);                                  // randomFloat(a, b) rounded half away from zero: a..b inclusive
