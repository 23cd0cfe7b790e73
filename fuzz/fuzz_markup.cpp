// Inline markup with layout: the input's first two bytes are a wrap width, the rest a text
// with font tags, stripped and laid out in the shipped fonts as a text sprite does.
#include "fuzzSupport.h"
#include "map.h"
#include "text.h"
#include "zellSprite.h"

static GlyphQuad quads[GLYPH_QUADS_MAX];

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzStartEngine(true);
    engine->sprites.fontTags = newMap(16);
    mapSetString(engine->sprites.fontTags, "big", "OpenSans-Regular_40");
    mapSetString(engine->sprites.fontTags, "small", "NunitoSans-Light_22");
    mapSetString(engine->sprites.fontTags, "b", "NunitoSans-Light_30");
    strcpy(engine->sprites.defaultFontName, "NunitoSans-Light_26");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;
    int32 wrap = (int32)(data[0] | data[1] << 8) - 1000;   // negative widths too
    char* text = fuzzTrackedCopy(data + 2, size - 2);
    char* plain = (char*)TRACKED_CALLOC(size);
    FontRange ranges[FONT_RANGES_MAX];
    int32 rangeCount = 0;
    parseTextMarkup(text, plain, ranges, &rangeCount);
    int32 count = 0, width = 0, height = 0;
    layoutText(plain, wrap, nullptr, ranges, rangeCount, quads, &count, &width, &height);
    TRACKED_FREE(plain);
    TRACKED_FREE(text);
    return 0;
}
