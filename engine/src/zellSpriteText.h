// Text sprites: a sprite whose canvas shows a text in bitmap fonts with inline font
// markup. Keeps the text, redraws the canvas only when it changes, and holds deferred text
// for the sprite's next update. Leans on text layout (text.h) and the sprite pool.
#pragma once
#include "types.h"

struct Sprite;

// The first text of a sprite sets imageName to the fixed text "Text", isText = 1 and
// makes the two tracked SPRITE_TEXT_SIZE buffers text and plainText, released with the
// sprite. Texts are cut to SPRITE_TEXT_SIZE - 1 characters. A sprite showing an animated
// sheet takes no text: it keeps drawing its sheet and the call prints a line.
// A null sprite is ignored; a null text reads as "".

// Setting text
#define TEXT_FORMAT_CHECK __attribute__((format(printf, 2, 3)))
void spriteSetText(Sprite* s, const char* format, ...) TEXT_FORMAT_CHECK;       // formats of the program only; compared with the text
                                                                                // before formatting: equal does nothing
void spriteSetTextVerbatim(Sprite* s, const char* text);                        // '%' is an ordinary character; an unchanged text does nothing
void spriteAppendTextf(Sprite* s, const char* format, ...) TEXT_FORMAT_CHECK;   // the formatted addition after the current text
void spriteAppendChar(Sprite* s, char c);                                       // one byte; nothing once the text is full
void spriteDeleteChars(Sprite* s, int32 n);                                     // the last n bytes of the deferred text, else of the text; n <= 0: nothing

// Measuring
int32 spriteTextWholeRows(const Sprite* s, int32 rows);                         // height of the text's lines that end within rows (its
                                                                                // textHeight when all do); 0 for a sprite without text

// Deferred text, set by the sprite's next update
void spriteSetTextDeferred(Sprite* s, const char* text);                        // pendingText = a tracked copy, replacing an earlier one
void spriteAppendTextDeferred(Sprite* s, const char* text);                     // pendingText followed by text, in a new tracked block

// Test seam: the canvas clear, replaced by tests that run without a window
typedef void (*TextCanvasClearFn)(Sprite* s);
void setTextCanvasClearHook(TextCanvasClearFn clear);                           // null restores spriteClearCanvas
