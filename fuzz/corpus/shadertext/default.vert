// Screen pass: a sprite's quad in pixels, placed by u_matrix; u_uv picks the
// texture window (a sheet frame, or the whole texture).
in vec2 a_position;
in vec2 a_texcoord;
uniform mat3 u_matrix;
uniform mat3 u_uv;
out vec2 v_texcoord;

void main() {
    gl_Position = vec4((u_matrix * vec3(a_position, 1.0)).xy, 0.0, 1.0);
    v_texcoord = (u_uv * vec3(a_texcoord, 1.0)).xy;
}
