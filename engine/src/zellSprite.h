// Sprite pool (placeholder: the full module replaces this file).
#pragma once
#include "types.h"
struct Map;
constexpr int32 SPRITES_MAX = 512;
struct Sprite {
    byte  inUse;         // record holds a live sprite
    byte  isContainer;   // groups children, never drawn
    int32 layer;         // draw order, ascending
    int32 id;            // creation serial, unique
};
struct SpriteSystem {
    Sprite sprites[SPRITES_MAX];
    Map*   fontTags;
};
void initSpriteSystem(SpriteSystem* system);
void spriteUpdate(Sprite* s);
void spriteDestroy(Sprite* s);
