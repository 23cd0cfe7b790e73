// Bitmap fonts, inline font markup and text layout.
// Fonts are parsed on first use into catalogue entries; layout looks glyphs and kerning
// up through indexes made at parse time and draws through the renderer's image blit.
#include "text.h"
#include "asset.h"
#include "easing.h"   // truncToInt32
#include "engine.h"
#include "gl_renderer.h"
#include "map.h"
#include "memoryTools.h"
#include "strings.h"
#include "stringTools.h"
#include <cstdio>
#include <cstring>

static const char* const SWAP_QUOTES_FACE = "Espresso-Dolce";   // a face whose two quote glyphs are drawn swapped
constexpr int32 APOSTROPHE = 39;
constexpr int32 DOUBLE_QUOTE = 34;
constexpr int32 NO_CHARACTER = -1;   // the previous character before the first glyph: forms no pair
constexpr int32 BROKEN_PAGE_WHY_SIZE = FONT_PAGE_FILE_SIZE + 64;   // the opening of a stand-in's line for a broken page
static_assert(FONT_PAGE_FILE_SIZE == ASSET_PATH_SIZE, "the catalogue reads page lines into a path-sized field");

static GlyphBlitFn glyphBlit = blitImageToSprite;
static GlyphQuad drawQuads[GLYPH_QUADS_MAX];   // the quads of one drawSpriteText, dropped after drawing
static Font noFont;                            // what a text is laid out in when no font can be had: no glyphs

// Fonts

static int32 swapQuote(const Font* font, int32 c) {
    if (!font->swapsQuotes) return c;
    if (c == APOSTROPHE) return DOUBLE_QUOTE;
    if (c == DOUBLE_QUOTE) return APOSTROPHE;
    return c;
}

// A declared count, negative read as 0; no table needs more entries than the text has lines.
static int32 readCount(const char* line, const char* pattern, int32 lineCount) {
    int32 count = 0;
    sscanf(line, pattern, &count);
    if (count < 0) return 0;
    if (count > lineCount) count = lineCount;
    return count < FONT_TABLE_MAX ? count : FONT_TABLE_MAX;
}

// One line of a ".fnt" text; index counts lines from 0.
static void parseFontLine(Font* font, const char* line, int32 index, int32 lineCount) {
    if (index == 0) {
        sscanf(line,
               "info face=\"%63[^\"]\" size=%d bold=%*d italic=%*d charset= unicode=%*d stretchH=%*d smooth=%*d "
               "aa=%*d padding=%*d,%*d,%*d,%*d spacing=%*d,%*d outline=%*d",
               font->face, &font->size);
    } else if (index == 1) {
        sscanf(line,
               "common lineHeight=%d base=%*d scaleW=%*d scaleH=%*d pages=%*d packed=%*d alphaChnl=%*d redChnl=%*d "
               "greenChnl=%*d blueChnl=%*d",
               &font->lineHeight);
    } else if (index == 2) {
        readFontPageLine(line, font->pageFile);   // the catalogue marks the pages by the same reading
    }
    // A second count line for a table that exists is ignored: the first declaration holds.
    if (strstr(line, "chars count=") && !font->glyphs) {
        font->glyphCapacity = readCount(line, "chars count=%d", lineCount);
        if (font->glyphCapacity > 0) {
            font->glyphs = (FontGlyph*)TRACKED_CALLOC((size_t)font->glyphCapacity * sizeof(FontGlyph));
        }
    }
    if (strstr(line, "kernings count=") && !font->kernings) {
        font->kerningCapacity = readCount(line, "kernings count=%d", lineCount);
        if (font->kerningCapacity > 0) {
            font->kernings = (FontKerning*)TRACKED_CALLOC((size_t)font->kerningCapacity * sizeof(FontKerning));
        }
    }
    // Lines beyond the declared count, or before it, have no place and are ignored.
    if (strstr(line, "char id") && font->glyphCount < font->glyphCapacity) {
        FontGlyph* g = &font->glyphs[font->glyphCount++];
        sscanf(line,
               "char id=%d x=%d y=%d width=%d height=%d xoffset=%d yoffset=%d xadvance=%d page=%*d  chnl=%*d", &g->id,
               &g->x, &g->y, &g->width, &g->height, &g->xoffset, &g->yoffset, &g->xadvance);
    }
    if (strstr(line, "kerning first") && font->kerningCount < font->kerningCapacity) {
        FontKerning* k = &font->kernings[font->kerningCount++];
        sscanf(line, "kerning first=%d  second=%d  amount=%d", &k->first, &k->second, &k->amount);
    }
}

static uint32 kerningHash(int32 first, int32 second) {
    uint32 h = (uint32)first * 0x9E3779B1u ^ (uint32)second * 0x85EBCA77u;
    return (h ^ (h >> 15)) & (uint32)(KERNING_SLOTS - 1);
}

// The glyph index and kerning slots, each naming the first entry of its key in table order.
static void indexFont(Font* font) {
    font->swapsQuotes = strstr(font->face, SWAP_QUOTES_FACE) != nullptr;
    for (int32 i = 0; i < font->glyphCount; i++) {
        int64 slot = (int64)font->glyphs[i].id - GLYPH_INDEX_FIRST;   // an id may be anything a font file says
        if (slot >= 0 && slot < GLYPH_INDEX_SIZE && font->glyphIndex[slot] == 0) font->glyphIndex[slot] = i + 1;
    }
    int32 indexed = font->kerningCount < KERNING_INDEXED_MAX ? font->kerningCount : KERNING_INDEXED_MAX;
    for (int32 i = 0; i < indexed; i++) {
        const FontKerning* k = &font->kernings[i];
        uint32 h = kerningHash(k->first, k->second);
        for (;; h = (h + 1) & (uint32)(KERNING_SLOTS - 1)) {
            int32 taken = font->kerningSlots[h];
            if (taken == 0) {
                font->kerningSlots[h] = i + 1;
                break;
            }
            const FontKerning* other = &font->kernings[taken - 1];
            if (other->first == k->first && other->second == k->second) break;   // the earlier pair holds
        }
    }
    font->kerningsIndexed = indexed;
}

// The lines of a ".fnt" text, one at a time: they end as the text's own lines do, and an
// empty line ends the text.
struct FontLines {
    const char* at;                // the next line, null after the last
    const char* separator;         // "\r\n" or "\n"
    size_t      separatorLength;
};

static FontLines fontLines(const char* text) {
    const char* separator = lineEndingOf(text);
    return {text, separator, strlen(separator)};
}

// The next line into line (cut to FONT_LINE_SIZE); false at the end.
static bool nextFontLine(FontLines* lines, char* line) {
    if (!lines->at || !*lines->at) return false;
    const char* next = strstr(lines->at, lines->separator);
    size_t length = next ? (size_t)(next - lines->at) : strlen(lines->at);
    if (length == 0) return false;
    copySliceCut(line, FONT_LINE_SIZE, lines->at, length);
    lines->at = next ? next + lines->separatorLength : nullptr;
    return true;
}

Font* parseFontText(const char* text) {
    Font* font = (Font*)TRACKED_CALLOC(sizeof(Font));
    if (!text) return font;
    FontLines lines = fontLines(text);
    int32 lineCount = 1;
    for (const char* at = strstr(text, lines.separator); at; at = strstr(at + lines.separatorLength, lines.separator)) {
        lineCount++;
    }
    char line[FONT_LINE_SIZE];
    for (int32 index = 0; nextFontLine(&lines, line); index++) parseFontLine(font, line, index, lineCount);
    indexFont(font);
    return font;
}

void releaseFont(Font* font) {
    if (!font) return;
    if (font->glyphs) TRACKED_FREE(font->glyphs);
    if (font->kernings) TRACKED_FREE(font->kernings);
    TRACKED_FREE(font);
}

// The catalogue's release of a kind-8 entry.
static void releaseParsedFont(char* data) { releaseFont((Font*)data); }

// The font last said to be stood in for (the identity of its ".fnt" path), so that a text laid out
// again and again says it once; a font parsed since says it again.
static const char* standInSaidFor;

// The font that stands in for one that cannot be had (the catalogue has no room for it, or its
// page is no picture of the catalogue or does not decode): the default font, else the first font
// parsed (each was parsed with its page); null when no font is parsed. why opens the line that
// says so.
static AssetEntry* standInFont(const AssetEntry* fnt, const char* why) {
    AssetEntry* standIn = nullptr;
    const char* defaultName = engine->sprites.defaultFontName;
    if (defaultName[0]) standIn = findAsset(defaultName, ASSET_FONT);
    for (int32 i = 0; !standIn && i < assetSystem->count; i++) {
        AssetEntry* e = &assetSystem->entries[i];
        if (e->used && e->kind == ASSET_FONT) standIn = e;
    }
    if (standInSaidFor != fnt->path) {
        if (standIn) {
            printf("%s: font %s is drawn in %s\n", why, fnt->path, standIn->path);
        } else {
            printf("%s: font %s is not drawn, and no font stands in\n", why, fnt->path);
        }
        standInSaidFor = fnt->path;
    }
    return standIn;
}

static AssetEntry* standInForFullCatalogue(const AssetEntry* fnt) {
    char why[64];
    snprintf(why, sizeof why, "Asset catalogue full (%d entries)", ASSETS_MAX);
    return standInFont(fnt, why);
}

// A page the font names that the catalogue has neither as a picture nor as a texture: a font
// brought by a mod or a download without its page image. Drawing it would end the program.
static bool pageMissing(const Font* font) {
    if (!font->pageFile[0]) return false;
    return !findAsset(font->pageFile, ASSET_TEXTURE) && !findAsset(font->pageFile, ASSET_PNG);
}

// The page is a picture whose decode has failed, and no texture of it is left: a font parsed
// would draw nothing, and ask for the decode again at every layout.
static bool pageUndecodable(const Font* font) {
    if (!font->pageFile[0] || findAsset(font->pageFile, ASSET_TEXTURE)) return false;
    const AssetEntry* png = findAsset(font->pageFile, ASSET_PNG);
    return png && png->decodeFailed;
}

// Opens the line said when a font is drawn in another because its page does not decode.
static void brokenPageWhy(const Font* font, char* why) {
    snprintf(why, BROKEN_PAGE_WHY_SIZE, "Font page %s does not decode", font->pageFile);
}

// The page is catalogued as a picture and has no texture yet: the font needs an entry for it.
static bool pageNeedsEntry(const Font* font) {
    if (!font->pageFile[0] || findAsset(font->pageFile, ASSET_TEXTURE)) return false;
    return findAsset(font->pageFile, ASSET_PNG) != nullptr;
}

AssetEntry* getFont(const char* name) {
    AssetEntry* parsed = findAsset(name, ASSET_FONT);
    if (parsed) return parsed;
    AssetEntry* fnt = findAsset(name, ASSET_FNT);
    if (!fnt) {
        printf("Failed to load fnt files %s\n", name);
        ENGINE_ASSERT(0);
    }
    // A font and its page take their entries together, the page's texture made now (pictures
    // leave the last entries to both): a font is never kept without room for its page.
    if (freeAssetEntries() == 0) return standInForFullCatalogue(fnt);
    Font* font = parseFontText(fnt->data);
    font->sourceName = fnt->path;
    if (pageMissing(font)) {
        char why[FONT_PAGE_FILE_SIZE + 64];
        snprintf(why, sizeof why, "Font page %s is not in the catalogue", font->pageFile);
        releaseFont(font);
        return standInFont(fnt, why);
    }
    char why[BROKEN_PAGE_WHY_SIZE];
    if (pageUndecodable(font)) {
        brokenPageWhy(font, why);
        releaseFont(font);
        return standInFont(fnt, why);
    }
    bool makePage = pageNeedsEntry(font);
    if (freeAssetEntries() < (makePage ? 2 : 1)) {
        releaseFont(font);
        return standInForFullCatalogue(fnt);
    }
    setParsedFontRelease(releaseParsedFont);
    AssetEntry* entry = tryAllocAssetEntry();   // found: the room was seen above
    entry->data = (char*)font;
    entry->kind = ASSET_FONT;
    entry->group = ASSET_GROUP_FILE;
    memcpy(entry->path, fnt->path, ASSET_PATH_SIZE);
    if (makePage && !getTexture(font->pageFile)) {
        // The decode said why, once: the font is not kept, and the next request sees the failure
        brokenPageWhy(font, why);
        releaseAsset(entry);   // before the choice: it is no font to stand in
        return standInFont(fnt, why);
    }
    standInSaidFor = nullptr;
    return entry;
}

byte fontExists(const char* name) {
    return findAsset(name, ASSET_FONT) != nullptr || findAsset(name, ASSET_FNT) != nullptr;
}

const FontGlyph* findGlyph(const Font* font, int32 c) {
    c = swapQuote(font, c);
    int64 slot = (int64)c - GLYPH_INDEX_FIRST;
    if (slot >= 0 && slot < GLYPH_INDEX_SIZE) return font->glyphIndex[slot] ? &font->glyphs[font->glyphIndex[slot] - 1] : nullptr;
    for (int32 i = 0; i < font->glyphCount; i++) {
        if (font->glyphs[i].id == c) return &font->glyphs[i];
    }
    return nullptr;
}

int32 getKerning(const Font* font, int32 a, int32 b) {
    a = swapQuote(font, a);
    b = swapQuote(font, b);
    for (uint32 h = kerningHash(a, b); font->kerningSlots[h] != 0; h = (h + 1) & (uint32)(KERNING_SLOTS - 1)) {
        const FontKerning* k = &font->kernings[font->kerningSlots[h] - 1];
        if (k->first == a && k->second == b) return k->amount;
    }
    for (int32 i = font->kerningsIndexed; i < font->kerningCount; i++) {
        const FontKerning* k = &font->kernings[i];
        if (k->first == a && k->second == b) return k->amount;
    }
    return 0;
}

// Markup and layout

static void appendText(char* plain, int32* plainLength, const char* from, int32 count) {
    memcpy(plain + *plainLength, from, (size_t)count);
    *plainLength += count;
    plain[*plainLength] = 0;
}

void parseTextMarkup(const char* text, char* plain, FontRange* ranges, int32* rangeCount) {
    Map* tags = engine->sprites.fontTags;
    int32 plainLength = (int32)strlen(plain);
    int32 count = 0;
    byte open = 0;          // a span is open (it may be one past the table's end, then it is not recorded)
    FontRange dropped;      // where a span beyond FONT_RANGES_MAX is kept while open
    FontRange* current = nullptr;
    const char* p = text;
    while (1) {
        const char* lt = strchr(p, '<');
        if (!lt) {
            appendText(plain, &plainLength, p, (int32)strlen(p));
            break;
        }
        const char* gt = strchr(lt + 1, '>');
        const char* nextLt = strchr(lt + 1, '<');
        appendText(plain, &plainLength, p, (int32)(lt - p));
        if (!gt || (nextLt && nextLt < gt)) {
            appendText(plain, &plainLength, "<", 1);
            p = lt + 1;
            continue;
        }
        if (lt[1] == '/') {
            if (open) {
                current->end = plainLength;
                if (current != &dropped) count++;
                open = 0;
                p = gt + 1;
            } else {
                appendText(plain, &plainLength, "<", 1);
                p = lt + 1;
            }
            continue;
        }
        int32 nameLength = (int32)(gt - lt - 1);
        char name[FONT_TAG_NAME_SIZE];
        if (nameLength < FONT_TAG_NAME_SIZE) copySliceCut(name, FONT_TAG_NAME_SIZE, lt + 1, (size_t)nameLength);
        if (nameLength < FONT_TAG_NAME_SIZE && tags && mapHas(tags, name)) {
            current = count < FONT_RANGES_MAX ? &ranges[count] : &dropped;
            current->fontName = mapGetString(tags, name);
            current->start = plainLength;
            current->end = plainLength;
            open = 1;
            p = gt + 1;
        } else {
            appendText(plain, &plainLength, "<", 1);
            p = lt + 1;
        }
    }
    *rangeCount = count;
}

// The font of position i: the last range covering it, else the base font.
static Font* fontAt(int32 i, const FontRange* ranges, Font* const* rangeFonts, int32 rangeCount, Font* base) {
    for (int32 r = rangeCount - 1; r >= 0; r--) {
        if (ranges[r].start <= i && i < ranges[r].end) return rangeFonts[r];
    }
    return base;
}

bool isEmDash(const char* at) {
    return (byte)at[0] == 0xE2 && (byte)at[1] == 0x80 && (byte)at[2] == 0x94;
}

// The layout of layoutText. MEASURE (layoutWholeRows) stores no quads, and notes each line's
// bottom, the text height once the line ends: the last of them within rowLimit goes to
// *wholeRows. Made apart, so that the drawing layout does none of the measuring.
template <bool MEASURE>
static int32 layoutLines(const char* text, int32 wrapWidth, const char* fontName, FontRange* ranges, int32 rangeCount,
                         GlyphQuad* quads, int32* quadCount, int32* width, int32* height, int64 rowLimit,
                         int32* wholeRows) {
    AssetEntry* baseEntry = getFont(fontName ? fontName : engine->sprites.defaultFontName);
    Font* base = baseEntry ? (Font*)baseEntry->data : &noFont;
    if (rangeCount > FONT_RANGES_MAX) rangeCount = FONT_RANGES_MAX;
    if (rangeCount < 0) rangeCount = 0;
    Font* rangeFonts[FONT_RANGES_MAX];
    for (int32 r = 0; r < rangeCount; r++) {
        AssetEntry* entry = getFont(ranges[r].fontName);
        if (entry) ranges[r].fontName = entry->path;
        rangeFonts[r] = entry ? (Font*)entry->data : base;
    }

    f32 penX = 0.0f, penY = 0.0f;
    int32 previous = NO_CHARACTER;
    // Metrics come from .fnt files and may be anything up to 32 bits: sums are kept in 64 bits
    // and every conversion back to int32 saturates through truncToInt32.
    int32 quadsStored = 0;
    int64 textWidth = 0, textHeight = 0;
    int64 whole = 0;  // bottom of the last line that ended within rowLimit
    Font* current = base;
    Font* chosen = nullptr;
    AssetEntry* page = nullptr;

    for (int32 i = 0; text[i]; i++) {
        int32 c = (signed char)text[i];
        if (c == '\n') {
            penX = 0.0f;
            penY += (f32)current->lineHeight;
            textHeight += current->lineHeight;
            if (MEASURE && textHeight <= rowLimit) whole = textHeight;
            continue;
        }
        if (previous == ' ') {
            int64 wordWidth = 0;
            int32 wordPrevious = NO_CHARACTER;
            int32 end = i;
            while (text[end] && text[end] != ' ' && text[end] != '\n') {
                int32 wc = (signed char)text[end];
                Font* wf = fontAt(end, ranges, rangeFonts, rangeCount, base);
                const FontGlyph* g = findGlyph(wf, wc);
                if (g) {
                    int32 kerning = wordPrevious == NO_CHARACTER ? 0 : getKerning(wf, wordPrevious, wc);
                    wordWidth += (int64)g->xadvance + kerning + 1;
                    wordPrevious = wc;
                }
                end++;
            }
            if (penX + (f32)wordWidth > (f32)wrapWidth) {
                Font* lineFont = end > i ? fontAt(end - 1, ranges, rangeFonts, rangeCount, base) : current;
                penX = 0.0f;
                penY += (f32)lineFont->lineHeight;
                textHeight += lineFont->lineHeight;
                if (MEASURE && textHeight <= rowLimit) whole = textHeight;
            }
        }
        Font* f = fontAt(i, ranges, rangeFonts, rangeCount, base);
        if (f != chosen) {
            current = f;
            chosen = f;
            page = f == &noFont ? nullptr : getTexture(f->pageFile);
        }
        if (previous != NO_CHARACTER) penX += (f32)getKerning(current, previous, c);
        const FontGlyph* g;
        if ((byte)c == 0xE2) {
            g = isEmDash(text + i) ? findGlyph(current, EM_DASH_CODE) : nullptr;
        } else {
            g = findGlyph(current, c);
        }
        if (!g) continue;
        int32 left = truncToInt32((f64)((f32)g->xoffset + penX));
        f32 destX = (f32)left;
        f32 destY = (f32)truncToInt32((f64)((f32)g->yoffset + penY));
        if (!MEASURE && quadsStored < GLYPH_QUADS_MAX) {
            GlyphQuad* q = &quads[quadsStored++];
            q->ch = (signed char)c;
            q->texture = page;
            q->src = {(f32)g->x, (f32)g->y, (f32)g->width, (f32)g->height};
            q->dest = {destX, destY};
        }
        if ((int64)left + g->width > textWidth) textWidth = (int64)left + g->width;
        penX += (f32)g->xadvance;
        previous = c;
    }
    textHeight += current->lineHeight;
    if (MEASURE && textHeight <= rowLimit) whole = textHeight;
    *quadCount = quadsStored;
    *width = truncToInt32((f64)textWidth);
    *height = truncToInt32((f64)textHeight);
    if (MEASURE) *wholeRows = truncToInt32((f64)whole);
    return *height;
}

int32 layoutText(const char* text, int32 wrapWidth, const char* fontName, FontRange* ranges, int32 rangeCount,
                 GlyphQuad* quads, int32* quadCount, int32* width, int32* height) {
    return layoutLines<false>(text, wrapWidth, fontName, ranges, rangeCount, quads, quadCount, width, height, INT64_MAX,
                       nullptr);
}

int32 layoutWholeRows(const char* text, int32 wrapWidth, const char* fontName, FontRange* ranges, int32 rangeCount,
                      int32 rows) {
    int32 count = 0, width = 0, height = 0, whole = 0;
    layoutLines<true>(text, wrapWidth, fontName, ranges, rangeCount, nullptr, &count, &width, &height, rows, &whole);
    return whole;
}

void drawSpriteText(Sprite* s, FontRange* ranges, int32 rangeCount) {
    int32 count = 0, width = 0, height = 0;
    layoutText(s->plainText, s->wrapWidth, s->fontName[0] ? s->fontName : nullptr, ranges, rangeCount, drawQuads,
               &count, &width, &height);
    s->textWidth = width;
    s->textHeight = height;
    if (!s->canvasTexture) return;   // no canvas: laid out, nothing to draw into
    for (int32 i = 0; i < count; i++) {
        const GlyphQuad* q = &drawQuads[i];
        if (q->ch == ' ') continue;
        BlitParams params = {};
        params.srcX = (int32)q->src.x;
        params.srcY = (int32)q->src.y;
        params.srcWidth = (int32)q->src.w;
        params.srcHeight = (int32)q->src.h;
        params.dstX = (int32)q->dest.x;
        params.dstY = (int32)q->dest.y;
        params.tint = 0;
        params.scaleX = 1.0f;
        params.scaleY = 1.0f;
        params.bleed = 0;
        glyphBlit(q->texture, s, &params);
    }
}

void setGlyphBlitHook(GlyphBlitFn blit) { glyphBlit = blit ? blit : blitImageToSprite; }
