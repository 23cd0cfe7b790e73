// OpenGL renderer (placeholder: the full module replaces this file).
#pragma once
#include "types.h"
#include "matrix.h"
struct Sprite;
struct Renderer { int32 unused; };
void initRenderer(Renderer* renderer);
void rendererStartFrame();
void renderSprites(Sprite** list, int32 count, const Matrix3* gameScale, const Matrix3* camera);
