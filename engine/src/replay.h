// Replay recording and playback: the raw pointer of every frame and the random seed,
// saved to numbered text files "replay%d.rpl" and fed back into the frame in place of the
// real pointer, driven by Ctrl key commands. Leans on input (raw pointer, key states), the
// platform's file work, growable strings, the asset catalogue (shipped replays under
// "assets/info/replay/") and the sprite pool (the playback cursor).
#pragma once
#include "types.h"
#include "asset.h"

struct Sprite;

constexpr int32 REPLAY_FRAMES_MAX = 18000;     // frame table: five minutes at 60 frames a second
constexpr int32 REPLAY_LINE_SIZE  = 128;       // longest file line accepted, terminator included
constexpr int32 REPLAY_COORD_MAX  = 1000000;   // loaded x and y are clamped to -REPLAY_COORD_MAX..REPLAY_COORD_MAX
constexpr int32 REPLAY_NAME_SIZE  = 32;        // bytes of a "replay%d.rpl" name

// One frame's raw pointer.
struct ReplayFrame {
    int32 x, y;   // rawMouseX, rawMouseY (window pixels)
    byte  down;   // 1 when the frame saw the button down (a press released within the poll included)
};

// Sub-block of Engine; no start-up step: it starts zero-filled.
struct ReplaySystem {
    byte        listLoaded;                       // the shipped list has been built (once, on the first Q or E)
    AssetEntry* list[ASSETS_MAX];                 // catalogue entries under "assets/info/replay/" whose path stays inside
                                                  // the folder (relative, no ".." component)
    int32       listCount;                        // entries in list
    int32       listSelected;                     // selected shipped replay; 0 at start
    int32       seed;                             // random seed of the replay in the frame table
    ReplayFrame frames[REPLAY_FRAMES_MAX];        // the frame table
    int32       frameCount;                       // frames recorded or loaded
    byte        recording;                        // recording in progress
    byte        playing;                          // playback in progress
    int32       playIndex;                        // next frame to play
    Sprite*     cursor;                           // the marker square while playing; null otherwise
    int32       slot;                             // replay number 0..9 chosen with Ctrl+digit
    byte        loaded;                           // the table holds a replay that playback uses without reading a file
};

// The frame step, run by engineFrame after the event poll and before the mouse step
void updateReplay();                  // records or plays one frame, then reads the Ctrl commands R, P, 0-9, Q, E

// Transitions, run by the commands
void startRecording();                // seed from the clock, srand, recording from the next frame
void stopRecording();                 // writes all REPLAY_FRAMES_MAX records to the first free "replay%d.rpl" from slot upward
void startPlayback();                 // loads the file unless loaded, srand with its seed, makes the cursor
void stopPlayback();                  // destroys the cursor; the pointer gets back what the real events left (polledMouse*),
                                      // with no press or release edge in this frame

// Files
void loadReplay(const char* path);    // into the frame table; stops with a message at a malformed or over-long line,
                                      // keeping the frames before it; missing or empty file: a message, nothing changed
