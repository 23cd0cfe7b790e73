// Typed key-value map (placeholder until the full module lands).
#include "map.h"
void mapDestroy(Map*) {}
