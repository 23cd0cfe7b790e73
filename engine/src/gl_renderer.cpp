// OpenGL renderer (placeholder until the full module lands).
#include "gl_renderer.h"
void initRenderer(Renderer*) {}
void rendererStartFrame() {}
void renderSprites(Sprite**, int32, const Matrix3*, const Matrix3*) {}
