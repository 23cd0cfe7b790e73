/* a block */ in vec2 v_texcoord; // tail \
#define X 1
/* never ends