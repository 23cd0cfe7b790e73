// Fixed-width names used across the engine and the story runtime.
#pragma once
#include <cstdint>

typedef int32_t  int32;
typedef uint32_t uint32;
typedef int64_t  int64;
typedef uint8_t  byte;   // a flag holds 0 or 1
typedef float    f32;
typedef double   f64;
