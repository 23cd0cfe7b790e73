// Tile maps: TMX/TSX loading and drawing. Not built yet; the engine block
// reserves the sub-block and start-up calls the (empty) start function.
#pragma once
#include "types.h"
struct TilemapSystem { int32 unused; };
void initTilemapSystem(TilemapSystem* system);
