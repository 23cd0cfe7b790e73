// Keyboard and mouse state. Reads and writes the `Engine` header's key
// tables and pointer fields; mirrors changes through the script host.
#include "input.h"

#include "engine.h"
#include "js.h"

int32 rawMouseX, rawMouseY, rawMouseDown, rawMouseWheel;
byte  rawMouseLatched;
int32 polledMouseX, polledMouseY, polledMouseDown;

static void setKeyState(int32 code, int32 state) {
    engine->keyStates[code] = state;
    if (jsContext) setJsKey(code, state);
}

constexpr uint32 KEYPAD_1_SYMBOL = 0x40000059u;   // SDL's keypad 1; 2 to 9 follow it

int32 keyCodeFromSymbol(int32 sym) {
    if (sym >= 'a' && sym <= 'z') return sym - 32;
    switch ((uint32)sym) {
    case 0x400000E1u: case 0x400000E5u: return KEY_SHIFT;
    case 8u:                            return KEY_BACKSPACE;
    case 0x400000E0u: case 0x400000E4u: return KEY_CTRL;
    case 0x40000052u:                   return KEY_UP;
    case 0x40000051u:                   return KEY_DOWN;
    case 0x40000050u:                   return KEY_LEFT;
    case 0x4000004Fu:                   return KEY_RIGHT;
    case 0x40000062u:                   return KEY_0;   // the keypad's 0; its 1 to 9 follow below
    default:
        if ((uint32)sym >= KEYPAD_1_SYMBOL && (uint32)sym < KEYPAD_1_SYMBOL + 9) {
            return KEY_0 + 1 + (int32)((uint32)sym - KEYPAD_1_SYMBOL);
        }
        return sym;
    }
}

static bool tracked(int32 code) { return code >= 0 && code < KEYS_MAX; }

// A key held down is pressed until its release; a system repeat of it changes nothing. A tapped
// key whose release is still deferred is up already, so a press then is a new press: the pending
// release is dropped and the press is seen as just pressed, not folded into the tap before it.
void onKeyDown(int32 code) {
    if (!tracked(code)) return;
    byte releasePending = engine->keyReleaseDelays[code] > 0;
    engine->keyReleaseDelays[code] = 0;
    if (engine->keyStates[code] == KEY_PRESSED && !releasePending) return;
    setKeyState(code, KEY_JUST_PRESSED);
}

void onKeyUp(int32 code) {
    if (!tracked(code)) return;
    int32 state = engine->keyStates[code];
    if (state == KEY_JUST_PRESSED) {
        engine->keyReleaseDelays[code] = 2;
        return;
    }
    if (state == KEY_RELEASED) return;
    setKeyState(code, KEY_JUST_RELEASED);
}

byte keyIsDown(int32 code) {
    int32 s = engine->keyStates[code];
    return s == KEY_JUST_PRESSED || s == KEY_PRESSED;
}
byte keyJustReleased(int32 code) { return engine->keyStates[code] == KEY_JUST_RELEASED; }
byte keyJustPressed(int32 code) { return engine->keyStates[code] == KEY_JUST_PRESSED; }

void mouseStep() {
    engine->mouseX = (int32)((f32)rawMouseX * engine->viewWidth / (f32)engine->gameWidth);
    engine->mouseY = (int32)((f32)rawMouseY * engine->viewHeight / (f32)engine->gameHeight);
    // A press released within the same poll still counts as down for this frame;
    // the release edge follows next frame.
    byte down = (rawMouseDown || rawMouseLatched) ? 1 : 0;
    rawMouseLatched = 0;
    if (!engine->mouseDown && down) engine->mouseJustDown = 1;
    if (engine->mouseDown && !down) engine->mouseJustUp = 1;
    engine->mouseDown = down;
    if (engine->mouseX < 0) engine->mouseX = 0;
    if (engine->mouseX > engine->gameWidth) engine->mouseX = engine->gameWidth;
    if (engine->mouseY < 0) engine->mouseY = 0;
    if (engine->mouseY > engine->gameHeight) engine->mouseY = engine->gameHeight;
}

void keyStep() {
    for (int32 k = 0; k < KEYS_MAX; k++) {
        if (engine->keyStates[k] == KEY_JUST_PRESSED) setKeyState(k, KEY_PRESSED);
        else if (engine->keyStates[k] == KEY_JUST_RELEASED) setKeyState(k, KEY_RELEASED);
        if (engine->keyReleaseDelays[k] > 0) {
            engine->keyReleaseDelays[k]--;
            if (engine->keyReleaseDelays[k] == 0) onKeyUp(k);
        }
    }
}

void clearMouseEdges() {
    engine->mouseJustDown = 0;
    engine->mouseJustUp = 0;
}

void mouseResumePolled() {
    rawMouseX = polledMouseX;
    rawMouseY = polledMouseY;
    rawMouseDown = polledMouseDown;
    // The edges are measured against the real button, not the last played one: an edge now would
    // click or release whatever lies under the real pointer with no action of the reader's. A press
    // that came and went within this poll is dropped, as during the played frames.
    rawMouseLatched = 0;
    engine->mouseDown = polledMouseDown ? 1 : 0;
}
