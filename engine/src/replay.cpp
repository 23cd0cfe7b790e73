// Replay recording and playback: not built yet.
#include "replay.h"
void updateReplay() {}
