// Geometry (placeholder until the full module lands).
#include "matrix.h"
#include <cstring>

void matrixIdentity(Matrix3* m) {
    memset(m, 0, sizeof(*m));
    m->m[0] = m->m[4] = m->m[8] = 1.0f;
}
void matrixTranslate(Matrix3* m, f32 x, f32 y) {
    m->m[6] += m->m[0] * x + m->m[3] * y;
    m->m[7] += m->m[1] * x + m->m[4] * y;
}
void matrixScale(Matrix3* m, f32 x, f32 y) {
    m->m[0] *= x; m->m[1] *= x; m->m[3] *= y; m->m[4] *= y;
}
