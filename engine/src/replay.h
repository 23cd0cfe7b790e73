// Replay recording and playback. Not built yet; the engine block reserves
// the sub-block and the frame calls the (empty) replay step.
#pragma once
#include "types.h"
struct ReplaySystem { int32 unused; };
void updateReplay();
