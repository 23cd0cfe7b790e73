// Particles: the quad comes from one buffer for both position and texture
// coordinates; p_u_offset moves it, and the texture repeats every 20 pixels.
in vec2 p_a_position;
in vec2 p_a_texcoord;
uniform mat3 p_u_matrix;
uniform vec2 p_u_offset;
out vec2 v_texcoord;

void main() {
    gl_Position = vec4((p_u_matrix * vec3(p_a_position + p_u_offset, 1.0)).xy, 0.0, 1.0);
    v_texcoord = p_a_texcoord / 20.0;
}
