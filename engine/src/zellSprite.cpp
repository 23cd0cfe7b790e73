// Sprite pool (placeholder until the full module lands).
#include "zellSprite.h"
void initSpriteSystem(SpriteSystem*) {}
void spriteUpdate(Sprite*) {}
void spriteDestroy(Sprite* s) { s->inUse = 0; }
