// Bitmap fonts, inline markup, text layout and text sprites, without a window:
// the catalogue's texture upload and the canvas clear and glyph blits are recorded fakes.
#include <gtest/gtest.h>
#include "asset.h"
#include "engine.h"
#include "map.h"
#include "memoryTools.h"
#include "sdl2_platform.h"
#include "text.h"
#include "zellSprite.h"
#include "zellSpriteText.h"
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

// A 16 x 16 opaque white RGBA PNG: the page image of the fixture fonts.
static const unsigned char PAGE_PNG[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x10, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0xf3, 0xff,
    0x61, 0x00, 0x00, 0x00, 0x16, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xf8, 0x4f, 0x21, 0x60,
    0x18, 0x35, 0x60, 0xd4, 0x80, 0x51, 0x03, 0x86, 0x8b, 0x01, 0x00, 0x5d, 0x78, 0xfc, 0x2e, 0xad,
    0x21, 0xa9, 0x5e, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

static const char* INFO = "info face=\"%s\" size=10 bold=0 italic=0 charset=\"\" unicode=1 stretchH=100 smooth=1 aa=1 "
                          "padding=0,0,0,0 spacing=1,1 outline=0\n";

// Layout font: ' ' advances 5 and 'a' 10, with no pairs among them, so word widths are plain sums.
static const char* LAYOUT_FNT =
    "info face=\"Layout\" size=10 bold=0 italic=0 charset=\"\" unicode=1 stretchH=100 smooth=1 aa=1 "
    "padding=0,0,0,0 spacing=1,1 outline=0\n"
    "common lineHeight=12 base=10 scaleW=16 scaleH=16 pages=1 packed=0 alphaChnl=0 redChnl=4 greenChnl=4 blueChnl=4\n"
    "page id=0 file=\"layout_0.png\"\n"
    "chars count=6\n"
    "char id=32   x=0 y=0 width=0  height=0 xoffset=0  yoffset=0 xadvance=5  page=0  chnl=15\n"
    "char id=97   x=1 y=2 width=8  height=9 xoffset=1  yoffset=2 xadvance=10 page=0  chnl=15\n"
    "char id=98   x=3 y=4 width=12 height=9 xoffset=-1 yoffset=2 xadvance=10 page=0  chnl=15\n"
    "char id=99   x=4 y=4 width=2  height=9 xoffset=0  yoffset=2 xadvance=10 page=0  chnl=15\n"
    "char id=8212 x=5 y=6 width=9  height=1 xoffset=0  yoffset=5 xadvance=9  page=0  chnl=15\n"
    "char id=65   x=0 y=0 width=9  height=9 xoffset=0  yoffset=2 xadvance=40 page=0  chnl=15\n"
    "kernings count=3\n"
    "kerning first=98  second=99  amount=-2\n"
    "kerning first=99  second=97  amount=3\n"
    "kerning first=8212  second=97  amount=7\n";

// A second font with another line height and page, for spans.
static const char* BIG_FNT =
    "info face=\"Big\" size=20 bold=0 italic=0 charset=\"\" unicode=1 stretchH=100 smooth=1 aa=1 "
    "padding=0,0,0,0 spacing=1,1 outline=0\n"
    "common lineHeight=20 base=16 scaleW=16 scaleH=16 pages=1 packed=0 alphaChnl=0 redChnl=4 greenChnl=4 blueChnl=4\n"
    "page id=0 file=\"big_0.png\"\n"
    "chars count=2\n"
    "char id=32 x=0 y=0 width=0  height=0  xoffset=0 yoffset=0 xadvance=6  page=0  chnl=15\n"
    "char id=97 x=2 y=3 width=14 height=15 xoffset=2 yoffset=4 xadvance=16 page=0  chnl=15\n";

static int32 blitCount;
static std::vector<BlitParams> blits;
static std::vector<AssetEntry*> blitPages;
static int32 clearCount;

static void fakeUpload(byte* pixels, AssetEntry* entry, byte) {
    static uint32 nextTexture = 100;
    entry->texture = nextTexture++;
    free(pixels);
}
static void fakeDelete(AssetEntry*) {}
static uint32 fakeClock() { return 0; }
static void recordBlit(AssetEntry* page, Sprite*, const BlitParams* p) {
    blitCount++;
    blits.push_back(*p);
    blitPages.push_back(page);
}
static void recordClear(Sprite*) { clearCount++; }

// The catalogue takes over a tracked block (a C-heap block could share the address of a
// released tracked one, which the tracked release would then refuse as a double free).
static void addFile(const char* path, const void* bytes, size_t size) {
    char* data = (char*)TRACKED_MALLOC(size + 1);
    memcpy(data, bytes, size);
    data[size] = 0;
    registerAsset(path, data, (int32)size);
}
static void addText(const char* path, const std::string& text) { addFile(path, text.data(), text.size()); }

class TextTest : public testing::Test {
protected:
    int32 liveBefore = 0;

    void SetUp() override {
        liveBefore = countLiveAllocations();
        engine = (Engine*)calloc(1, sizeof(Engine));
        assetSystem = &engine->assets;
        engine->sprites.fontTags = newMap(16);
        strcpy(engine->sprites.defaultFontName, "layout");
        setAssetGpuHooks(fakeUpload, fakeDelete, fakeClock);
        setGlyphBlitHook(recordBlit);
        setTextCanvasClearHook(recordClear);
        blitCount = clearCount = 0;
        blits.clear();
        blitPages.clear();
        addText("assets/fonts/layout.fnt", LAYOUT_FNT);
        addText("assets/fonts/big.fnt", BIG_FNT);
        addFile("assets/fonts/layout_0.png", PAGE_PNG, sizeof PAGE_PNG);
        addFile("assets/fonts/big_0.png", PAGE_PNG, sizeof PAGE_PNG);
        mapSetString(engine->sprites.fontTags, "b", "big");
        mapSetString(engine->sprites.fontTags, "i", "layout");
    }

    void TearDown() override {
        for (Sprite& s : engine->sprites.sprites) {
            if (s.text) TRACKED_FREE(s.text);
            if (s.plainText) TRACKED_FREE(s.plainText);
            if (s.pendingText) TRACKED_FREE(s.pendingText);
        }
        releaseAllAssets();
        mapDestroy(engine->sprites.fontTags);
        free(engine);
        engine = nullptr;
        assetSystem = nullptr;
        setAssetGpuHooks(nullptr, nullptr, nullptr);
        EXPECT_EQ(countLiveAllocations(), liveBefore) << "tracked blocks left behind";
    }

    Font* font(const char* name) { return (Font*)getFont(name)->data; }

    // A sprite record with a fake canvas, as spriteSetCanvas leaves it.
    Sprite* textSprite(int32 wrap = 512) {
        Sprite* s = &engine->sprites.sprites[0];
        s->inUse = 1;
        s->updates = 1;
        s->id = 7;
        s->alpha = 1.0f;
        s->scaleX = s->scaleY = 1.0f;
        s->width = s->height = 512;
        s->wrapWidth = wrap;
        s->canvasTexture = 99;
        return s;
    }
};

struct Layout {
    std::vector<GlyphQuad> quads = std::vector<GlyphQuad>(GLYPH_QUADS_MAX);
    int32 count = 0, width = 0, height = 0, result = 0;
};

static Layout lay(const char* text, int32 wrap, const char* fontName = nullptr, FontRange* ranges = nullptr,
                  int32 rangeCount = 0) {
    Layout l;
    l.result = layoutText(text, wrap, fontName, ranges, rangeCount, l.quads.data(), &l.count, &l.width, &l.height);
    return l;
}

// Fonts

TEST_F(TextTest, FixtureFontReadsFieldByField) {
    std::string text = std::string(INFO).replace(std::string(INFO).find("%s"), 2, "Fixture Face") +
                       "common lineHeight=33 base=26 scaleW=256 scaleH=256 pages=1 packed=0\n"
                       "page id=0 file=\"fixture_0.png\"\n"
                       "chars count=3\n"
                       "char id=66 x=1 y=2 width=3 height=4 xoffset=-5 yoffset=6 xadvance=7 page=0  chnl=15\n"
                       "char id=65 x=8 y=9 width=10 height=11 xoffset=12 yoffset=-13 xadvance=14 page=1  chnl=15\n"
                       "char id=32 x=0 y=0 width=0 height=0 xoffset=0 yoffset=0 xadvance=5 page=0 chnl=15\n"
                       "kernings count=4\n"
                       "kerning first=32  second=65  amount=-1\n"
                       "kerning first=65 second=66 amount=-2\n"
                       "kerning first=66  second=65  amount=4\n"
                       "kerning first=66  second=65  amount=9\n";
    addText("assets/fixture.fnt", text);
    addFile("assets/fixture_0.png", PAGE_PNG, sizeof PAGE_PNG);
    AssetEntry* entry = getFont("fixture");
    Font* f = (Font*)entry->data;
    EXPECT_EQ(entry->kind, ASSET_FONT);
    EXPECT_EQ(entry->group, ASSET_GROUP_FILE);
    EXPECT_STREQ(entry->path, "assets/fixture.fnt");
    EXPECT_EQ(f->sourceName, findAsset("assets/fixture.fnt", ASSET_FNT)->path);
    EXPECT_STREQ(f->face, "Fixture Face");
    EXPECT_EQ(f->size, 10);
    EXPECT_EQ(f->lineHeight, 33);
    EXPECT_STREQ(f->pageFile, "fixture_0.png");
    ASSERT_EQ(f->glyphCount, 3);
    EXPECT_EQ(f->kerningCount, 4);
    // Line order, every field, and the page-1 glyph kept like any other.
    const FontGlyph& b = f->glyphs[0];
    EXPECT_EQ(b.id, 66);
    EXPECT_EQ(b.x, 1);
    EXPECT_EQ(b.y, 2);
    EXPECT_EQ(b.width, 3);
    EXPECT_EQ(b.height, 4);
    EXPECT_EQ(b.xoffset, -5);
    EXPECT_EQ(b.yoffset, 6);
    EXPECT_EQ(b.xadvance, 7);
    EXPECT_EQ(f->glyphs[1].id, 65);
    EXPECT_EQ(f->glyphs[1].yoffset, -13);
    EXPECT_EQ(findGlyph(f, 65), &f->glyphs[1]);
    EXPECT_EQ(findGlyph(f, 67), nullptr);
    // One or two blanks before second= read alike; of two pairs for one couple, the first counts.
    EXPECT_EQ(getKerning(f, 32, 65), -1);
    EXPECT_EQ(getKerning(f, 65, 66), -2);
    EXPECT_EQ(getKerning(f, 66, 65), 4);
    EXPECT_EQ(getKerning(f, 65, 32), 0);
    // Asked again, by fragment or by the entry's path: the same entry, not parsed again.
    EXPECT_EQ(getFont("fixture"), entry);
    EXPECT_EQ(getFont(entry->path), entry);
}

// The lookups answer as a search of the tables in order would: the first glyph of a code and
// the first pair of a couple, for codes inside and outside the index, negative bytes, the
// quote swap, and more pairs than the hashed slots take.
TEST_F(TextTest, IndexedLookupsAgreeWithASearchInTableOrder) {
    for (const char* face : {"Plain", "Espresso-Dolce Bold"}) {
        SCOPED_TRACE(face);
        std::string text = std::string(INFO).replace(std::string(INFO).find("%s"), 2, face) +
                           "common lineHeight=20 base=16\npage id=0 file=\"p.png\"\n";
        std::vector<int32> ids;
        for (int32 c = -130; c < 300; c += 3) ids.push_back(c);
        for (int32 c : {39, 34, 65, 65, 8212, 8212, -1, 255, 256, 100000}) ids.push_back(c);   // duplicates: the first holds
        for (int32 c : {INT32_MAX, INT32_MIN, INT32_MAX - 1}) ids.push_back(c);   // the ends of 32 bits, past the index
        text += "chars count=" + std::to_string(ids.size()) + "\n";
        for (size_t i = 0; i < ids.size(); i++) {
            text += "char id=" + std::to_string(ids[i]) + " x=" + std::to_string(i) +
                    " y=0 width=1 height=1 xoffset=0 yoffset=0 xadvance=" + std::to_string(i) + " page=0  chnl=15\n";
        }
        int32 pairs = KERNING_INDEXED_MAX + 200;
        text += "kernings count=" + std::to_string(pairs) + "\n";
        for (int32 i = 0; i < pairs; i++) {
            // Couples repeat (the first holds); the last 200 lie past the hashed ones and are new couples.
            int32 first = i % 97 - 20, second = (i / 97) % 23 + 30;
            if (i >= KERNING_INDEXED_MAX) first = 77 + i % 3, second = 30 + i % 60;
            text += "kerning first=" + std::to_string(first) + "  second=" + std::to_string(second) +
                    "  amount=" + std::to_string(i % 50 + 1) + "\n";
        }
        Font* f = parseFontText(text.c_str());
        ASSERT_EQ(f->kerningCount, pairs);
        bool swap = strstr(face, "Espresso-Dolce") != nullptr;
        auto swapped = [&](int32 c) { return !swap ? c : c == 39 ? 34 : c == 34 ? 39 : c; };
        for (int32 c = -200; c < 400; c++) {
            const FontGlyph* want = nullptr;
            for (int32 i = 0; i < f->glyphCount && !want; i++) {
                if (f->glyphs[i].id == swapped(c)) want = &f->glyphs[i];
            }
            ASSERT_EQ(findGlyph(f, c), want) << c;
        }
        for (int32 c : {8212, 100000, 1000, INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1}) {
            const FontGlyph* want = nullptr;
            for (int32 i = 0; i < f->glyphCount && !want; i++) {
                if (f->glyphs[i].id == c) want = &f->glyphs[i];
            }
            EXPECT_EQ(findGlyph(f, c), want) << c;
        }
        for (int32 a = -25; a < 80; a++) {
            for (int32 b = 25; b < 90; b++) {
                int32 want = 0;
                for (int32 i = 0; i < f->kerningCount; i++) {
                    if (f->kernings[i].first == swapped(a) && f->kernings[i].second == swapped(b)) {
                        want = f->kernings[i].amount;
                        break;
                    }
                }
                ASSERT_EQ(getKerning(f, a, b), want) << a << "," << b;
            }
        }
        TRACKED_FREE(f->glyphs);
        TRACKED_FREE(f->kernings);
        TRACKED_FREE(f);
    }
}

TEST_F(TextTest, FontTextVariants) {
    struct Case {
        const char* name;
        std::string text;
        const char* face;
        int32 size, lineHeight;
        const char* pageFile;
        int32 glyphs, kernings;
    };
    std::string info = std::string(INFO).replace(std::string(INFO).find("%s"), 2, "F");
    std::string common = "common lineHeight=20 base=16\n";
    std::string page = "page id=0 file=\"p.png\"\n";
    std::string chars3 = "chars count=3\n";
    std::string charLine = "char id=65 x=1 y=1 width=1 height=1 xoffset=0 yoffset=0 xadvance=3 page=0  chnl=15\n";
    const Case cases[] = {
        {"crlf lines", "info face=\"F\" size=12\r\ncommon lineHeight=9\r\npage id=0 file=\"q.png\"\r\nchars count=1\r\n" +
                           charLine.substr(0, charLine.size() - 1) + "\r\n",
         "F", 12, 9, "q.png", 1, 0},
        {"blank line after common", info + common + "\n" + page + chars3 + charLine, "F", 10, 20, "", 0, 0},
        {"empty face stops the info line", "info face=\"\" size=12\n" + common + page, "", 0, 20, "p.png", 0, 0},
        {"no kernings line", info + common + page + chars3 + charLine, "F", 10, 20, "p.png", 1, 0},
        {"lines past the count", info + common + page + chars3 + charLine + charLine + charLine + charLine + charLine,
         "F", 10, 20, "p.png", 3, 0},
        {"lines before the count", info + common + page + charLine + charLine + "chars count=1\n" + charLine,
         "F", 10, 20, "p.png", 1, 0},
        {"negative counts", info + common + page + "chars count=-4\n" + charLine + "kernings count=-1\n" +
                                "kerning first=1 second=2 amount=3\n",
         "F", 10, 20, "p.png", 0, 0},
        {"count beyond the text", info + common + page + "chars count=2000000000\n" + charLine, "F", 10, 20, "p.png",
         1, 0},
        {"long face and page cut to their fields",
         "info face=\"" + std::string(100, 'x') + "\" size=12\n" + common + "page id=0 file=\"" +
             std::string(300, 'p') + "\"\n",
         nullptr, 0, 20, nullptr, 0, 0},
        {"final line without a break", info + common + page + "chars count=1\n" + charLine.substr(0, 40), "F", 10, 20,
         "p.png", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Font* f = parseFontText(c.text.c_str());
        if (c.face) EXPECT_STREQ(f->face, c.face);
        else EXPECT_EQ(strlen(f->face), (size_t)FONT_FACE_SIZE - 1);
        if (c.pageFile) EXPECT_STREQ(f->pageFile, c.pageFile);
        else EXPECT_EQ(strlen(f->pageFile), (size_t)FONT_PAGE_FILE_SIZE - 1);
        EXPECT_EQ(f->size, c.size);
        EXPECT_EQ(f->lineHeight, c.lineHeight);
        EXPECT_EQ(f->glyphCount, c.glyphs);
        EXPECT_EQ(f->kerningCount, c.kernings);
        EXPECT_LE(f->glyphCount, f->glyphCapacity);
        EXPECT_EQ(getKerning(f, 1, 2), 0);
        if (f->glyphs) TRACKED_FREE(f->glyphs);
        if (f->kernings) TRACKED_FREE(f->kernings);
        TRACKED_FREE(f);
    }
}

TEST_F(TextTest, EspressoDolceSwapsTheQuotesForGlyphsAndKerning) {
    std::string glyphs = "chars count=3\n"
                         "char id=39 x=1 y=0 width=1 height=1 xoffset=0 yoffset=0 xadvance=3\n"
                         "char id=34 x=2 y=0 width=1 height=1 xoffset=0 yoffset=0 xadvance=5\n"
                         "char id=65 x=3 y=0 width=1 height=1 xoffset=0 yoffset=0 xadvance=7\n"
                         "kernings count=1\n"
                         "kerning first=34 second=65 amount=-4\n";
    std::string head = "common lineHeight=20\npage id=0 file=\"p.png\"\n";
    addText("assets/swap.fnt", "info face=\"Espresso-Dolce Bold\" size=12\n" + head + glyphs);
    addText("assets/plain.fnt", "info face=\"Plain\" size=12\n" + head + glyphs);
    addFile("assets/p.png", PAGE_PNG, sizeof PAGE_PNG);
    Font* swap = font("swap");
    Font* plain = font("plain");
    EXPECT_EQ(findGlyph(swap, 39)->xadvance, 5);
    EXPECT_EQ(findGlyph(swap, 34)->xadvance, 3);
    EXPECT_EQ(findGlyph(swap, 65)->xadvance, 7);
    EXPECT_EQ(getKerning(swap, 39, 65), -4);
    EXPECT_EQ(getKerning(swap, 34, 65), 0);
    EXPECT_EQ(findGlyph(plain, 39)->xadvance, 3);
    EXPECT_EQ(getKerning(plain, 34, 65), -4);
    EXPECT_EQ(getKerning(plain, 39, 65), 0);
}

TEST_F(TextTest, ReleasingTheCatalogueReleasesFontTables) {
    int32 before = countLiveAllocations();
    getFont("layout");
    getFont("big");
    EXPECT_EQ(countLiveAllocations(), before + 5);   // two records, two glyph tables, one kerning table
    releaseAsset(getFont("big"));
    EXPECT_EQ(countLiveAllocations(), before + 3);
}

TEST_F(TextTest, MissingFontIsFatal) {
    EXPECT_EXIT({ dup2(2, 1); getFont("OpenSans-Regular_40"); }, testing::ExitedWithCode(1),
                "Failed to load fnt files OpenSans-Regular_40\nAssert failed at engine/src/text.cpp line");
}

// Fonts in a full catalogue

// Registers empty files until only `free` entries are left.
static void fillCatalogueTo(int32 free) {
    while (freeAssetEntries() > free) registerAsset("assets/filler.txt", nullptr, 0);
}

// A story that shows more pictures than the catalogue holds leaves the last entries to fonts:
// a font asked for afterwards is parsed and its page made from them, and its text draws.
TEST_F(TextTest, PicturesLeaveTheLastEntriesToFontsAndTheirPages) {
    auto picture = [](int32 i) { return "assets/pictures/p" + std::to_string(i) + ".png"; };
    fillCatalogueTo(FONT_ENTRIES_KEPT + 14);
    for (int32 i = 0; i < 10; i++) addFile(picture(i).c_str(), PAGE_PNG, sizeof PAGE_PNG);
    testing::internal::CaptureStdout();
    int32 shown = 0;
    for (int32 i = 0; i < 10; i++) shown += getTexture(picture(i).c_str()) ? 1 : 0;
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(shown, 4);
    EXPECT_EQ(freeAssetEntries(), FONT_ENTRIES_KEPT);
    EXPECT_NE(out.find("Asset catalogue full (2048 entries, the last 16 kept for fonts): no texture for " + picture(9)),
              std::string::npos)
        << out;
    FontRange ranges[1] = {{1, 2, "big"}};
    Layout l = lay("aa", 100, nullptr, ranges, 1);
    ASSERT_EQ(l.count, 2);
    AssetEntry* layoutPage = findAsset("layout_0", ASSET_TEXTURE);
    AssetEntry* bigPage = findAsset("big_0", ASSET_TEXTURE);
    ASSERT_NE(layoutPage, nullptr);
    ASSERT_NE(bigPage, nullptr);
    EXPECT_EQ(l.quads[0].texture, layoutPage);
    EXPECT_EQ(l.quads[1].texture, bigPage);
    EXPECT_EQ(l.quads[1].src.w, 14.0f);   // big's own glyph
    EXPECT_EQ(freeAssetEntries(), FONT_ENTRIES_KEPT - 4);   // two fonts and their pages
}

// With no room left at all, a font not parsed yet is drawn in the default font (else in the
// first font parsed), said once; a font is never kept without room for its page, and once
// room comes back it loads.
TEST_F(TextTest, AFontWithoutRoomIsDrawnInAFontThatStandsIn) {
    EXPECT_EQ(lay("a", 100).quads[0].src.w, 8.0f);   // the default font, parsed with its page
    AssetEntry* layoutFont = getFont("layout");
    AssetEntry* layoutPage = findAsset("layout_0", ASSET_TEXTURE);
    fillCatalogueTo(1);   // a font, but not its page
    testing::internal::CaptureStdout();
    EXPECT_EQ(getFont("big"), layoutFont);
    EXPECT_EQ(freeAssetEntries(), 1) << "nothing taken for a font without its page";
    fillCatalogueTo(0);
    FontRange ranges[1] = {{0, 2, "big"}};
    Layout l = lay("aa", 100, "big", ranges, 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Asset catalogue full (2048 entries): font assets/fonts/big.fnt is drawn in assets/fonts/layout.fnt\n");
    ASSERT_EQ(l.count, 2);
    EXPECT_EQ(l.quads[1].texture, layoutPage);
    EXPECT_EQ(l.quads[1].src.w, 8.0f);
    EXPECT_EQ(l.height, 12);
    EXPECT_EQ(ranges[0].fontName, layoutFont->path);
    // Room again: the next request parses the font itself.
    releaseAsset(&assetSystem->entries[assetSystem->count - 1]);
    releaseAsset(&assetSystem->entries[assetSystem->count - 2]);
    AssetEntry* big = getFont("big");
    EXPECT_STREQ(big->path, "assets/fonts/big.fnt");
    EXPECT_EQ(big->kind, ASSET_FONT);
    EXPECT_NE(findAsset("big_0", ASSET_TEXTURE), nullptr);
}

// A font whose page the catalogue does not have (a mod's or a download's font without its page
// image) would end the program at its first draw, and one whose page does not decode would draw
// nothing and try the decode at every layout: the default font stands in, said once, and the
// font is not kept, so its page is looked for again once it may have come.
TEST_F(TextTest, AFontWithoutADrawablePageIsDrawnInAFontThatStandsIn) {
    static const char NOT_A_PNG[] = "not a png";
    struct Case {
        const char* name;    // of the font and, with "_0.png", of its page
        bool catalogued;     // the page is a picture of the catalogue (one that does not decode)
        const char* said;
    } cases[] = {
        {"lonely", false,
         "Font page lonely_0.png is not in the catalogue: font assets/fonts/lonely.fnt is drawn in "
         "assets/fonts/layout.fnt\n"},
        {"broken", true,
         "Failed to generate broken_0.png(9)\n"
         "Font page broken_0.png does not decode: font assets/fonts/broken.fnt is drawn in assets/fonts/layout.fnt\n"},
    };
    EXPECT_EQ(lay("a", 100).quads[0].src.w, 8.0f);   // the default font, parsed with its page
    AssetEntry* layoutFont = getFont("layout");
    for (const Case& c : cases) {
        std::string pageName = std::string(c.name) + "_0.png";
        std::string pagePath = "assets/fonts/" + pageName;
        std::string text = BIG_FNT;
        text.replace(text.find("big_0.png"), strlen("big_0.png"), pageName);
        addText(("assets/fonts/" + std::string(c.name) + ".fnt").c_str(), text);
        if (c.catalogued) addFile(pagePath.c_str(), NOT_A_PNG, strlen(NOT_A_PNG));
        int32 entries = freeAssetEntries();
        testing::internal::CaptureStdout();
        FontRange ranges[1] = {{0, 1, c.name}};
        Layout l = lay("a", 100, nullptr, ranges, 1);
        lay("a", 100, nullptr, ranges, 1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.said);
        ASSERT_EQ(l.count, 1) << c.name;
        EXPECT_EQ(l.quads[0].src.w, 8.0f) << c.name;
        EXPECT_EQ(l.quads[0].texture, findAsset("layout_0", ASSET_TEXTURE)) << c.name;
        EXPECT_EQ(findAsset(c.name, ASSET_FONT), nullptr) << c.name;
        EXPECT_EQ(freeAssetEntries(), entries) << c.name << ": nothing kept for it";
        EXPECT_EQ(getFont(c.name), layoutFont) << c.name;
        // The page comes, or a good picture takes the broken one's place: the font is its own
        char* good = (char*)TRACKED_MALLOC(sizeof PAGE_PNG + 1);
        memcpy(good, PAGE_PNG, sizeof PAGE_PNG);
        good[sizeof PAGE_PNG] = 0;
        ASSERT_NE(replaceAsset(pagePath.c_str(), good, (int32)sizeof PAGE_PNG), nullptr);
        AssetEntry* found = getFont(c.name);
        EXPECT_STREQ(found->path, findAsset(c.name, ASSET_FNT)->path) << c.name;
        EXPECT_EQ(found->kind, ASSET_FONT) << c.name;
        EXPECT_NE(findAsset(pageName.c_str(), ASSET_TEXTURE), nullptr) << c.name;
    }
}

// Takes every free entry, as the textures of the pictures a story shows would.
static void takeEveryFreeEntry() {
    while (freeAssetEntries() > 0) tryAllocAssetEntry();
}

// A mod's picture in place of a font's page while the catalogue is full: the page keeps its
// entry, made again there from the new picture with its pin, so the font parsed before it still
// draws once the pictures shown next have taken every free entry. Another picture's texture is
// released with its file, as before.
TEST_F(TextTest, AReplacedFontPageKeepsItsEntryInAFullCatalogue) {
    auto tracked = [] {
        char* block = (char*)TRACKED_MALLOC(sizeof PAGE_PNG + 1);
        memcpy(block, PAGE_PNG, sizeof PAGE_PNG);
        block[sizeof PAGE_PNG] = 0;
        return block;
    };
    addFile("assets/pictures/p.png", PAGE_PNG, sizeof PAGE_PNG);
    ASSERT_NE(getTexture("assets/pictures/p.png"), nullptr);
    ASSERT_EQ(lay("a", 100).count, 1);   // the default font, parsed with its page
    AssetEntry* page = findAsset("layout_0", ASSET_TEXTURE);
    ASSERT_NE(page, nullptr);
    page->group = ASSET_GROUP_PINNED_FONT;
    uint32 before = page->texture;
    takeEveryFreeEntry();
    testing::internal::CaptureStdout();
    ASSERT_NE(replaceAsset("assets/fonts/layout_0.png", tracked(), (int32)sizeof PAGE_PNG), nullptr);
    ASSERT_NE(replaceAsset("assets/pictures/p.png", tracked(), (int32)sizeof PAGE_PNG), nullptr);
    EXPECT_EQ(findAsset("assets/pictures/p.png", ASSET_TEXTURE), nullptr);
    takeEveryFreeEntry();
    Layout l = lay("a", 100);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(l.count, 1);
    EXPECT_EQ(l.quads[0].texture, page);
    EXPECT_EQ(findAsset("assets/fonts/layout_0.png", ASSET_TEXTURE), page);
    EXPECT_NE(page->texture, before) << "made from the new picture";
    EXPECT_EQ(page->group, ASSET_GROUP_PINNED_FONT);
    // A new picture that does not decode leaves the page as it was, said
    uint32 kept = page->texture;
    static const char NOT_A_PNG[] = "not a png";
    char* junk = (char*)TRACKED_MALLOC(sizeof NOT_A_PNG);
    memcpy(junk, NOT_A_PNG, sizeof NOT_A_PNG);
    testing::internal::CaptureStdout();
    ASSERT_NE(replaceAsset("assets/fonts/layout_0.png", junk, (int32)strlen(NOT_A_PNG)), nullptr);
    l = lay("a", 100);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Failed to generate assets/fonts/layout_0.png(9)\n"
              "Font page assets/fonts/layout_0.png keeps its texture: the new picture does not decode\n");
    ASSERT_EQ(l.count, 1);
    EXPECT_EQ(l.quads[0].texture, page);
    EXPECT_EQ(page->texture, kept);
    EXPECT_TRUE(page->used);
}

// The default font itself without room: the first font parsed stands in, and with none parsed
// the text is laid out without glyphs. Either way it is said.
TEST_F(TextTest, WhatStandsInForTheDefaultFont) {
    struct Case {
        const char* parsed;   // a font parsed before the catalogue filled, or null
        const char* line;
        int32 quads;
        f32 width;            // of the glyph drawn
    } cases[] = {
        {nullptr, "font assets/fonts/layout.fnt is not drawn, and no font stands in\n", 0, 0.0f},
        {"big", "font assets/fonts/layout.fnt is drawn in assets/fonts/big.fnt\n", 1, 14.0f},
    };
    for (const Case& c : cases) {
        releaseAllAssets();
        memset(assetSystem, 0, sizeof *assetSystem);
        addText("assets/fonts/layout.fnt", LAYOUT_FNT);
        addText("assets/fonts/big.fnt", BIG_FNT);
        addFile("assets/fonts/layout_0.png", PAGE_PNG, sizeof PAGE_PNG);
        addFile("assets/fonts/big_0.png", PAGE_PNG, sizeof PAGE_PNG);
        if (c.parsed) getFont(c.parsed);
        fillCatalogueTo(0);
        testing::internal::CaptureStdout();
        Layout l = lay("a", 100);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("Asset catalogue full (2048 entries): ") + c.line);
        ASSERT_EQ(l.count, c.quads) << c.line;
        if (c.quads) EXPECT_EQ(l.quads[0].src.w, c.width);
        else EXPECT_EQ(l.height, 0);
    }
}

// Markup

TEST_F(TextTest, MarkupTable) {
    struct Case {
        const char* input;
        const char* plain;
        int32 count;
        int32 start, end;         // of the last span
        const char* fontName;     // of the last span
    };
    const Case cases[] = {
        {"Hello <b>world</b>", "Hello world", 1, 6, 11, "big"},
        {"a < b", "a < b", 0, 0, 0, nullptr},
        {"x<<b>y</b>", "x<y", 1, 2, 3, "big"},
        {"<q>unknown</q>", "<q>unknown</q>", 0, 0, 0, nullptr},
        {"<b>never closed", "never closed", 0, 0, 0, nullptr},
        {"stray</b> closing", "stray</b> closing", 0, 0, 0, nullptr},
        {"<b>one<i>two</i>", "onetwo", 1, 3, 6, "layout"},
        {"<b>a</b>-<i>b</x>", "a-b", 2, 2, 3, "layout"},
        {"no '>' at all <b", "no '>' at all <b", 0, 0, 0, nullptr},
        {"<b>x</b></b>", "x</b>", 1, 0, 1, "big"},
        {"<>empty</>", "<>empty</>", 0, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        char plain[SPRITE_TEXT_SIZE] = {};
        FontRange ranges[FONT_RANGES_MAX];
        int32 count = -1;
        parseTextMarkup(c.input, plain, ranges, &count);
        EXPECT_STREQ(plain, c.plain);
        ASSERT_EQ(count, c.count);
        if (count > 0) {
            EXPECT_EQ(ranges[count - 1].start, c.start);
            EXPECT_EQ(ranges[count - 1].end, c.end);
            EXPECT_STREQ(ranges[count - 1].fontName, c.fontName);
        }
    }
}

TEST_F(TextTest, MarkupBoundsSpansAndTagNames) {
    std::string many;
    for (int32 i = 0; i < FONT_RANGES_MAX + 1; i++) many += "<b>x</b>";
    std::vector<char> plain(SPRITE_TEXT_SIZE, 0);
    std::vector<FontRange> ranges(FONT_RANGES_MAX);   // exactly the callers' table: an overrun shows under ASan
    int32 count = 0;
    parseTextMarkup(many.c_str(), plain.data(), ranges.data(), &count);
    EXPECT_EQ(count, FONT_RANGES_MAX);
    EXPECT_EQ(std::string(plain.data()), std::string(FONT_RANGES_MAX + 1, 'x'));
    EXPECT_EQ(ranges[FONT_RANGES_MAX - 1].start, FONT_RANGES_MAX - 1);

    std::string longest(FONT_TAG_NAME_SIZE - 1, 't'), tooLong(FONT_TAG_NAME_SIZE, 'u');
    mapSetString(engine->sprites.fontTags, longest.c_str(), "big");
    mapSetString(engine->sprites.fontTags, tooLong.c_str(), "big");
    std::string kept = "<" + longest + ">y</>";
    std::fill(plain.begin(), plain.end(), 0);
    parseTextMarkup(kept.c_str(), plain.data(), ranges.data(), &count);
    EXPECT_STREQ(plain.data(), "y");
    EXPECT_EQ(count, 1);
    std::string asText = "<" + tooLong + ">y";
    std::fill(plain.begin(), plain.end(), 0);
    parseTextMarkup(asText.c_str(), plain.data(), ranges.data(), &count);
    EXPECT_EQ(std::string(plain.data()), asText);
    EXPECT_EQ(count, 0);
}

// Layout

TEST_F(TextTest, WrapBoundaryIsStrictlyGreater) {
    // After "aa " the pen is at 25 and the word "aa" measures 2 x (10 + 1) = 22.
    Layout stays = lay("aa aa", 47);
    ASSERT_EQ(stays.count, 5);
    EXPECT_EQ(stays.quads[3].dest.x, 26.0f);
    EXPECT_EQ(stays.quads[3].dest.y, 2.0f);
    EXPECT_EQ(stays.height, 12);
    Layout wraps = lay("aa aa", 46);
    EXPECT_EQ(wraps.quads[3].dest.x, 1.0f);
    EXPECT_EQ(wraps.quads[3].dest.y, 14.0f);
    EXPECT_EQ(wraps.height, 24);
    EXPECT_EQ(wraps.result, 24);
    // The first word is never measured, and wrapping happens only after a blank.
    Layout unbroken = lay("aaaaa", 10);
    EXPECT_EQ(unbroken.quads[4].dest.y, 2.0f);
    EXPECT_EQ(unbroken.height, 12);
}

TEST_F(TextTest, BlanksAndNewlinesAroundWraps) {
    // Second blank: an empty word, wrapping only once the pen (25) is past the width.
    Layout at25 = lay("aa  aa", 25);
    EXPECT_EQ(at25.quads[3].dest.y, 0.0f);    // the second blank stays
    EXPECT_EQ(at25.quads[4].dest.y, 14.0f);   // the word wraps
    Layout at24 = lay("aa  aa", 24);
    EXPECT_EQ(at24.quads[3].dest.x, 0.0f);    // the second blank starts a new line
    EXPECT_EQ(at24.quads[3].dest.y, 12.0f);
    EXPECT_EQ(at24.quads[4].dest.y, 26.0f);   // and the word after it, at pen 5 + 22 > 24, wraps again
    EXPECT_EQ(at24.height, 12 * 3);
    // A blank, a newline, then a word wider than the width: one empty line more.
    Layout wide = lay("a \naaaa", 30);
    EXPECT_EQ(wide.quads[2].dest.y, 2.0f + 24.0f);
    EXPECT_EQ(wide.height, 36);
}

TEST_F(TextTest, MetricsOfEmptyLinesWidthAndKerning) {
    Layout newlines = lay("\n\n", 100);
    EXPECT_EQ(newlines.count, 0);
    EXPECT_EQ(newlines.height, 36);
    Layout empty = lay("", 100);
    EXPECT_EQ(empty.count, 0);
    EXPECT_EQ(empty.width, 0);
    EXPECT_EQ(empty.height, 12);
    // b's image reaches past c's (kerned -2): the width is the largest right edge, not the last.
    Layout bc = lay("bc", 100);
    EXPECT_EQ(bc.quads[0].dest.x, -1.0f);
    EXPECT_EQ(bc.quads[1].dest.x, 8.0f);
    EXPECT_EQ(bc.width, 11);
    // Kerning reaches across a line break.
    Layout across = lay("c\na", 100);
    EXPECT_EQ(across.quads[1].dest.x, 4.0f);
    EXPECT_EQ(across.quads[1].dest.y, 14.0f);
    // The blank makes a quad of its own; source rectangles come from the glyph.
    Layout blank = lay("a a", 100);
    ASSERT_EQ(blank.count, 3);
    EXPECT_EQ(blank.quads[1].ch, ' ');
    EXPECT_EQ(blank.quads[0].src.x, 1.0f);
    EXPECT_EQ(blank.quads[0].src.h, 9.0f);
    EXPECT_EQ(blank.quads[0].texture, findAsset("layout_0", ASSET_TEXTURE));
}

TEST_F(TextTest, EmDashIsOneGlyphWithoutKerning) {
    Layout dash = lay("\xE2\x80\x94" "a", 100);
    ASSERT_EQ(dash.count, 2);
    EXPECT_EQ(dash.quads[0].ch, (signed char)0xE2);
    EXPECT_EQ(dash.quads[0].src.x, 5.0f);
    EXPECT_EQ(dash.quads[0].src.w, 9.0f);
    EXPECT_EQ(dash.quads[1].dest.x, 9.0f + 1.0f);   // the 8212/'a' pair does not apply
    Layout atEnd = lay("a\xE2\x80\x94", 100);
    EXPECT_EQ(atEnd.count, 2);
    Layout cut = lay("a\xE2\x80", 100);
    EXPECT_EQ(cut.count, 1);
    Layout lone = lay("\xE2" "a", 100);
    EXPECT_EQ(lone.count, 1);
    EXPECT_EQ(lone.quads[0].dest.x, 1.0f);
}

TEST_F(TextTest, SpansSwitchFontAndPageAtTheirStart) {
    FontRange ranges[1] = {{2, 4, "big"}};
    Layout mid = lay("aaaa", 1000, nullptr, ranges, 1);
    ASSERT_EQ(mid.count, 4);
    AssetEntry* layoutPage = findAsset("layout_0", ASSET_TEXTURE);
    AssetEntry* bigPage = findAsset("big_0", ASSET_TEXTURE);
    ASSERT_NE(bigPage, nullptr);
    EXPECT_EQ(mid.quads[1].texture, layoutPage);
    EXPECT_EQ(mid.quads[2].texture, bigPage);
    EXPECT_EQ(mid.quads[2].dest.x, 20.0f + 2.0f);
    EXPECT_EQ(mid.quads[3].dest.x, 36.0f + 2.0f);
    EXPECT_EQ(mid.quads[2].src.w, 14.0f);
    EXPECT_EQ(mid.height, 20);   // the last line ends in the span's font
    EXPECT_EQ(ranges[0].fontName, getFont("big")->path);   // now the font entry's identity
    // A wrap takes the line height of the font of the word's last byte.
    FontRange last[1] = {{3, 4, "big"}};
    Layout wrapped = lay("a aa", 10, nullptr, last, 1);
    EXPECT_EQ(wrapped.quads[2].dest.y, 20.0f + 2.0f);
    EXPECT_EQ(wrapped.height, 40);
    // An empty word wraps with the current font's line height; of overlapping ranges the last counts.
    FontRange both[2] = {{0, 6, "big"}, {4, 6, "layout"}};
    Layout overlap = lay("aa  aa", 37, nullptr, both, 2);   // the pen is at 38 at the second blank
    EXPECT_EQ(overlap.quads[3].dest.y, 20.0f);
    EXPECT_EQ(overlap.quads[4].texture, layoutPage);
    EXPECT_EQ(overlap.quads[1].texture, bigPage);
    // The named base font replaces the default.
    EXPECT_EQ(lay("a", 100, "big").quads[0].src.w, 14.0f);
}

// The rows a text shows on a canvas of n rows: its lines that end within them, wrapped lines
// and spans of another height counted as they are laid out.
TEST_F(TextTest, WholeRowsAreTheLinesThatEndWithinTheRows) {
    struct Case {
        const char* name;
        const char* text;
        int32 wrap;
        int32 rows;
        int32 expected;
    } cases[] = {
        {"a text that fits is its whole height", "a\na", 100, 24, 24},
        {"a line cut through its middle is left out", "a\na\na", 100, 30, 24},
        {"a line that ends on the last row counts", "a\na\na", 100, 36, 36},
        {"wrapped lines count as lines", "aa aa aa", 30, 30, 24},
        {"empty lines count", "\n\n\na", 100, 47, 36},
        {"no line ends within the rows", "a\na", 100, 11, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(layoutWholeRows(c.text, c.wrap, nullptr, nullptr, 0, c.rows), c.expected) << c.name;
    }
    // A span of the 20-row font makes its line 20 rows: "a\n" then the big line ends at 32.
    FontRange big[1] = {{2, 3, "big"}};
    EXPECT_EQ(layoutWholeRows("a\na\na", 100, nullptr, big, 1, 40), 32);
    Sprite* s = textSprite(100);
    spriteSetTextVerbatim(s, "<b>a</b>\na\na");
    EXPECT_EQ(s->textHeight, 20 + 12 + 12);
    EXPECT_EQ(spriteTextWholeRows(s, 40), 32) << "the sprite's own markup is read";
    EXPECT_EQ(spriteTextWholeRows(s, 1000), s->textHeight);
}

// Text sprites

TEST_F(TextTest, RedrawsOnlyWhenTheTextChanges) {
    Sprite* s = textSprite();
    spriteSetTextVerbatim(s, "");
    EXPECT_EQ(s->isText, 1);
    EXPECT_STREQ(s->imageName, "Text");
    EXPECT_EQ(clearCount, 0);
    EXPECT_EQ(blitCount, 0);
    spriteSetTextVerbatim(s, "a a");
    EXPECT_EQ(clearCount, 1);
    EXPECT_EQ(blitCount, 2);   // the blank is not drawn
    EXPECT_EQ(blits[1].dstX, 16);
    EXPECT_EQ(blits[1].srcWidth, 8);
    EXPECT_EQ(blits[1].scaleX, 1.0f);
    EXPECT_EQ(blits[1].tint, 0u);
    EXPECT_EQ(s->textWidth, 24);
    EXPECT_EQ(s->textHeight, 12);
    spriteSetTextVerbatim(s, "a a");
    spriteSetText(s, "a a");
    EXPECT_EQ(clearCount, 1);
    // Markup: the span draws from the other font's page.
    spriteSetTextVerbatim(s, "a<b>a</b>");
    EXPECT_STREQ(s->text, "a<b>a</b>");
    EXPECT_STREQ(s->plainText, "aa");
    EXPECT_EQ(blitPages.back(), findAsset("big_0", ASSET_TEXTURE));
    // A sprite font name replaces the default.
    strcpy(s->fontName, "big");
    spriteSetTextVerbatim(s, "a");
    EXPECT_EQ(s->textHeight, 20);
}

TEST_F(TextTest, FormatsAndVerbatimPercent) {
    Sprite* s = textSprite();
    spriteSetTextVerbatim(s, "100%");
    EXPECT_STREQ(s->text, "100%");
    spriteSetText(s, "100%%");
    EXPECT_STREQ(s->text, "100%");
    int32 clears = clearCount;
    // Compared before formatting: a format with conversions redraws on every call.
    const char* overlay = "Built %s UTC\nDev version: %d\nEarly version: %d\nInternal version: %d";
    spriteSetText(s, overlay, "today", 1, 1, 1);
    spriteSetText(s, overlay, "today", 1, 1, 1);
    EXPECT_EQ(clearCount, clears + 2);
    EXPECT_STREQ(s->text, "Built today UTC\nDev version: 1\nEarly version: 1\nInternal version: 1");
    spriteAppendTextf(s, " %d%%", 5);
    EXPECT_STREQ(s->text + strlen(s->text) - 3, " 5%");
}

TEST_F(TextTest, TextsAreCutToTheirBuffers) {
    Sprite* s = textSprite();
    std::string longText(SPRITE_TEXT_SIZE + 500, 'a');
    spriteSetTextVerbatim(s, longText.c_str());
    EXPECT_EQ(strlen(s->text), (size_t)SPRITE_TEXT_SIZE - 1);
    int32 clears = clearCount;
    spriteAppendChar(s, 'b');
    spriteAppendTextf(s, "%s", "bbb");
    EXPECT_EQ(clearCount, clears);   // full: nothing appended, nothing drawn
    spriteSetText(s, "%s", longText.c_str());
    EXPECT_EQ(strlen(s->text), (size_t)SPRITE_TEXT_SIZE - 1);
    spriteDeleteChars(s, 1);
    spriteAppendChar(s, 'b');
    EXPECT_EQ(s->text[SPRITE_TEXT_SIZE - 2], 'b');
    spriteDeleteChars(s, 2);
    spriteAppendTextf(s, "%s", "xyz");
    EXPECT_EQ(strlen(s->text), (size_t)SPRITE_TEXT_SIZE - 1);
    EXPECT_EQ(std::string(s->text + SPRITE_TEXT_SIZE - 3), "xy");
}

TEST_F(TextTest, AppendAndDeleteChars) {
    Sprite* s = textSprite();
    spriteAppendChar(s, 'a');   // no text yet: counts as empty
    EXPECT_STREQ(s->text, "a");
    spriteAppendTextf(s, "b%c", 'c');
    EXPECT_STREQ(s->text, "abc");
    struct Case {
        const char* text;
        int32 n;
        const char* after;
        bool redraws;
    };
    const Case cases[] = {
        {"abc", 1, "ab", true}, {"abc", 3, "", true}, {"abc", 5, "", true},
        {"abc", 0, "abc", false}, {"abc", -2, "abc", false}, {"", 4, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " minus " + std::to_string(c.n));
        spriteSetTextVerbatim(s, c.text);
        int32 clears = clearCount;
        spriteDeleteChars(s, c.n);
        EXPECT_STREQ(s->text, c.after);
        EXPECT_EQ(clearCount, clears + (c.redraws ? 1 : 0));
    }
    // With a deferred text, that text is cut in place and the canvas waits.
    spriteSetTextVerbatim(s, "shown");
    spriteSetTextDeferred(s, "hello");
    int32 clears = clearCount;
    spriteDeleteChars(s, 2);
    EXPECT_STREQ(s->pendingText, "hel");
    EXPECT_STREQ(s->text, "shown");
    spriteDeleteChars(s, 10);
    spriteDeleteChars(s, 1);
    EXPECT_STREQ(s->pendingText, "");
    EXPECT_EQ(clearCount, clears);
}

TEST_F(TextTest, DeferredTextIsDrawnOnceByTheUpdate) {
    Sprite* s = textSprite();
    spriteSetTextDeferred(s, "one ");
    spriteSetTextDeferred(s, "two ");   // replaces the first
    spriteAppendTextDeferred(s, "three");
    EXPECT_STREQ(s->pendingText, "two three");
    spriteSetTextVerbatim(s, "direct");
    int32 clears = clearCount;
    spriteUpdate(s);
    EXPECT_STREQ(s->text, "two three");
    EXPECT_EQ(s->pendingText, nullptr);
    EXPECT_EQ(clearCount, clears + 1);
    spriteUpdate(s);
    EXPECT_EQ(clearCount, clears + 1);
    // An appended deferred text on its own is a copy.
    spriteAppendTextDeferred(s, "four");
    EXPECT_STREQ(s->pendingText, "four");
}

TEST_F(TextTest, SheetsNullsAndCanvaslessSprites) {
    Sprite* s = textSprite();
    static const char sheetPath[] = "assets/sheet.png";
    s->animatedSheet = 1;
    s->imageName = sheetPath;
    testing::internal::CaptureStdout();
    spriteSetTextVerbatim(s, "hello");
    spriteSetText(s, "hello");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("animated sheet"), std::string::npos);
    EXPECT_EQ(s->imageName, sheetPath);
    EXPECT_EQ(s->isText, 0);
    EXPECT_EQ(clearCount, 0);
    EXPECT_EQ(blitCount, 0);

    spriteSetText(nullptr, "x");
    spriteSetTextVerbatim(nullptr, "x");
    spriteAppendTextf(nullptr, "x");
    spriteAppendChar(nullptr, 'x');
    spriteDeleteChars(nullptr, 1);
    spriteSetTextDeferred(nullptr, "x");
    spriteAppendTextDeferred(nullptr, "x");

    // Without a canvas the text is laid out and measured, and nothing is drawn.
    s->animatedSheet = 0;
    s->canvasTexture = 0;
    spriteSetTextVerbatim(s, "aa");
    EXPECT_EQ(s->textWidth, 19);
    EXPECT_EQ(clearCount, 0);
    EXPECT_EQ(blitCount, 0);
}

// The shipped fonts

TEST_F(TextTest, ShippedFontsCoverPrintableAsciiWithKerning) {
    const char* source = getenv("PELLORA_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const char* names[] = {"NunitoSans-Light_22", "NunitoSans-Light_26", "NunitoSans-Light_30", "OpenSans-Regular_40"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        for (const char* suffix : {".fnt", "_0.png"}) {
            std::string relative = std::string("assets/fonts/") + name + suffix;
            char* data = nullptr;
            int32 size = readWholeFile((std::string(source) + "/" + relative).c_str(), &data);
            ASSERT_NE(data, nullptr) << relative;
            addFile(relative.c_str(), data, (size_t)size);
            free(data);
        }
        Font* f = font(name);
        EXPECT_GT(f->lineHeight, 0);
        EXPECT_GT(f->kerningCount, 0);
        EXPECT_EQ(f->kerningCount, f->kerningCapacity);
        for (int32 c = 32; c <= 126; c++) EXPECT_NE(findGlyph(f, c), nullptr) << c;
        EXPECT_NE(findGlyph(f, EM_DASH_CODE), nullptr);
        int32 w = 0, h = 0;
        byte* pixels = decodePngAsset(f->pageFile, &w, &h);
        ASSERT_NE(pixels, nullptr);
        for (int32 i = 0; i < f->glyphCount; i++) {
            const FontGlyph& g = f->glyphs[i];
            EXPECT_TRUE(g.x >= 0 && g.y >= 0 && g.x + g.width <= w && g.y + g.height <= h) << g.id;
        }
        // Glyph pixels are white; their coverage is in alpha.
        const FontGlyph* m = findGlyph(f, 'M');
        int32 alphaSum = 0;
        for (int32 y = 0; y < m->height; y++) {
            for (int32 x = 0; x < m->width; x++) {
                const byte* px = pixels + ((m->y + y) * w + m->x + x) * 4;
                EXPECT_EQ(px[0], 255);
                alphaSum += px[3];
            }
        }
        EXPECT_GT(alphaSum, 0);
        free(pixels);
        // Getting the page texture by the font's name works as the story start-up asks.
        EXPECT_NE(getTexture(name), nullptr);
    }
}

// Metrics near the ends of 32 bits, as a hostile .fnt can hold them: the sums and the
// conversions saturate instead of overflowing (the sanitizer build stops on any overflow).
TEST_F(TextTest, ExtremeMetricsSaturate) {
    addText("assets/fonts/huge.fnt",
            "info face=\"Huge\" size=10\n"
            "common lineHeight=2147483647 base=10\n"
            "page id=0 file=\"layout_0.png\"\n"
            "chars count=3\n"
            "char id=97 x=0 y=0 width=2147483647 height=9 xoffset=2147483647 yoffset=2147483647 xadvance=2147483647\n"
            "char id=98 x=0 y=0 width=-2147483648 height=9 xoffset=-2147483648 yoffset=-2147483648 xadvance=-2147483648\n"
            "char id=32 x=0 y=0 width=0 height=0 xoffset=0 yoffset=0 xadvance=2147483647\n"
            "kernings count=1\n"
            "kerning first=97 second=97 amount=2147483647\n");
    Layout wide = lay("aaaa aaaa\naa\naa", 100, "huge");
    EXPECT_EQ(wide.width, INT32_MAX);
    EXPECT_EQ(wide.height, INT32_MAX);
    EXPECT_EQ(wide.result, INT32_MAX);
    ASSERT_GT(wide.count, 0);
    EXPECT_EQ(wide.quads[0].dest.x, 2147483647.0f);
    Layout narrow = lay("bbbb bbbb", 100, "huge");
    EXPECT_EQ(narrow.width, 0);   // nothing reaches right of the origin
    EXPECT_EQ(narrow.quads[1].dest.x, -2147483648.0f);
}
