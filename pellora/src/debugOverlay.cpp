// Debug overlay. The sprite is made when the overlay shows and destroyed when it hides, so a
// hidden overlay costs one key test a frame.
#include "debugOverlay.h"

#include <cstring>

#include "engine.h"
#include "game.h"
#include "input.h"
#include "zellSprite.h"
#include "zellSpriteText.h"

static const char* const OVERLAY_FORMAT =
    "Built %s UTC\nDev version: %d\nEarly version: %d\nInternal version: %d\nActive Sprite: %d\n";

void initDebugOverlay(DebugOverlay* overlay) {
    memset(overlay, 0, sizeof *overlay);
    overlay->layer = DEBUG_OVERLAY_LAYER;
}

void updateDebugOverlay(DebugOverlay* overlay) {
    if (keyJustReleased(KEY_BACKQUOTE)) overlay->visible = !overlay->visible;
    if (!overlay->visible) {
        if (overlay->sprite) spriteDestroy(overlay->sprite);
        overlay->sprite = nullptr;
        return;
    }
    if (!overlay->sprite) {
        overlay->sprite = spriteCreate(nullptr, nullptr, 0);
        spriteSetCanvas(overlay->sprite, DEBUG_OVERLAY_WIDTH, DEBUG_OVERLAY_HEIGHT);
    }
    Sprite* s = overlay->sprite;
    s->layer = overlay->layer;
    s->tint = DEBUG_OVERLAY_TINT;
    char built[BUILD_TIME_TEXT_SIZE] = {};
    formatBuildTime(built);
    // The count is the previous frame's draw list, which holds this sprite from its second frame on.
    spriteSetText(s, OVERLAY_FORMAT, built, BUILD_FLAG_DEBUG, BUILD_FLAG_EARLY, BUILD_FLAG_INTERNAL,
                  engine->visibleSpriteCount);
}
