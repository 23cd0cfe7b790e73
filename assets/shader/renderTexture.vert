// Canvas copy: the source rectangle's quad in source pixels, placed in the
// target by rt_u_matrix; rt_a_texcoord is the rectangle in 0..1.
in vec2 rt_a_position;
in vec2 rt_a_texcoord;
uniform mat3 rt_u_matrix;
out vec2 v_texcoord;

void main() {
    gl_Position = vec4((rt_u_matrix * vec3(rt_a_position, 1.0)).xy, 0.0, 1.0);
    v_texcoord = rt_a_texcoord;
}
