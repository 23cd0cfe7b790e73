// Asset catalogue (placeholder: the full module replaces this file).
#pragma once
#include "types.h"
struct AssetSystem { int32 count; };
void initAssets(AssetSystem* system);   // reads and catalogues every file under "assets"
void releaseAllAssets();
