// Screen pass: the texel, multiplied by the tint when the tint has any alpha
// (a tint of 0 means untinted), faded by the sprite's world alpha.
in vec2 v_texcoord;
uniform sampler2D u_texture;
uniform vec4 u_tint;
uniform float u_alpha;
uniform vec4 u_colour;   // never set by the program, so it stays zero
out vec4 fragColour;

void main() {
    vec4 colour = texture(u_texture, v_texcoord);
    if (u_tint.a > 0.0) colour *= u_tint;
    colour.a *= u_alpha;
    fragColour = colour + u_colour; //fragColour = (colour + u_colour).bgra;
}
