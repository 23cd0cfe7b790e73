// Geometry: Vec2, Rect and column-major 3x3 matrices.
// (Placeholder: the full module replaces this file.)
#pragma once
#include "types.h"

struct Matrix3 { f32 m[9]; };   // column-major, translation in m[6], m[7]

void matrixIdentity(Matrix3* m);
void matrixTranslate(Matrix3* m, f32 x, f32 y);
void matrixScale(Matrix3* m, f32 x, f32 y);
