// Particles: the particle image, sampled as is.
in vec2 v_texcoord;
uniform sampler2D p_u_texture;
out vec4 fragColour;

void main() {
    fragColour = texture(p_u_texture, fract(v_texcoord));
}
