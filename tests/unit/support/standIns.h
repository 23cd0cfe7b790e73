// Stand-ins for the GL side, for tests and fuzz targets that run without a window: canvas
// functions that hand out texture numbers and draw nothing, texture uploads that only release
// the pixels, an engine block started on them, and catalogue entries made from bytes.
// Needs no test framework, so fuzz targets link it too.
#pragma once
#include <cstddef>
#include <string>

#include "types.h"
#include "zellSprite.h"

extern const SpriteCanvasOps CANVAS_STAND_INS;   // createCanvasTexture numbers the canvases; the rest do nothing

void startEngineWithoutGl();   // zeroed Engine of the game size, empty catalogue, sprite and tile-map systems, stand-ins installed
void stopEngineWithoutGl();    // particle arrays and the tile map released, sprites destroyed, font tags and assets released,
                               // the real GL functions back, the block freed

void        registerTestAsset(const char* path, const void* bytes, size_t size);   // a tracked copy with its zero byte, catalogued
std::string encodePng(const void* rgba, int32 width, int32 height);                // PNG file bytes of RGBA rows from the top
