// The debug overlay without a window: toggled by the backquote's release only, its sprite made
// and destroyed with it, and its exact text and fields. The shipped fonts are catalogued; texture
// uploads, canvases and glyph copies go to stand-ins.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "asset.h"
#include "debugOverlay.h"
#include "engine.h"
#include "game.h"
#include "input.h"
#include "map.h"
#include "support/testSupport.h"
#include "text.h"
#include "zellSprite.h"
#include "zellSpriteText.h"

namespace {

void fakeUpload(byte* pixels, AssetEntry* entry, byte) {
    entry->texture = 9;
    free(pixels);
}
void fakeDelete(AssetEntry* entry) { entry->texture = 0; }
uint32 fakeClock() { return 0; }
void noGlyph(AssetEntry*, Sprite*, const BlitParams*) {}
void noClear(Sprite*) {}

class Overlay : public testing::Test {
protected:
    DebugOverlay overlay;

    void SetUp() override {
        startBareEngine();
        assetSystem = &engine->assets;
        engine->buildTime = parseBuildTime("1583684192");
        strcpy(engine->sprites.defaultFontName, "OpenSans-Regular_40");
        setAssetGpuHooks(fakeUpload, fakeDelete, fakeClock);
        setGlyphBlitHook(noGlyph);
        setTextCanvasClearHook(noClear);
        const char* source = getenv("PELLORA_SOURCE_DIR");
        ASSERT_TRUE(source && chdir(source) == 0);
        testing::internal::CaptureStdout();
        initAssets(&engine->assets);
        testing::internal::GetCapturedStdout();
        memset(&overlay, 0x5A, sizeof overlay);   // start-up must clear whatever is there
        initDebugOverlay(&overlay);
    }

    void TearDown() override {
        for (int32 i = 0; i < SPRITES_MAX; i++) spriteDestroy(&engine->sprites.sprites[i]);
        mapDestroy(engine->sprites.fontTags);
        releaseAllAssets();
        spriteSetCanvasOps(nullptr);
        setAssetGpuHooks(nullptr, nullptr, nullptr);
        setGlyphBlitHook(nullptr);
        setTextCanvasClearHook(nullptr);
        free(engine);
        engine = nullptr;
        assetSystem = nullptr;
    }

    // One frame: the poll's key changes, the overlay step, then the key step.
    void frame(void (*poll)() = nullptr) {
        if (poll) poll();
        updateDebugOverlay(&overlay);
        keyStep();
    }
};

}  // namespace

TEST_F(Overlay, StartsHiddenOnLayer1000) {
    EXPECT_EQ(overlay.visible, 0);
    EXPECT_EQ(overlay.layer, 1000);
    EXPECT_EQ(overlay.sprite, nullptr);
}

TEST_F(Overlay, EachReleaseFlipsItAndHoldingDoesNothing) {
    // A tap within one poll reads 1, 2, 4, 3: the overlay shows on the third frame.
    const byte shown[] = {0, 0, 1, 1};
    frame([] { onKeyDown(KEY_BACKQUOTE); onKeyUp(KEY_BACKQUOTE); });
    EXPECT_EQ(overlay.visible, shown[0]);
    for (int32 i = 1; i < 4; i++) {
        frame();
        EXPECT_EQ(overlay.visible, shown[i]) << "frame " << i;
        EXPECT_EQ(overlay.sprite != nullptr, shown[i] == 1) << "frame " << i;
    }
    Sprite* first = overlay.sprite;
    int32 firstId = first->id;

    // Held with system repeats: nothing until the release, which hides it in that frame.
    frame([] { onKeyDown(KEY_BACKQUOTE); });
    for (int32 i = 0; i < 3; i++) frame([] { onKeyDown(KEY_BACKQUOTE); });
    EXPECT_EQ(overlay.visible, 1);
    EXPECT_EQ(overlay.sprite, first);
    frame([] { onKeyUp(KEY_BACKQUOTE); });
    EXPECT_EQ(overlay.visible, 0);
    EXPECT_EQ(overlay.sprite, nullptr);
    EXPECT_EQ(first->inUse, 0);

    // Shown again: a new sprite.
    frame([] { onKeyDown(KEY_BACKQUOTE); });
    frame([] { onKeyUp(KEY_BACKQUOTE); });
    ASSERT_NE(overlay.sprite, nullptr);
    EXPECT_GT(overlay.sprite->id, firstId);
}

TEST_F(Overlay, TextAndFieldsWhateverTheTimeZone) {
    setenv("TZ", "Asia/Tokyo", 1);
    tzset();
    engine->visibleSpriteCount = 7;
    engine->keyStates[KEY_BACKQUOTE] = KEY_JUST_RELEASED;
    updateDebugOverlay(&overlay);
    unsetenv("TZ");
    tzset();
    Sprite* s = overlay.sprite;
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->text, "Built Sun Mar  8 16:16:32 2020 UTC\nDev version: 1\nEarly version: 1\nInternal version: 1\n"
                          "Active Sprite: 7\n");
    EXPECT_EQ(s->layer, 1000);
    EXPECT_EQ(s->tint, 0xFFFFFFFFu);
    EXPECT_EQ(s->width, 1024);
    EXPECT_EQ(s->height, 512);
    EXPECT_EQ(s->wrapWidth, 1024);
    EXPECT_EQ(s->x, 0.0f);
    EXPECT_EQ(s->y, 0.0f);
    EXPECT_STREQ(s->fontName, "");

    // Every shown frame sets the text again with the last draw list's count and the layer.
    engine->keyStates[KEY_BACKQUOTE] = KEY_RELEASED;
    engine->visibleSpriteCount = 12;
    overlay.layer = 30;
    updateDebugOverlay(&overlay);
    EXPECT_NE(strstr(s->text, "Active Sprite: 12\n"), nullptr) << s->text;
    EXPECT_EQ(s->layer, 30);
}
