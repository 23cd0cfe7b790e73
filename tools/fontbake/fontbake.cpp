// Font baking tool: renders a TrueType face into one page image and writes the
// text form of the common bitmap-font format (.fnt) the engine's fonts load.
// Leans on stb_truetype (glyphs, metrics, kerning), stb_rect_pack and stb_image_write.
//
//   fontbake <font.ttf> <pixel height> <face name> <out folder> <base name>
//
// writes <out folder>/<base name>.fnt and <out folder>/<base name>_0.png.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// The packer comes first: stb_truetype otherwise brings a stand-in of its own.
#define STB_RECT_PACK_IMPLEMENTATION
#include <stb/stb_rect_pack.h>
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

constexpr int FIRST_CHAR    = 32;   // printable ASCII, blank included
constexpr int LAST_CHAR     = 126;
constexpr int EM_DASH       = 8212;
constexpr int GLYPH_SPACING = 1;    // empty texels between packed glyphs
constexpr int PAGE_MIN      = 128;  // page sides tried, doubling
constexpr int PAGE_MAX      = 4096;

struct BakedGlyph {
    int id;                    // character code
    int glyph;                 // glyph index in the face
    int x, y, width, height;   // rectangle in the page
    int xoffset, yoffset;      // from the pen and the line's top to the image's top-left
    int xadvance;              // pen step
};

struct BakedKerning {
    int first, second, amount;
};

static unsigned char* readFile(const char* path, long* size) {
    FILE* f = fopen(path, "rb");
    if (!f) return nullptr;
    fseek(f, 0, SEEK_END);
    *size = ftell(f);
    fseek(f, 0, SEEK_SET);
    unsigned char* data = (unsigned char*)malloc((size_t)*size);
    if (data && fread(data, 1, (size_t)*size, f) != (size_t)*size) {
        free(data);
        data = nullptr;
    }
    fclose(f);
    return data;
}

// Packs every glyph box into the smallest square power-of-two page that takes them all.
static int packGlyphs(std::vector<stbrp_rect>& rects) {
    for (int side = PAGE_MIN; side <= PAGE_MAX; side *= 2) {
        std::vector<stbrp_node> nodes((size_t)side);
        stbrp_context context;
        stbrp_init_target(&context, side, side, nodes.data(), side);
        for (stbrp_rect& r : rects) r.was_packed = 0;
        if (stbrp_pack_rects(&context, rects.data(), (int)rects.size())) return side;
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: fontbake <font.ttf> <pixel height> <face name> <out folder> <base name>\n");
        return 2;
    }
    const char* ttfPath = argv[1];
    int pixelHeight = atoi(argv[2]);
    const char* faceName = argv[3];
    const char* outFolder = argv[4];
    const char* baseName = argv[5];
    if (pixelHeight <= 0 || strchr(faceName, '"') || strchr(baseName, '"') || strchr(baseName, '/')) {
        fprintf(stderr, "fontbake: bad size, face or base name\n");
        return 2;
    }

    long ttfSize = 0;
    unsigned char* ttf = readFile(ttfPath, &ttfSize);
    stbtt_fontinfo face;
    if (!ttf || !stbtt_InitFont(&face, ttf, stbtt_GetFontOffsetForIndex(ttf, 0))) {
        fprintf(stderr, "fontbake: cannot read font %s\n", ttfPath);
        return 1;
    }

    // The size is the cell height (ascent to descent), as the format's positive sizes mean.
    float scale = stbtt_ScaleForPixelHeight(&face, (float)pixelHeight);
    int ascent, descent, lineGap;
    stbtt_GetFontVMetrics(&face, &ascent, &descent, &lineGap);
    int base = (int)lroundf((float)ascent * scale);
    int lineHeight = (int)lroundf((float)(ascent - descent + lineGap) * scale);

    std::vector<int> codes;
    for (int c = FIRST_CHAR; c <= LAST_CHAR; c++) codes.push_back(c);
    codes.push_back(EM_DASH);

    std::vector<BakedGlyph> glyphs;
    std::vector<stbrp_rect> rects;
    for (int code : codes) {
        int index = stbtt_FindGlyphIndex(&face, code);
        if (index == 0) {
            fprintf(stderr, "fontbake: %s has no glyph for %d, left out\n", ttfPath, code);
            continue;
        }
        BakedGlyph g = {};
        g.id = code;
        g.glyph = index;
        int advance, leftBearing;
        stbtt_GetGlyphHMetrics(&face, index, &advance, &leftBearing);
        g.xadvance = (int)lroundf((float)advance * scale);
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        if (!stbtt_IsGlyphEmpty(&face, index)) stbtt_GetGlyphBitmapBox(&face, index, scale, scale, &x0, &y0, &x1, &y1);
        g.width = x1 - x0;
        g.height = y1 - y0;
        g.xoffset = x0;
        g.yoffset = base + y0;
        stbrp_rect r = {};
        r.id = (int)glyphs.size();
        r.w = g.width > 0 ? g.width + GLYPH_SPACING : 0;
        r.h = g.height > 0 ? g.height + GLYPH_SPACING : 0;
        rects.push_back(r);
        glyphs.push_back(g);
    }

    int side = packGlyphs(rects);
    if (side == 0) {
        fprintf(stderr, "fontbake: glyphs do not fit a %d page\n", PAGE_MAX);
        return 1;
    }

    // White everywhere, coverage in alpha: filtering never pulls in a dark fringe.
    std::vector<unsigned char> coverage((size_t)side * side, 0);
    for (const stbrp_rect& r : rects) {
        BakedGlyph& g = glyphs[(size_t)r.id];
        if (g.width == 0 || g.height == 0) {
            g.x = 0;
            g.y = 0;
            continue;
        }
        g.x = r.x;
        g.y = r.y;
        stbtt_MakeGlyphBitmap(&face, &coverage[(size_t)g.y * side + g.x], g.width, g.height, side, scale, scale,
                              g.glyph);
    }
    std::vector<unsigned char> page((size_t)side * side * 4);
    for (size_t i = 0; i < coverage.size(); i++) {
        page[i * 4 + 0] = 255;
        page[i * 4 + 1] = 255;
        page[i * 4 + 2] = 255;
        page[i * 4 + 3] = coverage[i];
    }

    // Pairs come from the positioning table; a face whose positioning table holds
    // no pair for them (some carry only a stub) falls back to its older kern table.
    std::vector<stbtt_kerningentry> kernTable((size_t)stbtt_GetKerningTableLength(&face));
    if (!kernTable.empty()) stbtt_GetKerningTable(&face, kernTable.data(), (int)kernTable.size());
    std::vector<BakedKerning> kernings;
    for (const BakedGlyph& a : glyphs) {
        for (const BakedGlyph& b : glyphs) {
            int units = stbtt_GetGlyphKernAdvance(&face, a.glyph, b.glyph);
            if (units == 0) {
                for (const stbtt_kerningentry& k : kernTable) {
                    if (k.glyph1 == a.glyph && k.glyph2 == b.glyph) {
                        units = k.advance;
                        break;
                    }
                }
            }
            int amount = (int)lroundf((float)units * scale);
            if (amount != 0) kernings.push_back({a.id, b.id, amount});
        }
    }

    char pageName[512], pagePath[1024], fntPath[1024];
    snprintf(pageName, sizeof pageName, "%s_0.png", baseName);
    snprintf(pagePath, sizeof pagePath, "%s/%s", outFolder, pageName);
    snprintf(fntPath, sizeof fntPath, "%s/%s.fnt", outFolder, baseName);
    if (!stbi_write_png(pagePath, side, side, 4, page.data(), side * 4)) {
        fprintf(stderr, "fontbake: cannot write %s\n", pagePath);
        return 1;
    }

    FILE* out = fopen(fntPath, "wb");
    if (!out) {
        fprintf(stderr, "fontbake: cannot write %s\n", fntPath);
        return 1;
    }
    fprintf(out,
            "info face=\"%s\" size=%d bold=0 italic=0 charset=\"\" unicode=1 stretchH=100 smooth=1 aa=1 "
            "padding=0,0,0,0 spacing=%d,%d outline=0\n",
            faceName, pixelHeight, GLYPH_SPACING, GLYPH_SPACING);
    fprintf(out,
            "common lineHeight=%d base=%d scaleW=%d scaleH=%d pages=1 packed=0 alphaChnl=0 redChnl=4 greenChnl=4 "
            "blueChnl=4\n",
            lineHeight, base, side, side);
    fprintf(out, "page id=0 file=\"%s\"\n", pageName);
    fprintf(out, "chars count=%d\n", (int)glyphs.size());
    for (const BakedGlyph& g : glyphs) {
        fprintf(out,
                "char id=%-4d x=%-5d y=%-5d width=%-5d height=%-5d xoffset=%-5d yoffset=%-5d xadvance=%-5d "
                "page=0  chnl=15\n",
                g.id, g.x, g.y, g.width, g.height, g.xoffset, g.yoffset, g.xadvance);
    }
    fprintf(out, "kernings count=%d\n", (int)kernings.size());
    for (const BakedKerning& k : kernings) {
        fprintf(out, "kerning first=%-3d second=%-3d amount=%-4d\n", k.first, k.second, k.amount);
    }
    fclose(out);
    free(ttf);
    printf("%s: %d glyphs, %d kerning pairs, page %dx%d, lineHeight %d, base %d\n", fntPath, (int)glyphs.size(),
           (int)kernings.size(), side, side, lineHeight, base);
    return 0;
}
