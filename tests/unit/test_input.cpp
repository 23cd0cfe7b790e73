// Key states frame by frame, deferred releases, and the game-space pointer.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine.h"
#include "input.h"
#include "js.h"

#include <string>

namespace {

class Input : public testing::Test {
protected:
    void SetUp() override {
        engine = (Engine*)calloc(1, sizeof(Engine));
        engine->gameWidth = 1280;
        engine->gameHeight = 720;
        engine->viewWidth = 1280.0f;
        engine->viewHeight = 720.0f;
        for (int32 k = 0; k < KEYS_MAX; k++) engine->keyStates[k] = KEY_RELEASED;
        rawMouseX = rawMouseY = rawMouseDown = 0;
        rawMouseLatched = 0;
    }
    void TearDown() override {
        free(engine);
        engine = nullptr;
    }
    // What the frame's readers see: the state after the poll, then the key step ends the frame.
    int32 frame(void (*poll)() = nullptr) {
        if (poll) poll();
        mouseStep();
        int32 seen = engine->keyStates['A'];
        keyStep();
        clearMouseEdges();
        return seen;
    }
};

}  // namespace

TEST_F(Input, TapWithinOnePollIsSeenOnFourFrames) {
    int32 seen[5];
    seen[0] = frame([] { onKeyDown('A'); onKeyUp('A'); });
    for (int i = 1; i < 5; i++) seen[i] = frame();
    int32 expected[5] = {KEY_JUST_PRESSED, KEY_PRESSED, KEY_JUST_RELEASED, KEY_RELEASED, KEY_RELEASED};
    for (int i = 0; i < 5; i++) EXPECT_EQ(seen[i], expected[i]) << "frame " << i;
}

TEST_F(Input, HeldKeyAndRepeats) {
    EXPECT_EQ(frame([] { onKeyDown('A'); }), KEY_JUST_PRESSED);
    EXPECT_EQ(frame([] { onKeyDown('A'); }), KEY_PRESSED);   // a system repeat changes nothing
    EXPECT_EQ(frame(), KEY_PRESSED);
    EXPECT_EQ(frame([] { onKeyUp('A'); }), KEY_JUST_RELEASED);
    EXPECT_EQ(frame(), KEY_RELEASED);
    EXPECT_EQ(frame([] { onKeyUp('A'); }), KEY_RELEASED);    // release while released: nothing
}

TEST_F(Input, NewPressCancelsAPendingDeferredRelease) {
    // Down, up, down in one poll, then held: the key stays down until its real release.
    EXPECT_EQ(frame([] { onKeyDown('A'); onKeyUp('A'); onKeyDown('A'); }), KEY_JUST_PRESSED);
    EXPECT_EQ(frame(), KEY_PRESSED);
    EXPECT_EQ(frame(), KEY_PRESSED);
    EXPECT_EQ(frame([] { onKeyUp('A'); }), KEY_JUST_RELEASED);
    EXPECT_EQ(frame(), KEY_RELEASED);
}

TEST_F(Input, SecondTapWhileTheFirstReleaseIsDeferredIsASecondPress) {
    // A tap within one poll, then another in the next poll (its release still deferred) or in
    // the one after (released by then): each tap is seen as just pressed, and the key ends released.
    for (int32 gap = 0; gap < 2; gap++) {
        EXPECT_EQ(frame([] { onKeyDown('A'); onKeyUp('A'); }), KEY_JUST_PRESSED) << "gap " << gap;
        for (int32 i = 0; i < gap; i++) EXPECT_EQ(frame(), KEY_PRESSED) << "gap " << gap;
        int32 seen[4];
        seen[0] = frame([] { onKeyDown('A'); onKeyUp('A'); });
        for (int i = 1; i < 4; i++) seen[i] = frame();
        int32 expected[4] = {KEY_JUST_PRESSED, KEY_PRESSED, KEY_JUST_RELEASED, KEY_RELEASED};
        for (int i = 0; i < 4; i++) EXPECT_EQ(seen[i], expected[i]) << "gap " << gap << " frame " << i;
        EXPECT_EQ(engine->keyReleaseDelays['A'], 0) << "gap " << gap;
    }
}

TEST_F(Input, CodesOutsideTheTableAreIgnored) {
    onKeyDown(512);
    onKeyDown(0x4000003A);   // F1
    onKeyUp(-1);
    for (int32 k = 0; k < KEYS_MAX; k++) ASSERT_EQ(engine->keyStates[k], KEY_RELEASED);
}

TEST(KeyMap, SymbolsBecomeKeyCodes) {
    struct Case { int32 sym, code; } cases[] = {
        {'a', 'A'}, {'z', 'Z'}, {'1', '1'}, {'`', 96}, {8, KEY_BACKSPACE},
        {0x400000E1, KEY_SHIFT}, {0x400000E5, KEY_SHIFT}, {0x400000E0, KEY_CTRL}, {0x400000E4, KEY_CTRL},
        {0x40000052, KEY_UP}, {0x40000051, KEY_DOWN}, {0x40000050, KEY_LEFT}, {0x4000004F, KEY_RIGHT},
        {0x4000003A, 0x4000003A},
        // The keypad's digits are the digits (a choice is picked by either); the keys beside them are not.
        {0x40000059, '1'}, {0x40000061, '9'}, {0x40000062, '0'}, {0x40000058, 0x40000058}, {0x40000063, 0x40000063},
    };
    for (const Case& c : cases) EXPECT_EQ(keyCodeFromSymbol(c.sym), c.code) << c.sym;
}

TEST_F(Input, PointerEdgesLastOneFrame) {
    rawMouseDown = 1;
    rawMouseLatched = 1;
    mouseStep();
    EXPECT_EQ(engine->mouseDown, 1);
    EXPECT_EQ(engine->mouseJustDown, 1);
    keyStep();
    clearMouseEdges();
    mouseStep();   // still held in the next poll
    EXPECT_EQ(engine->mouseDown, 1);
    EXPECT_EQ(engine->mouseJustDown, 0);
    clearMouseEdges();
    rawMouseDown = 0;
    mouseStep();
    EXPECT_EQ(engine->mouseDown, 0);
    EXPECT_EQ(engine->mouseJustUp, 1);
    clearMouseEdges();
    EXPECT_EQ(engine->mouseJustUp, 0);
}

TEST_F(Input, ClickWithinOnePollIsNotLost) {
    rawMouseLatched = 1;   // the poll saw a press ...
    rawMouseDown = 0;      // ... and its release
    mouseStep();
    EXPECT_EQ(engine->mouseDown, 1);
    EXPECT_EQ(engine->mouseJustDown, 1);
    clearMouseEdges();
    mouseStep();
    EXPECT_EQ(engine->mouseDown, 0);
    EXPECT_EQ(engine->mouseJustUp, 1);
}

TEST_F(Input, PointerIsClampedToTheGameArea) {
    struct Case { int32 rx, ry, x, y; } cases[] = {
        {-5, -3, 0, 0}, {1300, 800, 1280, 720}, {1279, 719, 1279, 719}, {640, 360, 640, 360},
    };
    for (const Case& c : cases) {
        rawMouseX = c.rx;
        rawMouseY = c.ry;
        mouseStep();
        EXPECT_EQ(engine->mouseX, c.x);
        EXPECT_EQ(engine->mouseY, c.y);
    }
}

// The scripts' `keys` array receives every change, in order, once a context exists.
class KeyMirror : public Input {
protected:
    void SetUp() override {
        Input::SetUp();
        initJs();
        evalJs("var log = []; keys = new Proxy([], {set: function (t, k, v) {"
               " log.push(k + '=' + v); t[k] = v; return true; }});");
    }
    void TearDown() override {
        shutdownJs();
        Input::TearDown();
    }
    std::string log() {
        duk_peval_string(jsContext, "log.join(' ')");
        std::string text = duk_safe_to_string(jsContext, -1);
        duk_pop(jsContext);
        duk_peval_string_noresult(jsContext, "log = [];");
        return text;
    }
};

TEST_F(KeyMirror, TapMirrorsEachStateInOrder) {
    frame([] { onKeyDown('A'); onKeyUp('A'); });
    EXPECT_EQ(log(), "65=1 65=2");   // the press, then the key step of the same frame
    frame();
    EXPECT_EQ(log(), "65=4");        // the deferred release runs out in the second key step
    frame();
    EXPECT_EQ(log(), "65=3");
    frame();
    EXPECT_EQ(log(), "");
}

TEST_F(KeyMirror, RepeatInThePressFrameMirrorsAgainAndIdleReleaseMirrorsNothing) {
    onKeyDown('B');
    onKeyDown('B');
    EXPECT_EQ(log(), "66=1 66=1");
    onKeyUp('C');   // released while already released
    onKeyDown(600);
    EXPECT_EQ(log(), "");
}

TEST_F(Input, NothingIsMirroredBeforeTheContextExists) {
    ASSERT_EQ(jsContext, nullptr);
    frame([] { onKeyDown('A'); });   // must not touch a missing interpreter
    EXPECT_EQ(engine->keyStates['A'], KEY_PRESSED);
}
