// Canvas copy: fills (bleed set) output the tint itself; plain copies output
// the texel, multiplied by the tint when the tint has any alpha.
in vec2 v_texcoord;
uniform sampler2D rt_u_texture;
uniform vec4 rt_u_tint;
uniform int rt_u_bleed;
out vec4 fragColour;

void main() {
    vec4 colour = texture(rt_u_texture, v_texcoord);
    if (rt_u_bleed != 0) {
        colour = rt_u_tint;
    } else if (rt_u_tint.a > 0.0) {
        colour *= rt_u_tint;
    }
    fragColour = colour;
}
