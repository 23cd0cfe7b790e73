// Screen pass, batched: every vertex carries its sprite's placement (b_matrix), texture
// window (b_uv), tint and world alpha, so that consecutive sprites drawn from one texture
// are one draw. The arithmetic is the per-sprite pass's (default.vert), term for term.
in vec2 b_position;
in vec2 b_texcoord;
in vec3 b_matrix0;
in vec3 b_matrix1;
in vec3 b_matrix2;
in vec3 b_uv0;
in vec3 b_uv1;
in vec3 b_uv2;
in vec4 b_tint;
in float b_alpha;
out vec2 v_texcoord;
flat out vec4 v_tint;
flat out float v_alpha;

void main() {
    mat3 placement = mat3(b_matrix0, b_matrix1, b_matrix2);
    mat3 window = mat3(b_uv0, b_uv1, b_uv2);
    gl_Position = vec4((placement * vec3(b_position, 1.0)).xy, 0.0, 1.0);
    v_texcoord = (window * vec3(b_texcoord, 1.0)).xy;
    v_tint = b_tint;
    v_alpha = b_alpha;
}
