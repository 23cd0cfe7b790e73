// Story runtime (skeleton: the engine callbacks are in place; the story
// start-up, frame step and shut-down fill them in).
#include "game.h"
#include "engine.h"

static void onDeinit() {}

static void onInit() {
    engine->deinitCallback = onDeinit;
}

static void onUpdate() {}

int storyMain() {
    engineRun(onInit, onUpdate);
    return 0;
}
