// Typed key-value map (placeholder: the full module replaces this file).
#pragma once
#include "types.h"
struct Map;
void mapDestroy(Map* m);
