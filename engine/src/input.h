// Keyboard and mouse state: per-key states with one-frame edges, deferred
// releases for taps shorter than a frame, and the game-space pointer. Leans on the
// Engine header's tables; every key-state change is mirrored into the scripts' `keys` array.
#pragma once
#include "types.h"

// KeyCode: the SDL key symbol with letters folded to upper case and these remaps; the keypad's
// digits read as the digits above the letters.
constexpr int32 KEY_LEFT      = 301;
constexpr int32 KEY_RIGHT     = 302;
constexpr int32 KEY_UP        = 303;
constexpr int32 KEY_DOWN      = 304;
constexpr int32 KEY_SHIFT     = 305;
constexpr int32 KEY_BACKSPACE = 306;
constexpr int32 KEY_CTRL      = 307;
constexpr int32 KEY_Q         = 81;
constexpr int32 KEY_R         = 82;
constexpr int32 KEY_P         = 80;
constexpr int32 KEY_E         = 69;
constexpr int32 KEY_0         = 48;    // the digits are KEY_0 .. KEY_0 + 9

// KeyState
constexpr int32 KEY_JUST_PRESSED  = 1;
constexpr int32 KEY_PRESSED       = 2;
constexpr int32 KEY_RELEASED      = 3;
constexpr int32 KEY_JUST_RELEASED = 4;

// Raw pointer values written by the platform poll (and the replay step)
extern int32 rawMouseX, rawMouseY;   // window pixels, from the last motion event
extern int32 rawMouseDown;           // 1 after a button press, 0 after a release
extern int32 rawMouseWheel;          // vertical amount of the poll's last wheel event, else 0
extern byte  rawMouseLatched;        // a press arrived this poll (kept even if released in the same poll); a played replay frame clears it
extern int32 polledMouseX, polledMouseY, polledMouseDown;   // the pointer as the poll's events left it: a played replay frame
                                                             // replaces the raw values, never these, and gets them back when it stops

// Key changes
int32 keyCodeFromSymbol(int32 sym);  // the remap table, keypad digits as KEY_0 + digit; codes >= 512 are ignored
                                     // by the handlers
void  onKeyDown(int32 code);         // 1 unless held (2 with no release pending); a press while a release is pending drops it
void  onKeyUp(int32 code);           // a release in state 1 is deferred by two key steps
byte  keyIsDown(int32 code);         // state 1 or 2
byte  keyJustReleased(int32 code);   // state 4
byte  keyJustPressed(int32 code);    // state 1

// Frame steps, run by engineFrame
void  mouseStep();                   // game-space pointer, button edges, clamp to 0..gameWidth/gameHeight
void  keyStep();                     // 1 -> 2, 4 -> 3, deferred releases count down
void  clearMouseEdges();             // mouseJustDown = mouseJustUp = 0

// Replay hand-back, run by the replay step
void  mouseResumePolled();           // raw pointer back to polledMouse*, a latched press dropped, mouseDown set to the
                                     // polled button: the frame's mouse step takes the real pointer without an edge
