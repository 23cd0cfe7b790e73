// The runtime's own message panel: what must be said on screen when the scripts cannot say it
// (a start script that did not run, a __update that is not a function), since the scripts' msg
// may be what is missing, or may need __update to draw. A line that tells of a condition which
// can end (__update defined later) leaves the panel when it ends. Its record is a field of Game
// (game.h); leans on the sprite pool's colour panels and text sprites.
#pragma once
#include "types.h"

struct Sprite;

constexpr int32  NOTICE_TEXT_SIZE    = 4096;            // bytes of the panel's text, NUL included; more stays in the terminal
constexpr int32  NOTICE_LINES_MAX    = 64;              // lines the panel holds; more stay in the terminal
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

// What a line tells of: most hold for the rest of the run; one whose condition can end leaves
// the panel when the runtime sees it end.
enum NoticeTopic : byte {
    NOTICE_LASTING        = 0,   // a start script that failed, a message: true for the rest of the run
    NOTICE_UPDATE_MISSING = 1,   // __update is no function: ends when a script makes it one
};

// One line of the panel, within its text.
struct NoticeLine {
    int32 start;    // offset of its first byte in the panel's text
    int32 length;   // its bytes; the line break after it is not counted
    byte  topic;    // NoticeTopic
};

// The panel and its text. Both sprites are made again whenever a line comes or goes (their
// canvases have fixed sizes); the engine's exit handler destroys them with the other sprites.
struct NoticePanel {
    Sprite*    panel;                     // the dark panel, parent of label; null while no line is shown
    Sprite*    label;                     // its text sprite; null with the panel
    char       text[NOTICE_TEXT_SIZE];    // the lines shown, in the order they came, joined by line breaks
    NoticeLine lines[NOTICE_LINES_MAX];   // where each line stands in text, and what it tells of
    int32      lineCount;                 // lines shown
};

// The panel
void showNotice(const char* text);   // text (verbatim) as the panel's next line, lasting; null, or no room left: nothing
void tellOnNotice(const char* format, ...) __attribute__((format(printf, 1, 2)));   // the "msg: " line (printLogLine),
                                                                                     // then the text on the panel, lasting
void tellOnNoticeOf(NoticeTopic topic, const char* format, ...) __attribute__((format(printf, 2, 3)));
                                     // tellOnNotice, the line told of topic
void withdrawNotice(NoticeTopic topic);   // the lines of topic leave the panel; the panel leaves too when none is left
