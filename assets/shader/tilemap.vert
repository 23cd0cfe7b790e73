// Tile layer: one quad over the whole canvas, in pixels.
in vec2 tm_a_position;
uniform mat3 tm_u_matrix;
out vec2 v_pixel;

void main() {
    gl_Position = vec4((tm_u_matrix * vec3(tm_a_position, 1.0)).xy, 0.0, 1.0);
    v_pixel = tm_a_position;
}
