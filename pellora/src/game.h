// Story runtime: start-up, the frame step and shut-down.
// (Skeleton: the story runtime replaces this file.)
#pragma once
#include "types.h"

int storyMain();   // runs the engine with the story's callbacks; the process entry calls it
