// Text sprites: the text buffers of a sprite, the unchanged-text test, appends,
// deletes and deferred text. Layout and the glyph copies are text.cpp's.
#include "zellSpriteText.h"
#include "engine.h"
#include "memoryTools.h"
#include "strings.h"
#include "stringTools.h"
#include "text.h"
#include "zellSprite.h"
#include <cstdarg>
#include <cstdio>
#include <cstring>

static const char TEXT_IMAGE_NAME[] = "Text";          // imageName of every text sprite
// One byte of SPRITE_TEXT_SIZE is kept for the closing zero, so a stored text holds at most this
// many characters.
constexpr int32 TEXT_LENGTH_MAX = SPRITE_TEXT_SIZE - 1;   // characters a text keeps

// applyText calls this only for a sprite that has a canvasTexture, and setTextCanvasClearHook can
// swap it.
static TextCanvasClearFn clearCanvas = spriteClearCanvas;

// Whether the sprite may take text; a sheet keeps its image.
static bool acceptsText(const Sprite* s) {
    // A sprite with no animated sheet always accepts text. Otherwise a line is printed on each
    // call, and the caller returns without creating or changing the buffers.
    if (!s->animatedSheet) return true;
    printf("Sprite %d shows an animated sheet: its text is ignored\n", s->id);
    return false;
}

static void makeTextBuffers(Sprite* s) {
    // isText makes this run once per sprite. The zeroed buffers mean a fresh text starts as "", so
    // a first text of "" counts as unchanged and draws nothing.
    if (s->isText) return;
    s->imageName = TEXT_IMAGE_NAME;
    s->isText = 1;
    s->text = (char*)TRACKED_CALLOC(SPRITE_TEXT_SIZE);
    s->plainText = (char*)TRACKED_CALLOC(SPRITE_TEXT_SIZE);
}

// Stores the text (cut to fit), strips its markup and draws it into a cleared canvas.
static void applyText(Sprite* s, const char* text) {
    copyStringCut(s->text, SPRITE_TEXT_SIZE, text);
    // The stripped buffer is zeroed so that nothing of a longer earlier text is left after the new
    // one.
    memset(s->plainText, 0, SPRITE_TEXT_SIZE);
    if (s->canvasTexture) clearCanvas(s);
    FontRange ranges[FONT_RANGES_MAX];
    int32 rangeCount = 0;
    // The font ranges live only for this call: parseTextMarkup fills them and drawSpriteText uses
    // them.
    parseTextMarkup(s->text, s->plainText, ranges, &rangeCount);
    drawSpriteText(s, ranges, rangeCount);
}

// Setting text

void spriteSetText(Sprite* s, const char* format, ...) {
    if (!s) return;
    if (!format) format = "";
    if (!acceptsText(s)) return;
    makeTextBuffers(s);
    // The raw format is compared, not the result, so spriteSetText(s, "Score") returns here when
    // the text is already "Score".
    if (stringsEqual(format, s->text)) return;
    char formatted[SPRITE_TEXT_SIZE];
    va_list args;
    va_start(args, format);
    vsnprintf(formatted, sizeof formatted, format, args);
    va_end(args);
    applyText(s, formatted);
}

void spriteSetTextVerbatim(Sprite* s, const char* text) {
    if (!s) return;
    if (!text) text = "";
    if (!acceptsText(s)) return;
    makeTextBuffers(s);
    if (stringsEqual(text, s->text)) return;
    applyText(s, text);
}

void spriteAppendTextf(Sprite* s, const char* format, ...) {
    if (!s) return;
    if (!format) format = "";
    char addition[SPRITE_TEXT_SIZE];
    va_list args;
    va_start(args, format);
    vsnprintf(addition, sizeof addition, format, args);
    va_end(args);
    // The current text goes into the shared scratch first, because spriteSetTextVerbatim compares
    // against s->text and applyText overwrites it.
    char* scratch = engine->sprites.textScratch;
    copyStringCut(scratch, SPRITE_TEXT_SIZE, s->text);
    appendStringEnd(scratch, SPRITE_TEXT_SIZE, addition);
    spriteSetTextVerbatim(s, scratch);
}

void spriteAppendChar(Sprite* s, char c) {
    if (!s) return;
    char* scratch = engine->sprites.textScratch;
    copyStringCut(scratch, SPRITE_TEXT_SIZE, s->text);
    size_t length = strlen(scratch);
    // With SPRITE_TEXT_SIZE 4, "ab" becomes "abc". "abc" stays as it is, and spriteSetTextVerbatim
    // then finds it equal and does nothing.
    if (length < (size_t)TEXT_LENGTH_MAX) {
        scratch[length] = c;
        scratch[length + 1] = 0;
    }
    spriteSetTextVerbatim(s, scratch);
}

void spriteDeleteChars(Sprite* s, int32 n) {
    if (!s) return;
    if (n < 0) n = 0;
    // While deferred text exists, only it is shortened. s->text and the canvas are left as they
    // are.
    if (s->pendingText) {
        size_t length = strlen(s->pendingText);
        // n is clamped to the length: for "hello", n = 7 gives cut 5, which writes the zero at
        // index 0 and leaves "".
        size_t cut = (size_t)n < length ? (size_t)n : length;
        s->pendingText[length - cut] = 0;   // in place; the canvas waits for the update
        return;
    }
    if (!s->text || !s->text[0]) return;
    char* scratch = engine->sprites.textScratch;
    size_t length = strnlen(s->text, TEXT_LENGTH_MAX);
    size_t cut = (size_t)n < length ? (size_t)n : length;
    // Only the first length - cut bytes are kept: "hello" with n = 2 becomes "hel".
    copySliceCut(scratch, SPRITE_TEXT_SIZE, s->text, length - cut);
    spriteSetTextVerbatim(s, scratch);
}

// Measuring

int32 spriteTextWholeRows(const Sprite* s, int32 rows) {
    if (!s || !s->isText) return 0;
    // A local buffer is used so that measuring leaves the sprite's own plainText untouched.
    char plain[SPRITE_TEXT_SIZE];
    plain[0] = 0;
    FontRange ranges[FONT_RANGES_MAX];
    int32 rangeCount = 0;
    parseTextMarkup(s->text, plain, ranges, &rangeCount);
    // An empty fontName is passed as nullptr.
    return layoutWholeRows(plain, s->wrapWidth, s->fontName[0] ? s->fontName : nullptr, ranges, rangeCount, rows);
}

// Deferred text

void spriteSetTextDeferred(Sprite* s, const char* text) {
    if (!s) return;
    char* copy = COPY_STRING(text ? text : "");   // copied first: text may be the old deferred text
    if (s->pendingText) TRACKED_FREE(s->pendingText);
    s->pendingText = copy;
}

void spriteAppendTextDeferred(Sprite* s, const char* text) {
    if (!s) return;
    if (!text) text = "";
    if (!s->pendingText) {
        s->pendingText = COPY_STRING(text);
        return;
    }
    size_t first = strlen(s->pendingText), second = strlen(text);
    // The first + second + 1 bytes hold both texts and the zero, which the second memcpy brings
    // along as its last byte.
    char* joined = (char*)TRACKED_MALLOC(first + second + 1);
    memcpy(joined, s->pendingText, first);
    memcpy(joined + first, text, second + 1);
    TRACKED_FREE(s->pendingText);
    s->pendingText = joined;
}

void setTextCanvasClearHook(TextCanvasClearFn clear) { clearCanvas = clear ? clear : spriteClearCanvas; }
