// Story text, passages and the main text. Runs story files through the scripts' runMod,
// keeps the passage table and the main text of `game`, and shows script errors on screen.
// Leans on the script host (evalJs, the error hook), the asset catalogue and text sprites.
#include "story.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "asset.h"
#include "easing.h"
#include "engine.h"
#include "game.h"
#include "input.h"
#include "js.h"
#include "memoryTools.h"
#include "strings.h"
#include "stringTools.h"
#include "text.h"
#include "zellSprite.h"
#include "zellSpriteText.h"

// The statements the runtime evaluates; text from the story or the scripts never becomes a format.
static const char* const WARNING_FORMAT =
    "msg(\"Warning: character (ascii %d) on line %d is invalid and is going to be replaced by _\", "
    "{smallFont: true, extraTime: 20});";
static const char* const ERROR_PREFIX = "msg(\"Error: ";
static const char* const ERROR_SUFFIX = "\", {smallFont: true, hugeTexture: true, extraTime: 20});";

constexpr int32 SHOWN_EXTRA_TIME = 20;   // the extraTime of the runtime's own messages on screen, as for story mistakes

static const char BYTE_ORDER_MARK[] = "\xEF\xBB\xBF";   // UTF-8 byte-order mark, which some editors put first
constexpr int32 UTF16_PROBE_BYTES = 512;                // bytes of a text looked at for the zero bytes of UTF-16
static const char PASSAGE_COMMAND[] = "@passage";       // the line that begins a passage, for a story's size in passages

// How the converter lays out a @script line in a passage's code: this line, the line itself, then
// a line that begins with SCRIPT_LINE_CATCH and the line's story number.
static const char* const SCRIPT_LINE_HEAD  = "try {\n";
static const char* const SCRIPT_LINE_CATCH = "} catch (e) { storyScriptFailed(";

static byte showingError;   // 1 while onJsError's own msg call runs: its failure is printed, not shown

// Story text and messages

int32 filterStoryBytes(char* text) {
    int32 line = 1;
    int32 replaced = 0;
    for (char* p = text; *p; p++) {
        byte b = (byte)*p;
        if (b == '\n') line++;
        if (b < 0x80) continue;
        if (isEmDash(p)) {   // the only multi-byte character the fonts carry
            p += 2;
            continue;
        }
        evalJsFormat(WARNING_FORMAT, (int)(signed char)b, line);
        *p = '_';
        replaced++;
    }
    return replaced;
}

const char* skipByteOrderMark(const char* text) {
    size_t mark = sizeof BYTE_ORDER_MARK - 1;
    return strncmp(text, BYTE_ORDER_MARK, mark) == 0 ? text + mark : text;
}

// A text saved as UTF-16 begins with its byte-order mark, or, without one, has a zero byte in
// nearly every character of its first bytes: the high byte of each ASCII character, after it
// (little-endian) or before it (big-endian). A UTF-8 text has no zero byte at all.
int32 utf16ByteOrder(const char* data, int32 size) {
    const byte* b = (const byte*)data;
    if (size >= 2 && b[0] == 0xFF && b[1] == 0xFE) return UTF16_LITTLE_ENDIAN;
    if (size >= 2 && b[0] == 0xFE && b[1] == 0xFF) return UTF16_BIG_ENDIAN;
    int32 pairs = (size < UTF16_PROBE_BYTES ? size : UTF16_PROBE_BYTES) / 2;
    int32 evenZeros = 0, oddZeros = 0;
    for (int32 i = 0; i < pairs; i++) {
        evenZeros += b[2 * i] == 0 ? 1 : 0;
        oddZeros += b[2 * i + 1] == 0 ? 1 : 0;
    }
    // Most characters ASCII, and the other half of the pairs without zeros (a picture or any
    // other binary file has its zeros in runs, on both sides)
    if (pairs > 0 && oddZeros * 2 >= pairs && oddZeros > evenZeros * 4) return UTF16_LITTLE_ENDIAN;
    if (pairs > 0 && evenZeros * 2 >= pairs && evenZeros > oddZeros * 4) return UTF16_BIG_ENDIAN;
    return UTF16_NONE;
}

bool refuseUtf16Story(const char* data, int32 size, const char* file) {
    int32 order = utf16ByteOrder(data, size);
    if (order == UTF16_NONE) return false;
    char what[ASSET_PATH_SIZE + 32] = "The story";
    if (file) snprintf(what, sizeof what, "The story file %s", file);
    showMsg("%s is saved as UTF-16 (%s): stories are read as UTF-8, so save it as UTF-8; none of it runs", what,
            order == UTF16_LITTLE_ENDIAN ? "little-endian" : "big-endian");
    return true;
}

// The catalogue file whose data the text is (a story run from the catalogue, whose size tells
// how far it goes past a zero byte), or null for a text of the runtime's own making.
static const AssetEntry* storyFileOf(const char* text) {
    for (int32 i = 0; i < engine->assets.count; i++) {
        const AssetEntry* e = &engine->assets.entries[i];
        if (e->used && e->data == text && e->kind != ASSET_TEXTURE && e->kind != ASSET_FONT) return e;
    }
    return nullptr;
}

// The catalogue's PNG paths in catalogue order, the second argument of runMod, so that the
// converter can tell a writer which picture a name finds when it finds several. The array is
// made anew for each call: nothing a story does to its globals reaches it. Its elements are
// defined as its own, never assigned: an assignment would run a setter that a story put on
// Array.prototype, handing it the paths (and a setter that throws would stop every conversion).
static void pushPicturePaths(duk_context* ctx) {
    duk_push_array(ctx);
    duk_uarridx_t n = 0;
    for (int32 i = 0; i < engine->assets.count; i++) {
        const AssetEntry* e = &engine->assets.entries[i];
        if (!e->used || e->kind != ASSET_PNG) continue;
        duk_push_uint(ctx, n++);
        duk_push_string(ctx, e->path);
        duk_def_prop(ctx, -3, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_SET_WEC);
    }
}

// Called under safeCallJs: looks runMod up and calls it with the text and the picture paths,
// so nothing it throws escapes.
static duk_ret_t callRunMod(duk_context* ctx, void* text) {
    duk_get_global_string(ctx, "runMod");
    duk_push_string(ctx, (const char*)text);
    pushPicturePaths(ctx);
    duk_call(ctx, 2);
    return 1;
}

// A story's passages, as the shipped converter begins them: lines of @passage and a blank.
static int32 countPassageLines(const char* text) {
    size_t command = sizeof PASSAGE_COMMAND - 1;
    int32 count = 0;
    for (const char* line = text; line; line = strchr(line, '\n')) {
        if (*line == '\n') line++;
        if (strncmp(line, PASSAGE_COMMAND, command) == 0 && (line[command] == ' ' || line[command] == '\t')) count++;
    }
    return count;
}

// Why the conversion of a story failed, for the report: a story stopped by the time limit that
// is larger than the runtime keeps is told so, with its size, rather than asked about a loop. A
// story the runtime keeps whole converts within a second: one of those stopped is looping.
static void conversionFailure(const char* text, const char* error, char* out, size_t size) {
    size_t bytes = strlen(text);
    int32 passages = countPassageLines(text);
    bool stopped = jsIsStopText(error);
    if (!stopped || (passages <= PASSAGES_MAX && bytes <= (size_t)STORY_LARGE_BYTES)) {
        snprintf(out, size, "%s", error);
        return;
    }
    snprintf(out, size,
             "the story is too large to convert within the time limit (%d passages in %zu bytes, and the runtime "
             "keeps %d passages): none of it runs; make it smaller",
             passages, bytes, PASSAGES_MAX);
}

// runMod on text already filtered, then its result evaluated.
static void runFilteredText(char* text) {
    duk_context* ctx = jsContext;
    if (safeCallJs(callRunMod, text, 0, 1) != DUK_EXEC_SUCCESS) {
        char failure[LOG_MSG_SIZE];
        conversionFailure(text, duk_safe_to_string(ctx, -1), failure, sizeof failure);
        reportJsFailure(text, failure);   // as a failed evaluation is reported
        duk_pop(ctx);
        return;
    }
    duk_size_t length = 0;
    const char* source = jsGetText(ctx, -1, &length);   // no text (a Symbol too): nothing to run
    if (!source) {
        duk_pop(ctx);
        return;
    }
    char* copy = (char*)TRACKED_MALLOC(length + 1);
    memcpy(copy, source, length);
    copy[length] = 0;
    duk_pop(ctx);
    evalJs(copy);
    TRACKED_FREE(copy);
}

void runStoryText(const char* text) {
    if (!text || !jsContext) return;
    // A story run from the catalogue is looked at whole: UTF-16 has zero bytes, where a text ends
    const AssetEntry* file = storyFileOf(text);
    size_t seen = file ? (size_t)file->size : strlen(text);
    if (refuseUtf16Story(text, seen > (size_t)INT32_MAX ? INT32_MAX : (int32)seen, file ? file->path : nullptr)) return;
    // The filter rewrites bytes, and the text is often an asset's stored data (a picture or a
    // sound run by name would be corrupted for its next decode): it works on a copy. A leading
    // byte-order mark is not part of the story and never reaches the filter.
    text = skipByteOrderMark(text);
    size_t length = strlen(text);
    char* story = (char*)TRACKED_MALLOC(length + 1);
    memcpy(story, text, length + 1);
    filterStoryBytes(story);
    runFilteredText(story);
    TRACKED_FREE(story);
}

void logMsg(const char* format, ...) {
    char text[LOG_MSG_SIZE];
    va_list args;
    va_start(args, format);
    printLogLine(text, format, args);
    va_end(args);
}

// Called under safeCallJs: msg(text, {smallFont: true, extraTime: 20}) with the text as a value.
// Leaves false, calling nothing, when msg is not a function.
static duk_ret_t callMsg(duk_context* ctx, void* text) {
    duk_get_global_string(ctx, "msg");
    if (!duk_is_function(ctx, -1)) {
        duk_push_false(ctx);
        return 1;
    }
    duk_push_string(ctx, (const char*)text);
    duk_push_object(ctx);
    duk_push_true(ctx);
    duk_put_prop_string(ctx, -2, "smallFont");
    duk_push_int(ctx, SHOWN_EXTRA_TIME);
    duk_put_prop_string(ctx, -2, "extraTime");
    duk_call(ctx, 2);
    duk_push_true(ctx);
    return 1;
}

void showOnScreen(const char* text) {
    if (!text || !jsContext || showingError) return;
    if (safeCallJs(callMsg, (void*)text, 0, 1) != DUK_EXEC_SUCCESS) {
        printf("Got js Error: %s\n", duk_safe_to_string(jsContext, -1));   // printed, never shown again
    } else if (!duk_get_boolean(jsContext, -1)) {
        showNotice(text);   // no msg (a start script that did not run): the runtime's own panel
    }
    duk_pop(jsContext);
}

void showMsg(const char* format, ...) {
    char text[LOG_MSG_SIZE];
    va_list args;
    va_start(args, format);
    printLogLine(text, format, args);
    va_end(args);
    showOnScreen(text);
}

// The first character of the text that the fonts cannot draw: a byte past ASCII that does not
// begin an em dash (the story filter lets the same through). Null when every one draws.
static const char* firstUndrawable(const char* text) {
    for (const char* p = text; *p; p++) {
        if ((byte)*p < 0x80) continue;
        if (!isEmDash(p)) return p;
        p += 2;
    }
    return nullptr;
}

// The code point of the UTF-8 character at p and its bytes in *length; -1 when the bytes there
// are no such character (a stray continuation byte, a sequence cut short).
static int32 decodeUtf8(const char* p, int32* length) {
    byte b = (byte)p[0];
    int32 count = b >= 0xF0 && b < 0xF8 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    if (count == 0 || b >= 0xF8) return -1;
    int32 code = b & (0x7F >> count);
    for (int32 i = 1; i < count; i++) {
        byte c = (byte)p[i];
        if ((c & 0xC0) != 0x80) return -1;   // the text's NUL ends a cut sequence here too
        code = (code << 6) | (c & 0x3F);
    }
    *length = count;
    return code;
}

void tellUndrawableText(const char* text, const char* native) {
    if (!text || !game || game->undrawableTold) return;
    const char* at = firstUndrawable(text);
    if (!at) return;
    game->undrawableTold = 1;
    int32 length = 0;
    int32 code = decodeUtf8(at, &length);
    if (code < 0) {
        showMsg("%s was given a text with a byte that is no UTF-8 character (0x%02X): the fonts draw ASCII and the "
                "em dash, and leave the rest out (said once)",
                native, (byte)*at);
    } else {
        showMsg("%s was given a text with characters the fonts cannot draw, the first %.*s (U+%04X): the fonts draw "
                "ASCII and the em dash, and leave the rest out (said once)",
                native, (int)length, at, (unsigned)code);
    }
}

char* escapeScriptString(const char* text, char quote) {
    size_t length = strlen(text);
    char* out = (char*)TRACKED_MALLOC(length * 2 + 1);   // no escape more than doubles its bytes
    char* o = out;
    for (const char* p = text; *p; p++) {
        byte b = (byte)*p;
        if (b == '\\' || b == (byte)quote) {
            *o++ = '\\';
            *o++ = (char)b;
        } else if (b == '\n') {
            *o++ = '\\';
            *o++ = 'n';
        } else if (b == '\r') {
            *o++ = '\\';
            *o++ = 'r';
        } else if (b == 0xE2 && (byte)p[1] == 0x80 && ((byte)p[2] == 0xA8 || (byte)p[2] == 0xA9)) {
            memcpy(o, (byte)p[2] == 0xA8 ? "\\u2028" : "\\u2029", 6);
            o += 6;
            p += 2;
        } else {
            *o++ = (char)b;
        }
    }
    *o = 0;
    return out;
}

// A run stopped by the time limit while passages were being entered: its error, then the passage
// whose code was running and how many were entered on the way. The work of passages that each
// enter the next more than once grows with every level, so it can pass the limit without a loop.
static void nameStoppedPassage(char* out, size_t size, const char* error) {
    int32 depth = game->enteringDepth;
    const char* name = game->passages[game->running[depth - 1].slot]->name;
    if (depth == 1) {
        snprintf(out, size, "%s It stopped in passage %.*s", error, PASSAGE_NAME_SHOWN, name);
        return;
    }
    snprintf(out, size,
             "%s It stopped in passage %.*s, %d deep from passage %.*s, after %d passages were entered in all", error,
             PASSAGE_NAME_SHOWN, name, depth, PASSAGE_NAME_SHOWN, game->passages[game->running[0].slot]->name,
             game->enteringCount);
}

void onJsError(const char* error) {
    if (!error) error = "(no message)";
    char named[LOG_MSG_SIZE];
    if (game && game->enteringDepth > 0 && jsIsStopText(error)) {   // stopped inside a passage, by a nested evaluation
        nameStoppedPassage(named, sizeof named, error);
        error = named;
    }
    printf("Got js Error: %s\n", error);
    if (showingError) return;
    char* escaped = escapeScriptString(error, '"');
    size_t size = strlen(ERROR_PREFIX) + strlen(escaped) + strlen(ERROR_SUFFIX) + 1;
    char* statement = (char*)TRACKED_MALLOC(size);
    snprintf(statement, size, "%s%s%s", ERROR_PREFIX, escaped, ERROR_SUFFIX);
    TRACKED_FREE(escaped);
    showingError = 1;
    evalJs(statement);
    showingError = 0;
    TRACKED_FREE(statement);
}

// Passages and the main text

// One tracked block holds the record and both copies, so a full passage table stays
// within the allocator's table of tracked blocks.
static Passage* makePassage(const char* name, const char* code) {
    size_t nameSize = strlen(name) + 1;
    size_t codeSize = strlen(code) + 1;
    Passage* p = (Passage*)TRACKED_MALLOC(sizeof(Passage) + nameSize + codeSize);
    p->name = (char*)(p + 1);
    p->code = p->name + nameSize;
    memcpy(p->name, name, nameSize);
    memcpy(p->code, code, codeSize);
    return p;
}

static void freePassage(Passage* p) { TRACKED_FREE(p); }

// Slot of the first passage of that name, or -1.
static int32 passageIndex(const char* name) {
    for (int32 i = 0; i < game->passageCount; i++) {
        if (strcmp(game->passages[i]->name, name) == 0) return i;
    }
    return -1;
}

void storeStoryPassage(const char* name, const char* code) {
    Passage* p = makePassage(name, code);
    int32 known = passageIndex(name);
    if (known >= 0) {
        freePassage(game->passages[known]);
        game->passages[known] = p;
        game->wentOnTold[known] = 0;   // new lines, told anew
        return;
    }
    if (game->passageCount >= PASSAGES_MAX) {
        logMsg("Too many passages, %s is not stored", name);
        freePassage(p);
        return;
    }
    game->passages[game->passageCount++] = p;
}

Passage* findPassage(const char* name) {
    int32 i = passageIndex(name);
    return i >= 0 ? game->passages[i] : nullptr;
}

Passage* findPassageAnyCase(const char* name) {
    for (int32 i = 0; i < game->passageCount; i++) {
        if (stringsEqualNoCase(game->passages[i]->name, name)) return game->passages[i];
    }
    return nullptr;
}

void freeAllPassages() {
    for (int32 i = 0; i < game->passageCount; i++) {
        freePassage(game->passages[i]);
        game->passages[i] = nullptr;
    }
    game->passageCount = 0;
    memset(game->wentOnTold, 0, sizeof game->wentOnTold);
}

// On screen: the story asked for a passage that is not there (a misspelt name, most often).
static void showMissingPassage(const char* name) {
    char text[LOG_MSG_SIZE];
    const Passage* near = findPassageAnyCase(name);
    if (near) {
        snprintf(text, sizeof text,
                 "There is no passage %.*s, but there is %.*s: passage names are matched case for case",
                 PASSAGE_NAME_SHOWN, name, PASSAGE_NAME_SHOWN, near->name);
    } else {
        snprintf(text, sizeof text, "There is no passage %.*s: the story stays where it is", PASSAGE_NAME_SHOWN, name);
    }
    showOnScreen(text);
}

// Appends ", name" (or " and name" for the last) to a list of passage names being written.
static void appendListedName(char* out, size_t size, const char* name, int32 index, int32 count) {
    if (index > 0) appendStringEnd(out, size, index == count - 1 ? " and " : ", ");
    size_t used = strlen(out);
    snprintf(out + used, size - used, "%.*s", PASSAGE_NAME_SHOWN, name);
}

// The running entries from slot `from` on, each passage once, in the order they were entered:
// "passage a sends the story to itself" or "passages a and b send the story to each other".
static void describeCircle(char* out, size_t size, int32 from) {
    int32 slots[PASSAGE_DEPTH_MAX];
    int32 count = 0;
    for (int32 i = from; i < game->enteringDepth; i++) {
        int32 slot = game->running[i].slot;
        bool seen = false;
        for (int32 k = 0; k < count; k++) seen = seen || slots[k] == slot;
        if (!seen) slots[count++] = slot;
    }
    int32 named = count > PASSAGE_CIRCLE_NAMED ? PASSAGE_CIRCLE_NAMED : count;
    snprintf(out, size, "%s", count == 1 ? "passage " : "passages ");
    for (int32 k = 0; k < named; k++) {
        appendListedName(out, size, game->passages[slots[k]]->name, k, named + (count > named ? 1 : 0));
    }
    if (count > named) {
        size_t used = strlen(out);
        snprintf(out + used, size - used, " and %d more", count - named);
    }
    appendStringEnd(out, size, count == 1 ? " sends the story to itself" : " send the story to each other");
}

// The entry of the passage in slot `target` would go PASSAGE_DEPTH_MAX + 1 deep: it is refused,
// and so is every entry until the outermost one ends (a passage that enters two others would
// otherwise double the work at each level). The reader sees the passage entered last.
static void stopPassageCircle(int32 target) {
    game->enteringStopped = 1;
    int32 depth = game->enteringDepth;
    const char* last = game->passages[game->running[depth - 1].slot]->name;
    int32 from = depth - 1;
    while (from >= 0 && game->running[from].slot != target) from--;
    char text[LOG_MSG_SIZE];
    if (from >= 0) {
        describeCircle(text, sizeof text, from);
        showMsg("%s with gotoPassage: it stops at %.*s", text, PASSAGE_NAME_SHOWN, last);
    } else {
        showMsg(
            "gotoPassage enters passages from inside one another at most %d deep (from %.*s to %.*s): it stops "
            "at %.*s, and %.*s is not entered",
            PASSAGE_DEPTH_MAX, PASSAGE_NAME_SHOWN, game->passages[game->running[0].slot]->name, PASSAGE_NAME_SHOWN,
            last, PASSAGE_NAME_SHOWN, last, PASSAGE_NAME_SHOWN, game->passages[target]->name);
    }
}

// The line of the running passage's code (compiled as `function`) from which the native now
// running was called: that of the passage's own activation on the call stack, below the functions
// it called. 0 when the passage is not on this stack (a call from a script thread of its own).
static int32 callLineIn(duk_context* ctx, const void* function) {
    for (duk_int_t level = -1;; level--) {
        duk_inspect_callstack_entry(ctx, level);
        if (duk_is_undefined(ctx, -1)) {
            duk_pop(ctx);
            return 0;
        }
        duk_get_prop_string(ctx, -1, "function");
        bool found = duk_get_heapptr(ctx, -1) == function;
        duk_pop(ctx);
        if (found) {
            duk_get_prop_string(ctx, -1, "lineNumber");
            int32 line = jsGetInt(ctx, -1);
            duk_pop_2(ctx);
            return line;
        }
        duk_pop(ctx);
    }
}

// The start of the line after the one at p, counted as the interpreter counts lines (CR LF is one
// line end, a CR alone another), or null after the last line.
static const char* nextCodeLine(const char* p) {
    for (; *p; p++) {
        if (*p == '\n') return p + 1;
        if (*p == '\r') return p[1] == '\n' ? p + 2 : p + 1;
    }
    return nullptr;
}

// The story line of the @script line that line `line` of a converted passage's code belongs to.
// The converter writes each @script line between a line "try {" and a line that hands its errors
// to storyScriptFailed with its story line; 0 when the line lies in no such block (code of another
// converter, or a passage a script defined itself).
int32 scriptStoryLine(const char* code, int32 line) {
    const char* p = code;
    for (int32 n = 1; n < line && p; n++) p = nextCodeLine(p);
    for (p = p ? nextCodeLine(p) : nullptr; p; p = nextCodeLine(p)) {
        if (strncmp(p, SCRIPT_LINE_HEAD, strlen(SCRIPT_LINE_HEAD)) == 0) return 0;
        if (strncmp(p, SCRIPT_LINE_CATCH, strlen(SCRIPT_LINE_CATCH)) != 0) continue;
        const char* number = p + strlen(SCRIPT_LINE_CATCH);
        if (*number < '0' || *number > '9') return 0;
        char* end = nullptr;
        long storyLine = strtol(number, &end, 10);
        return *end == ',' && storyLine > 0 && storyLine <= INT32_MAX ? (int32)storyLine : 0;
    }
    return 0;
}

// What the lines of a passage added to the page after its gotoPassage had run, for its message:
// "text and a choice". False when they added nothing. A text box among the images is a choice
// (the shipped scripts' choices are the only ones a passage's lines make), any other a picture.
static bool describeAdded(const RunningPassage* r, char* out, size_t size) {
    int32 choices = 0;
    int32 pictures = 0;
    for (int32 i = 0; i < IMAGES_MAX; i++) {
        const Sprite* s = imageSprite(i);
        if (!s || game->imageSlots[i].serial < r->spriteSerial) continue;
        (s->isText ? choices : pictures)++;
    }
    char items[3][32];
    int32 count = 0;
    if (game->mainTextChanges != r->textChanges) snprintf(items[count++], sizeof items[0], "text");
    if (choices > 0) snprintf(items[count++], sizeof items[0], choices == 1 ? "a choice" : "%d choices", choices);
    if (pictures > 0) snprintf(items[count++], sizeof items[0], pictures == 1 ? "a picture" : "%d pictures", pictures);
    out[0] = 0;
    for (int32 k = 0; k < count; k++) appendListedName(out, size, items[k], k, count);
    return count > 0;
}

// A passage's lines went on after a gotoPassage that ran, and added to the page of the passage
// entered then: said once for each passage, with the story line of the call where it is known.
static void tellWentOn(const RunningPassage* r) {
    if (r->wentTo < 0 || game->enteringStopped || game->wentOnTold[r->slot]) return;
    char added[LOG_MSG_SIZE / 4];
    if (!describeAdded(r, added, sizeof added)) return;
    game->wentOnTold[r->slot] = 1;
    char at[48] = "";
    int32 storyLine = scriptStoryLine(r->code, r->wentLine);
    if (storyLine > 0) snprintf(at, sizeof at, " at story line %d", storyLine);
    showMsg("passage %.*s went on after gotoPassage(\"%.*s\")%s, and added %s to passage %.*s: "
            "put the lines after it under an else",
            PASSAGE_NAME_SHOWN, game->passages[r->slot]->name, PASSAGE_NAME_SHOWN, game->passages[r->wentTo]->name, at,
            added, PASSAGE_NAME_SHOWN, game->passages[r->shownSlot]->name);
}

// Called under safeCallJs: the running passage's code as eval code in the global scope, as
// evalJs runs it, with the compiled function kept so that its call lines can be found.
static duk_ret_t callPassageCode(duk_context* ctx, void* running) {
    RunningPassage* r = (RunningPassage*)running;
    duk_push_string(ctx, r->code);
    duk_compile_raw(ctx, nullptr, 0, 1 | DUK_COMPILE_EVAL | DUK_COMPILE_NOFILENAME);
    r->function = duk_get_heapptr(ctx, -1);
    duk_push_global_object(ctx);
    duk_call_method(ctx, 0);
    return 1;
}

// Runs the passage's code; a failure is reported as evalJs reports it, and one that the time
// limit caused names the passage. A stopped run reports only its first failure, perhaps once it
// has ended, when no passage is running any more: the name travels in the error text.
static void runPassageCode(RunningPassage* r) {
    duk_context* ctx = jsContext;
    if (safeCallJs(callPassageCode, r, 0, 1) != DUK_EXEC_SUCCESS) {
        const char* error = duk_safe_to_string(ctx, -1);
        if (jsIsStopText(error)) {   // the room for the longer text is taken only here, not at every level of passages
            char* named = (char*)TRACKED_MALLOC(LOG_MSG_SIZE);
            nameStoppedPassage(named, LOG_MSG_SIZE, error);
            reportJsFailure(r->code, named);
            TRACKED_FREE(named);
        } else {
            reportJsFailure(r->code, error);
        }
    }
    duk_pop(ctx);
    r->function = nullptr;
}

void enterPassage(duk_context* ctx, const char* name) {
    if (game->enteringStopped) return;  // said once, when the circle was stopped
    int32 slot = passageIndex(name);
    if (slot < 0) {
        logMsg("Failed to find passage %s\n", name);
        showMissingPassage(name);
        return;
    }
    // Each passage entered from inside another runs nested in its evaluation: a circle of
    // passages would run until the interpreter's stack gives out, where not even the message
    // saying so can run. The depth is bounded well within that stack.
    if (game->enteringDepth >= PASSAGE_DEPTH_MAX) {
        stopPassageCircle(slot);
        return;
    }
    int32 callLine = game->enteringDepth > 0 ? callLineIn(ctx, game->running[game->enteringDepth - 1].function) : 0;
    copyStringCut(game->enteredPassage, PASSAGE_NAME_SHOWN, name);
    game->enteredSlot = slot;
    if (game->enteringDepth == 0) game->enteringCount = 0;
    game->enteringCount++;
    // The code may redefine its own passage while it runs; it runs from a copy. The safe call
    // catches every error, so the depth is always given back.
    char* code = COPY_STRING(game->passages[slot]->code);
    RunningPassage* r = &game->running[game->enteringDepth++];
    *r = RunningPassage{slot, code, nullptr, -1, 0, -1, 0, 0};
    runPassageCode(r);
    tellWentOn(r);
    TRACKED_FREE(code);
    if (--game->enteringDepth == 0) {
        game->enteringStopped = 0;
        return;
    }
    if (game->enteringStopped) return;
    // From here on the page is that of the passage entered last; what the caller's later lines add goes onto it.
    RunningPassage* caller = &game->running[game->enteringDepth - 1];
    caller->wentTo = slot;
    caller->wentLine = callLine;
    caller->shownSlot = game->enteredSlot;
    caller->spriteSerial = engine->sprites.nextSpriteId;
    caller->textChanges = game->mainTextChanges;
}

void appendMainText(const char* text) {
    size_t room = (size_t)MAIN_TEXT_SIZE - 1 - strlen(game->mainText);
    if (strlen(text) > room) game->mainTextCut = 1;
    if (text[0]) game->mainTextChanges++;
    game->mainTextMeasured = 0;
    appendStringEnd(game->mainText, MAIN_TEXT_SIZE, text);
}

void replaceMainText(const char* text) {
    if (strcmp(text, game->mainText) != 0) game->mainTextChanges++;
    game->mainTextCut = strlen(text) > (size_t)MAIN_TEXT_SIZE - 1 ? 1 : 0;
    game->mainTextCutTold = 0;
    game->mainTextMeasured = 0;
    copyStringCut(game->mainText, MAIN_TEXT_SIZE, text);
    if (game->mainTextSprite) game->mainTextSprite->y = (f32)MAIN_TEXT_TOP;
}

// Main text on screen

f32 scrollMainText(f32 y, int32 rows, int32 visible, byte held, int32 mouseY, f32 grabY, int32 wheel) {
    if (rows <= visible) return y;
    if (held) y = (f32)mouseY - grabY;
    if (wheel < 0) y -= (f32)MAIN_TEXT_WHEEL_STEP;
    if (wheel > 0) y += (f32)MAIN_TEXT_WHEEL_STEP;
    return clampf(y, (f32)(visible - rows), (f32)MAIN_TEXT_TOP);  // the lowest y is below 0 here
}

int32 mainTextRowsShown(const Sprite* s) {
    if (s->textHeight <= MAIN_TEXT_CANVAS_H) return s->textHeight;
    return spriteTextWholeRows(s, MAIN_TEXT_CANVAS_H);
}

static Sprite* makeMainTextSprite() {
    Sprite* s = spriteCreate(nullptr, nullptr, 0);
    spriteSetCanvas(s, engine->gameWidth - MAIN_TEXT_MARGIN, MAIN_TEXT_CANVAS_H);
    s->clipRect.x = 0.0f;
    s->clipRect.y = 0.0f;
    s->clipRect.w = (f32)engine->gameWidth;
    s->clipRect.h = (f32)(engine->gameHeight - MAIN_TEXT_BOTTOM_BAND);
    copyStringCut(s->fontName, SPRITE_FONT_NAME_SIZE, MAIN_TEXT_FONT);
    s->tint = MAIN_TEXT_TINT;
    return s;
}

void tellMainTextCut(const Sprite* s) {
    bool tooTall = s->textHeight > MAIN_TEXT_CANVAS_H;
    if (game->mainTextCutTold || (!tooTall && !game->mainTextCut)) return;
    game->mainTextCutTold = 1;
    char who[PASSAGE_NAME_SHOWN + 16] = "The main text";
    if (game->enteredPassage[0]) snprintf(who, sizeof who, "Passage %s", game->enteredPassage);
    if (tooTall) {
        showMsg("%s is taller than the main text can show (%d rows of text, and it holds %d): "
                "only its first part shows",
                who, s->textHeight, MAIN_TEXT_CANVAS_H);
    } else {
        showMsg("%s is longer than the main text can hold (%d characters at most): only its first part shows", who,
                MAIN_TEXT_SIZE - 1);
    }
}

void updateMainText() {
    if (!game->mainTextSprite) game->mainTextSprite = makeMainTextSprite();
    Sprite* s = game->mainTextSprite;
    int32 visible = engine->gameHeight - MAIN_TEXT_BOTTOM_BAND;
    s->y = scrollMainText(s->y, game->mainTextRows, visible, s->held, engine->mouseY, s->grabOffset.y, rawMouseWheel);
    s->x = (f32)(engine->gameWidth / 2 - s->width / 2);
    s->layer = MAIN_TEXT_LAYER;
    spriteSetTextVerbatim(s, game->mainText);
    if (!game->mainTextMeasured) {
        game->mainTextRows = mainTextRowsShown(s);
        game->mainTextMeasured = 1;
    }
    tellMainTextCut(s);
}

// Natives

// The asset a story file name names, limited to files: a parsed font or a texture made from
// an image shares its file's path but holds no text.
static AssetEntry* findStoryFile(const char* name) {
    AssetEntry* entry = findAsset(name, ASSET_ANY);
    if (!entry || (entry->kind != ASSET_TEXTURE && entry->kind != ASSET_FONT)) return entry;
    for (int32 i = 0; i < engine->assets.count; i++) {
        AssetEntry* e = &engine->assets.entries[i];
        if (e->used && e->kind != ASSET_TEXTURE && e->kind != ASSET_FONT && strcmp(e->path, entry->path) == 0) return e;
    }
    return nullptr;
}

// What a script value is, for a message about an argument of the wrong kind: undefined, null,
// true, "the number 3", "an object". Objects are named by kind, never converted (that would
// run script code).
void describeValue(duk_context* ctx, duk_idx_t index, char* out, size_t size) {
    switch (duk_get_type(ctx, index)) {
        case DUK_TYPE_UNDEFINED:
            snprintf(out, size, "undefined");
            return;
        case DUK_TYPE_NULL:
            snprintf(out, size, "null");
            return;
        case DUK_TYPE_BOOLEAN:
            snprintf(out, size, "%s", duk_get_boolean(ctx, index) ? "true" : "false");
            return;
        case DUK_TYPE_NUMBER: {
            duk_dup(ctx, index);
            snprintf(out, size, "the number %s", duk_to_string(ctx, -1));  // a number converts without running code
            duk_pop(ctx);
            return;
        }
        case DUK_TYPE_OBJECT:
            if (duk_is_array(ctx, index))
                snprintf(out, size, "an array");
            else if (duk_is_function(ctx, index))
                snprintf(out, size, "a function");
            else
                snprintf(out, size, "an object");
            return;
        case DUK_TYPE_BUFFER:
            snprintf(out, size, "a buffer");
            return;
        case DUK_TYPE_STRING:   // the interpreter keeps a Symbol as a string
            snprintf(out, size, "%s", duk_is_symbol(ctx, index) ? "a Symbol" : "a text");
            return;
        default:
            snprintf(out, size, "a value that is no text");
            return;
    }
}

duk_ret_t addPassage(duk_context* ctx) {
    const char* name = jsGetText(ctx, -2);
    const char* code = jsGetText(ctx, -1);
    if (!name || !code) {
        logMsg("addPassage needs a passage name and its code as texts");
        return 0;
    }
    storeStoryPassage(name, code);
    return 0;
}

duk_ret_t execAsset(duk_context* ctx) {
    const char* name = jsGetText(ctx, -1);
    if (!name) {
        logMsg("execAsset needs an asset name");
        return 0;
    }
    AssetEntry* entry = findStoryFile(name);
    if (!entry || !entry->data) {
        logMsg("Failed to find asset %s", name);
        return 0;
    }
    runStoryText(entry->data);
    return 0;
}

duk_ret_t append_internal(duk_context* ctx) {
    const char* text = jsGetText(ctx, -1);
    if (!text) return 0;
    appendMainText(text);
    tellUndrawableText(text, "append_internal");
    return 0;
}

duk_ret_t setMainText(duk_context* ctx) {
    const char* text = jsGetText(ctx, -1);
    if (!text) return 0;
    replaceMainText(text);
    tellUndrawableText(text, "setMainText");
    return 0;
}

duk_ret_t gotoPassage_internal(duk_context* ctx) {
    const char* name = jsGetText(ctx, -1);
    if (!name) {
        char given[VALUE_SHOWN_SIZE];
        describeValue(ctx, -1, given, sizeof given);
        showMsg("gotoPassage needs the name of a passage, and it was given %s: the story stays where it is", given);
        return 0;
    }
    enterPassage(ctx, name);
    return 0;
}
