// Tile maps: not built yet.
#include "tilemap.h"
void initTilemapSystem(TilemapSystem*) {}
