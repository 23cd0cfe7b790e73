// Asset catalogue (placeholder until the full module lands).
#include "asset.h"
void initAssets(AssetSystem*) {}
void releaseAllAssets() {}
