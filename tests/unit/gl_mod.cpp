// A zip mod replacing images that sprites show, under a real GL 3.3 core context (hidden
// window, run under Xvfb): a static image switches to the new texture on a cleared canvas, an
// animated sheet takes the new texture's size, nine-slice and canvas-for-image canvases are
// kept, and a member that is no picture leaves the old one in place. The canvases are read back.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "asset.h"
#include "engine.h"
#include "game.h"
#include "gl_renderer.h"
#include "memoryTools.h"
#include "sdl2_platform.h"
#include "support/testSupport.h"
#include "unzipper.h"
#include "zellSprite.h"

namespace {

typedef std::vector<unsigned char> Bytes;

const Rgba RED = {255, 0, 0, 255}, BLUE = {0, 0, 255, 255}, CLEAR = {0, 0, 0, 0};

Bytes png(int32 w, int32 h, uint32 (*colour)(int32 x, int32 y)) { return pngOfColours(w, h, colour); }

void catalogue(const char* path, const Bytes& bytes) {
    char* data = (char*)TRACKED_MALLOC(bytes.size() + 1);
    memcpy(data, bytes.data(), bytes.size());
    data[bytes.size()] = 0;
    registerAsset(path, data, (int32)bytes.size());
}

// An archive of stored members, local headers only.
Bytes storedZip(const std::vector<std::pair<std::string, Bytes>>& members) {
    Bytes zip;
    for (const auto& m : members) appendZipMember(zip, m.first, m.second);
    return zip;
}

// The mod file's bytes through the loader, then every frame step until the queue is empty.
std::string loadMod(const Bytes& zip) {
    char* data = (char*)TRACKED_MALLOC(zip.size() + 1);
    memcpy(data, zip.data(), zip.size());
    data[zip.size()] = 0;
    testing::internal::CaptureStdout();
    onModLoaded(data, (int32)zip.size());
    while (game->modQueue.count > 0) updateModAssets();
    return testing::internal::GetCapturedStdout();
}

std::vector<Rgba> canvas(const Sprite* s) { return readTexture(s->canvasTexture, s->width, s->height); }

class GlEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        openGlTestWindow("mod test");
        if (::testing::Test::HasFatalFailure()) return;
        startEngineOnShippedAssets(true);
        const char* source = getenv("PELLORA_SOURCE_DIR");
        ASSERT_NE(source, nullptr);
        char* spr = nullptr;
        int32 size = readWholeFile((std::string(source) + "/tests/fixtures/imageNatives/sheet.spr").c_str(), &spr);
        ASSERT_NE(spr, nullptr);
        catalogue("assets/test/sheet.spr", Bytes(spr, spr + size));
        free(spr);
        catalogue("assets/test/sheet.png", png(64, 32, [](int32 x, int32) { return x < 32 ? 0xFF0000FFu : 0x0000FFFFu; }));
        catalogue("assets/test/a.png", png(4, 4, [](int32, int32) { return 0xFF0000FFu; }));
    }
    void TearDown() override {
        stopEngine();
        closeGlTestWindow();
    }
};
const bool registered = (::testing::AddGlobalTestEnvironment(new GlEnvironment), true);

TEST(GlMod, SpritesShowingAReplacedImageSwitchToIt) {
    game = (Game*)calloc(1, sizeof(Game));
    renderer->glErrorCount = 0;
    Sprite* still = spriteCreate("assets/test/a.png", nullptr, 0);
    Sprite* panel = spriteCreate(nullptr, nullptr, 0);
    spriteSetNineSlice(panel, "assets/test/a.png", 8, 8, 1, 1, 3, 3);
    Sprite* copySource = spriteCreate(nullptr, nullptr, 0);
    spriteSetCanvasForImage(copySource, "assets/test/a.png", 4, 4);
    Sprite* sheet = spriteCreate("assets/test/sheet.png", nullptr, 0);
    ASSERT_TRUE(sheet->animatedSheet);
    ASSERT_EQ(sheet->textureWidth, 64);
    for (const Rgba& t : canvas(still)) ASSERT_EQ(t, RED);

    // Blue with a transparent left half; a sheet twice as wide
    Bytes blue = png(4, 4, [](int32 x, int32) { return x < 2 ? 0u : 0x0000FFFFu; });
    Bytes wide = png(128, 32, [](int32, int32) { return 0x00FF00FFu; });
    std::string out = loadMod(storedZip({{"test/a.png", blue}, {"test/sheet.png", wide}}));
    EXPECT_EQ(out.find("refused"), std::string::npos) << out;

    AssetEntry* texture = findAsset("assets/test/a.png", ASSET_TEXTURE);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(still->imageName, texture->path);
    std::vector<Rgba> texels = canvas(still);
    for (int y = 0; y < 4; y++) {
        for (int x = 0; x < 4; x++) EXPECT_EQ(texels[y * 4 + x], x < 2 ? CLEAR : BLUE) << x << "," << y;
    }
    for (const Rgba& t : canvas(panel)) EXPECT_EQ(t, RED) << "a nine-slice panel keeps its canvas";
    EXPECT_EQ(panel->imageName, texture->path);
    for (const Rgba& t : canvas(copySource)) EXPECT_EQ(t, CLEAR) << "a canvas for copies is not pasted over";
    EXPECT_EQ(sheet->textureWidth, 128);
    EXPECT_EQ(sheet->textureHeight, 32);
    EXPECT_EQ(sheet->imageName, findAsset("assets/test/sheet.png", ASSET_TEXTURE)->path);

    // A member that is no picture: a message, and the blue image stays on screen and in the catalogue
    out = loadMod(storedZip({{"test/a.png", Bytes{'n', 'o', 'p', 'e'}}}));
    EXPECT_NE(out.find("Mod image assets/test/a.png is refused: it is no PNG picture; the old one stays"),
              std::string::npos)
        << out;
    EXPECT_EQ(findAsset("assets/test/a.png", ASSET_TEXTURE), texture);
    EXPECT_EQ(still->imageName, texture->path);
    EXPECT_EQ(canvas(still), texels);

    spriteDestroy(still);
    spriteDestroy(panel);
    spriteDestroy(copySource);
    spriteDestroy(sheet);
    releaseModQueue();
    free(game);
    game = nullptr;
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    EXPECT_EQ(renderer->glErrorCount, 0) << "a GL error was reported";
}

}  // namespace
