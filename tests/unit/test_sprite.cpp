// Sprites without a window: the pool and hierarchy, the per-frame update (pointer flags,
// animation, transform, fade), frame lists, images and sheets, canvases and nine-slice,
// and the placement helpers. The renderer's canvas functions are replaced by a recorder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <unistd.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "asset.h"
#include "easing.h"
#include "engine.h"
#include "gl_renderer.h"
#include "map.h"
#include "memoryTools.h"
#include "zellSprite.h"

// The recorder behind the canvas functions.
struct Recorded {
    // Counters for each recorded canvas call. SetUp zeroes them, and several tests zero them again
    // mid-test, so each test's numbers count only its own calls.
    int32 creates, clears, deletes, fills, frameHooks, sheetHooks;
    // fakeCreate pre-increments this, so the first canvas gets handle 1 and no created canvas ever
    // holds 0. fakeDelete relies on that to tell a real canvas from none.
    uint32 nextTexture;
    uint32 lastFillColour;
    // A copy of each BlitParams as passed, so tests can read fields after the caller's struct is
    // gone.
    std::vector<BlitParams> blits;  // every copy, in order
    // Parallel to blits: entry i names the source of blits[i]. It holds the asset path, the named
    // image, or the text "sprite" for sprite-to-sprite copies.
    std::vector<std::string> blitSources;
};
static Recorded rec;

// Mimics a texture sized exactly to the sprite box. It hands out a fresh nonzero handle and copies
// width and height into the texture size fields.
static void fakeCreate(Sprite* s) {
    rec.creates++;
    s->canvasTexture = ++rec.nextTexture;
    s->textureWidth = s->width;
    s->textureHeight = s->height;
}
static void fakeClear(Sprite*) { rec.clears++; }
// Counts only when the sprite holds a nonzero canvas texture. Destroying a plain sprite or a
// container (hasCanvas 1 but canvasTexture 0) therefore leaves deletes unchanged.
static void fakeDelete(Sprite* s) {
    if (s->canvasTexture) rec.deletes++;
}
// The image and named-image copies record the same way; only the source label differs.
static void fakeBlitImage(AssetEntry* image, Sprite*, const BlitParams* p) {
    rec.blits.push_back(*p);
    rec.blitSources.push_back(image->path);
}
static void fakeBlitNamed(const char* image, Sprite*, const BlitParams* p) {
    rec.blits.push_back(*p);
    rec.blitSources.push_back(image);
}
static void fakeBlitSprite(Sprite*, Sprite*, const BlitParams* p) {
    rec.blits.push_back(*p);
    rec.blitSources.push_back("sprite");
}
static void fakeFill(Sprite*, int32, int32, int32, int32, uint32 colour) {
    rec.fills++;
    rec.lastFillColour = colour;
}
static void fakeFrameHook(Sprite*) { rec.frameHooks++; }
static void fakeSheetHook(Sprite*) { rec.sheetHooks++; }

// Positional aggregate initialisation, so the entries must follow the field order of
// SpriteCanvasOps. The last hook is left null.
static const SpriteCanvasOps RECORDER = {fakeCreate,     fakeClear, fakeDelete,    fakeBlitImage, fakeBlitNamed,
                                         fakeBlitSprite, fakeFill,  fakeFrameHook, fakeSheetHook, nullptr};

// Frees the decoded pixel buffer it receives, since nothing else does. This keeps the
// live-allocation counts balanced when a PNG is decoded for nine-slice guides.
static void fakeUpload(byte* pixels, AssetEntry* entry, byte) {
    entry->texture = 7;
    free(pixels);
}
static void fakeAssetDelete(AssetEntry* entry) { entry->texture = 0; }
// A fixed clock for the asset system.
static uint32 fakeClock() { return 0; }

// Copies exactly size bytes into a TRACKED_MALLOC block and appends a terminator. The block is
// visible to countLiveAllocations and stays live while its registered asset exists.
static char* trackedText(const char* text, int32 size) {
    char* block = (char*)TRACKED_MALLOC(size + 1);
    memcpy(block, text, (size_t)size);
    block[size] = 0;
    return block;
}

// A texture entry without pixels or GL, as getTexture would leave it.
static AssetEntry* addTexture(const char* path, int32 w, int32 h) {
    // Builds the entry directly with no decoding. snprintf cuts a path longer than the entry's
    // path field instead of overrunning it.
    AssetEntry* e = allocAssetEntry();
    snprintf(e->path, sizeof(e->path), "%s", path);
    e->kind = ASSET_TEXTURE;
    e->width = w;
    e->height = h;
    e->texture = 5;
    return e;
}

// Registers the text under path with its exact length. Embedded bytes are kept; the terminator is
// not counted.
static void addText(const char* path, const std::string& text) {
    registerAsset(path, trackedText(text.data(), (int32)text.size()), (int32)text.size());
}

// stb's write callback. Each call appends one chunk of the encoded PNG to the vector passed as
// context.
static void writeToVector(void* context, void* data, int size) {
    std::vector<char>* out = (std::vector<char>*)context;
    out->insert(out->end(), (char*)data, (char*)data + size);
}

// A PNG of the given RGBA pixels registered under path.
static void addPng(const char* path, const std::vector<byte>& rgba, int32 w, int32 h) {
    // Encodes the RGBA pixels as a PNG in memory. The row stride is w * 4. The encoded bytes are
    // registered as a file-like asset, so loading them goes through decoding and fakeUpload.
    std::vector<char> png;
    stbi_write_png_to_func(writeToVector, &png, w, h, 4, rgba.data(), w * 4);
    registerAsset(path, trackedText(png.data(), (int32)png.size()), (int32)png.size());
}

// Sums the inUse flags over every pool slot, including slots the test never touched.
static int32 spritesInUse() {
    int32 n = 0;
    for (int32 i = 0; i < SPRITES_MAX; i++) n += engine->sprites.sprites[i].inUse;
    return n;
}

class SpriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Unbuffered stdout. Text printed just before a fatal exit, or inside CaptureStdout, then
        // reaches the file descriptor at once, where the matchers look for it.
        setvbuf(stdout, nullptr, _IONBF, 0);
        // calloc zeroes every Engine field. This includes renderer.maxTextureSize, which one
        // canvas test sets later to lower the limit.
        engine = (Engine*)calloc(1, sizeof(Engine));
        assetSystem = &engine->assets;
        // One sixtieth of a second per update. At fps 60 the animation tests then expect one frame
        // step per update after the first.
        engine->dt = 1.0f / 60.0f;
        engine->gameWidth = 1280;
        engine->gameHeight = 720;
        // The GPU hooks go in before any asset is created, so uploads and deletes never reach GL.
        setAssetGpuHooks(fakeUpload, fakeAssetDelete, fakeClock);
        initSpriteSystem(&engine->sprites);
        rec = Recorded();
        spriteSetCanvasOps(&RECORDER);
        // Taken after the pool and recorder are set up, so later checks count only what the test
        // itself allocates.
        baseline = countLiveAllocations();
    }
    void TearDown() override {
        // Destroys every slot. The last test of the pool group shows that destroying a free record
        // does nothing, so already freed slots are harmless here.
        for (int32 i = 0; i < SPRITES_MAX; i++) spriteDestroy(&engine->sprites.sprites[i]);
        mapDestroy(engine->sprites.fontTags);
        releaseAllAssets();
        setAssetGpuHooks(nullptr, nullptr, nullptr);
        // Both hook tables are cleared so no later fixture calls into this recorder.
        spriteSetCanvasOps(nullptr);
        free(engine);
        engine = nullptr;
        assetSystem = nullptr;
    }
    // One frame of pointer input, then the sprite update.
    void frame(Sprite* s, int32 mx, int32 my, byte down, byte justDown, byte justUp) {
        engine->time += engine->dt;
        engine->mouseX = mx;
        engine->mouseY = my;
        engine->mouseDown = down;
        engine->mouseJustDown = justDown;
        engine->mouseJustUp = justUp;
        spriteUpdate(s);
    }
    // A container of the given size: a hit box and transform with no canvas texture and no
    // recorder create.
    Sprite* panel(int32 w, int32 h) {
        Sprite* s = spriteCreate(nullptr, nullptr, 0);
        spriteMakeContainer(s, w, h);
        return s;
    }
    int32 baseline = 0;
};

// ---- Pool and hierarchy

TEST_F(SpriteTest, NewSpriteCarriesTheDefaults) {
    // Set before creation so createdTime can be checked against 2.5.
    engine->time = 2.5f;
    Sprite* s = spriteCreate(nullptr, nullptr, 0);
    // An empty pool hands out slot 0 first.
    EXPECT_EQ(s, &engine->sprites.sprites[0]);
    EXPECT_EQ(s->inUse, 1);
    EXPECT_EQ(s->updates, 1);
    EXPECT_EQ(s->visible, 1);
    EXPECT_EQ(s->alpha, 1.0f);
    EXPECT_EQ(s->scaleX, 1.0f);
    EXPECT_EQ(s->scaleY, 1.0f);
    EXPECT_EQ(s->followsCamera, 1);
    EXPECT_EQ(s->scaledToWindow, 1);
    EXPECT_EQ(s->loop, 1);
    EXPECT_EQ(s->playing, 1);
    EXPECT_EQ(s->fps, 60);
    EXPECT_EQ(s->textColour, 0xFFFFFFu);
    EXPECT_EQ(s->pointerAlphaThreshold, -1.0f);
    EXPECT_EQ(s->createdTime, 2.5f);
    EXPECT_EQ(s->currentFrame, 0);
    EXPECT_EQ(s->tint, 0u);
    EXPECT_EQ(s->layer, 0);
    EXPECT_EQ(s->id, 0);
    EXPECT_EQ(s->parent, nullptr);
    Matrix3 identity;
    matrixIdentity(&identity);
    EXPECT_TRUE(matrixEqual(&s->worldMatrix, &identity));
    EXPECT_TRUE(matrixEqual(&s->contentMatrix, &identity));
    EXPECT_TRUE(matrixEqual(&s->parentMatrix, &identity));
    // A sprite with no canvas costs no create call and no tracked allocation.
    EXPECT_EQ(rec.creates, 0);  // no canvas, no allocation
    EXPECT_EQ(countLiveAllocations(), baseline);
}

TEST_F(SpriteTest, FreedRecordIsReusedLowestFirstWithANewSerialAndZeroed) {
    // On the first pass through the pool each id equals its slot index, because the serial starts
    // at 0.
    for (int32 i = 0; i < SPRITES_MAX; i++) ASSERT_EQ(spriteCreate(nullptr, nullptr, 0)->id, i);
    // Slot 100 gets a canvas, a text buffer, a tint, a built transform cache and a parent. Reuse
    // can then show that every one of them is cleared.
    Sprite* victim = &engine->sprites.sprites[100];
    spriteSetCanvas(victim, 10, 10);
    victim->isText = 1;
    victim->text = (char*)TRACKED_MALLOC(SPRITE_TEXT_SIZE);
    victim->tint = 0x12345678;
    victim->x = 4.0f;
    spriteUpdateTransform(victim);
    spriteAddChild(&engine->sprites.sprites[3], victim);
    spriteDestroy(victim);
    // The one delete is the victim's canvas.
    EXPECT_EQ(rec.deletes, 1);

    Sprite* again = spriteCreate(nullptr, nullptr, 0);
    EXPECT_EQ(again, victim);
    // The serial keeps counting past the pool size, so a reused slot gets id SPRITES_MAX rather
    // than its index.
    EXPECT_EQ(again->id, SPRITES_MAX);
    EXPECT_EQ(again->isText, 0);
    EXPECT_EQ(again->hasCanvas, 0);
    EXPECT_EQ(again->text, nullptr);
    EXPECT_EQ(again->parent, nullptr);
    EXPECT_EQ(again->canvasTexture, 0u);
    EXPECT_EQ(again->tint, 0u);
    EXPECT_EQ(again->transformCache.built, 0);
    EXPECT_EQ(again->transformCache.x, 0.0f);
    // Destroying the victim also cleared its slot in its parent's child list.
    for (int32 i = 0; i < SPRITE_CHILDREN_MAX; i++) ASSERT_EQ(engine->sprites.sprites[3].children[i], nullptr);
}

// Inside EXPECT_EXIT, dup2(2, 1) sends stdout to stderr, which is what the regex reads. The
// pool-full message is expected before the assert line.
TEST_F(SpriteTest, CreatingPastTheFullPoolIsFatal) {
    for (int32 i = 0; i < SPRITES_MAX; i++) spriteCreate(nullptr, nullptr, 0);
    EXPECT_EXIT(
        {
            dup2(2, 1);
            spriteCreate(nullptr, nullptr, 0);
        },
        testing::ExitedWithCode(1), "Sprite pool full.*\n.*Assert failed at engine/src/zellSprite.cpp line");
}

TEST_F(SpriteTest, DestroyTakesTheChildrenAndOnlyThem) {
    struct Case {
        const char* name;
        int32 destroyFirst;  // 0 none, 1 the first child
        byte moveToOther;    // the first child moves to another parent before the destroy
        // Case 1 frees parent, a and b, leaving other. Case 2 frees a first, then parent and b,
        // again leaving other. Case 3 moves a to other first, so a survives with other: 2 in use.
        int32 inUseAfter;    // of parent, two children and the other parent
    } cases[] = {
        {"parent with two children frees three", 0, 0, 1},
        {"child destroyed first clears its slot", 1, 0, 1},
        {"moved child survives its first parent", 0, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sprite* parent = spriteCreate(nullptr, nullptr, 0);
        Sprite* a = spriteCreate(nullptr, nullptr, 0);
        Sprite* b = spriteCreate(nullptr, nullptr, 0);
        Sprite* other = spriteCreate(nullptr, nullptr, 0);
        spriteAddChild(parent, a);
        spriteAddChild(parent, b);
        if (c.destroyFirst) {
            spriteDestroy(a);
            // Destroying a clears only its own slot; b stays in slot 1, so slots are not
            // compacted.
            EXPECT_EQ(parent->children[0], nullptr);
            EXPECT_EQ(parent->children[1], b);
        }
        if (c.moveToOther) {
            spriteAddChild(other, a);
            EXPECT_EQ(parent->children[0], nullptr);
            EXPECT_EQ(other->children[0], a);
            EXPECT_EQ(a->parent, other);
        }
        spriteDestroy(parent);
        EXPECT_EQ(spritesInUse(), c.inUseAfter);
        EXPECT_EQ(other->inUse, 1);
        // The pool is emptied between cases so spritesInUse counts one case only.
        for (int32 i = 0; i < SPRITES_MAX; i++) spriteDestroy(&engine->sprites.sprites[i]);
    }
}

TEST_F(SpriteTest, AddingTwiceFillsOneSlotAndAFullParentChangesNothing) {
    Sprite* parent = spriteCreate(nullptr, nullptr, 0);
    Sprite* child = spriteCreate(nullptr, nullptr, 0);
    spriteAddChild(parent, child);
    // A second add of the same child fills no second slot.
    spriteAddChild(parent, child);
    EXPECT_EQ(parent->children[0], child);
    EXPECT_EQ(parent->children[1], nullptr);

    // 512 slots full needs 513 sprites: plant stand-in pointers.
    Sprite* full = spriteCreate(nullptr, nullptr, 0);
    // A static record whose address fills every child slot of full, without needing
    // SPRITE_CHILDREN_MAX pool sprites. Adding to a full parent must then leave child under its
    // old parent.
    static Sprite standIn;
    for (int32 i = 0; i < SPRITE_CHILDREN_MAX; i++) full->children[i] = &standIn;
    spriteAddChild(full, child);
    EXPECT_EQ(child->parent, parent);
    EXPECT_EQ(parent->children[0], child);
    // Cleared again so TearDown's destroy of full does not walk into the static record.
    for (int32 i = 0; i < SPRITE_CHILDREN_MAX; i++) full->children[i] = nullptr;
}

TEST_F(SpriteTest, ASpriteCannotBecomeItsOwnAncestor) {
    Sprite* a = spriteCreate(nullptr, nullptr, 0);
    Sprite* b = spriteCreate(nullptr, nullptr, 0);
    Sprite* c = spriteCreate(nullptr, nullptr, 0);
    spriteAddChild(a, b);
    spriteAddChild(b, c);
    struct Case {
        Sprite* parent;
        Sprite* child;
    } cases[] = {{a, a}, {b, a}, {c, a}, {c, b}};
    for (const Case& k : cases) {
        testing::internal::CaptureStdout();
        spriteAddChild(k.parent, k.child);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("Refused to add sprite"), std::string::npos);
    }
    EXPECT_EQ(a->parent, nullptr);
    EXPECT_EQ(b->parent, a);
    EXPECT_EQ(c->parent, b);
    EXPECT_EQ(c->children[0], nullptr);
    EXPECT_EQ(a->children[1], nullptr);
    // Update and destroy still end.
    spriteUpdate(c);
    // Destroying a takes b and c with it, leaving nothing in use.
    spriteDestroy(a);
    EXPECT_EQ(spritesInUse(), 0);
}

TEST_F(SpriteTest, RemovingFromTheWrongParentIsFatal) {
    Sprite* a = spriteCreate(nullptr, nullptr, 0);
    Sprite* b = spriteCreate(nullptr, nullptr, 0);
    Sprite* child = spriteCreate(nullptr, nullptr, 0);
    spriteAddChild(a, child);
    // The assert fires in a forked child process, so in this process child is still under a for
    // the real remove below.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            spriteRemoveChild(b, child);
        },
        testing::ExitedWithCode(1), "Assert failed at engine/src/zellSprite.cpp");
    spriteRemoveChild(a, child);
    EXPECT_EQ(child->parent, nullptr);
    EXPECT_EQ(a->children[0], nullptr);
}

// The .spr has two side-by-side frames, so walk.png loads as a sheet with frame and sequence
// buffers. A child with a canvas and three text buffers is attached to test that destroy releases
// them.
TEST_F(SpriteTest, DestroyReleasesEveryBufferAndTheCanvas) {
    addTexture("assets/anim/walk.png", 128, 32);
    addText("assets/anim/walk.spr", "walk_0\n0 0 32 32\n0 0 32 32\nwalk_1\n32 0 32 32\n0 0 32 32\n");
    Sprite* sheet = spriteCreate("assets/anim/walk.png", nullptr, 0);
    ASSERT_NE(sheet->frames, nullptr);
    ASSERT_NE(sheet->sequences, nullptr);
    Sprite* s = spriteCreate(nullptr, nullptr, 0);
    spriteSetCanvas(s, 10, 10);
    s->text = (char*)TRACKED_MALLOC(SPRITE_TEXT_SIZE);
    s->plainText = (char*)TRACKED_MALLOC(SPRITE_TEXT_SIZE);
    s->pendingText = (char*)TRACKED_MALLOC(8);
    spriteAddChild(sheet, s);
    spriteDestroy(sheet);
    // Destroying the sheet also destroyed its child, freeing the frames, sequences and all three
    // text buffers. The one delete is the child's canvas, because a sheet creates none.
    EXPECT_EQ(countLiveAllocations(), baseline + 1);  // only the frame list's text remains
    EXPECT_EQ(rec.deletes, 1);
    spriteDestroy(sheet);  // a free record: nothing
    EXPECT_EQ(rec.deletes, 1);
}

// copy is a separate array with the same text, so a match means the path text is compared rather
// than the pointer.
TEST_F(SpriteTest, UsesAssetComparesThePathText) {
    AssetEntry* e = addTexture("assets/ui/button.png", 4, 4);
    Sprite* s = spriteCreate(nullptr, nullptr, 0);
    static char copy[] = "assets/ui/button.png";
    EXPECT_EQ(spriteUsesAsset(e), 0);
    s->imageName = copy;
    EXPECT_EQ(spriteUsesAsset(e), 1);
    spriteDestroy(s);
    EXPECT_EQ(spriteUsesAsset(e), 0);
}

// Pre-order: a, then a's child a1, then b.
TEST_F(SpriteTest, CollectDescendantsIsPreOrder) {
    Sprite* root = spriteCreate(nullptr, nullptr, 0);
    Sprite* a = spriteCreate(nullptr, nullptr, 0);
    Sprite* a1 = spriteCreate(nullptr, nullptr, 0);
    Sprite* b = spriteCreate(nullptr, nullptr, 0);
    spriteAddChild(root, a);
    spriteAddChild(root, b);
    spriteAddChild(a, a1);
    Sprite* out[SPRITES_MAX];
    int32 n = 0;
    spriteCollectDescendants(root, out, &n);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(out[0], a);
    EXPECT_EQ(out[1], a1);
    EXPECT_EQ(out[2], b);
}

// ---- Pointer flags

TEST_F(SpriteTest, HitBoxEdgesAreInclusiveOfWidthLessOne) {
    struct Case {
        int32 x, y;
        byte hovered;
    } cases[] = {{0, 0, 1}, {99, 49, 1}, {100, 49, 0}, {99, 50, 0}, {-1, 0, 0}};
    for (const Case& c : cases) {
        Sprite* s = panel(100, 50);
        frame(s, c.x, c.y, 0, 0, 0);
        EXPECT_EQ(s->hovered, c.hovered) << c.x << "," << c.y;
        EXPECT_EQ(s->justHovered, c.hovered);
        spriteDestroy(s);
    }
}

TEST_F(SpriteTest, PressHoldReleaseFrameByFrame) {
    Sprite* s = panel(100, 50);
    // Hovering first means the press in step 1 begins over the sprite.
    frame(s, 10, 10, 0, 0, 0);  // hover first
    struct Step {
        byte down, jd, ju;
        byte pressed, justPressed, held, justReleased, releasedWhileHeld;
        f32 holdSteps, lastHoldSteps;
    } steps[] = {
        {1, 1, 0, 1, 1, 1, 0, 0, 1, 0},
        {1, 0, 0, 1, 0, 1, 0, 0, 2, 0},
        {0, 0, 1, 0, 0, 0, 1, 1, 0, 2},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 2},
    };
    f32 dt = engine->dt;
    for (int32 i = 0; i < 4; i++) {
        const Step& t = steps[i];
        SCOPED_TRACE(i + 1);
        frame(s, 10, 10, t.down, t.jd, t.ju);
        EXPECT_EQ(s->hovered, 1);
        EXPECT_EQ(s->pressed, t.pressed);
        EXPECT_EQ(s->justPressed, t.justPressed);
        EXPECT_EQ(s->held, t.held);
        EXPECT_EQ(s->justReleased, t.justReleased);
        EXPECT_EQ(s->releasedWhileHeld, t.releasedWhileHeld);
        f32 hold = 0.0f;
        // The expected times are summed dt by dt, so EXPECT_EQ compares exactly the same float sum
        // the sprite builds frame by frame.
        for (int32 k = 0; k < (int32)t.holdSteps; k++) hold += dt;
        f32 last = 0.0f;
        for (int32 k = 0; k < (int32)t.lastHoldSteps; k++) last += dt;
        EXPECT_EQ(s->holdTime, hold);
        EXPECT_EQ(s->lastHoldTime, last);
        if (i == 0) {
            EXPECT_EQ(s->pressTime, engine->time);
            // The pointer is at x 10 on a sprite at x 0, so the grab offset is 10.
            EXPECT_EQ(s->grabOffset.x, 10.0f);
        }
        if (i == 2) {
            EXPECT_EQ(s->releaseTime, engine->time);
        }
    }
}

// The press began off the sprite. Over it, pressed turns on from the second frame, but held never
// does, because held needs a press that starts on the sprite.
TEST_F(SpriteTest, EnteringWithTheButtonDownPressesFromTheSecondFrameButNeverHolds) {
    Sprite* s = panel(100, 50);
    frame(s, 300, 10, 1, 1, 0);
    EXPECT_EQ(s->hovered, 0);
    frame(s, 10, 10, 1, 0, 0);
    EXPECT_EQ(s->justHovered, 1);
    EXPECT_EQ(s->pressed, 0);
    EXPECT_EQ(s->held, 0);
    EXPECT_NE(s->hoverStartTime, 0.0f);
    frame(s, 10, 10, 1, 0, 0);
    EXPECT_EQ(s->pressed, 1);
    EXPECT_EQ(s->held, 0);
    frame(s, 300, 10, 1, 0, 0);
    EXPECT_EQ(s->justUnhovered, 1);
    // Leaving resets hoverStartTime to 0.
    EXPECT_EQ(s->hoverStartTime, 0.0f);
}

// A press on the sprite released off it gives releasedWhileHeld but not justReleased. A press
// elsewhere released over it gives the reverse.
TEST_F(SpriteTest, ReleaseOffTheSpriteAndReleaseOverIt) {
    Sprite* s = panel(100, 50);
    frame(s, 10, 10, 1, 1, 0);   // press on it
    frame(s, 300, 10, 1, 0, 0);  // drag off
    EXPECT_EQ(s->held, 1);
    frame(s, 300, 10, 0, 0, 1);
    EXPECT_EQ(s->releasedWhileHeld, 1);
    EXPECT_EQ(s->justReleased, 0);

    Sprite* t = panel(100, 50);
    frame(t, 300, 10, 1, 1, 0);  // press elsewhere
    frame(t, 10, 10, 1, 0, 0);
    frame(t, 10, 10, 0, 0, 1);  // release over it
    EXPECT_EQ(t->justReleased, 1);
    EXPECT_EQ(t->releasedWhileHeld, 0);
}

// Hovering ignores both visible 0 and a negative layer.
TEST_F(SpriteTest, HitTestUsesLastFramesMatrixAndIgnoresVisibilityAndLayer) {
    Sprite* s = panel(100, 50);
    Sprite* hidden = panel(100, 50);
    hidden->visible = 0;
    hidden->layer = -5;
    frame(s, 50, 10, 0, 0, 0);
    frame(hidden, 50, 10, 0, 0, 0);
    EXPECT_EQ(s->hovered, 1);
    EXPECT_EQ(hidden->hovered, 1);
    s->x = 200.0f;
    // The pointer is tested before the transform is rebuilt, so the first frame after x moves to
    // 200 still uses the old matrix. The second frame sees the new one.
    frame(s, 50, 10, 0, 0, 0);
    EXPECT_EQ(s->hovered, 1);  // the matrix of the previous refresh
    frame(s, 50, 10, 0, 0, 0);
    EXPECT_EQ(s->hovered, 0);
}

// With a text size set, the 512 box gives way to 200 by 30: (199, 29) is inside, while x 250 or y
// 40 is outside.
TEST_F(SpriteTest, TextSizeIsTheHitBoxWhenSet) {
    Sprite* s = panel(512, 512);
    s->textWidth = 200;
    s->textHeight = 30;
    struct Case {
        int32 x, y;
        byte hovered;
    } cases[] = {{150, 20, 1}, {199, 29, 1}, {250, 20, 0}, {150, 40, 0}};
    for (const Case& c : cases) {
        frame(s, c.x, c.y, 0, 0, 0);
        EXPECT_EQ(s->hovered, c.hovered) << c.x << "," << c.y;
    }
}

// Scale zero builds a matrix whose two scale entries are 0, so no point hovers. After the first
// build, the cache reports no change.
TEST_F(SpriteTest, ANewSpriteAtScaleZeroIsBuiltAtScaleZero) {
    Sprite* s = panel(100, 50);
    s->scaleX = 0.0f;
    s->scaleY = 0.0f;
    EXPECT_EQ(spriteUpdateTransform(s), 1);
    EXPECT_EQ(s->worldMatrix.m[0], 0.0f);
    EXPECT_EQ(s->worldMatrix.m[4], 0.0f);
    frame(s, 10, 10, 0, 0, 0);
    EXPECT_EQ(s->hovered, 0);
    EXPECT_EQ(spriteUpdateTransform(s), 0);
}

// ---- Transform

TEST_F(SpriteTest, ClampsAndAlphaProducts) {
    Sprite* parent = panel(10, 10);
    Sprite* child = panel(10, 10);
    spriteAddChild(parent, child);
    parent->alpha = 0.5f;
    child->alpha = 0.5f;
    child->skewX = 2.0f;
    child->skewY = -3.0f;
    spriteUpdate(child);
    EXPECT_EQ(child->worldAlpha, 0.25f);
    EXPECT_EQ(child->skewX, 1.0f);
    EXPECT_EQ(child->skewY, -1.0f);

    // With childrenIgnoreAlpha on the parent, the child's worldAlpha is only its own 0.5.
    parent->childrenIgnoreAlpha = 1;
    spriteUpdate(child);
    EXPECT_EQ(child->worldAlpha, 0.5f);

    // Alpha is clamped to 1 unless noAlphaClamp is set, which keeps 1.5.
    parent->alpha = 1.5f;
    spriteUpdateTransform(parent);
    EXPECT_EQ(parent->alpha, 1.0f);
    parent->noAlphaClamp = 1;
    parent->alpha = 1.5f;
    spriteUpdateTransform(parent);
    EXPECT_EQ(parent->alpha, 1.5f);

    // Turning scaledToWindow off turns followsCamera off at update. A child then takes both off
    // when its own transform is built.
    parent->scaledToWindow = 0;
    spriteUpdate(parent);
    EXPECT_EQ(parent->followsCamera, 0);
    spriteUpdateTransform(child);
    EXPECT_EQ(child->followsCamera, 0);
    EXPECT_EQ(child->scaledToWindow, 0);
}

TEST_F(SpriteTest, WorldMatrixComposition) {
    struct Case {
        const char* name;
        f32 x, y, scaleX, scaleY, rotation;
        byte centerPivot;
        f32 px, py;  // a point in sprite space
        f32 wx, wy;  // where it lands
    } cases[] = {
        {"translate then scale", 10, 20, 2, 3, 0, 0, 1, 1, 12, 23},
        {"rotation turns clockwise on screen", 0, 0, 1, 1, 90, 0, 1, 0, 0, 1},
        {"centre pivot", 0, 0, 1, 1, 180, 1, 0, 0, 100, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sprite* s = panel(100, 50);
        s->x = c.x;
        s->y = c.y;
        s->scaleX = c.scaleX;
        s->scaleY = c.scaleY;
        s->rotation = c.rotation;
        s->centerPivot = c.centerPivot;
        spriteUpdateTransform(s);
        Vec2 p = {c.px, c.py};
        // matrixTransformPoint rewrites p in place with the world position.
        matrixTransformPoint(&s->worldMatrix, &p);
        EXPECT_NEAR(p.x, c.wx, 1e-4);
        EXPECT_NEAR(p.y, c.wy, 1e-4);
        spriteDestroy(s);
    }
}

TEST_F(SpriteTest, SkewBackToZeroLeavesNoShearAndParentMovesRebuildChildren) {
    Sprite* s = panel(10, 10);
    s->skewX = 0.5f;
    spriteUpdateTransform(s);
    EXPECT_NEAR(s->worldMatrix.m[3], 1.0, 1e-5);  // tan(pi/4)
    // Returning skew to 0 must rebuild: it returns 1 and both shear entries become exactly 0. A
    // third call returns 0 because nothing changed.
    s->skewX = 0.0f;
    EXPECT_EQ(spriteUpdateTransform(s), 1);
    EXPECT_EQ(s->worldMatrix.m[3], 0.0f);
    EXPECT_EQ(s->worldMatrix.m[1], 0.0f);
    EXPECT_EQ(spriteUpdateTransform(s), 0);

    Sprite* child = panel(10, 10);
    spriteAddChild(s, child);
    child->x = 3.0f;
    spriteUpdateTransform(child);
    // The child is cached. A move of its parent alone makes the child rebuild: 10 + 3 = 13 in the
    // x translation entry.
    EXPECT_EQ(spriteUpdateTransform(child), 0);
    s->x = 10.0f;
    EXPECT_EQ(spriteUpdateTransform(child), 1);
    EXPECT_EQ(child->worldMatrix.m[6], 13.0f);

    child->x = NAN;
    EXPECT_EQ(spriteUpdateTransform(child), 1);
    EXPECT_EQ(spriteUpdateTransform(child), 1);  // NaN never matches its copy
}

// At time 10, spriteFadeOut(s, 2, 1) waits 1 second, then fades over 2. Alpha is 1 up to 11 and
// 0.5 at 12, halfway. At 13 the fade ends and the sprite is destroyed.
TEST_F(SpriteTest, FadeWaitsForItsDelayThenFadesThenDestroys) {
    Sprite* s = panel(10, 10);
    engine->time = 10.0f;
    spriteFadeOut(s, 2.0f, 1.0f);
    struct Step {
        f32 time;
        f32 alpha;
        byte inUse;
    } steps[] = {{10.5f, 1.0f, 1}, {11.0f, 1.0f, 1}, {12.0f, 0.5f, 1}, {13.0f, 0.5f, 0}};
    for (const Step& t : steps) {
        engine->time = t.time;
        spriteUpdate(s);
        EXPECT_EQ(s->inUse, t.inUse) << t.time;
        if (t.inUse) {
            EXPECT_FLOAT_EQ(s->alpha, t.alpha) << t.time;
        }
    }

    // A delay longer than the duration still fades after it.
    Sprite* late = panel(10, 10);
    engine->time = 20.0f;
    // Duration 1 with delay 3 from time 20: still 1 at 22, and at 23.5 halfway through the 23 to
    // 24 fade.
    spriteFadeOut(late, 1.0f, 3.0f);
    engine->time = 22.0f;
    spriteUpdate(late);
    EXPECT_EQ(late->inUse, 1);
    EXPECT_EQ(late->alpha, 1.0f);
    engine->time = 23.5f;
    spriteUpdate(late);
    EXPECT_EQ(late->inUse, 1);
    EXPECT_FLOAT_EQ(late->alpha, 0.5f);
}

TEST_F(SpriteTest, PushOutMovesOffTheObstacleAndAlwaysEnds) {
    Sprite* s = panel(10, 10);
    s->x = 5.0f;
    // The 10 by 10 sprite at x 5 overlaps the box from 0 to 10 and is pushed right to x 10, with y
    // unchanged.
    EXPECT_EQ(spritePushOut(s, 0, 0, 10, 10, nullptr), 0);
    EXPECT_EQ(s->x, 10.0f);
    EXPECT_EQ(s->y, 0.0f);

    Rect hit = {2, 2, 4, 4};
    s->x = 0.0f;
    s->y = 20.0f;
    Rect obstacle = {0, 20, 5, 100};
    // With hit box {2, 2, 4, 4}, the sprite moves until the box's left edge meets the obstacle's
    // right edge at 5, so x = 5 - 2 = 3.
    spritePushOutOfRect(s, &obstacle, &hit);
    EXPECT_EQ(s->x, 3.0f);  // hit box left edge at 5

    // Unbounded inputs end at the step bound.
    s->x = 0.0f;
    s->y = 0.0f;
    spritePushOut(s, 0, 0, 1e30, 1e30, nullptr);
    spritePushOut(s, -INFINITY, -INFINITY, INFINITY, INFINITY, nullptr);
    // At this size a step of 1 is lost to rounding, so x stays put. The call still returns because
    // the steps are bounded.
    s->x = 33554432.0f;  // 2^25: adding 1 changes nothing
    spritePushOut(s, 0, 0, 1e9, 1e9, nullptr);
    EXPECT_EQ(s->x, 33554432.0f);
}

// The parent is at x 100 with scaleX 2, so (3, 4) maps to (100 + 6, 4). The rect {1, 1, 2, 2} gets
// x 102 and width 4, and keeps height 2 as scaleY is 1.
TEST_F(SpriteTest, PointConversions) {
    Sprite* parent = panel(10, 10);
    Sprite* s = panel(10, 10);
    parent->x = 100.0f;
    parent->scaleX = 2.0f;
    spriteAddChild(parent, s);
    Vec2 p = {3.0f, 4.0f};
    spriteParentToWorldPoint(s, &p);
    EXPECT_EQ(p.x, 106.0f);
    EXPECT_EQ(p.y, 4.0f);
    Rect r = {1, 1, 2, 2};
    spriteParentToWorldRect(s, &r);
    EXPECT_EQ(r.x, 102.0f);
    EXPECT_EQ(r.w, 4.0f);
    EXPECT_EQ(r.h, 2.0f);
}

// ---- Frame lists

static const char* TWO_FRAMES = "walk_0\n0 0 32 48\n2 1 36 50\nwalk_1\n32 0 30 48\n3 1 36 50";

TEST(FrameList, ParsingTable) {
    struct Case {
        const char* name;
        std::string text;
        int32 count;
        int32 filled;  // frames expected to hold the two-frame list's values
    } cases[] = {
        {"final break", std::string(TWO_FRAMES) + "\n", 2, 2},
        {"no final break", TWO_FRAMES, 2, 2},
        {"crlf", "walk_0\r\n0 0 32 48\r\n2 1 36 50\r\nwalk_1\r\n32 0 30 48\r\n3 1 36 50\r\n", 2, 2},
        {"three spare breaks", std::string(TWO_FRAMES) + "\n\n\n", 3, 2},
        {"empty line after line 3", "walk_0\n0 0 32 48\n2 1 36 50\n\nwalk_1\n32 0 30 48\n3 1 36 50", 2, 1},
        {"seventh line without numbers", std::string(TWO_FRAMES) + "\nrun_0", 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32 before = countLiveAllocations();
        SpriteFrame* f = nullptr;
        int32 n = -1;
        parseFrameListText(c.text.data(), (int32)c.text.size(), &f, &n);
        ASSERT_EQ(n, c.count);
        if (c.filled >= 1) {
            EXPECT_STREQ(f[0].name, "walk_0");
            EXPECT_EQ(f[0].rect.w, 32.0f);
            EXPECT_EQ(f[0].rect.h, 48.0f);
            EXPECT_EQ(f[0].offsetX, 2.0f);
            EXPECT_EQ(f[0].fullHeight, 50.0f);
            EXPECT_EQ(f[0].index, 0);
        }
        if (c.filled >= 2) {
            EXPECT_STREQ(f[1].name, "walk_1");
            EXPECT_EQ(f[1].rect.x, 32.0f);
            EXPECT_EQ(f[1].rect.w, 30.0f);
            EXPECT_EQ(f[1].offsetX, 3.0f);
            EXPECT_EQ(f[1].fullWidth, 36.0f);
            EXPECT_EQ(f[1].fullHeight, 50.0f);  // the last number read whole
            EXPECT_EQ(f[1].index, 1);
        }
        static const SpriteFrame zero = {};
        // Frames past the filled ones must be zero byte for byte.
        for (int32 i = c.filled; i < n; i++) EXPECT_EQ(memcmp(&f[i], &zero, sizeof(zero)), 0) << "frame " << i;
        TRACKED_FREE(f);
        // Parsing allocates one block, so freeing f brings the count back to before.
        EXPECT_EQ(countLiveAllocations(), before);
    }
}

// A 100-character name is cut to SPRITE_FRAME_NAME_SIZE - 1. The 400-character rectangle line is
// cut too. The numbers line "5 6" sets only the two offsets and leaves fullWidth 0.
TEST(FrameList, LongNamesAndLinesAreCutAndShortNumberLinesLeaveZeros) {
    std::string name(100, 'n');
    std::string text = name + "\n" + std::string(400, '1') + "\n5 6\n";
    SpriteFrame* f = nullptr;
    int32 n = 0;
    parseFrameListText(text.data(), (int32)text.size(), &f, &n);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(strlen(f[0].name), (size_t)SPRITE_FRAME_NAME_SIZE - 1);
    EXPECT_EQ(f[0].offsetX, 5.0f);
    EXPECT_EQ(f[0].offsetY, 6.0f);
    EXPECT_EQ(f[0].fullWidth, 0.0f);
    TRACKED_FREE(f);
}

TEST_F(SpriteTest, FindSpriteInfoLooksUpTheExactList) {
    addText("assets/anim/hero2.spr", TWO_FRAMES);
    // Only hero.spr answers for hero.png; hero2.spr is not a match.
    EXPECT_EQ(findSpriteInfo("assets/anim/hero.png"), nullptr);
    addText("assets/anim/hero.spr", TWO_FRAMES);
    AssetEntry* e = findSpriteInfo("assets/anim/hero.png");
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->path, "assets/anim/hero.spr");
    // A bare file name with no folder still finds the list registered under its folder.
    EXPECT_EQ(findSpriteInfo("hero2.png"), findAsset("assets/anim/hero2.spr", ASSET_SPR));
}

// A null list entry fails the assert in spriteFrames.cpp.
TEST_F(SpriteTest, NullFrameListEntryIsFatal) {
    SpriteFrame* f = nullptr;
    int32 n = 0;
    EXPECT_EXIT(
        {
            dup2(2, 1);
            parseFrameList(nullptr, &f, &n);
        },
        testing::ExitedWithCode(1), "Assert failed at engine/src/spriteFrames.cpp");
}

// ---- Images and sheets

static std::string frameList(const std::vector<std::string>& names, const std::vector<Rect>& rects, f32 fullW,
                             f32 fullH) {
    std::string out;
    char line[256];
    for (size_t i = 0; i < names.size(); i++) {
        snprintf(line, sizeof(line), "%s\n%g %g %g %g\n%g %g %g %g\n", names[i].c_str(), rects[i].x, rects[i].y,
                 rects[i].w, rects[i].h, 1.0f, 2.0f, fullW + (f32)i, fullH);
        out += line;
    }
    return out;
}

TEST_F(SpriteTest, StaticImageOrSheetByTheFrameList) {
    struct Case {
        const char* name;
        std::vector<Rect> rects;  // empty: no frame list
        byte sheet;
        int32 w, h;  // the box
    } cases[] = {
        {"no list: the image size", {}, 0, 128, 64},
        {"one frame: its rectangle", {{5, 7, 20, 30}}, 0, 20, 30},
        {"two stacked frames: frame 0's rectangle", {{0, 0, 20, 30}, {0, 30, 22, 30}}, 0, 20, 30},
        {"two frames side by side: a sheet of the largest frame", {{0, 0, 20, 30}, {64, 0, 22, 30}}, 1, 41, 33},
        {"three frames", {{0, 0, 20, 30}, {0, 30, 20, 30}, {0, 60, 20, 30}}, 1, 42, 33},
    };
    int32 k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char png[64], spr[64];
        snprintf(png, sizeof(png), "assets/anim/img%d.png", k);
        snprintf(spr, sizeof(spr), "assets/anim/img%d.spr", k);
        k++;
        AssetEntry* tex = addTexture(png, 128, 64);
        std::vector<std::string> names;
        for (size_t i = 0; i < c.rects.size(); i++) names.push_back("f_" + std::to_string(i));
        if (!c.rects.empty()) addText(spr, frameList(names, c.rects, 40, 33));
        // Cleared per case so the counts belong to this sprite alone.
        rec = Recorded();
        Sprite* s = spriteCreate(png, nullptr, 0);
        EXPECT_EQ(s->imageName, tex->path);
        EXPECT_EQ(s->animatedSheet, c.sheet);
        EXPECT_EQ(s->width, c.w);
        EXPECT_EQ(s->height, c.h);
        // A sheet creates no canvas and makes no copies. It calls the sheet hook once and keeps
        // the whole image width as its texture width.
        if (c.sheet) {
            EXPECT_EQ(rec.creates, 0);
            EXPECT_EQ(rec.sheetHooks, 1);
            EXPECT_EQ(s->textureWidth, 128);
            EXPECT_EQ(s->currentFrame, 0);
            EXPECT_EQ(s->frameRect.w, 20.0f);
            EXPECT_EQ(rec.blits.size(), 0u);
        } else {
            EXPECT_EQ(rec.creates, 1);
            EXPECT_EQ(s->hasCanvas, 1);
            ASSERT_EQ(rec.blits.size(), 1u);
            EXPECT_EQ(rec.blits[0].srcX, 0);  // the top-left region, whatever the rectangle's corner
            EXPECT_EQ(rec.blits[0].srcY, 0);
            EXPECT_EQ(rec.blits[0].srcWidth, c.w);
            EXPECT_EQ(rec.blits[0].srcHeight, c.h);
            EXPECT_EQ(rec.blits[0].scaleX, 1.0f);
            // A static image with a list shifts its content by the frame's offsets, (1, 2). With
            // no list the shift is zero.
            EXPECT_EQ(s->contentMatrix.m[6], c.rects.empty() ? 0.0f : 1.0f);
            EXPECT_EQ(s->contentMatrix.m[7], c.rects.empty() ? 0.0f : 2.0f);
        }
        spriteDestroy(s);
    }
}

TEST_F(SpriteTest, SheetSizeGivenOrFromTheFrames) {
    addTexture("assets/anim/run.png", 128, 64);
    addText("assets/anim/run.spr", frameList({"a", "b"}, {{0, 0, 20, 30}, {32, 0, 20, 30}}, 40, 33));
    struct Case {
        int32 w, h, boxW, boxH;
    } cases[] = {{0, 0, 41, 33}, {0, 20, 41, 33}, {50, 0, 41, 33}, {50, 60, 50, 60}};
    for (const Case& c : cases) {
        Sprite* s = spriteCreate(nullptr, nullptr, 0);
        spriteLoadImage(s, "assets/anim/run.png", c.w, c.h);
        EXPECT_EQ(s->width, c.boxW);
        EXPECT_EQ(s->height, c.boxH);
        spriteDestroy(s);
    }
}

TEST_F(SpriteTest, SequencesGroupFramesByStem) {
    addTexture("assets/anim/hero.png", 256, 64);
    std::vector<Rect> rects = {{0, 0, 8, 8}, {8, 0, 8, 8}, {16, 0, 8, 8}, {24, 0, 8, 8}};
    // The walk frames sit at indices 0, 1 and 3, with idle between them. Sequences follow first
    // appearance, so walk is 0 and idle is 1.
    addText("assets/anim/hero.spr", frameList({"walk_0001", "walk_0002", "idle_0001", "walk_0003"}, rects, 8, 8));
    Sprite* s = spriteCreate("assets/anim/hero.png", nullptr, 0);
    ASSERT_EQ(s->sequenceCount, 2);
    EXPECT_STREQ(s->sequences[0].name, "walk");
    ASSERT_EQ(s->sequences[0].count, 3);
    EXPECT_EQ(s->sequences[0].frames[0]->index, 0);
    EXPECT_EQ(s->sequences[0].frames[1]->index, 1);
    EXPECT_EQ(s->sequences[0].frames[2]->index, 3);
    EXPECT_STREQ(s->sequences[1].name, "idle");
    EXPECT_EQ(s->sequences[1].count, 1);

    spritePlaySequence(s, "walk", 1);
    EXPECT_EQ(s->currentSequence, &s->sequences[0]);
    EXPECT_EQ(s->currentFrame, 0);
    EXPECT_EQ(spriteSelectSequence(s, "walk", 1), 0);  // already playing
    spriteUpdate(s);                                   // the first update steps twice: position 2 of walk
    EXPECT_EQ(s->currentFrame, 3);
    EXPECT_EQ(s->sequencePosition, 2);
    spriteUpdate(s);
    // After position 2 (frame 3) the loop wraps to frame 0, then steps to frame 1.
    EXPECT_EQ(s->currentFrame, 0);
    spriteUpdate(s);
    EXPECT_EQ(s->currentFrame, 1);

    Sprite* t = spriteCreate("assets/anim/hero.png", "idle", 0);
    // Naming a sequence at creation starts on its first frame: idle is frame 2.
    EXPECT_EQ(t->currentFrame, 2);
    EXPECT_EXIT(
        {
            dup2(2, 1);
            spriteSelectSequence(t, "jump", 1);
        },
        testing::ExitedWithCode(1), "Assert failed");
}

TEST(SpriteStems, StemTable) {
    struct Case {
        const char* name;
        const char* stem;
    } cases[] = {
        {"walk_0001", "walk"},
        {"idle_a_3", "idle_a"},
        {"run0012", "run"},
        {"jump1", "jump1"},
        {"hero", "hero"},
        {"1234", "1234"},
        {"12345", "1"},
        {"_7", ""},
        {"walk001a", "walk001a"},
        {"a_very_long_sequence_name_that_passes_the_table_0001", "a_very_long_sequence_name_that_"},
    };
    for (const Case& c : cases) {
        char out[SEQUENCE_STEM_SIZE];
        spriteFrameStem(c.name, out, SEQUENCE_STEM_SIZE);
        EXPECT_STREQ(out, c.stem) << c.name;
    }
}

TEST_F(SpriteTest, AnimationStepsAtTheConstantStep) {
    addTexture("assets/anim/four.png", 256, 64);
    std::vector<Rect> rects = {{0, 0, 8, 8}, {8, 0, 8, 8}, {16, 0, 8, 8}, {24, 0, 8, 8}};
    addText("assets/anim/four.spr", frameList({"a0", "a1", "a2", "a3"}, rects, 8, 8));
    struct Case {
        const char* name;
        int32 fps;
        byte loop;
        std::vector<int32> frames;  // after each update
        int32 stopsAfter;           // update from which playing is 0; 0 = never
    } cases[] = {
        {"60 fps looping", 60, 1, {2, 3, 0, 1, 2, 3}, 0},
        {"60 fps once", 60, 0, {2, 3, 3, 3}, 3},
        {"30 fps looping", 30, 1, {1, 2, 2, 3, 3, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sprite* s = spriteCreate("assets/anim/four.png", nullptr, 0);
        ASSERT_EQ(s->currentFrame, 0);
        s->fps = c.fps;
        s->loop = c.loop;
        rec.frameHooks = 0;
        for (size_t i = 0; i < c.frames.size(); i++) {
            spriteUpdate(s);
            EXPECT_EQ(s->currentFrame, c.frames[i]) << "update " << i + 1;
            // playing stays 1 unless stopsAfter is set and this update is at or past it.
            byte playing = !(c.stopsAfter && (int32)i + 1 >= c.stopsAfter);
            EXPECT_EQ(s->playing, playing) << "update " << i + 1;
        }
        spriteDestroy(s);
    }
}

TEST_F(SpriteTest, FrameSelection) {
    addTexture("assets/anim/pose.png", 64, 16);
    addText("assets/anim/pose.spr",
            frameList({"idle_0001", "walk_0001", "walk_0002"}, {{0, 0, 8, 8}, {8, 0, 8, 8}, {16, 0, 8, 8}}, 8, 8));
    Sprite* s = spriteCreate("assets/anim/pose.png", nullptr, 0);
    rec.frameHooks = 0;
    // Going to the frame already shown, to one past the end, or to -1 changes nothing and calls no
    // frame hook.
    spriteGotoFrame(s, 0);  // already shown
    spriteGotoFrame(s, 3);  // outside
    spriteGotoFrame(s, -1);
    EXPECT_EQ(rec.frameHooks, 0);
    EXPECT_EQ(s->currentFrame, 0);
    // "walk" lands on walk_0001, frame 1. The frame rectangle and hook follow the change.
    spriteGotoFrameNamed(s, "walk");
    EXPECT_EQ(s->currentFrame, 1);
    EXPECT_EQ(s->frameRect.x, 8.0f);
    EXPECT_EQ(rec.frameHooks, 1);
    // An empty name gives frame 0. The unknown "jump" leaves frame 0 as it was.
    spriteGotoFrameNamed(s, "");
    EXPECT_EQ(s->currentFrame, 0);
    spriteGotoFrameNamed(s, "jump");
    EXPECT_EQ(s->currentFrame, 0);
    spriteGotoSequenceFrame(s, 5);  // no sequence playing: nothing
    EXPECT_EQ(s->currentFrame, 0);
}

// ---- Canvases and nine-slice

TEST_F(SpriteTest, CanvasIsFixedOnceAndBadSizesAreRefused) {
    Sprite* s = spriteCreate(nullptr, nullptr, 0);
    spriteSetCanvas(s, 100, 50);
    spriteSetCanvas(s, 200, 200);
    EXPECT_EQ(s->width, 100);
    EXPECT_EQ(s->height, 50);
    EXPECT_EQ(s->wrapWidth, 100);
    EXPECT_EQ(rec.creates, 1);
    spriteMakeContainer(s, 300, 300);
    EXPECT_EQ(s->isContainer, 0);

    struct Case {
        int32 w, h;
    } bad[] = {{0, 10}, {10, 0}, {-5, 10}, {SPRITE_CANVAS_SIZE_MAX + 1, 10}, {10, 1 << 30}};
    for (const Case& c : bad) {
        Sprite* t = spriteCreate(nullptr, nullptr, 0);
        testing::internal::CaptureStdout();
        spriteSetCanvas(t, c.w, c.h);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("Refused a canvas"), std::string::npos) << c.w << "x" << c.h;
        EXPECT_EQ(t->hasCanvas, 0);
        EXPECT_EQ(t->canvasTexture, 0u);
        spriteFillColour(t, c.w, c.h, 0xFF0000);  // refused again; no fill without a canvas
        spriteDestroy(t);
    }
    EXPECT_EQ(rec.creates, 1);
    EXPECT_EQ(rec.fills, 0);
    // Once maxTextureSize is below the canvas maximum, 3000 wide is refused.
    engine->renderer.maxTextureSize = 2048;  // a smaller GL limit wins
    Sprite* t = spriteCreate(nullptr, nullptr, 0);
    testing::internal::CaptureStdout();
    spriteSetCanvas(t, 3000, 10);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(t->hasCanvas, 0);
}

TEST_F(SpriteTest, ColourPanelIsOpaqueAndContainersHaveNoCanvas) {
    Sprite* s = spriteCreate(nullptr, nullptr, 0);
    spriteFillColour(s, 100, 50, 0x00123456);
    EXPECT_EQ(rec.fills, 1);
    // The fill colour has its top byte forced to 0xFF, so a colour given as 0x00123456 comes out
    // opaque.
    EXPECT_EQ(rec.lastFillColour, 0xFF123456u);
    Sprite* c = spriteCreate(nullptr, nullptr, 0);
    spriteMakeContainer(c, 1280, 720);
    EXPECT_EQ(c->isContainer, 1);
    // A container reports hasCanvas 1 with no texture. A later spriteSetCanvas therefore creates
    // nothing, and clearing it calls no clear.
    EXPECT_EQ(c->hasCanvas, 1);
    EXPECT_EQ(c->canvasTexture, 0u);
    spriteSetCanvas(c, 10, 10);
    EXPECT_EQ(rec.creates, 1);
    spriteClearCanvas(c);  // no canvas: nothing
    spriteClearCanvas(s);
    EXPECT_EQ(rec.clears, 1);
}

TEST_F(SpriteTest, CanvasForImageSizesFromFramesAndReplacesItsTexture) {
    addTexture("assets/ui/icons.png", 64, 64);
    addText("assets/ui/icons.spr", frameList({"a", "b"}, {{0, 0, 16, 16}, {16, 0, 16, 16}}, 20, 24));
    Sprite* s = spriteCreate(nullptr, nullptr, 0);
    // A width of 0 sizes the box from the frames, 21 by 24: fullWidth 20 plus index 1, and
    // fullHeight 24. The height 99 is not used.
    spriteSetCanvasForImage(s, "assets/ui/icons.png", 0, 99);
    EXPECT_EQ(s->width, 21);
    EXPECT_EQ(s->height, 24);
    EXPECT_EQ(s->hasCanvas, 0);
    EXPECT_EQ(s->frameCount, 2);
    // A second call with a size makes a new canvas and deletes the earlier texture, as the create
    // and delete counts show.
    spriteSetCanvasForImage(s, "assets/ui/icons.png", 30, 40);
    EXPECT_EQ(rec.creates, 2);
    EXPECT_EQ(rec.deletes, 1);  // the first canvas is not leaked
    EXPECT_EQ(s->width, 30);
    // The registered list text and one frame array are live; the second call loaded no second
    // array.
    EXPECT_EQ(countLiveAllocations(), baseline + 1 + 1);  // list text + one frame array

    addTexture("assets/ui/plain.png", 8, 8);
    Sprite* t = spriteCreate(nullptr, nullptr, 0);
    // An image with no frame list fails the assert when the width is 0.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            spriteSetCanvasForImage(t, "assets/ui/plain.png", 0, 10);
        },
        testing::ExitedWithCode(1), "Assert failed");
}

// Guides at 10 and 20 split the 30 by 30 image into 10-pixel parts. For 90 by 60, the middle
// column grows to 70 (scale 7) and the middle row to 40 (scale 4). The right column lands at x 80
// and the bottom row at y 50.
TEST_F(SpriteTest, NineSliceBlitsNineScaledParts) {
    addTexture("assets/ui/panel.png", 30, 30);
    Sprite* s = spriteCreate(nullptr, nullptr, 0);
    spriteSetNineSlice(s, "assets/ui/panel.png", 90, 60, 10, 10, 20, 20);
    EXPECT_EQ(s->nineSliced, 1);
    EXPECT_EQ(s->width, 90);
    ASSERT_EQ(rec.blits.size(), 9u);
    struct Part {
        int32 sx, sy, dx, dy;
        f32 scaleX, scaleY;  // the 10 x 10 source part grows to 10 * scale
    } parts[] = {
        {0, 0, 0, 0, 1, 1},   {0, 10, 0, 10, 1, 4},   {0, 20, 0, 50, 1, 1},
        {10, 0, 10, 0, 7, 1}, {10, 10, 10, 10, 7, 4}, {10, 20, 10, 50, 7, 1},
        {20, 0, 80, 0, 1, 1}, {20, 10, 80, 10, 1, 4}, {20, 20, 80, 50, 1, 1},
    };
    for (int32 i = 0; i < 9; i++) {
        const BlitParams& b = rec.blits[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(b.srcX, parts[i].sx);
        EXPECT_EQ(b.srcY, parts[i].sy);
        EXPECT_EQ(b.srcWidth, 10);
        EXPECT_EQ(b.srcHeight, 10);
        EXPECT_EQ(b.dstX, parts[i].dx);
        EXPECT_EQ(b.dstY, parts[i].dy);
        EXPECT_EQ(b.scaleX, parts[i].scaleX);
        EXPECT_EQ(b.scaleY, parts[i].scaleY);
        EXPECT_EQ(b.tint, 0u);
        EXPECT_EQ(b.bleed, 0);
        EXPECT_EQ(rec.blitSources[i], "assets/ui/panel.png");
    }
    rec.blits.clear();
    // The copy count stays 0 after the redraw call.
    spriteRedrawImage(s);  // a nine-slice panel is not redrawn
    EXPECT_EQ(rec.blits.size(), 0u);
}

// Opaque red lines at the given columns and rows of a size by size image. Every other pixel is
// zero.
static std::vector<byte> guideImage(int32 size, std::vector<int32> cols, std::vector<int32> rows) {
    std::vector<byte> px((size_t)size * size * 4, 0);
    auto red = [&](int32 x, int32 y) {
        byte* p = &px[((size_t)y * size + x) * 4];
        p[0] = 255, p[1] = 0, p[2] = 0, p[3] = 255;
    };
    for (int32 c : cols)
        for (int32 y = 0; y < size; y++) red(c, y);
    for (int32 r : rows)
        for (int32 x = 0; x < size; x++) red(x, r);
    return px;
}

TEST(NineSliceGuides, ScanTable) {
    struct Case {
        const char* name;
        std::vector<int32> cols, rows;
        int32 spoilX, spoilY;  // one pixel made non-red, or -1
        int32 x1, y1, x2, y2;
    } cases[] = {
        {"two columns and two rows", {10, 20}, {10, 20}, -1, -1, 10, 10, 20, 20},
        {"one spoiled pixel disqualifies", {10, 20}, {10, 20}, 20, 5, 10, 10, 0, 20},
        {"column 0 cannot be the first guide", {0, 10, 20}, {}, -1, -1, 10, 0, 20, 0},
        {"the last column wins", {5, 10, 20, 25}, {}, -1, -1, 5, 0, 25, 0},
        {"no markers", {}, {}, -1, -1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<byte> px = guideImage(30, c.cols, c.rows);
        // Byte 3 of each pixel is its alpha.
        if (c.spoilX >= 0) px[((size_t)c.spoilY * 30 + c.spoilX) * 4 + 3] = 254;
        int32 x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        findNineSliceGuides(px.data(), 30, 30, &x1, &y1, &x2, &y2);
        EXPECT_EQ(x1, c.x1);
        EXPECT_EQ(y1, c.y1);
        EXPECT_EQ(x2, c.x2);
        EXPECT_EQ(y2, c.y2);
    }
}

TEST_F(SpriteTest, NineSliceWithoutGuidesScansTheDecodedImage) {
    addPng("assets/ui/marked.png", guideImage(30, {10, 20}, {10, 20}), 30, 30);
    Sprite* s = spriteCreate(nullptr, nullptr, 0);
    // All-zero guides make the code decode the PNG and scan it, which gives the 10 and 20 lines
    // and the same nine copies as before.
    spriteSetNineSlice(s, "assets/ui/marked.png", 90, 60, 0, 0, 0, 0);
    ASSERT_EQ(rec.blits.size(), 9u);
    EXPECT_EQ(rec.blits[4].srcX, 10);
    EXPECT_EQ(rec.blits[4].scaleX, 7.0f);
    EXPECT_EQ(rec.blits[8].dstX, 80);
    EXPECT_EQ(rec.blits[8].dstY, 50);

    // Guides out of order, or far outside the image (script values), give no part of zero
    // or negative size and no overflowing cut.
    struct Guides {
        int32 x1, y1, x2, y2;
    } odd[] = {
        {20, 10, 10, 20},
        {INT32_MIN, 10, INT32_MAX, 20},
        {10, INT32_MIN + 1, 20, INT32_MIN},
        {5, 5, INT32_MAX, INT32_MAX},
    };
    for (const Guides& g : odd) {
        SCOPED_TRACE(g.x1);
        rec.blits.clear();
        Sprite* t = spriteCreate(nullptr, nullptr, 0);
        spriteSetNineSlice(t, "assets/ui/marked.png", 90, 60, g.x1, g.y1, g.x2, g.y2);
        // Every copy made has a positive size and scale.
        for (const BlitParams& b : rec.blits) {
            EXPECT_GT(b.srcWidth, 0);
            EXPECT_GT(b.srcHeight, 0);
            EXPECT_GT(b.scaleX, 0.0f);
            EXPECT_GT(b.scaleY, 0.0f);
        }
        spriteDestroy(t);
    }
}

TEST_F(SpriteTest, CopiesFillBlitParamsAndNeedACanvasAndAnImage) {
    AssetEntry* tex = addTexture("assets/ui/art.png", 40, 40);
    Sprite* s = spriteCreate(nullptr, nullptr, 0);
    // Copying needs both a canvas and an image. Neither call records anything.
    spriteCopyPixels(s, 1, 2, 3, 4, 5, 6, 1);  // no image, no canvas
    spriteSetCanvas(s, 20, 20);
    spriteCopyPixels(s, 1, 2, 3, 4, 5, 6, 1);  // still no image
    EXPECT_EQ(rec.blits.size(), 0u);
    // An imageName of "Text" still copies nothing.
    s->imageName = "Text";
    spriteCopyPixels(s, 1, 2, 3, 4, 5, 6, 1);
    EXPECT_EQ(rec.blits.size(), 0u);

    // The scale and tint pass straight into the recorded params.
    spriteCopyFromImageScaled(s, tex, 1, 2, 3, 4, 5, 6, 2.0f, 3.0f, 0xFF00FF00);
    // Drawing an image copies the whole 40-pixel texture to (7, 8).
    spriteDrawImage(s, tex, 7, 8);
    Sprite* other = spriteCreate(nullptr, nullptr, 0);
    // The source has no canvas, so this copy is skipped; only three copies are recorded.
    spriteCopyFromSprite(s, other, 0, 0, 5, 5, 0, 0, 0);  // the source has no canvas
    spriteSetCanvas(other, 5, 5);
    spriteCopyFromSprite(s, other, 0, 0, 5, 5, 1, 1, 1);
    ASSERT_EQ(rec.blits.size(), 3u);
    EXPECT_EQ(rec.blits[0].scaleY, 3.0f);
    EXPECT_EQ(rec.blits[0].tint, 0xFF00FF00u);
    EXPECT_EQ(rec.blits[1].srcWidth, 40);
    EXPECT_EQ(rec.blits[1].dstX, 7);
    EXPECT_EQ(rec.blits[2].bleed, 1);
    EXPECT_EQ(rec.blitSources[2], "sprite");

    // An entry of kind ASSET_PNG, unlike addTexture's ASSET_TEXTURE, fails the assert.
    AssetEntry fake = {};
    fake.kind = ASSET_PNG;
    EXPECT_EXIT(
        {
            dup2(2, 1);
            spriteDrawImage(s, &fake, 0, 0);
        },
        testing::ExitedWithCode(1), "Assert failed");
}

TEST_F(SpriteTest, FittedImageAndReplaceImage) {
    addTexture("assets/ui/wide.png", 200, 100);
    Sprite* s = spriteCreate(nullptr, nullptr, 0);
    // Without a frame list the box is the maximum given, 50 by 80. The copy takes 50 source pixels
    // at scale 1.
    spriteSetImageFitted(s, "assets/ui/wide.png", 50, 80);
    EXPECT_EQ(s->width, 50);
    EXPECT_EQ(s->height, 80);  // without a list the maximum itself, scale 1
    ASSERT_EQ(rec.blits.size(), 1u);
    EXPECT_EQ(rec.blits[0].srcWidth, 50);
    EXPECT_EQ(rec.blits[0].scaleX, 1.0f);

    s->x = 12.0f;
    s->layer = 3;
    s->alpha = 0.5f;
    s->skewX = 0.5f;
    // The new sprite keeps position, layer and alpha but not skew. It takes the image's 200 width
    // and a fresh pool record with serial 1.
    Sprite* n = spriteReplaceImage(s, "assets/ui/wide.png");
    EXPECT_EQ(n->x, 12.0f);
    EXPECT_EQ(n->layer, 3);
    EXPECT_EQ(n->alpha, 0.5f);
    EXPECT_EQ(n->skewX, 0.0f);
    EXPECT_EQ(n->width, 200);
    EXPECT_EQ(n->id, 1);
}

// ---- Placement and measuring

TEST_F(SpriteTest, AlignmentTable) {
    Sprite* parent = panel(200, 100);
    Sprite* child = panel(50, 20);
    spriteAddChild(parent, child);
    struct Case {
        const char* name;
        byte outside;
        int32 kind, mx, my;
        f32 x, y;
    } cases[] = {
        {"bottom-right with margins", 0, 8, 10, 5, 140, 75}, {"centre takes no margin", 0, 0, 10, 5, 75, 40},
        {"top edge with margin y", 0, 3, 0, 5, 75, 5},       {"left edge", 0, 1, 4, 9, 4, 40},
        {"kind 9 acts as top-left", 0, 9, 3, 4, 3, 4},       {"kind -1 acts as top-left", 0, -1, 0, 0, 0, 0},
        {"outside left with a gap", 1, 1, 4, 0, -54, 40},    {"outside bottom-right", 1, 8, 1, 2, 201, 102},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.outside)
            spriteAlignOutsideParent(child, c.kind, c.mx, c.my);
        else
            spriteAlignInParent(child, c.kind, c.mx, c.my);
        EXPECT_EQ(child->x, c.x);
        EXPECT_EQ(child->y, c.y);
    }
    // A sibling's scaled box is the area.
    Sprite* sibling = panel(40, 40);
    spriteAddChild(parent, sibling);
    sibling->x = 100.0f;
    sibling->y = 10.0f;
    // Centring in the sibling's 40 by 40 box at (100, 10): 100 + (40 - 50) / 2 = 95 and 10 + (40 -
    // 20) / 2 = 20.
    spriteAlignTo(child, sibling, 0, 0, 0);
    EXPECT_EQ(child->x, 95.0f);
    EXPECT_EQ(child->y, 20.0f);
}

TEST_F(SpriteTest, AlignmentDeathCases) {
    Sprite* parent = panel(200, 100);
    Sprite* child = panel(50, 20);
    Sprite* stranger = panel(10, 10);
    spriteAddChild(parent, child);
    Sprite* orphan = panel(10, 10);
    // stranger is not child's sibling, and orphan has no parent, so each call fails the assert.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            spriteAlignTo(child, stranger, 0, 0, 0);
        },
        testing::ExitedWithCode(1), "Assert failed");
    EXPECT_EXIT(
        {
            dup2(2, 1);
            spriteAlignInParent(orphan, 0, 0, 0);
        },
        testing::ExitedWithCode(1), "Assert failed");
    EXPECT_EXIT(
        {
            dup2(2, 1);
            spriteAlignOutsideParent(orphan, 0, 0, 0);
        },
        testing::ExitedWithCode(1), "Assert failed");
    // Kind 5 next to stranger at (0, 0) leaves x 0.
    spriteAlignTo(orphan, stranger, 5, 0, 0);  // two sprites without parent are siblings
    EXPECT_EQ(orphan->x, 0.0f);
}

TEST_F(SpriteTest, MeasuresTable) {
    Sprite* flipped = panel(30, 10);
    flipped->scaleX = -2.0f;
    // The width uses the scale's magnitude: 30 × 2.
    EXPECT_EQ(spriteScaledWidth(flipped), 60.0f);

    Sprite* text = panel(512, 512);
    text->isText = 1;
    text->textWidth = 120;
    text->textHeight = 40;
    text->scaleX = 2.0f;
    text->scaleY = 3.0f;
    // For text, the text size replaces the box: 120 × 2 and 40 × 3. The content width is the
    // unscaled 120.
    EXPECT_EQ(spriteScaledWidth(text), 240.0f);
    EXPECT_EQ(spriteScaledHeight(text), 120.0f);
    EXPECT_EQ(spriteContentWidth(text), 120.0f);

    Sprite* wide = panel(100, 10);
    Sprite* kid = panel(50, 10);
    spriteAddChild(wide, kid);
    kid->x = 80.0f;
    kid->y = -5.0f;
    // The child at x 80, 50 wide, reaches 130, past the parent's 100.
    EXPECT_EQ(spriteTotalWidth(wide), 130.0f);
    EXPECT_EQ(spriteTotalHeight(wide), 10.0f);

    Sprite* box = panel(100, 50);
    // The box's centre moves to the point: 400 - 50 and 300 - 25.
    spriteCenterAt(box, 400.0f, 300.0f);
    EXPECT_EQ(box->x, 350.0f);
    EXPECT_EQ(box->y, 275.0f);
    Rect bounds;
    spriteGetBounds(box, &bounds);
    EXPECT_EQ(bounds.w, 100.0f);
    Vec2 centre;
    spriteGetCenter(box, &centre);
    EXPECT_EQ(centre.x, 400.0f);

    Sprite* odd = panel(101, 51);
    Sprite* dot = panel(0, 0);
    spriteAddChild(odd, dot);
    // Halves are whole numbers: 101 / 2 gives 50 and 51 / 2 gives 25.
    spriteCenterInParent(dot);
    EXPECT_EQ(dot->x, 50.0f);  // integer halves
    EXPECT_EQ(dot->y, 25.0f);
}

TEST_F(SpriteTest, ScaleToFitAndCopyDisplayProps) {
    Sprite* s = panel(200, 100);
    // One scale for both axes, the smaller ratio: 200 by 100 into 100 by 100 gives 0.5.
    spriteScaleToFit(s, 100.0f, 100.0f);
    EXPECT_EQ(s->scaleX, 0.5f);
    EXPECT_EQ(s->scaleY, 0.5f);
    s->textWidth = 10;  // the box decides, not the text
    spriteScaleToFit(s, 400.0f, 400.0f);
    EXPECT_EQ(s->scaleX, 2.0f);
    Sprite* empty = panel(0, 10);
    // A zero-width box leaves the scale at 1.
    spriteScaleToFit(empty, 50.0f, 50.0f);
    EXPECT_EQ(empty->scaleX, 1.0f);

    Sprite* src = panel(10, 10);
    src->x = 1, src->y = 2, src->rotation = 30, src->alpha = 0.25f, src->tint = 9, src->layer = 4;
    src->skewX = 0.5f;
    src->centerContent = 1;
    src->clipRect = {1, 2, 3, 4};
    src->smooth = 1;
    Sprite* dst = panel(10, 10);
    // Position, rotation, alpha, layer and smooth are copied. Skew, centerContent and clipRect are
    // not.
    spriteCopyDisplayProps(dst, src);
    EXPECT_EQ(dst->x, 1.0f);
    EXPECT_EQ(dst->rotation, 30.0f);
    EXPECT_EQ(dst->alpha, 0.25f);
    EXPECT_EQ(dst->layer, 4);
    EXPECT_EQ(dst->smooth, 1);
    EXPECT_EQ(dst->skewX, 0.0f);
    EXPECT_EQ(dst->centerContent, 0);
    EXPECT_TRUE(rectIsZero(&dst->clipRect));
}

TEST_F(SpriteTest, DrawFrameCopiesTheFrameAtItsOffset) {
    addTexture("assets/ui/sheet.png", 64, 64);
    addText("assets/ui/sheet.spr", frameList({"a", "b"}, {{0, 0, 16, 16}, {0, 16, 16, 8}}, 20, 20));
    Sprite* s = spriteCreate("assets/ui/sheet.png", nullptr, 0);  // stacked frames: a static image
    rec.blits.clear();
    // Frame b is the rectangle at y 16, 8 high. Its offsets (1, 2) move it to (11, 22). The
    // nonzero 7 becomes bleed 1.
    spriteDrawFrameNamed(s, "b", 10, 20, 7);
    ASSERT_EQ(rec.blits.size(), 1u);
    EXPECT_EQ(rec.blits[0].srcY, 16);
    EXPECT_EQ(rec.blits[0].srcHeight, 8);
    EXPECT_EQ(rec.blits[0].dstX, 11);
    EXPECT_EQ(rec.blits[0].dstY, 22);
    EXPECT_EQ(rec.blits[0].bleed, 1);
    // Frame index 2 is past the two frames, and "c" names none, so both calls fail the assert.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            spriteDrawFrame(s, 2, 0, 0, 0);
        },
        testing::ExitedWithCode(1), "Assert failed");
    EXPECT_EXIT(
        {
            dup2(2, 1);
            spriteDrawFrameNamed(s, "c", 0, 0, 0);
        },
        testing::ExitedWithCode(1), "Assert failed");
}
