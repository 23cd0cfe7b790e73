// Bitmap fonts and text layout: ".fnt" texts (the common bitmap-font text form, one
// page) parsed once into catalogue entries of kind 8; inline font markup; glyph quads
// with kerning, word wrap and the em dash; drawing a text sprite's glyphs into its canvas.
// Leans on the asset catalogue (fonts, page textures), the font-tag map and the renderer's blits.
#pragma once
#include "types.h"
#include "matrix.h"

struct AssetEntry;
struct Sprite;
struct BlitParams;

constexpr int32 FONT_FACE_SIZE      = 64;      // face field, terminator included
constexpr int32 FONT_PAGE_FILE_SIZE = 256;     // page file field, terminator included
constexpr int32 FONT_LINE_SIZE      = 2048;    // one ".fnt" line, terminator included; longer lines are cut
constexpr int32 FONT_TABLE_MAX      = 1 << 20; // entries of a glyph or kerning table, whatever the text declares
constexpr int32 FONT_RANGES_MAX     = 128;     // spans per text; later spans are dropped
constexpr int32 GLYPH_QUADS_MAX     = 10240;   // quads per layout; later glyphs are laid out but not stored
constexpr int32 FONT_TAG_NAME_SIZE  = 64;      // a markup tag name, terminator included; longer tags stay text
constexpr int32 EM_DASH_CODE        = 8212;    // glyph id of the em dash (UTF-8 bytes E2 80 94)
constexpr int32 GLYPH_INDEX_FIRST   = -128;    // lowest character code of a font's glyph index (text bytes are signed)
constexpr int32 GLYPH_INDEX_SIZE    = 384;     // codes -128..255 are found through the index, others by a search
constexpr int32 KERNING_SLOTS       = 4096;    // hashed kerning slots of a font (a power of two)
constexpr int32 KERNING_INDEXED_MAX = KERNING_SLOTS / 4 * 3;   // pairs hashed at most; later ones are searched

// One char line of a ".fnt" text.
struct FontGlyph {
    int32 id;                // character code
    int32 x, y;              // top-left of the glyph image in the page
    int32 width, height;     // size of the glyph image
    int32 xoffset, yoffset;  // from the pen and the line's top to the image's top-left
    int32 xadvance;          // pen step after the glyph
};

// One kerning line of a ".fnt" text.
struct FontKerning {
    int32 first;    // previous character
    int32 second;   // following character
    int32 amount;   // pen change between them
};

// A parsed font: the data of a catalogue entry of kind 8, released with it.
struct Font {
    char         face[FONT_FACE_SIZE];             // face name of the info line
    int32        size;                             // size of the info line
    int32        lineHeight;                       // line step of the common line
    char         pageFile[FONT_PAGE_FILE_SIZE];    // file of page 0, found with getTexture
    const char*  sourceName;                       // identity address of the ".fnt" entry's path
    FontGlyph*   glyphs;                           // tracked table of glyphCapacity entries; null before a chars count line
    FontKerning* kernings;                         // tracked table of kerningCapacity entries; null without a kernings count line
    int32        glyphCount;                       // glyphs stored so far, in line order
    int32        kerningCount;                     // kerning pairs stored so far, in line order
    int32        glyphCapacity;                    // entries of glyphs: the declared chars count, negative as 0, at most the text's lines
    int32        kerningCapacity;                  // entries of kernings: the declared kernings count, bounded alike
    // Made once when the text is parsed, so that lookups give the first entry in table order:
    byte         swapsQuotes;                      // the face swaps the two quote glyphs
    int32        glyphIndex[GLYPH_INDEX_SIZE];     // by code - GLYPH_INDEX_FIRST: 1 + index of its first glyph, 0 = none
    int32        kerningSlots[KERNING_SLOTS];      // open hashing of (first, second): 1 + index of its first pair, 0 = empty
    int32        kerningsIndexed;                  // the first pairs, in table order, that kerningSlots holds
};

// A span of a stripped text set in another font.
struct FontRange {
    int32       start;      // offset of the span's first byte in the stripped text
    int32       end;        // offset just after its last byte
    const char* fontName;   // the font-tag map's text; layoutText replaces it with the font entry's path address
};

// One glyph to draw: a rectangle of a page texture placed in the text's coordinates.
struct GlyphQuad {
    signed char ch;        // the text byte it was made for (0xE2 for an em dash)
    AssetEntry* texture;   // page texture of the glyph's font (kind 6)
    Rect        src;       // the glyph's rectangle in the page, pixels
    Vec2        dest;      // top-left in the text, whole pixels, y down
};

// Fonts
AssetEntry*      getFont(const char* name);                        // kind-8 entry, parsed from the ".fnt" on first use together with its
                                                                   // page's texture; "Failed to load fnt files %s" and fatal when there is
                                                                   // no ".fnt"; when the catalogue has no room for the two, or the page is no
                                                                   // picture of it or does not decode, the default font (else the first font
                                                                   // parsed) stands in, with a line; null when none can
byte             fontExists(const char* name);                     // a parsed font or a ".fnt" text answers the name, so getFont is safe
Font*            parseFontText(const char* text);                  // a tracked Font and tables from ".fnt" text (null reads as "")
void             releaseFont(Font* font);                          // the Font and its tables (null: nothing)
const FontGlyph* findGlyph(const Font* font, int32 c);             // first glyph with that id, or null; faces with "Espresso-Dolce" swap 39 and 34
int32            getKerning(const Font* font, int32 a, int32 b);   // amount of the first pair listed for (a, b), else 0; same swap

// Markup and layout
void  parseTextMarkup(const char* text, char* plain, FontRange* ranges, int32* rangeCount);
                                                                   // appends the text without font tags to plain (empty on entry, with
                                                                   // room for the text); ranges holds FONT_RANGES_MAX spans
bool  isEmDash(const char* at);                                    // at begins with the em dash's bytes E2 80 94
int32 layoutText(const char* text, int32 wrapWidth, const char* fontName, FontRange* ranges, int32 rangeCount,
                 GlyphQuad* quads, int32* quadCount, int32* width, int32* height);
                                                                   // quads holds GLYPH_QUADS_MAX; fontName null = the default font;
                                                                   // rewrites each range's fontName; returns the height
int32 layoutWholeRows(const char* text, int32 wrapWidth, const char* fontName, FontRange* ranges, int32 rangeCount,
                      int32 rows);                                 // the same layout, no quads: the height of the lines
                                                                   // that end within rows (the whole height when all do)
void  drawSpriteText(Sprite* s, FontRange* ranges, int32 rangeCount);   // lays out plainText, sets textWidth/Height, blits every glyph
                                                                        // but spaces into the canvas (nothing without one)

// Test seam: the glyph copy into a canvas, replaced by tests that run without a window
typedef void (*GlyphBlitFn)(AssetEntry* page, Sprite* target, const BlitParams* params);
void setGlyphBlitHook(GlyphBlitFn blit);                           // null restores blitImageToSprite
