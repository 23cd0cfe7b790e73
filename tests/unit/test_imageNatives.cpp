// Image natives through a real interpreter heap, on sprites without canvases (no window):
// the slot table, ids that outlive their sprites, property order, the pointer-flag buffer,
// the size statements, hierarchy refusals and the soft failures of bad names.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <string>
#include <vector>
#include "engine.h"
#include "game.h"
#include "imageNatives.h"
#include "js.h"
#include "support/testSupport.h"
#include "memoryTools.h"
#include "zellSprite.h"

static void ignoreError(const char*) {}

class ImageNatives : public testing::Test {
protected:
    void SetUp() override {
        if (!engine) {
            engine = (Engine*)calloc(1, sizeof(Engine));   // kept for the whole run
            engine->gameWidth = 1280;
            engine->gameHeight = 720;
            engine->platform = 1;
            engine->dt = 1.0f / 60.0f;
            initSpriteSystem(&engine->sprites);
            // the shipped catalogue, for the font and image name checks
            const char* source = getenv("PELLORA_SOURCE_DIR");
            ASSERT_TRUE(source && chdir(source) == 0);
            testing::internal::CaptureStdout();
            initAssets(&engine->assets);
            testing::internal::GetCapturedStdout();
        }
        game = (Game*)calloc(1, sizeof(Game));
        initJs();
        registerJsNative("addImage_internal", addImage_internal, 1);
        registerJsNative("addCanvasImage_internal", addCanvasImage_internal, 3);
        registerJsNative("addRectImage_internal", addRectImage_internal, 3);
        registerJsNative("add9SliceImage_internal", add9SliceImage_internal, 7);
        registerJsNative("addEmptyImage_internal", addEmptyImage_internal, 2);
        registerJsNative("setImageProps", setImageProps, 14);
        registerJsNative("setImageText_internal", setImageText_internal, 2);
        registerJsNative("getImageSize", getImageSize, 2);
        registerJsNative("getTextSize", getTextSize, 2);
        registerJsNative("getImageFrames", getImageFrames, 1);
        registerJsNative("getImageProps_internal", getImageProps_internal, 1);
        registerJsNative("destroyImage", destroyImage, 1);
        registerJsNative("addChild_internal", addChild_internal, 2);
        registerJsNative("gotoFrameNamed", gotoFrameNamed, 3);
        registerJsNative("gotoFrameNum", gotoFrameNum, 3);
        registerJsNative("copyPixels_internal", copyPixels_internal, 7);
        registerJsNative("setImageFont", setImageFont, 2);
        registerJsNative("getTextureWidth_internal", getTextureWidth_internal, 1);
        registerJsNative("getTextureHeight_internal", getTextureHeight_internal, 1);
        registerJsNative("setWordWrapWidth_internal", setWordWrapWidth_internal, 2);
    }
    void TearDown() override {
        destroyAllImages();
        for (int32 i = 0; i < SPRITES_MAX; i++) spriteDestroy(&engine->sprites.sprites[i]);
        shutdownJs();
        jsErrorHook = nullptr;
        free(game);
        game = nullptr;
    }

    static double number(const char* source) { return jsNumber(source); }
    static std::string text(const char* source) { return jsText(source); }
    static std::string captured(const char* source) {
        testing::internal::CaptureStdout();
        number(source);
        return testing::internal::GetCapturedStdout();
    }
    static int32 liveSprites() {
        int32 n = 0;
        for (int32 i = 0; i < SPRITES_MAX; i++) n += engine->sprites.sprites[i].inUse;
        return n;
    }
};

TEST_F(ImageNatives, SlotTableFillsInOrderRefusesThe257thAndReusesAFreedId) {
    number("var ids = []; for (var i = 0; i < 256; i++) ids.push(addImage_internal()); 0");
    EXPECT_EQ(text("ids.every(function (id, i) { return id === i; })"), "true");
    EXPECT_EQ(liveSprites(), IMAGES_MAX);

    testing::internal::CaptureStdout();
    EXPECT_EQ(number("addRectImage_internal(10, 10, 0xFF0000)"), -1);
    EXPECT_EQ(number("addEmptyImage_internal(10, 10)"), -1);
    EXPECT_EQ(number("addImage_internal()"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "msg: Too many images\nmsg: Too many images\nmsg: Too many images\n");
    EXPECT_EQ(liveSprites(), IMAGES_MAX);   // nothing made

    number("destroyImage(5); 0");
    EXPECT_EQ(game->imageSlots[5].sprite, nullptr);
    EXPECT_EQ(number("addImage_internal()"), 5);
}

TEST_F(ImageNatives, ChildIdGoesStaleWithItsParentAndTouchesNothingAfterwards) {
    number("var P = addImage_internal(), C = addImage_internal(); addChild_internal(P, C);"
           "setImageProps(C, 7, 7, 1, 1, 0, 0, 1, 0, 0, 3, false, false, false); 0");
    Sprite* c = game->imageSlots[1].sprite;
    ASSERT_EQ(c->parent, game->imageSlots[0].sprite);
    number("destroyImage(P); 0");
    EXPECT_EQ(liveSprites(), 0);

    // X takes the parent's slot and record; a runtime sprite (a text area, say) takes the
    // record C had. The stale id C must reach neither.
    number("var X = addImage_internal(); 0");
    Sprite* x = imageSprite((int32)number("X"));
    ASSERT_NE(x, nullptr);
    Sprite* other = spriteCreate(nullptr, nullptr, 0);
    ASSERT_EQ(other, c);
    other->width = 40;
    other->frameCount = 2;
    number("setImageProps(C, 99, 99, 2, 2, 0, 0, 0.5, 45, 0xFF00FF00, 8, true, true, true);"
           "setWordWrapWidth_internal(C, 77); gotoFrameNum(C, 1, 1); addChild_internal(X, C); 0");
    EXPECT_EQ(other->x, 0.0f);
    EXPECT_EQ(other->layer, 0);
    EXPECT_EQ(other->wrapWidth, 0);
    EXPECT_EQ(other->playing, 1);
    EXPECT_EQ(other->parent, nullptr);
    EXPECT_EQ(number("getImageFrames(C)"), 0);
    EXPECT_EQ(text("Array.prototype.join.call(getImageProps_internal(C))"), "0,0,0,0,0,0,0");
    number("destroyImage(C); 0");
    EXPECT_TRUE(other->inUse);
    EXPECT_TRUE(x->inUse);
    EXPECT_EQ(imageSprite((int32)number("X")), x);

    // Both freed slots are free again: the parent's by destroyImage, the child's because its sprite is gone.
    EXPECT_EQ(text("[addImage_internal(), addImage_internal(), addImage_internal()].join()"), "1,2,3");
}

TEST_F(ImageNatives, SpritesGoneOtherwiseAlsoInvalidateTheirIds) {
    number("var A = addImage_internal(); 0");
    Sprite* a = imageSprite(0);
    ASSERT_NE(a, nullptr);
    spriteDestroy(a);                                  // as a fade-out would
    Sprite* other = spriteCreate(nullptr, nullptr, 0);   // a runtime sprite takes the record
    ASSERT_EQ(other, a);
    number("setImageProps(A, 5, 5, 1, 1, 0, 0, 1, 0, 0, 9, false, false, false); destroyImage(A); 0");
    EXPECT_TRUE(other->inUse);
    EXPECT_EQ(other->layer, 0);
    destroyAllImages();   // shut-down leaves it alone too
    EXPECT_TRUE(other->inUse);
    spriteDestroy(other);
}

TEST_F(ImageNatives, SetImagePropsArgumentOrderAndFlagReading) {
    number("var I = addImage_internal();"
           "setImageProps(I, 1.5, 2.5, 3.5, 4.5, 0.25, -0.75, 0.125, 33.3, 0xFF123456, -7, true, true, true); 0");
    Sprite* s = imageSprite(0);
    EXPECT_EQ(s->x, 1.5f);
    EXPECT_EQ(s->y, 2.5f);
    EXPECT_EQ(s->scaleX, 3.5f);
    EXPECT_EQ(s->scaleY, 4.5f);
    EXPECT_EQ(s->skewX, 0.25f);
    EXPECT_EQ(s->skewY, -0.75f);
    EXPECT_EQ(s->alpha, 0.125f);
    EXPECT_EQ(s->rotation, 33.3f);
    EXPECT_EQ(s->tint, 0xFF123456u);   // above INT32_MAX, kept whole
    EXPECT_EQ(s->layer, -7);
    EXPECT_EQ(s->smooth, 1);
    EXPECT_EQ(s->centerPivot, 1);
    EXPECT_EQ(s->keepRest, 1);

    // Only the boolean true sets a flag.
    number("setImageProps(I, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 'yes', {}); 0");
    EXPECT_EQ(s->smooth, 0);
    EXPECT_EQ(s->centerPivot, 0);
    EXPECT_EQ(s->keepRest, 0);

    // Ids that name no image change nothing: empty slot, NaN, non-number, out of range, negative.
    number("setImageProps(I, 9, 9, 9, 9, 0, 0, 1, 0, 0, 42, true, true, true); 0");
    const char* bad[] = {"1", "NaN", "undefined", "'0'", "256", "-1", "1e12"};
    for (const char* id : bad) {
        std::string call = std::string("setImageProps(") + id + ", 5, 5, 5, 5, 0, 0, 0, 0, 0, 1, false, false, false); 0";
        number(call.c_str());
        EXPECT_EQ(s->x, 9.0f) << id;
        EXPECT_EQ(s->layer, 42) << id;
    }
    // A fractional id is truncated toward zero.
    number("setImageProps(0.9, 6, 6, 1, 1, 0, 0, 1, 0, 0, 0, false, false, false); 0");
    EXPECT_EQ(s->x, 6.0f);
}

TEST_F(ImageNatives, PointerFlagBufferBytes) {
    number("var I = addImage_internal(); 0");
    Sprite* s = imageSprite(0);
    s->justPressed = 1;
    s->justReleased = 0;
    s->pressed = 1;
    s->justHovered = 0;
    s->justUnhovered = 1;
    s->hovered = 1;
    s->held = 1;   // not part of the buffer
    s->currentFrame = 300;
    EXPECT_EQ(text("var p = getImageProps_internal(I); p.length + ':' + Array.prototype.join.call(p)"),
              "7:1,0,1,0,1,1,44");
    s->currentFrame = -1;
    EXPECT_EQ(number("getImageProps_internal(I)[6]"), 255);
    EXPECT_EQ(text("Array.prototype.join.call(getImageProps_internal(200))"), "0,0,0,0,0,0,0");
    EXPECT_EQ(text("Array.prototype.join.call(getImageProps_internal('x'))"), "0,0,0,0,0,0,0");
}

TEST_F(ImageNatives, SizeStatementsNameTheScriptIndexNotTheId) {
    for (int i = 0; i < 4; i++) number("addImage_internal()");
    Sprite* s = imageSprite(3);
    s->width = 200;
    s->height = 100;
    s->textWidth = 31;
    s->textHeight = 17;
    number("var images = []; images[7] = {}; getImageSize(3, 7); getTextSize(3, 7); 0");
    EXPECT_EQ(text("[images[7].width, images[7].height, images[7].textWidth, images[7].textHeight].join()"),
              "200,100,31,17");

    // The exact statements show when they fail (the error hook prints the code).
    jsErrorHook = ignoreError;
    number("images = undefined; 0");
    EXPECT_EQ(captured("getImageSize(3, 7); 0"), "Code was:\nimages[7].width = 200;\nimages[7].height = 100;\n\n");
    EXPECT_EQ(captured("getTextSize(3, 7.9); 0"),
              "Code was:\nimages[7].textWidth = 31;\nimages[7].textHeight = 17;\n\n");
    EXPECT_EQ(captured("getImageSize(9, 7); getTextSize(NaN, 7); 0"), "");   // invalid ids evaluate nothing
}

TEST_F(ImageNatives, FramesGotoAndStop) {
    number("var I = addImage_internal(); 0");
    Sprite* s = imageSprite(0);
    s->frames = (SpriteFrame*)trackedCalloc(3 * (int32)sizeof(SpriteFrame));   // released with the sprite
    s->frameCount = 3;
    strcpy(s->frames[0].name, "idle_0001");
    strcpy(s->frames[1].name, "walk_0001");
    strcpy(s->frames[2].name, "walk_0002");
    for (int i = 0; i < 3; i++) s->frames[i].rect = Rect{(f32)(10 * i), 0, 10, 10};
    s->currentFrame = 0;
    EXPECT_EQ(number("getImageFrames(I)"), 3);

    number("gotoFrameNum(I, 2, 0); 0");
    EXPECT_EQ(s->currentFrame, 2);
    EXPECT_EQ(s->playing, 1);
    number("gotoFrameNamed(I, 'walk', 1); 0");
    EXPECT_EQ(s->currentFrame, 1);
    EXPECT_EQ(s->playing, 0);
    s->playing = 1;
    number("gotoFrameNum(I, 7, 1); 0");   // out of range: no frame change, but stop still halts
    EXPECT_EQ(s->currentFrame, 1);
    EXPECT_EQ(s->playing, 0);
    s->playing = 1;
    std::string out = captured("gotoFrameNamed(I, 5, 1); 0");   // not a string: nothing at all
    EXPECT_EQ(s->playing, 1);
    EXPECT_NE(out.find("msg: gotoFrameNamed"), std::string::npos);
}

TEST_F(ImageNatives, HierarchyRefusesCyclesAndNeedsTwoValidIds) {
    number("var A = addImage_internal(), B = addImage_internal(), C = addImage_internal(); 0");
    Sprite* a = imageSprite(0);
    Sprite* b = imageSprite(1);
    Sprite* c = imageSprite(2);
    testing::internal::CaptureStdout();
    number("addChild_internal(A, A); addChild_internal(A, B); addChild_internal(B, C);"
           "addChild_internal(C, A); addChild_internal(B, A); addChild_internal(A, 77); addChild_internal(77, C); 0");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(a->parent, nullptr);
    EXPECT_EQ(b->parent, a);
    EXPECT_EQ(c->parent, b);
    number("destroyImage(A); 0");   // ends: no cycle to recurse through
    EXPECT_EQ(liveSprites(), 0);
}

TEST_F(ImageNatives, IdReadAsIntegerForFontAndWrapWidth) {
    number("addImage_internal(); addImage_internal(); 0");
    Sprite* s0 = imageSprite(0);
    Sprite* s1 = imageSprite(1);
    number("setWordWrapWidth_internal(1, 333.9); setWordWrapWidth_internal('x', 120); 0");
    EXPECT_EQ(s1->wrapWidth, 333);
    EXPECT_EQ(s0->wrapWidth, 120);   // a non-number id reads as 0 here

    number("setImageFont(1, 'NunitoSans-Light_22'); setImageFont(null, 'OpenSans-Regular_40'); 0");
    EXPECT_STREQ(s1->fontName, "NunitoSans-Light_22");
    EXPECT_STREQ(s0->fontName, "OpenSans-Regular_40");

    // Refused, with a message, leaving the name as it was: not a string, no such font, too long.
    std::string out = captured("setImageFont(1, 22); setImageFont(1, 'NoSuchFont_12');"
                               "setImageFont(1, new Array(300).join('N')); 0");
    EXPECT_STREQ(s1->fontName, "NunitoSans-Light_22");
    EXPECT_EQ(out,
              "msg: setImageFont: the font name is not a string\n"
              "msg: setImageFont: no font named NoSuchFont_12\n"
              "msg: setImageFont: the font name is too long\n");
    number("setImageFont(1, ''); 0");   // empty: the default font
    EXPECT_STREQ(s1->fontName, "");
}

TEST_F(ImageNatives, BadImageNamesFailSoftlyWithoutTakingASlot) {
    std::string out = captured("var r = [addImage_internal('no-such-picture'), addCanvasImage_internal(5, 10, 10),"
                               " add9SliceImage_internal(null, 10, 10, 0, 0, 0, 0),"
                               " addCanvasImage_internal('no-such-picture', 10, 10),"
                               " getTextureWidth_internal(3), getTextureHeight_internal('no-such-picture')].join(); 0");
    EXPECT_EQ(text("r"), "-1,-1,-1,-1,0,0");
    EXPECT_EQ(out,
              "msg: addImage_internal: no image named no-such-picture\n"
              "msg: addCanvasImage_internal: the image name is not a string\n"
              "msg: add9SliceImage_internal: the image name is not a string\n"
              "msg: addCanvasImage_internal: no image named no-such-picture\n"
              "msg: getTextureWidth_internal: the image name is not a string\n"
              "msg: getTextureHeight_internal: no image named no-such-picture\n");
    EXPECT_EQ(liveSprites(), 0);
    EXPECT_EQ(number("addImage_internal(42)"), 0);   // a non-string name still makes a bare sprite
    EXPECT_EQ(imageSprite(0)->imageName, nullptr);
}

TEST_F(ImageNatives, TextNativeIgnoresNonStringsAndInvalidIds) {
    number("addImage_internal(); 0");
    std::string out = captured("setImageText_internal(0, 5); setImageText_internal(0); setImageText_internal(9, 'x'); 0");
    EXPECT_EQ(imageSprite(0)->isText, 0);
    EXPECT_EQ(out, "msg: setImageText_internal: the text is not a string\n"
                   "msg: setImageText_internal: the text is not a string\n");
}

// A hostile fixture file registered under a catalogue path.
static void registerFixture(const char* file, const std::string& path) {
    std::vector<unsigned char> bytes = readFixtureFile("hostile", file);
    ASSERT_FALSE(bytes.empty()) << file;
    char* data = (char*)TRACKED_MALLOC(bytes.size() + 1);
    memcpy(data, bytes.data(), bytes.size());
    data[bytes.size()] = 0;
    registerAsset(path.c_str(), data, (int32)bytes.size());
}

// Pictures a mod or a download could bring that do not decode as PNG: every image native
// refuses them with a message and -1 (0 for the size getters), and the program goes on. A
// JPEG or GIF is named as such, in the message and in refusedImageFormat, and a PNG too large
// to take gives its size against the limits, also in refusedImageReason, for the story to say.
TEST_F(ImageNatives, UndecodablePicturesAreRefusedWithoutEndingTheProgram) {
    struct Case {
        const char* file;
        const char* why;      // the message after "msg: NATIVE: "
        const char* format;   // refusedImageFormat after the refusal
        const char* reason;   // refusedImageReason after it
    } cases[] = {
        {"gif_named.png", "assets/hostile/gif_named.png is a GIF picture named .png: only PNG pictures are read", "GIF",
         ""},
        {"jpeg_named.png", "assets/hostile/jpeg_named.png is a JPEG picture named .png: only PNG pictures are read",
         "JPEG", ""},
        // No GL here: the side limit is the pixel limit.
        {"huge_header.png",
         "the image assets/hostile/huge_header.png is refused: it is 100000 x 100000 pixels, and a picture may have "
         "sides to 16777216 and 16777216 pixels in all",
         "", "it is 100000 x 100000 pixels, and a picture may have sides to 16777216 and 16777216 pixels in all"},
        {"truncated.png", "the image assets/hostile/truncated.png does not decode", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string name = std::string("assets/hostile/") + c.file;
        registerFixture(c.file, name);
        std::string call = "var r = [addImage_internal('" + name + "'), addCanvasImage_internal('" + name +
                           "', 8, 8), add9SliceImage_internal('" + name + "', 8, 8, 0, 0, 0, 0), getTextureWidth_internal('" +
                           name + "')].join(); 0";
        std::string out = captured(call.c_str());
        EXPECT_EQ(text("r"), "-1,-1,-1,0");
        for (const char* native : {"addImage_internal", "addCanvasImage_internal", "add9SliceImage_internal",
                                   "getTextureWidth_internal"}) {
            std::string line = std::string("msg: ") + native + ": " + c.why + "\n";
            EXPECT_NE(out.find(line), std::string::npos) << out;
        }
        EXPECT_EQ(text("refusedImageFormat"), c.format);
        EXPECT_EQ(text("refusedImageReason"), c.reason);
        EXPECT_EQ(findAsset(name.c_str(), ASSET_TEXTURE), nullptr);
        EXPECT_EQ(liveSprites(), 0);
    }
}

// Pictures saved as .jpg or .gif are no PNG entries at all: a name that finds one of them says
// what it found; a name that finds nothing, or a usable image, leaves refusedImageFormat empty.
// A name that finds a PNG only with letters of either case names it, also in refusedImageCase.
TEST_F(ImageNatives, AJpegOrGifFileIsNamedWhenNoPngMatches) {
    registerFixture("jpeg_named.png", "assets/pictures/photo.jpg");
    registerFixture("gif_named.png", "assets/pictures/drawing.gif");
    registerFixture("truncated.png", "assets/pictures/Bakery-Sign.png");
    std::string out = captured("var r = [addImage_internal('photo'), refusedImageFormat, addImage_internal('drawing.gif'),"
                               " refusedImageFormat, addImage_internal('nothing'), refusedImageFormat,"
                               " addImage_internal('bakery-sign'), refusedImageCase, addImage_internal('Photo'),"
                               " refusedImageCase].join('/'); 0");
    EXPECT_EQ(text("r"), "-1/JPEG/-1/GIF/-1//-1/assets/pictures/Bakery-Sign.png/-1/");
    EXPECT_EQ(out, "msg: addImage_internal: photo is a JPEG picture (assets/pictures/photo.jpg): only PNG pictures are read\n"
                   "msg: addImage_internal: drawing.gif is a GIF picture (assets/pictures/drawing.gif): only PNG pictures are read\n"
                   "msg: addImage_internal: no image named nothing\n"
                   "msg: addImage_internal: no image named bakery-sign, but there is assets/pictures/Bakery-Sign.png: "
                   "picture names are matched case for case\n"
                   "msg: addImage_internal: no image named Photo\n");
}
