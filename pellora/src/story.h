// Story text, passages and the main text: story files become script code through the
// scripts' runMod, passages are named pieces of code entered by name, script errors show
// through msg, and the main text scrolls in a clipped text sprite.
// Leans on the script host (js), the asset catalogue and text sprites; state lives in `game`.
#pragma once
#include <duktape.h>

#include <cstdarg>

#include "logLine.h"
#include "types.h"

struct Sprite;

constexpr int32 PASSAGES_MAX           = 4096;                   // passage slots in Game
constexpr int32 MAIN_TEXT_SIZE         = 10240;                  // bytes of the main text, NUL included
constexpr int32 PASSAGE_NAME_SHOWN     = 128;                    // bytes of a passage name kept for messages, NUL too
constexpr int32 PASSAGE_DEPTH_MAX      = 32;                     // passages entered from inside one another (gotoPassage
                                                                 // in a passage's code); one more is refused as a circle
constexpr int32 PASSAGE_CIRCLE_NAMED   = 6;                      // passages of a circle its message names; the rest are counted
constexpr int32 STORY_LARGE_BYTES      = 1 << 20;                // a story that the time limit stops while it converts is told it is
                                                                 // too large past this size or past PASSAGES_MAX passages
constexpr int32 MAIN_TEXT_MARGIN       = 128;                    // game width minus the text canvas width
constexpr int32 MAIN_TEXT_CANVAS_H     = 2048;                   // height of the main-text canvas
constexpr int32 MAIN_TEXT_BOTTOM_BAND  = 144;                    // screen height below the visible text
constexpr int32 MAIN_TEXT_TOP          = 20;                     // top of the scroll range, and y after setMainText
constexpr int32 MAIN_TEXT_WHEEL_STEP   = 20;                     // pixels per wheel event
constexpr int32 MAIN_TEXT_LAYER        = 20;                     // layer of the main-text sprite
constexpr uint32 MAIN_TEXT_TINT        = 0xFFDFF9FFu;            // tint of the main text
static const char* const MAIN_TEXT_FONT = "NunitoSans-Light_26"; // font of the main text
constexpr int32 VALUE_SHOWN_SIZE       = 64;                     // room for what a script value is, in a message

// A named piece of script code: one tracked block, the record followed by both copies.
struct Passage {
    char* name;   // copy of the passage name, inside the record's block
    char* code;   // copy of its script source, inside the record's block
};

// Byte orders of a text saved as UTF-16
constexpr int32 UTF16_NONE          = 0;   // no UTF-16 text (UTF-8, or anything else)
constexpr int32 UTF16_LITTLE_ENDIAN = 1;
constexpr int32 UTF16_BIG_ENDIAN    = 2;

// A passage whose code is running, one for each level of passages entered from inside one
// another, and the last passage it entered with gotoPassage. Once that entry has run, the page
// is the one of the passage entered last, and what this passage's later lines add goes onto it.
struct RunningPassage {
    int32       slot;           // the passage's slot
    const char* code;           // the copy of its code being run
    void*       function;       // the interpreter's function compiled from that copy; finds the line of a call
    int32       wentTo;         // slot of the passage its last gotoPassage entered; -1 before any
    int32       wentLine;       // line of its code that called that gotoPassage; 0 when not found
    int32       shownSlot;      // slot of the passage entered last when that entry ended: the page shown
    int32       spriteSerial;   // the sprite pool's next serial then: images made later are added to the page
    int32       textChanges;    // game->mainTextChanges then
};

// Story text and messages
int32 filterStoryBytes(char* text);                                // the byte check alone: warns and replaces; returns the bytes replaced
const char* skipByteOrderMark(const char* text);                   // text past a leading UTF-8 byte-order mark (the text itself when it has none)
int32 utf16ByteOrder(const char* data, int32 size);                // UTF16_LITTLE_ENDIAN or _BIG_ENDIAN for a text saved as UTF-16 (its
                                                                   // byte-order mark, or its zero bytes), else UTF16_NONE
bool  refuseUtf16Story(const char* data, int32 size, const char* file);   // a story saved as UTF-16 is said on screen, naming the file
                                                                   // (null: "The story"), and true: none of it is to run; else false
void  runStoryText(const char* text);                              // a story saved as UTF-16 refused (a catalogue file's data looked at
                                                                   // to its size), a leading byte-order mark dropped, byte check on a copy
                                                                   // (text itself never changes), runMod(text, the catalogue's PNG paths),
                                                                   // then the result evaluated; a conversion stopped by the time limit
                                                                   // is reported as too large for a story past STORY_LARGE_BYTES
                                                                   // or PASSAGES_MAX passages
void  logMsg(const char* format, ...) __attribute__((format(printf, 1, 2)));   // "msg: %s\n", the text cut to LOG_MSG_SIZE - 1 characters
void  showOnScreen(const char* text);                               // the text through the scripts' msg as a value (small font), never as source;
                                                                   // a failure to show it is printed; with no msg function,
                                                                   // the notice panel shows it
void  showMsg(const char* format, ...) __attribute__((format(printf, 1, 2)));  // logMsg's line, then the same text on screen
void  describeValue(duk_context* ctx, duk_idx_t index, char* out, size_t size);   // "null", "the number 3", "an object":
                                                                   // what a script value is, for a message; runs no script code
void  tellUndrawableText(const char* text, const char* native);    // once a run: a script's text (given to the native) with a character
                                                                   // the fonts cannot draw (past ASCII, not the em dash) is said on
                                                                   // screen, naming the first one
char* escapeScriptString(const char* text, char quote);            // tracked copy escaped for a script string in quote; caller releases
void  onJsError(const char* error);                                // the error hook: prints, then shows the error through msg once;
                                                                   // a time-limit stop inside a passage names the passage

// Passages and the main text
void  storeStoryPassage(const char* name, const char* code);       // copies both; a known name keeps its slot, a full table drops the new one
Passage* findPassage(const char* name);                            // first passage of that name, or null
Passage* findPassageAnyCase(const char* name);                     // first passage named so but for case, or null
void  freeAllPassages();                                           // releases every passage; the count becomes 0
void  enterPassage(duk_context* ctx, const char* name);            // evaluates a copy of the passage's code (ctx: the calling native's),
                                                                   // or logs "Failed to find passage" and says on screen there is
                                                                   // none (naming one in other case); PASSAGE_DEPTH_MAX deep inside
                                                                   // one another, it refuses the next and says once which passages
                                                                   // send the story round; then every passage entered before the
                                                                   // outermost entry ends is refused. A passage whose lines add to
                                                                   // the page after a gotoPassage of theirs has run is told once,
                                                                   // and a run the time limit stops names the passage it stopped in
int32 scriptStoryLine(const char* code, int32 line);               // the story line of the converted @script line that holds
                                                                   // line `line` of a passage's code; 0 when it lies in none
void  appendMainText(const char* text);                            // appends what fits in MAIN_TEXT_SIZE - 1 characters
void  replaceMainText(const char* text);                           // keeps the first MAIN_TEXT_SIZE - 1 characters; y = MAIN_TEXT_TOP once the sprite exists;
                                                                   // a new text too long to show whole is told again

// Main text on screen
f32  scrollMainText(f32 y, int32 rows, int32 visible, byte held, int32 mouseY, f32 grabY, int32 wheel);   // new y: drag, wheel step, clamp to the
                                                                   // rows shown; a text that fits keeps y
int32 mainTextRowsShown(const Sprite* s);                          // rows of the main text on its canvas: its textHeight, or
                                                                   // past the canvas the lines that end within it
void updateMainText();                                             // frame step: makes the sprite once, scrolls it, sets
                                                                   // its text (measured once a text), then tellMainTextCut
void tellMainTextCut(const Sprite* s);                             // once for each main text set: a text taller than
                                                                   // the canvas, or cut by its buffer, is said on
                                                                   // screen, naming the passage entered last

// Natives (argument k of n at stack index k - n; a non-string argument does nothing, with a message where said)
duk_ret_t addPassage(duk_context* ctx);             // (name, code) defines or redefines a passage; message for non-strings
duk_ret_t execAsset(duk_context* ctx);              // (name) runs a file asset as story text; message for a non-string or no such file
duk_ret_t append_internal(duk_context* ctx);        // (text) appends to the main text
duk_ret_t setMainText(duk_context* ctx);            // (text) replaces the main text
duk_ret_t gotoPassage_internal(duk_context* ctx);   // (name) enters the passage; a non-string is said on screen, naming what it is
