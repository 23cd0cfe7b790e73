// The runtime's own message panel: what must be said on screen when the scripts cannot say it
// (a start script that did not run, a __update that is not a function), since the scripts' msg
// may be what is missing, or may need __update to draw. Its record is a field of Game (game.h);
// leans on the sprite pool's colour panels and text sprites.
#pragma once
#include "types.h"

struct Sprite;

constexpr int32  NOTICE_TEXT_SIZE    = 4096;            // bytes of the panel's text, NUL included; more stays in the terminal
constexpr int32  NOTICE_LAYER        = 10000;           // above everything the story draws, the text area too
constexpr int32  NOTICE_X            = 40;              // the panel's top-left corner, where the story's messages stand
constexpr int32  NOTICE_Y            = 20;
constexpr int32  NOTICE_WIDTH        = 1200;            // the panel; its height follows the text
constexpr int32  NOTICE_PADDING      = 10;              // text inset from the panel's top; twice that from its left
constexpr int32  NOTICE_TEXT_WIDTH   = 1160;            // canvas of the text, and its wrap width
constexpr int32  NOTICE_TEXT_HEIGHT  = 640;
constexpr uint32 NOTICE_COLOUR       = 0x3A1420u;       // the panel's dark red, as the story's messages have it
constexpr uint32 NOTICE_TEXT_TINT    = 0xFFFFF0F0u;     // the text's near white
static const char* const NOTICE_FONT = "NunitoSans-Light_22";   // a font pinned at start-up

// The panel and its text. Both sprites are made again whenever a notice is added (their
// canvases have fixed sizes); the engine's exit handler destroys them with the other sprites.
struct NoticePanel {
    Sprite* panel;                    // the dark panel, parent of label; null until the first notice
    Sprite* label;                    // its text sprite
    char    text[NOTICE_TEXT_SIZE];   // the notices so far, one a line
};

// The panel
void showNotice(const char* text);   // text (verbatim) as the panel's next line; null, or no room left: nothing
void tellOnNotice(const char* format, ...) __attribute__((format(printf, 1, 2)));   // logMsg's "msg: " line, then the
                                                                                     // text on the panel
