// Debug overlay: a text panel in the top-left corner, shown and hidden by releasing the
// backquote key, with the build time in UTC, the three build flags and the count of sprites
// the last frame drew. Its record, DebugOverlay, is a field of Game (game.h); leans on input
// and the sprite pool's canvases and text.
#pragma once
#include "types.h"

struct DebugOverlay;

constexpr int32  DEBUG_OVERLAY_LAYER  = 1000;          // above the main text, below the text area
constexpr int32  DEBUG_OVERLAY_WIDTH  = 1024;          // canvas of the overlay's sprite
constexpr int32  DEBUG_OVERLAY_HEIGHT = 512;
constexpr uint32 DEBUG_OVERLAY_TINT   = 0xFFFFFFFFu;   // untinted, opaque

void initDebugOverlay(DebugOverlay* overlay);     // hidden, no sprite, layer DEBUG_OVERLAY_LAYER
void updateDebugOverlay(DebugOverlay* overlay);   // once per frame: the backquote's release flips it; shown, its text is set every
                                                  // frame (the sprite made on the first shown frame); hidden, the sprite is destroyed
