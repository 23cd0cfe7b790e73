// Fuzz target: a script's text for the text area, cut, parsed as markup and laid out, then
// drawn for a few frames under every effect. The first input bytes pick the canvas size (some
// refused), the effects and the time; the rest is the text. No window: the canvas functions
// and the font page are stand-ins, the font is a small generated one with a tagged second font.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "asset.h"
#include "engine.h"
#include "map.h"
#include "memoryTools.h"
#include "textArea.h"
#include "zellSprite.h"

namespace {

constexpr size_t HEADER_BYTES = 6;   // width, height, modes (2), time, zoom time

void fakeCreate(Sprite* s) { s->canvasTexture = 1; }
void noSprite(Sprite*) {}
void noBlit(AssetEntry*, Sprite*, const BlitParams*) {}
void noBlitNamed(const char*, Sprite*, const BlitParams*) {}
void noBlitSprite(Sprite*, Sprite*, const BlitParams*) {}
void noFill(Sprite*, int32, int32, int32, int32, uint32) {}
const SpriteCanvasOps OPS = {fakeCreate, noSprite, noSprite, noBlit, noBlitNamed, noBlitSprite, noFill, noSprite, noSprite, nullptr};
void noTextureDelete(AssetEntry* entry) { entry->texture = 0; }

// A font of every printable character and the em dash, with a few kerning pairs.
std::string fontText(const char* face, const char* page, int32 size) {
    std::string t = std::string("info face=\"") + face + "\" size=" + std::to_string(size) + "\n";
    t += "common lineHeight=" + std::to_string(size + 4) + " base=" + std::to_string(size) + " scaleW=256 scaleH=256 pages=1\n";
    t += std::string("page id=0 file=\"") + page + "\"\n";
    t += "chars count=96\n";
    for (int32 c = 32; c < 127; c++) {
        t += "char id=" + std::to_string(c) + " x=" + std::to_string((c % 16) * 16) + " y=" + std::to_string((c / 16) * 16) +
             " width=" + std::to_string(c == 32 ? 0 : size / 2) + " height=" + std::to_string(size) +
             " xoffset=0 yoffset=0 xadvance=" + std::to_string(size / 2 + 1) + " page=0 chnl=15\n";
    }
    t += "char id=8212 x=0 y=0 width=20 height=2 xoffset=0 yoffset=8 xadvance=20 page=0 chnl=15\n";
    t += "kernings count=2\nkerning first=65 second=86 amount=-3\nkerning first=8212 second=65 amount=2\n";
    return t;
}

void addText(const char* path, const std::string& text) {
    char* data = (char*)TRACKED_MALLOC((int32)text.size() + 1);
    memcpy(data, text.c_str(), text.size() + 1);
    registerAsset(path, data, (int32)text.size());
}

void addPage(const char* path) {
    AssetEntry* e = allocAssetEntry();
    snprintf(e->path, sizeof e->path, "%s", path);
    e->kind = ASSET_TEXTURE;
    e->width = e->height = 256;
    e->texture = 1;
}

TextArea* area;

void setUp() {
    engine = (Engine*)calloc(1, sizeof(Engine));
    assetSystem = &engine->assets;
    setAssetGpuHooks(nullptr, noTextureDelete, nullptr);
    initSpriteSystem(&engine->sprites);
    spriteSetCanvasOps(&OPS);
    strcpy(engine->sprites.defaultFontName, "plain");
    mapSetString(engine->sprites.fontTags, "b", "bold");
    mapSetString(engine->sprites.fontTags, "i", "plain");
    addText("assets/fonts/plain.fnt", fontText("Plain", "plain_0.png", 20));
    addText("assets/fonts/bold.fnt", fontText("Bold", "bold_0.png", 30));
    addPage("assets/fonts/plain_0.png");
    addPage("assets/fonts/bold_0.png");
    area = (TextArea*)calloc(1, sizeof(TextArea));
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!engine) setUp();
    if (size < HEADER_BYTES) return 0;
    if (area->canvas) spriteDestroy(area->canvas);
    initTextArea(area);
    resizeTextArea(area, (int32)data[0] * 4 - 8, (int32)data[1] * 4 - 8);   // from refused sizes to 1012
    for (int32 bit = 0; bit < 16; bit++) {
        if ((data[2] | data[3] << 8) & (1 << bit)) addTextAreaMode(area, bit % 6);
    }
    area->jiggleX = (int32)data[4] - 128;
    area->jiggleY = (int32)data[5] * 1000000;
    area->waveX = (int32)data[5] - 100;
    area->waveY = (int32)data[4] * 1000000;
    area->waveSpeed = 3.0f;
    area->zoomTime = (f32)(data[5] % 4);

    std::string text((const char*)data + HEADER_BYTES, size - HEADER_BYTES);   // a script string has no NUL inside
    engine->time = (f32)data[4];
    setTextAreaText(area, text.c_str());
    for (int32 frame = 0; frame < 3; frame++) {
        engine->time += (f32)frame * 0.25f;
        drawTextArea(area);
    }
    return 0;
}
