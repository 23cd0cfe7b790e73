// Sound mixer (placeholder until the full module lands).
#include "newSound.h"
void initSound() {}
void updateSound() {}
void shutdownSound() {}
