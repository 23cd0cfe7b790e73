// Bitmap fonts: the input as a ".fnt" asset, parsed through getFont, then a text laid out in
// it (the metrics are the file's, whatever they hold). The page is a fixed small picture,
// catalogued under the name the input gives for it, or, for every other input, missing, so
// that the font is drawn in what stands in for it.
#include "fuzzSupport.h"
#include "text.h"

static const char* const FONT_PATH = "assets/fonts/Fuzz_10.fnt";
static const char* const PAGE_FOLDER = "assets/fonts/";
static const char* const SAMPLE = "Quick \"brown\" fox's jump \xE2\x80\x94 over\nthe lazy dog, again and again and again.";
static GlyphQuad quads[GLYPH_QUADS_MAX];
static AssetEntry* page;   // the one picture; its path is set for each input

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzStartEngine(false);
    static const uint8_t PAGE[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
        0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x72, 0xb6, 0x0d, 0x24, 0x00, 0x00, 0x00, 0x12, 0x49,
        0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x42, 0x60, 0xea, 0x3f, 0x08, 0x00, 0x00, 0x49, 0xc8,
        0x09, 0xf7, 0xdb, 0x27, 0x61, 0xd9, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    page = fuzzSetAsset("assets/fonts/fuzz_page.png", PAGE, sizeof(PAGE));
    return 0;
}

// The picture is catalogued as the page the font names (inputs of even size), or under a name
// no font names.
static void placePage(const char* fontText, bool withPage) {
    Font* probe = parseFontText(fontText);
    snprintf(page->path, ASSET_PATH_SIZE, "%s%s", PAGE_FOLDER, withPage ? probe->pageFile : "\x01");
    releaseFont(probe);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (size_t)INT32_MAX) return 0;
    AssetEntry* fnt = fuzzSetAsset(FONT_PATH, data, size);
    placePage(fnt->data, size % 2 == 0);
    int32 count = 0, width = 0, height = 0;
    AssetEntry* parsed = getFont("Fuzz_10");
    if (parsed && strcmp(parsed->path, FONT_PATH) == 0) {
        Font* font = (Font*)parsed->data;
        for (int32 c : {(int32)'a', (int32)' ', (int32)'"', (int32)'\'', EM_DASH_CODE, 0, -1}) {
            findGlyph(font, c);
            getKerning(font, c, 'a');
        }
        for (int32 wrap : {0, 100, INT32_MAX}) {
            layoutText(SAMPLE, wrap, "Fuzz_10", nullptr, 0, quads, &count, &width, &height);
        }
        releaseAsset(parsed);
    } else {
        // No page for it: the text is laid out in what stands in (here nothing)
        layoutText(SAMPLE, 100, "Fuzz_10", nullptr, 0, quads, &count, &width, &height);
    }
    // The page's texture is made for the name the input gave: released, so the catalogue stays flat
    for (int32 i = 0; i < assetSystem->count; i++) {
        AssetEntry* e = &assetSystem->entries[i];
        if (e->used && e->kind == ASSET_TEXTURE) releaseAsset(e);
    }
    return 0;
}
