// Shared pieces of the unit tests: a hidden window with a GL 3.3 core context for
// pixel tests, the engine block started on the repository's shipped assets, colours
// read back from textures, and evaluation helpers for tests that drive the interpreter.
#pragma once
#include <ostream>
#include <string>
#include <vector>

#include "types.h"

// A colour as glReadPixels returns it
struct Rgba {
    byte r, g, b, a;
    bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};
std::ostream& operator<<(std::ostream& os, const Rgba& c);

// GL test window (call from a test environment's SetUp / TearDown, under an X display)
void openGlTestWindow(const char* title);   // hidden 1280 x 720 window, 3.3 core context, GL entry points; adds a fatal failure when it can't
void closeGlTestWindow();                   // context and window; SDL stays loaded so the driver's own leaks still match the suppressions

// Engine block on the shipped assets
std::string startEngineOnShippedAssets(bool withSprites);   // zeroed Engine (game size, dt, platform), assets catalogued from the
                                                            // source folder, renderer (and sprite system); returns what start-up printed
void stopEngine();                                          // sprites destroyed, font tags and assets released, the block freed

// Reading back
std::vector<Rgba> readTexture(uint32 texture, int32 w, int32 h);   // every texel, row 0 first
Rgba readWindowPixel(int32 x, int32 y);                            // one window pixel, y counted from the top

// One frame's sprite work, as the frame loop does it
void stepAndDrawSprites();   // spriteUpdate on every sprite in use, then the screen pass of the draw list (identity camera and scale)

// The interpreter (a heap made with initJs)
double      jsNumber(const char* source);   // the source's value as a number; NaN and a test failure when it throws
std::string jsText(const char* source);     // the source's value as text; a test failure when it throws
