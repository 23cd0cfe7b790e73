// Sound mixer (placeholder: the full module replaces this file).
#pragma once
#include "types.h"
struct SoundSystem { int32 unused; };
void initSound();
void updateSound();
void shutdownSound();
