// Frame-loop pieces that need no window: the draw-list order, camera
// snapping, the frame limiter and the build time.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "engine.h"

namespace {

// Holds the global engine for one test's scope; calloc zeroes the Engine, so every sprite slot
// starts unused.
struct EngineBlock {
    EngineBlock() { engine = (Engine*)calloc(1, sizeof(Engine)); }
    ~EngineBlock() { free(engine); engine = nullptr; }
};

// Marks one pool slot in use with the given layer and id, and sets its container flag, so a test
// can place sprites at chosen slots.
Sprite* useSprite(int32 slot, int32 layer, int32 id, byte container = 0) {
    Sprite* s = &engine->sprites.sprites[slot];
    s->inUse = 1;
    s->layer = layer;
    s->id = id;
    s->isContainer = container;
    return s;
}

}  // namespace

// Slot order is ignored: layer sorts first, then id. The expected order is INT_MIN, -1, layer 0
// with id 2, layer 0 with id 9, then INT_MAX. The container in slot 6 is left out, so 5 of the 6
// sprites come back.
TEST(DrawList, LayerThenCreationSerialWhateverThePoolSlot) {
    EngineBlock block;
    Sprite* late = useSprite(0, 0, 9);
    Sprite* early = useSprite(5, 0, 2);
    Sprite* below = useSprite(7, -1, 50);
    Sprite* top = useSprite(3, INT_MAX, 1);
    Sprite* bottom = useSprite(4, INT_MIN, 3);
    useSprite(6, -5, 4, /*container*/ 1);
    Sprite* list[SPRITES_MAX];
    int32 n = buildDrawList(list);
    ASSERT_EQ(n, 5);
    Sprite* expected[] = {bottom, below, early, late, top};
    for (int32 i = 0; i < n; i++) EXPECT_EQ(list[i], expected[i]) << "position " << i;
}

TEST(DrawList, EmptyPoolGivesNoEntries) {
    EngineBlock block;
    Sprite* list[SPRITES_MAX];
    EXPECT_EQ(buildDrawList(list), 0);
    useSprite(1, 0, 1, /*container*/ 1);
    EXPECT_EQ(buildDrawList(list), 0);
}

// The comparator takes pointers to Sprite pointers. Swapping its arguments must negate the result,
// including the extreme layers, where subtracting would overflow.
TEST(DrawList, ComparatorIsSignedAndSymmetric) {
    Sprite a{}, b{};
    Sprite* pa = &a;
    Sprite* pb = &b;
    struct Case { int32 la, ia, lb, ib, want; } cases[] = {
        {INT_MIN, 0, INT_MAX, 0, -1},   // a subtracting comparator overflows here
        {INT_MAX, 0, INT_MIN, 0, 1},
        {0, -3, 0, 2, -1},
        {0, 2, 0, 2, 0},
        {-1, 100, 0, 1, -1},
    };
    for (const Case& c : cases) {
        a.layer = c.la; a.id = c.ia; b.layer = c.lb; b.id = c.ib;
        EXPECT_EQ(compareSpriteDepth(&pa, &pb), c.want);
        EXPECT_EQ(compareSpriteDepth(&pb, &pa), -c.want);
    }
}

// The camera floors to half pixels, and the view floors to whole pixels. For example, 10.7 gives
// 10.5 and 10.0, and -0.2 gives -0.5 and -1.0, because it floors rather than truncates.
TEST(Camera, SnapsToHalfPixelsAndFloorsTheView) {
    EngineBlock block;
    struct Case { f32 in, camera, view; } cases[] = {
        {10.7f, 10.5f, 10.0f}, {-0.2f, -0.5f, -1.0f}, {1279.9f, 1279.5f, 1279.0f}, {3.0f, 3.0f, 3.0f},
    };
    for (const Case& c : cases) {
        engine->cameraX = engine->cameraY = c.in;
        engine->viewWidth = engine->viewHeight = c.in;
        snapCamera();
        EXPECT_EQ(engine->cameraX, c.camera) << c.in;
        EXPECT_EQ(engine->cameraY, c.camera) << c.in;
        EXPECT_EQ(engine->viewWidth, c.view) << c.in;
        EXPECT_EQ(engine->viewHeight, c.view) << c.in;
    }
}

// The sleep is 16 minus the elapsed time, never below zero. Elapsed time comes from unsigned
// subtraction, so a wrapped count still works: 0xFFFFFFF8 to 2 is 10 ms, giving a sleep of 6.
TEST(FrameLimiter, SleepsTheRestOfSixteenMilliseconds) {
    struct Case { uint32 start, now; int32 sleep; } cases[] = {
        {1000, 1000, 16}, {1000, 1005, 11}, {1000, 1016, 0}, {1000, 1040, 0},
        {0xFFFFFFF8u, 2u, 6},        // tick count wrapped: 10 ms elapsed
        {0xFFFFFFF0u, 0x10u, 0},     // wrapped, 32 ms elapsed
    };
    for (const Case& c : cases) EXPECT_EQ(frameSleepMs(c.start, c.now), c.sleep) << c.start << " " << c.now;
}

TEST(BuildTime, ParsedAndShownInUtcWhateverTheZone) {
    EngineBlock block;
    EXPECT_EQ(parseBuildTime("1583684192"), 1583684192);
    EXPECT_EQ(parseBuildTime("4294967295"), -1);   // 32-bit parse, widened with its sign
    engine->buildTime = parseBuildTime("1583684192");
    // With the process zone set to Tokyo, the output must still match the UTC text below.
    setenv("TZ", "Asia/Tokyo", 1);
    tzset();
    char out[32];
    // Filling the buffer with 'x' makes a missing terminator show up; the 24 returned characters
    // carry no trailing newline.
    memset(out, 'x', sizeof(out));
    EXPECT_EQ(formatBuildTime(out), 24);
    EXPECT_STREQ(out, "Sun Mar  8 16:16:32 2020");
    EXPECT_LE(strlen(out), 31u);
    unsetenv("TZ");
    tzset();
}
