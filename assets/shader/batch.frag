// Screen pass, batched: the texel, multiplied by the tint when the tint has any alpha
// (a tint of 0 means untinted), faded by the sprite's world alpha (as default.frag).
in vec2 v_texcoord;
flat in vec4 v_tint;
flat in float v_alpha;
uniform sampler2D b_texture;
out vec4 fragColour;

void main() {
    vec4 colour = texture(b_texture, v_texcoord);
    if (v_tint.a > 0.0) colour *= v_tint;
    colour.a *= v_alpha;
    fragColour = colour;
}
