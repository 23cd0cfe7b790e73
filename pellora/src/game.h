// Story runtime: the `Game` block, story start-up, the frame step and shut-down,
// and the registration of the story natives. Leans on the engine (frame loop,
// assets, sprites, text), the script host (js) and the story text module (story).
#pragma once
#include "types.h"
#include "profiler.h"
#include "text.h"
#include "assetStreams.h"
#include "imageNatives.h"
#include "notice.h"
#include "textArea.h"
#include "story.h"
#include "unzipper.h"

struct AssetEntry;
struct Sprite;
struct SoundChannel;

constexpr int32 AUDIOS_MAX            = 256;     // audio slots; a script audio id is an index
constexpr int32 STREAMS_MAX           = 256;     // queued downloads between two resets
constexpr int32 FRAME_STATEMENT_SIZE  = 1024;    // the per-frame globals statement
constexpr int32 KEY_BACKQUOTE         = 96;      // released: prints the profile line and toggles the debug overlay

// The debug overlay: build time, flags and the sprite count (debugOverlay.h).
struct DebugOverlay {
    byte    visible;   // 1 while shown
    int32   layer;     // layer of the overlay's sprite: 1000, above the main text, below the text area
    Sprite* sprite;    // the overlay's canvas sprite while shown; null while hidden
};

// Queued asset downloads (assetStreams): streamAsset appends, the frame step downloads one per frame.
// Entries below `done` are released (null), the rest wait; assetStreamsLeft is urlCount - done.
struct AssetStreamQueue {
    char* names[STREAMS_MAX];   // tracked catalogue names to register the downloads under
    int32 nameCount;            // names queued since the last reset
    char* urls[STREAMS_MAX];    // tracked URLs, in the same order
    int32 urlCount;             // URLs queued since the last reset; moves together with nameCount
    byte  busy;                 // 1 from the start of a download until its callback has run
    int32 done;                 // downloads finished since the last reset; index of the next one
    int32 lastStatus;           // HTTP status of the last finished download (assetStreamStatus); 0 before any and after a failed transfer
};

// Members of a zip mod waiting to become assets, one per frame, in archive order.
struct ModAssetQueue {
    char** names;   // C-heap array (free()): tracked "assets/<member>" paths; null for an empty slot
    char** data;    // C-heap array (free()): tracked member contents with a final NUL; null once catalogued
    int32* sizes;   // C-heap array (free()): member sizes, the final NUL not counted
    int32  count;   // slots in the queue; 0 when no zip mod is pending
    int32  next;    // the slot the next frame step takes
    char*  textBefore;   // tracked copy of the main text the progress text took the place of, or null
    int32 noRoomCount;   // members refused because the catalogue had no entry left for them, said once at the end
    int32 noRoomFirst;   // the slot of the first of them (when noRoomCount > 0)
    int32 noRoomLast;    // the slot of the last of them
    byte  storyRefused;  // 1 once the story member was refused as UTF-16 or as holding no story text (said
                         // then): no "has no story" after it
};

// The story runtime's state: one zeroed tracked block from start-up to shut-down.
struct Game {
    Profiler         profiler;                    // slot 0 times the scripts' frame, slot 1 the runtime's step
    DebugOverlay     debugOverlay;                // the debug overlay
    TextArea         textArea;                    // the animated text panel
    NoticePanel      notice;                      // the runtime's own message panel, for what the scripts cannot show
    byte             updateMissing;               // 1 while __update is not a function (said once): globals only
    Sprite*          screenSprite;                // container of the game's size, made last at start-up
    AssetStreamQueue streamQueue;                 // queued asset downloads
    ModAssetQueue    modQueue;                    // zip-mod members waiting to become assets
    ZipFile          modZip;                      // the unpacked zip mod
    char*            modMainScript;               // tracked copy of the zip mod's story member, or null
    byte             modBusy;                     // 1 while a mod load or the mod step runs script code: a nested load is refused
    char             mainText[MAIN_TEXT_SIZE];    // the main text, NUL-terminated
    Sprite*          mainTextSprite;              // text sprite of the main text; made on the first frame
    byte             mainTextCut;                 // 1 when the main text lost characters to its buffer since it was set
    byte             mainTextCutTold;             // 1 once the screen has said the main text shows only its first part
    byte             undrawableTold;              // 1 once the screen has said that a script's text holds characters the fonts cannot draw
    byte             mainTextMeasured;            // 1 once mainTextRows is that of the text the sprite shows
    int32            mainTextRows;                // rows the main text shows: its lines that end within the canvas
    int32            mainTextChanges;             // counts the changes of the main text: tells a passage's own lines from those before
    char             enteredPassage[PASSAGE_NAME_SHOWN];   // the passage entered last (cut), named by the cut message
    int32            enteredSlot;                 // slot of the passage entered last
    RunningPassage   running[PASSAGE_DEPTH_MAX];  // the passages whose code is running, outermost first
    int32            enteringDepth;               // passages whose code is running, each entered from inside the one before
    byte             enteringStopped;             // 1 from a circle's stop until the outermost entry ends: no passage is entered
    int32            enteringCount;               // passages entered since the outermost running one was, itself included
    byte             wentOnTold[PASSAGES_MAX];    // 1 for a passage once told that its lines went on after gotoPassage
    Passage*         passages[PASSAGES_MAX];      // defined passages, in order of first definition
    int32            passageCount;                // passages stored
    ImageSlot        imageSlots[IMAGES_MAX];      // image slots; a script image id is an index
    SoundChannel*    audioSlots[AUDIOS_MAX];      // audio slots; a script audio id is an index (audioNatives)
};

extern Game* game;   // null before story start-up and after shut-down

// Entry and engine callbacks
int  storyMain();             // runs the engine with the story callbacks; returns engineRun's quit flag
void onInit();                // stores onDeinit in the engine, then initGame
void onUpdate();              // updateGame
void onDeinit();              // deinitGame

// Start-up, frame step, shut-down
void initGame();              // fonts, script host, natives, Game, text area, start scripts, story, screen container
void updateGame();            // the frame statement with __update, then the runtime's own step
void deinitGame();            // images, passages, script host, waiting downloads, Game; prints "deinited"

// Pieces, exposed for tests
void  registerStoryNatives();                                    // the story natives, in their fixed order
int32 storyNativeCount();                                        // natives registerStoryNatives registers
const char* storyNativeName(int32 index);                        // name of the index-th registered native
int32 formatFrameStatement(char* out, int32 size);               // the frame globals and __update(); returns snprintf's length
void  runStartScript(const AssetEntry* script);                  // evaluated as its file: a failure is said once, with
                                                                 // file and line, in the terminal and on the notice panel
void  checkUpdateFunction();                                     // a __update that is no function: said once, updateMissing
void  runFrameScripts();                                         // the frame statement; while updateMissing its globals
                                                                 // alone, until a script defines __update
void  sweepEndedAudio();                                         // empties slots of ended sounds, then calls getAudioById(id).destroy()

// Saves and mods
void  onGameLoaded(char* text, int32 length);                    // the save text (tracked, taken over) into checkpointStr and data, or "No save game found";
                                                                 // a save that does not parse is said on screen, naming the save; data stays
void  onModLoaded(char* data, int32 size);                       // the mod file's DataCallback: an empty file, or one with no text
                                                                 // before its first zero byte, is said on screen; a zip is listed
                                                                 // (the reader's first message shown) and queued; a text runs at once
void  updateModAssets();                                         // the mod step: one queued member a frame (a sound playing from a replaced file
                                                                 // is told); after the last, the mod's story, or on screen that it has none
void  releaseModQueue();                                         // the pending queue, the listing and the story copy released; count 0
duk_ret_t saveGame_internal(duk_context* ctx);                   // (text) written whole to the save file; none saves "(null)"; another non-string is refused on screen
duk_ret_t loadGame_internal(duk_context* ctx);                   // () the save file through onGameLoaded
duk_ret_t loadMod_internal(duk_context* ctx);                    // () the mod file through onModLoaded; refused while a mod is loading
