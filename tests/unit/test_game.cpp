// Story runtime without a window: the byte check, runMod, the error hook, passages, the
// main-text limits and scrolling, the natives' table, the frame statement, the audio sweep,
// and the download queue against a loopback server.
// A real interpreter runs the scripts; the Engine block is a plain zeroed allocation.
#include <gtest/gtest.h>

#include <duktape.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "asset.h"
#include "engine.h"
#include "game.h"
#include "input.h"
#include "js.h"
#include "memoryTools.h"
#include "newSound.h"
#include "story.h"
#include "strings.h"
#include "stringTools.h"
#include "support/loopbackHttp.h"
#include "support/standIns.h"
#include "support/testSupport.h"
#include "text.h"
#include "zellSprite.h"

namespace {

// Evaluates a script expression and returns it as text (for reading globals back).
std::string scriptValue(const char* expression) {
    duk_context* ctx = jsContext;
    duk_push_string(ctx, expression);
    if (duk_peval(ctx) != 0) {
        std::string error = std::string("error: ") + duk_safe_to_string(ctx, -1);
        duk_pop(ctx);
        return error;
    }
    std::string value = duk_safe_to_string(ctx, -1);
    duk_pop(ctx);
    return value;
}

std::string captured(void (*run)(const char*), const char* arg) {
    testing::internal::CaptureStdout();
    run(arg);
    return testing::internal::GetCapturedStdout();
}

std::string evalCaptured(const char* source) {
    return captured([](const char* s) { evalJs(s); }, source);
}

int countOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

// A story heap: the interpreter with the story natives, a zeroed Game, an empty catalogue,
// and scripts that record what reaches msg and runMod.
class StoryTest : public testing::Test {
protected:
    void SetUp() override {
        engine = (Engine*)calloc(1, sizeof(Engine));
        engine->gameWidth = 1280;
        engine->gameHeight = 720;
        engine->platform = 1;
        testing::internal::CaptureStdout();
        initAssets(&engine->assets);
        openStoryHeap();
        evalJs("var shown = []; function msg(text, options) { shown.push(text); }"
               "var received = []; function runMod(t) { received.push(t); return 'ran = ' + JSON.stringify(t); }");
        testing::internal::GetCapturedStdout();
    }

    void TearDown() override {
        freeAllPassages();
        stopStoryHeap();
        releaseAllAssets();
        free(engine);
        engine = nullptr;
    }

    void story(const char* text) {
        char* copy = strdup(text);
        testing::internal::CaptureStdout();
        runStoryText(copy);
        output = testing::internal::GetCapturedStdout();
        after = copy;
        free(copy);
    }

    std::string output;   // stdout of the last story() run
    std::string after;    // the caller's story text after the run: the byte check works on a copy
};

// ---- byte check ----

struct ByteCase {
    const char* name;
    const char* text;
    const char* passedOn;   // what runMod receives
    const char* warnings;   // the warning texts, joined with '|'
};

const ByteCase BYTE_CASES[] = {
    {"plain ASCII passes", "a\nb", "a\nb", ""},
    {"two-byte letter on line 3 gives two warnings", "x\ny\ncaf\xC3\xA9", "x\ny\ncaf__",
     "Warning: character (ascii -61) on line 3 is invalid and is going to be replaced by _|"
     "Warning: character (ascii -87) on line 3 is invalid and is going to be replaced by _"},
    {"em dash passes whole", "a\xE2\x80\x94" "b", "a\xE2\x80\x94" "b", ""},
    {"curly apostrophe is replaced whole", "it\xE2\x80\x99s", "it___s",
     "Warning: character (ascii -30) on line 1 is invalid and is going to be replaced by _|"
     "Warning: character (ascii -128) on line 1 is invalid and is going to be replaced by _|"
     "Warning: character (ascii -103) on line 1 is invalid and is going to be replaced by _"},
    {"a cut em dash at the end is replaced", "\n\xE2\x80", "\n__",
     "Warning: character (ascii -30) on line 2 is invalid and is going to be replaced by _|"
     "Warning: character (ascii -128) on line 2 is invalid and is going to be replaced by _"},
    {"lone continuation bytes of a dash are replaced", "\x94\x80", "__",
     "Warning: character (ascii -108) on line 1 is invalid and is going to be replaced by _|"
     "Warning: character (ascii -128) on line 1 is invalid and is going to be replaced by _"},
    {"a byte-order mark at the start is dropped", "\xEF\xBB\xBF@start b\n", "@start b\n", ""},
    {"a byte-order mark further on is replaced", "a\n\xEF\xBB\xBF", "a\n___",
     "Warning: character (ascii -17) on line 2 is invalid and is going to be replaced by _|"
     "Warning: character (ascii -69) on line 2 is invalid and is going to be replaced by _|"
     "Warning: character (ascii -65) on line 2 is invalid and is going to be replaced by _"},
    {"only one leading mark is dropped", "\xEF\xBB\xBF\xEF\xBB\xBF", "___",
     "Warning: character (ascii -17) on line 1 is invalid and is going to be replaced by _|"
     "Warning: character (ascii -69) on line 1 is invalid and is going to be replaced by _|"
     "Warning: character (ascii -65) on line 1 is invalid and is going to be replaced by _"},
};

TEST_F(StoryTest, ByteCheckTable) {
    for (const ByteCase& c : BYTE_CASES) {
        SCOPED_TRACE(c.name);
        evalJs("shown = []; received = [];");
        story(c.text);
        EXPECT_EQ(after, c.text);   // stored text (an asset's data) is never rewritten
        EXPECT_EQ(scriptValue("received.length"), "1");
        EXPECT_EQ(scriptValue("received[0]"), c.passedOn);
        EXPECT_EQ(scriptValue("shown.join('|')"), c.warnings);
        // The converted text ran, even where the story held curly quotes.
        EXPECT_EQ(scriptValue("ran"), c.passedOn);
        EXPECT_EQ(output.find("Got js Error"), std::string::npos) << output;
    }
}

// The byte check works on a copy: the stored asset keeps its bytes, so every run warns again.
TEST_F(StoryTest, RunningAStoryAssetLeavesItsBytesAlone) {
    char* data = (char*)TRACKED_MALLOC(16);
    strcpy(data, "caf\xC3\xA9");
    registerAsset("assets/info/extra.yonde", data, 5);
    testing::internal::CaptureStdout();
    evalJs("execAsset('extra.yonde');");
    EXPECT_EQ(scriptValue("shown.length"), "2");
    evalJs("execAsset('assets/info/extra.yonde');");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(scriptValue("shown.length"), "4");
    EXPECT_EQ(scriptValue("received[1]"), "caf__");
    EXPECT_STREQ(findAsset("assets/info/extra.yonde", ASSET_ANY)->data, "caf\xC3\xA9");
}

// A story saved as UTF-16 is said once, on screen, in the words a writer can act on, and
// nothing of it runs: no warning for each byte, no conversion. A catalogue file is looked at to
// its size, past the zero bytes where its text would end; a text of the runtime's own making, to
// its end, where the byte-order mark is still seen.
TEST_F(StoryTest, AStorySavedAsUtf16IsToldAndNotRun) {
    const std::string story = "@passage camp\nDay 4.\n";
    static const char PNG_HEAD[] = "\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x02\0\0\0\x02\x08\x06\0\0\0";   // signature, IHDR's start
    const std::string told = " is saved as UTF-16 (%s): stories are read as UTF-8, so save it as UTF-8; none of it runs";
    auto telling = [&](const char* what, const char* order) {
        std::string text = what + told;
        text.replace(text.find("%s"), 2, order);
        return text;
    };
    struct Case {
        const char* name;
        std::string bytes;
        bool fromCatalogue;   // run by execAsset from the catalogue, else as a text of its own
        std::string shown;    // "" when it is no UTF-16 text and runs
    } cases[] = {
        {"little-endian with its mark", utf16(story, false, true), true,
         telling("The story file assets/info/story.yonde", "little-endian")},
        {"big-endian with its mark", utf16(story, true, true), true,
         telling("The story file assets/info/story.yonde", "big-endian")},
        {"little-endian without a mark", utf16(story, false, false), true,
         telling("The story file assets/info/story.yonde", "little-endian")},
        {"big-endian without a mark", utf16(story, true, false), true,
         telling("The story file assets/info/story.yonde", "big-endian")},
        {"little-endian with its mark, a copy cut at its first zero byte", utf16(story, false, true), false,
         telling("The story", "little-endian")},
        {"big-endian with its mark, a copy cut at its first zero byte", utf16(story, true, true), false,
         telling("The story", "big-endian")},
        {"a UTF-8 file with a zero byte in it runs", story + std::string(1, '\0') + "tail", true, ""},
        {"a picture run as a story is no UTF-16 text",
         std::string(PNG_HEAD, sizeof PNG_HEAD - 1), true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        evalJs("shown = []; received = [];");
        testing::internal::CaptureStdout();
        if (c.fromCatalogue) {
            releaseAllAssets();
            char* data = (char*)TRACKED_MALLOC(c.bytes.size() + 1);
            memcpy(data, c.bytes.data(), c.bytes.size());
            data[c.bytes.size()] = 0;
            registerAsset("assets/info/story.yonde", data, (int32)c.bytes.size());
            evalJs("execAsset('story.yonde');");
        } else {
            runStoryText(c.bytes.c_str());
        }
        output = testing::internal::GetCapturedStdout();
        if (c.shown.empty()) {
            EXPECT_EQ(scriptValue("received.length"), "1");
            continue;
        }
        EXPECT_EQ(scriptValue("shown.join('|')"), c.shown);
        EXPECT_EQ(scriptValue("received.length"), "0") << "nothing of it is converted";
        EXPECT_EQ(output, "msg: " + c.shown + "\n");
    }
}

TEST_F(StoryTest, ExecAssetSkipsWhatIsNotAStoryFile) {
    testing::internal::CaptureStdout();
    evalJs("execAsset('nothing-like-this');");
    evalJs("execAsset(0); execAsset(); execAsset({});");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(scriptValue("received.length"), "0");
    EXPECT_NE(out.find("msg: Failed to find asset nothing-like-this"), std::string::npos) << out;
    EXPECT_EQ(out.find("Got js Error"), std::string::npos) << out;
}

// ---- runMod ----

TEST_F(StoryTest, FailingRunModIsReportedWithTheStoryAsSource) {
    evalJs("runMod = function (t) { throw new Error('no parse'); };");
    story("the story text");
    EXPECT_NE(output.find("Code was:\nthe story text\n"), std::string::npos) << output;
    EXPECT_EQ(countOf(output, "Got js Error: Error: no parse"), 1) << output;
    EXPECT_EQ(scriptValue("shown[0]"), "Error: Error: no parse");

    evalJs("runMod = undefined;");
    story("again");
    EXPECT_NE(output.find("Code was:\nagain\n"), std::string::npos) << output;
    EXPECT_EQ(countOf(output, "Got js Error:"), 1) << output;

    // A result that is not a text runs nothing.
    evalJs("var ran = 'before'; runMod = function (t) { return 42; };");
    story("ran = 'after';");
    EXPECT_EQ(scriptValue("ran"), "before");
    EXPECT_EQ(output, "");
}

// The runtime hands the converter the catalogue's PNG paths, in catalogue order, as the second
// argument of runMod: a story's own global of that name is neither written nor read, whatever
// it holds, and a setter the story puts on Array.prototype never sees the list being made.
TEST_F(StoryTest, RunModIsGivenTheCataloguedPicturePaths) {
    const char* paths[] = {"assets/info/pictures/boat.png", "assets/info/notes.yonde", "assets/mystory/boat.png"};
    for (const char* path : paths) {
        char* data = (char*)TRACKED_MALLOC(4);
        strcpy(data, "x");
        registerAsset(path, data, 1);
    }
    evalJs("runMod = function (t, pictures) { seen = pictures.join('|'); return ''; };");
    const struct {
        const char* name;
        const char* global;   // the story's picturePaths, made before the story runs
        const char* after;    // the global afterwards, as text
    } cases[] = {
        {"a value of the story's own", "var picturePaths = 'mine';", "mine"},
        {"a global that cannot be written",
         "Object.defineProperty(this, 'picturePaths', {value: 'fixed', writable: false, configurable: true});",
         "fixed"},
        {"a getter that throws",
         "Object.defineProperty(this, 'picturePaths', {get: function () { throw new Error('no'); }, "
         "configurable: true});",
         "error: Error: no"},
        {"index setters on Array.prototype, one that throws",
         "var picturePaths = 'mine';"
         "Object.defineProperty(Array.prototype, '0', {set: function (v) { setterSaw += v; }, configurable: true});"
         "Object.defineProperty(Array.prototype, '1', {set: function (v) { setterSaw += v; throw new Error('set'); }, "
         "configurable: true});",
         "mine"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        evalJs("delete picturePaths; seen = ''; setterSaw = '';");
        evalJs(c.global);
        story("@passage a\n");
        evalJs("delete Array.prototype[0]; delete Array.prototype[1];");
        EXPECT_EQ(scriptValue("seen"), "assets/info/pictures/boat.png|assets/mystory/boat.png");
        EXPECT_EQ(scriptValue("picturePaths"), c.after);
        EXPECT_EQ(scriptValue("setterSaw"), "") << "a setter of the story ran";
        EXPECT_EQ(output.find("Got js Error"), std::string::npos) << output;
    }
}

// A story that the time limit stops while it is converted is told, where it is larger than the
// runtime keeps, that it is too large to convert, with its size, and never asked about a loop;
// a small one is (its conversion loops). Told once, inside a script's run as well.
TEST_F(StoryTest, AStoryTooLargeToConvertWithinTheLimitIsToldItsSize) {
    setJsRunLimit(200, 100);
    evalJs("runMod = function (t) { for (;;) {} };");
    std::string manyPassages;
    for (int i = 0; i < PASSAGES_MAX + 1; i++) manyPassages += "@passage p" + std::to_string(i) + "\n";
    std::string manyBytes = "@passage a\n" + std::string(STORY_LARGE_BYTES, 'x') + "\n@passage\tb\n";
    char tooLarge[256];
    const struct {
        const char* name;
        std::string text;
        int passages;
        bool large;
        bool inAScript;   // run by execAsset from a script
    } cases[] = {
        {"more passages than the runtime keeps", manyPassages, PASSAGES_MAX + 1, true, false},
        {"more bytes than a story it keeps converts in", manyBytes, 2, true, false},
        {"run from a script", manyPassages, PASSAGES_MAX + 1, true, true},
        {"a small story keeps the loop question", "@passage a\n", 1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        snprintf(tooLarge, sizeof tooLarge,
                 "the story is too large to convert within the time limit (%d passages in %zu bytes, and the "
                 "runtime keeps 4096 passages): none of it runs; make it smaller",
                 c.passages, c.text.size());
        std::string error = c.large ? std::string(tooLarge) : std::string("RangeError: ") + jsStopText();
        evalJs("shown = [];");
        if (c.inAScript) {
            releaseAllAssets();
            registerAsset("assets/big.yonde", COPY_STRING(c.text.c_str()), (int32)c.text.size());
            testing::internal::CaptureStdout();
            evalJs("execAsset('big.yonde'); after = 1;");
            output = testing::internal::GetCapturedStdout();
            EXPECT_EQ(scriptValue("after"), "1") << "the script goes on";
        } else {
            story(c.text.c_str());
        }
        EXPECT_EQ(scriptValue("shown.join('|')"), "Error: " + error);
        EXPECT_EQ(countOf(output, "Got js Error: "), 1) << output;
        EXPECT_NE(output.find("Got js Error: " + error + "\n"), std::string::npos) << output;
        EXPECT_EQ(output.find("loop that never ends") == std::string::npos, c.large) << output;
    }
    setJsRunLimit(0, 0);
}

// ---- error hook ----

TEST_F(StoryTest, ErrorTextReachesMsgIntact) {
    // quote, backslash, LF, CR, U+2028, U+2029 and a per-cent sign
    std::string out = evalCaptured("throw 'a\"b\\\\c\\nd\\re\\u2028f\\u2029g %s';");
    EXPECT_EQ(countOf(out, "Got js Error:"), 1) << out;
    EXPECT_EQ(scriptValue("shown.length"), "1");
    EXPECT_EQ(scriptValue("shown[0] === 'Error: a\"b\\\\c\\nd\\re\\u2028f\\u2029g %s'"), "true") << scriptValue("shown[0]");
}

TEST_F(StoryTest, WithoutMsgTheErrorIsPrintedTwiceAndNotShown) {
    evalJs("msg = undefined;");
    std::string out = evalCaptured("throw new Error('first');");
    EXPECT_EQ(countOf(out, "Got js Error:"), 2) << out;
    EXPECT_NE(out.find("Got js Error: Error: first\n"), std::string::npos) << out;
    // The hook is usable again afterwards.
    evalJs("function msg(text) { shown.push(text); }");
    evalCaptured("throw 'second';");
    EXPECT_EQ(scriptValue("shown[0]"), "Error: second");
}

TEST(ScriptString, EscapesForEitherQuote) {
    struct Case {
        const char* text;
        char quote;
        const char* escaped;
    } cases[] = {
        {"plain", '"', "plain"},
        {"a\"b'c", '"', "a\\\"b'c"},
        {"a\"b'c", '\'', "a\"b\\'c"},
        {"back\\slash", '"', "back\\\\slash"},
        {"l1\nl2\r", '"', "l1\\nl2\\r"},
        {"\xE2\x80\xA8|\xE2\x80\xA9|\xE2\x80\x94", '"', "\\u2028|\\u2029|\xE2\x80\x94"},
        {"", '"', ""},
    };
    for (const Case& c : cases) {
        char* out = escapeScriptString(c.text, c.quote);
        EXPECT_STREQ(out, c.escaped) << c.text;
        TRACKED_FREE(out);
    }
}

// ---- passages ----

TEST_F(StoryTest, RedefinedPassageKeepsItsSlotAndRunsTheNewCode) {
    evalJs("addPassage('a', 'entered = \"first\";'); addPassage('b', 'entered = \"b\";');"
           "addPassage('a', 'entered = \"second\";');");
    EXPECT_EQ(game->passageCount, 2);
    EXPECT_STREQ(game->passages[0]->name, "a");
    EXPECT_STREQ(game->passages[1]->name, "b");
    evalJs("gotoPassage_internal('a');");
    EXPECT_EQ(scriptValue("entered"), "second");
}

TEST_F(StoryTest, MissingPassageLogsAndChangesNothing) {
    evalJs("addPassage('here', 'entered = true;');");
    std::string out = evalCaptured("gotoPassage_internal('nope');");
    EXPECT_EQ(out, "msg: Failed to find passage nope\n\n");
    EXPECT_EQ(scriptValue("typeof entered"), "undefined");
    // Names match byte for byte. The screen says so too, naming a passage that differs only in case.
    evalCaptured("gotoPassage_internal('Here'); gotoPassage_internal('here ');");
    EXPECT_EQ(scriptValue("typeof entered"), "undefined");
    EXPECT_EQ(scriptValue("shown.join('|')"),
              "There is no passage nope: the story stays where it is|"
              "There is no passage Here, but there is here: passage names are matched case for case|"
              "There is no passage here : the story stays where it is");
}

// Passages that send the story round with gotoPassage run inside one another: the entry that
// would go one deeper than PASSAGE_DEPTH_MAX is refused with one message, and nothing more is
// entered until the outermost entry has ended. The reader stays at the passage entered last.
TEST_F(StoryTest, ACircleOfPassagesIsStoppedOnceNamingItsPassages) {
    struct Case {
        const char* name;
        const char* passages;  // calls of p(name, next, guard, more): a passage that enters next
        const char* first;     // the passage entered from outside
        const char* shown;     // the one message
        int32 entries;         // entries of all passages together
    } cases[] = {
        {"a passage that sends the story to itself", "p('self', 'self');", "self",
         "passage self sends the story to itself with gotoPassage: it stops at self", PASSAGE_DEPTH_MAX},
        {"two that send it to each other", "p('harbour', 'quay'); p('quay', 'harbour');", "harbour",
         "passages harbour and quay send the story to each other with gotoPassage: it stops at quay",
         PASSAGE_DEPTH_MAX},
        {"a hub whose redirect is always true, through a third",
         "p('hub', 'room', 'if (true) '); p('room', 'cellar');"
         "p('cellar', 'hub');",
         "hub",
         "passages cellar, hub and room send the story to each other with gotoPassage: "
         "it stops at room",
         PASSAGE_DEPTH_MAX},
        {"a way in that is not part of the circle", "p('gate', 'a'); p('a', 'b'); p('b', 'a');", "gate",
         "passages b and a send the story to each other with gotoPassage: it stops at a", PASSAGE_DEPTH_MAX},
        {"a passage that enters itself twice over does not double each level",
         "p('twice', 'twice', '', 'gotoPassage_internal(\"twice\");');", "twice",
         "passage twice sends the story to itself with gotoPassage: it stops at twice", PASSAGE_DEPTH_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freeAllPassages();
        evalJs(
            "var total = 0; shown = [];"
            "function p(name, next, guard, more) { addPassage(name, 'total++; ' + (guard || '') + "
            "'gotoPassage_internal(\"' + next + '\"); ' + (more || '')); }");
        evalJs(c.passages);
        std::string out = evalCaptured((std::string("gotoPassage_internal('") + c.first + "');").c_str());
        EXPECT_EQ(scriptValue("shown.join('|')"), c.shown) << out;
        EXPECT_EQ(scriptValue("total"), std::to_string(c.entries));
        EXPECT_EQ(countOf(out, "msg: "), 1) << out;
        EXPECT_EQ(out.find("Got js Error"), std::string::npos) << out;
        EXPECT_EQ(game->enteringDepth, 0);
        EXPECT_EQ(game->enteringStopped, 0);
    }
    // Once the outermost entry has ended the story goes on: the next entry runs.
    evalJs("addPassage('after', 'entered = \\'after\\';');");
    evalCaptured("gotoPassage_internal('after');");
    EXPECT_EQ(scriptValue("entered"), "after");
}

// Passages entered inside one another without a circle run as before, each line in its order,
// a passage entered again from inside itself included, to the full depth.
TEST_F(StoryTest, PassagesEnteredInsideOneAnotherKeepTheOrderOfTheirLines) {
    evalJs(
        "var order = [];"
        "addPassage('hub', 'order.push(\"hub in\"); if (!visited) { visited = true; gotoPassage_internal(\"room\"); }"
        " order.push(\"hub out\");');"
        "addPassage('room', 'order.push(\"room in\"); gotoPassage_internal(\"hub\"); order.push(\"room out\");');"
        "var visited = false;");
    std::string out = evalCaptured("gotoPassage_internal('hub');");
    EXPECT_EQ(scriptValue("order.join()"), "hub in,room in,hub in,hub out,room out,hub out");
    EXPECT_EQ(scriptValue("shown.length"), "0") << out;

    // A chain PASSAGE_DEPTH_MAX deep runs whole; one passage deeper is refused and said.
    char code[128];
    for (int32 i = 0; i <= PASSAGE_DEPTH_MAX; i++) {
        char name[16];
        snprintf(name, sizeof name, "c%d", i);
        snprintf(code, sizeof code, "order.push(%d); gotoPassage_internal('c%d'); order.push(-%d);", i, i + 1, i);
        storeStoryPassage(name, code);
    }
    storeStoryPassage("c31", "order.push(31); order.push(-31);");
    evalCaptured("order = []; gotoPassage_internal('c0');");
    EXPECT_EQ(scriptValue("order.length"), std::to_string(2 * PASSAGE_DEPTH_MAX));
    EXPECT_EQ(scriptValue("order[31] + ' ' + order[32] + ' ' + order[63]"), "31 -31 0");
    EXPECT_EQ(scriptValue("shown.length"), "0");

    storeStoryPassage("c31", "order.push(31); gotoPassage_internal('c32'); order.push(-31);");
    out = evalCaptured("order = []; gotoPassage_internal('c0');");
    EXPECT_EQ(scriptValue("shown.join('|')"),
              "gotoPassage enters passages from inside one another at most 32 deep (from "
              "c0 to c31): it stops at c31, and c32 is not entered");
    EXPECT_EQ(scriptValue("order.indexOf(32)"), "-1");
    EXPECT_EQ(scriptValue("order.length"), std::to_string(2 * PASSAGE_DEPTH_MAX)) << "the lines after the refusal still run";
}

// A name that is no text is said on screen with what it was; the story stays where it is.
TEST_F(StoryTest, GotoPassageWithoutANameSaysWhatItWasGiven) {
    evalJs("addPassage('here', 'entered = true;');");
    std::string out = evalCaptured(
        "gotoPassage_internal(); gotoPassage_internal(null); gotoPassage_internal(3);"
        "gotoPassage_internal(2.5); gotoPassage_internal(true); gotoPassage_internal({});"
        "gotoPassage_internal(['here']); gotoPassage_internal(function () {});"
        "gotoPassage_internal({toString: function () { entered = 'converted'; return 'here'; }});");
    const std::string says = "gotoPassage needs the name of a passage, and it was given ";
    const std::string stays = ": the story stays where it is";
    std::string expected;
    for (const char* given : {"undefined", "null", "the number 3", "the number 2.5", "true", "an object", "an array",
                              "a function", "an object"}) {
        expected += (expected.empty() ? "" : "|") + says + given + stays;
    }
    EXPECT_EQ(scriptValue("shown.join('|')"), expected);
    EXPECT_NE(out.find("msg: " + says + "undefined" + stays + "\n"), std::string::npos) << out;
    EXPECT_EQ(scriptValue("typeof entered"), "undefined");
}

TEST_F(StoryTest, PassageRedefiningItselfThenThrowingReportsItsOwnCode) {
    const char* code = "addPassage('p', 'second = 1;'); throw new Error('boom');";
    storeStoryPassage("p", code);
    std::string out = evalCaptured("gotoPassage_internal('p');");
    EXPECT_NE(out.find(std::string("Code was:\n") + code + "\n"), std::string::npos) << out;
    EXPECT_EQ(countOf(out, "Got js Error: Error: boom"), 1) << out;
    EXPECT_EQ(game->passageCount, 1);
    EXPECT_STREQ(game->passages[0]->code, "second = 1;");
}

TEST_F(StoryTest, FullPassageTableDropsNewNamesButStillRedefines) {
    char name[32];
    for (int32 i = 0; i < PASSAGES_MAX; i++) {
        snprintf(name, sizeof name, "p%d", i);
        storeStoryPassage(name, "x = 1;");
    }
    int32 live = countLiveAllocations();
    testing::internal::CaptureStdout();
    storeStoryPassage("one too many", "x = 2;");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("msg: Too many passages"), std::string::npos) << out;
    EXPECT_EQ(game->passageCount, PASSAGES_MAX);
    EXPECT_EQ(findPassage("one too many"), nullptr);
    EXPECT_EQ(countLiveAllocations(), live);
    storeStoryPassage("p4095", "x = 3;");
    EXPECT_STREQ(game->passages[PASSAGES_MAX - 1]->code, "x = 3;");
    EXPECT_EQ(countLiveAllocations(), live);
}

TEST_F(StoryTest, NativesIgnoreArgumentsThatAreNotTexts) {
    evalJs("addPassage('keep', 'kept = 1;'); setMainText('main');");
    std::string out = evalCaptured(
        "addPassage(1, 2); addPassage('x'); addPassage(); addPassage(null, 'c');"
        "execAsset(5); append_internal(7); append_internal(); setMainText({}); setMainText();"
        "gotoPassage_internal(); gotoPassage_internal(3);");
    EXPECT_EQ(out.find("Got js Error"), std::string::npos) << out;
    EXPECT_EQ(game->passageCount, 1);
    EXPECT_STREQ(game->mainText, "main");
}

// The interpreter keeps a Symbol as a string of its own bytes: each native that reads a text
// takes it as the value that is no text it is, never as those bytes (a passage name, a main
// text, a download's name, a font tag, an image name, a story's converted code).
TEST_F(StoryTest, ASymbolIsNoTextToTheNatives) {
    evalJs("addPassage('keep', 'kept = 1;'); setMainText('main');");
    const char* names = "msg: addPassage needs a passage name and its code as texts\n";
    struct Case {
        const char* call;
        const char* output;
    } cases[] = {
        {"addPassage(Symbol('p'), 'c')", names},
        {"addPassage('p', Symbol('c'))", names},
        {"execAsset(Symbol('a.yonde'))", "msg: execAsset needs an asset name\n"},
        {"setMainText(Symbol('m'))", ""},
        {"append_internal(Symbol('m'))", ""},
        {"gotoPassage_internal(Symbol('keep'))",
         "msg: gotoPassage needs the name of a passage, and it was given a Symbol: the story stays where it is\n"},
        {"streamAsset(Symbol('n'), 'u')", "msg: streamAsset needs an asset name and a URL as texts\n"},
        {"streamAsset('n', Symbol('u'))", "msg: streamAsset needs an asset name and a URL as texts\n"},
        {"setFontTag(Symbol('big'), 'NoSuchFont_12')", "msg: setFontTag: the tag and the font name must be strings\n"},
        {"getTextureWidth_internal(Symbol('p.png'))", "msg: getTextureWidth_internal: the image name is not a string\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        std::string call = std::string(c.call) + ";";
        EXPECT_EQ(evalCaptured(call.c_str()), c.output);
        EXPECT_EQ(game->passageCount, 1);
        EXPECT_STREQ(game->mainText, "main");
        EXPECT_EQ(game->streamQueue.nameCount, 0);
        EXPECT_EQ(scriptValue("typeof kept"), "undefined");
    }
    // A story whose conversion gives a Symbol has no code to run
    evalJs("runMod = function (t) { return Symbol('ran = 1;'); };");
    story("@passage one\nText.\n");
    EXPECT_EQ(output, "");
    EXPECT_EQ(scriptValue("typeof ran"), "undefined");
}

// ---- main text ----

TEST_F(StoryTest, MainTextLimits) {
    std::string full(MAIN_TEXT_SIZE - 1, 'a');
    replaceMainText(full.c_str());
    evalJs("append_internal('more');");
    EXPECT_EQ(strlen(game->mainText), (size_t)(MAIN_TEXT_SIZE - 1));
    EXPECT_EQ(game->mainText[MAIN_TEXT_SIZE - 2], 'a');

    std::string longer(MAIN_TEXT_SIZE + 500, 'b');
    replaceMainText(longer.c_str());
    EXPECT_EQ(strlen(game->mainText), (size_t)(MAIN_TEXT_SIZE - 1));

    evalJs("setMainText('100%d %s'); append_internal(' and 5%');");
    EXPECT_STREQ(game->mainText, "100%d %s and 5%");

    // Appending stops exactly at the limit.
    std::string almost(MAIN_TEXT_SIZE - 3, 'c');
    replaceMainText(almost.c_str());
    appendMainText("xyz");
    EXPECT_EQ(strlen(game->mainText), (size_t)(MAIN_TEXT_SIZE - 1));
    EXPECT_EQ(std::string(game->mainText + MAIN_TEXT_SIZE - 3), "xy");
}

// A main text that shows only its first part is said once for each main text set, naming the
// passage entered last: taller than the canvas, or cut by its buffer.
TEST_F(StoryTest, AMainTextCutShortIsSaidOnceNamingItsPassage) {
    Sprite* sprite = (Sprite*)calloc(1, sizeof(Sprite));   // only its textHeight is read
    const std::string taller = "Passage tall is taller than the main text can show (2049 rows of text, and it holds "
                               "2048): only its first part shows";
    const std::string longer =
        " is longer than the main text can hold (10239 characters at most): only its first part shows";
    std::string tooLong(MAIN_TEXT_SIZE, 'x');
    auto shownAfter = [&](const char* passage, const std::string& text, int32 textHeight, const char* append) {
        evalCaptured("shown = [];");
        if (passage) copyStringCut(game->enteredPassage, PASSAGE_NAME_SHOWN, passage);
        if (text.size()) replaceMainText(text.c_str());
        if (append) appendMainText(append);
        sprite->textHeight = textHeight;
        testing::internal::CaptureStdout();
        tellMainTextCut(sprite);
        tellMainTextCut(sprite);   // a later frame of the same text says nothing more
        testing::internal::GetCapturedStdout();
        return scriptValue("shown.join('|')");
    };
    EXPECT_EQ(shownAfter(nullptr, "short", MAIN_TEXT_CANVAS_H, nullptr), "") << "a text that fits";
    EXPECT_EQ(shownAfter(nullptr, "short", MAIN_TEXT_CANVAS_H + 1, nullptr),
              "The main text is taller than the main text can show (2049 rows of text, and it holds 2048): "
              "only its first part shows")
        << "no passage entered yet";
    EXPECT_EQ(shownAfter("tall", "short", MAIN_TEXT_CANVAS_H + 1, nullptr), taller);
    EXPECT_EQ(shownAfter(nullptr, "", MAIN_TEXT_CANVAS_H + 1, " more"), "") << "told already for this main text";
    EXPECT_EQ(shownAfter("long", tooLong, 100, nullptr), "Passage long" + longer);
    EXPECT_EQ(shownAfter(nullptr, "short", 100, nullptr), "") << "a new main text that fits";
    EXPECT_EQ(shownAfter(nullptr, "", 100, tooLong.c_str()), "Passage long" + longer) << "appended past the buffer";
    free(sprite);
}

// A script's text with a character the fonts cannot draw is said once a run, naming the first
// such character and the native; ASCII and the em dash draw.
TEST_F(StoryTest, AScriptTextTheFontsCannotDrawIsSaidOnceNamingItsFirstCharacter) {
    const std::string rest = ": the fonts draw ASCII and the em dash, and leave the rest out (said once)";
    struct Case {
        const char* text;
        const char* native;
        std::string shown;
    } cases[] = {
        {"Zo\xC3\xAB and Gran\xE2\x80\x99s caf\xC3\xA9", "append_internal",
         "append_internal was given a text with characters the fonts cannot draw, the first \xC3\xAB (U+00EB)" + rest},
        {"Gran\xE2\x80\x99s \xE2\x80\x94 late", "setMainText",
         "setMainText was given a text with characters the fonts cannot draw, the first \xE2\x80\x99 (U+2019)" + rest},
        {"a \xE2\x80\x94 b, 100% <big>plain</big>\n\tand\x7F", "setMainText", ""},
        {"caf\xE9", "setImageText_internal",
         "setImageText_internal was given a text with a byte that is no UTF-8 character (0xE9)" + rest},
        {"cut \xE2\x80", "append_internal",
         "append_internal was given a text with a byte that is no UTF-8 character (0xE2)" + rest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        game->undrawableTold = 0;
        evalCaptured("shown = [];");
        testing::internal::CaptureStdout();
        tellUndrawableText(c.text, c.native);
        if (game->undrawableTold) tellUndrawableText("\xC3\xA9 again", c.native);   // said already: nothing more
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(scriptValue("shown.join('|')"), c.shown);
        EXPECT_EQ(game->undrawableTold, c.shown.empty() ? 0 : 1);
    }
    // Through the natives, as a script calls them.
    game->undrawableTold = 0;
    evalCaptured("shown = []; append_internal('Zo\\u00eb'); setMainText('caf\\u00e9');");
    EXPECT_EQ(scriptValue("shown.join('|')"),
              "append_internal was given a text with characters the fonts cannot draw, the first \xC3\xAB (U+00EB)" + rest);
}

TEST_F(StoryTest, SetMainTextScrollsBackToTheTopAppendKeepsThePlace) {
    Sprite* sprite = (Sprite*)calloc(1, sizeof(Sprite));   // only its y is read here
    game->mainTextSprite = sprite;
    sprite->y = -300.0f;
    evalJs("append_internal('more');");
    EXPECT_EQ(sprite->y, -300.0f);
    evalJs("setMainText('new page');");
    EXPECT_EQ(sprite->y, (f32)MAIN_TEXT_TOP);
    EXPECT_STREQ(game->mainText, "new page");
    game->mainTextSprite = nullptr;
    free(sprite);
}

TEST(MainTextScroll, WheelDragAndClamp) {
    const int32 visible = 576;
    struct Case {
        const char* name;
        f32 y;
        int32 textHeight;
        byte held;
        int32 mouseY;
        f32 grabY;
        int32 wheel;
        f32 expected;
    } cases[] = {
        {"wheel down moves up one step", 0.0f, 1000, 0, 0, 0.0f, -3, -20.0f},
        {"wheel up moves down one step", -100.0f, 1000, 0, 0, 0.0f, 1, -80.0f},
        {"no wheel keeps y", -100.0f, 1000, 0, 0, 0.0f, 0, -100.0f},
        {"clamped at the top", 15.0f, 1000, 0, 0, 0.0f, 5, 20.0f},
        {"clamped at the bottom", -420.0f, 1000, 0, 0, 0.0f, -1, -424.0f},
        {"drag follows the pointer", 0.0f, 1000, 1, 300, 400.0f, 0, -100.0f},
        {"drag and wheel in one frame", 0.0f, 1000, 1, 300, 400.0f, -1, -120.0f},
        {"drag clamped", 0.0f, 1000, 1, 700, 100.0f, 0, 20.0f},
        {"fitting text ignores the wheel", 0.0f, 576, 0, 0, 0.0f, -1, 0.0f},
        {"fitting text ignores a drag", 5.0f, 300, 1, 300, 0.0f, 0, 5.0f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scrollMainText(c.y, c.textHeight, visible, c.held, c.mouseY, c.grabY, c.wheel), c.expected)
            << c.name;
    }
}

// ---- natives' table, frame statement, audio sweep ----

const char* const TABLE_ORDER[] = {
    "addPassage", "streamAsset", "execAsset", "append_internal", "setMainText", "gotoPassage_internal",
    "tweenEase", "setFontTag", "streamEmbeddedTexture", "openSoftwareKeyboard", "rnd_internal",
    "iterTweens_internal", "getUrl_internal", "addImage_internal", "addCanvasImage_internal",
    "addRectImage_internal", "add9SliceImage_internal", "addEmptyImage_internal", "setImageProps",
    "setImageText_internal", "getImageSize", "getTextSize", "getImageFrames", "getImageProps_internal",
    "destroyImage", "addChild_internal", "gotoFrameNamed", "gotoFrameNum", "copyPixels_internal", "setImageFont",
    "getTextureWidth_internal", "getTextureHeight_internal", "setWordWrapWidth_internal", "addSoundTweak",
    "playMusic_internal", "playEffect_internal", "destroyAudio", "setAudioFlags", "setMasterVolume",
    "saveGame_internal", "loadGame_internal", "loadMod_internal", "moveTextArea_internal",
    "resizeTextArea_internal", "setTextArea_internal", "getTextAreaWidth_internal", "getTextAreaHeight_internal",
    "setTextAreaTint_internal", "setTextAreaZoomTime_internal", "setTextAreaZoomOut_internal",
    "setTextAreaZoomIn_internal", "setTextAreaJiggle_internal", "setTextAreaRainbow_internal",
    "setTextAreaWave_internal", "resetTextAreaModes_internal",
};
const int32 TABLE_ARGS[] = {2, 2, 1, 1, 1, 1, 2, 2, 1, 0, 0, 1, 1, 1, 3, 3, 7, 2, 14, 2, 2, 2, 1, 1, 1, 2, 3, 3,
                            7, 2, 1, 1, 2, 2, 1, 1, 1, 3, 1, 1, 0, 0, 2, 2, 1, 0, 0, 1, 1, 0, 0, 2, 0, 3, 0};

TEST_F(StoryTest, NativesAreRegisteredInTableOrderWithTheirCounts) {
    const int32 tableSize = (int32)(sizeof TABLE_ORDER / sizeof TABLE_ORDER[0]);
    ASSERT_EQ(tableSize, 55);
    ASSERT_EQ((int32)(sizeof TABLE_ARGS / sizeof TABLE_ARGS[0]), 55);
    // Every native of the table, at its place: one missing, renamed, moved or added fails here.
    ASSERT_EQ(storyNativeCount(), tableSize);
    for (int32 i = 0; i < tableSize; i++) {
        const char* name = storyNativeName(i);
        ASSERT_NE(name, nullptr) << "row " << i;
        EXPECT_STREQ(name, TABLE_ORDER[i]) << "row " << i;
        std::string expr = std::string("typeof ") + TABLE_ORDER[i] + " === 'function' && " + TABLE_ORDER[i] + ".length";
        EXPECT_EQ(scriptValue(expr.c_str()), std::to_string(TABLE_ARGS[i])) << TABLE_ORDER[i];
    }
    EXPECT_EQ(storyNativeName(storyNativeCount()), nullptr);
}

TEST_F(StoryTest, FrameStatementCarriesTheFrameGlobals) {
    engine->time = 1.5f;
    engine->mouseX = 100;
    engine->mouseY = 200;
    engine->mouseJustDown = 1;
    engine->mouseJustUp = 0;
    engine->mouseDown = 1;
    rawMouseWheel = -1;
    game->streamQueue.urlCount = 3;
    game->streamQueue.done = 1;
    char out[FRAME_STATEMENT_SIZE];
    formatFrameStatement(out, FRAME_STATEMENT_SIZE);
    EXPECT_STREQ(out,
                 "time = 1.500000;mouseX = 100;mouseY = 200;mouseJustDown = 1;mouseJustUp = 0;mouseDown = 1;"
                 "mouseWheel = -1;assetStreamsLeft = 2;assetStreamStatus = 0;__update();");
    rawMouseWheel = 0;

    evalJs("var frames = 0; function __update() { frames++; seen = [time, mouseX, mouseY, assetStreamsLeft]; }");
    evalJs(out);
    EXPECT_EQ(scriptValue("frames"), "1");
    EXPECT_EQ(scriptValue("seen.join(',')"), "1.5,100,200,2");
}

// Reads the slot of the audio id the script's destroy() is called for.
duk_ret_t slotWhileDestroying(duk_context* ctx) {
    int32 id = duk_get_int(ctx, -1);
    duk_push_boolean(ctx, game->audioSlots[id] != nullptr);
    return 1;
}

TEST_F(StoryTest, AudioSweepEmptiesEndedSlotsBeforeTellingTheScript) {
    SoundChannel ended{}, playing{};
    ended.active = 0;
    playing.active = 1;
    game->audioSlots[3] = &ended;
    game->audioSlots[4] = &playing;
    game->audioSlots[200] = &ended;
    registerJsNative("slotHeld", slotWhileDestroying, 1);
    evalJs("var told = []; function getAudioById(id) {"
           "  return {destroy: function () { told.push(id + ':' + slotHeld(id)); }}; }");
    sweepEndedAudio();
    EXPECT_EQ(scriptValue("told.join(',')"), "3:false,200:false");
    EXPECT_EQ(game->audioSlots[3], nullptr);
    EXPECT_EQ(game->audioSlots[200], nullptr);
    EXPECT_EQ(game->audioSlots[4], &playing);
    sweepEndedAudio();   // told once only
    EXPECT_EQ(scriptValue("told.length"), "2");
}

// ---- start scripts and a missing __update ----

void noGlyphCopy(AssetEntry*, Sprite*, const BlitParams*) {}

// A story heap on the shipped fonts (the runtime's own message panel lays out its text), with
// canvases, textures and glyph copies that are stand-ins, and no msg or __update until a test
// defines them.
class StartTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(getcwd(oldDir, sizeof oldDir), nullptr);
        const char* source = getenv("PELLORA_SOURCE_DIR");
        ASSERT_TRUE(source && chdir(source) == 0);
        startEngineWithoutGl();
        setGlyphBlitHook(noGlyphCopy);
        testing::internal::CaptureStdout();
        initAssets(&engine->assets);
        openStoryHeap();
        testing::internal::GetCapturedStdout();
    }

    void TearDown() override {
        stopStoryHeap();
        stopEngineWithoutGl();
        setGlyphBlitHook(nullptr);
        ASSERT_EQ(chdir(oldDir), 0);
    }

    // Runs a start script of that path and text; returns what it printed.
    std::string startScript(const char* path, const char* text) {
        AssetEntry script{};
        copyStringCut(script.path, ASSET_PATH_SIZE, path);
        script.data = (char*)text;
        testing::internal::CaptureStdout();
        runStartScript(&script);
        return testing::internal::GetCapturedStdout();
    }

    std::string frames(int count) {
        testing::internal::CaptureStdout();
        for (int i = 0; i < count; i++) runFrameScripts();
        return testing::internal::GetCapturedStdout();
    }

    std::string noticeText() const { return game->notice.text; }

    // The panel's lines forgotten between cases; its sprites stay until the next line rebuilds them.
    void forgetNotices() {
        game->notice.text[0] = 0;
        game->notice.lineCount = 0;
    }

    // Sprites in use on the panel's layers: the panel and its text, or nothing.
    static int noticeSprites() {
        int n = 0;
        for (const Sprite& s : engine->sprites.sprites) n += s.inUse && s.layer >= NOTICE_LAYER ? 1 : 0;
        return n;
    }

    char oldDir[4096];
};

TEST_F(StartTest, AFailedStartScriptIsSaidOnceWithItsFileAndLineOnTheRuntimesOwnPanel) {
    struct Case {
        const char* name;
        const char* text;
        const char* said;   // the message, whole
    };
    const Case cases[] = {
        {"a syntax error", "var a = 1;\nvar b = 2;\nvar c = \"oops;\nvar d;\n",
         "Start script assets/info/a.js does not parse at line 3: SyntaxError: unterminated string (line 3). None of "
         "it ran, so the story cannot start until it is mended"},
        {"an error thrown inside a function names the line that threw",
         "var e = 1;\nfunction f() { return missing.x; }\n\nf();\n",
         "Start script assets/info/a.js stopped at line 2: ReferenceError: identifier 'missing' undefined. The rest "
         "of it did not run, so the story may not work until it is mended"},
        {"a built-in's error names the script's line, not the interpreter's", "var g = 1;\n\nJSON.parse('{');\n",
         "Start script assets/info/a.js stopped at line 3: SyntaxError: invalid json (at offset 2). The rest of it "
         "did not run, so the story may not work until it is mended"},
        {"a thrown value that is no error has no line", "throw 'just words';",
         "Start script assets/info/a.js stopped: just words. The rest of it did not run, so the story may not work "
         "until it is mended"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forgetNotices();
        std::string out = startScript("assets/info/a.js", c.text);
        EXPECT_EQ(out, std::string("msg: ") + c.said + "\n") << "once, and nothing else: no failing msg call";
        EXPECT_EQ(noticeText(), c.said) << "msg is not defined: the runtime's own panel says it";
        ASSERT_NE(game->notice.panel, nullptr);
        EXPECT_TRUE(game->notice.panel->inUse);
        EXPECT_EQ(game->notice.panel->layer, NOTICE_LAYER);
        ASSERT_NE(game->notice.label, nullptr);
        EXPECT_EQ(game->notice.label->parent, game->notice.panel);
        EXPECT_GT(game->notice.label->textHeight, 0);
    }

    // A script that runs is silent, and its declarations are globals, as evalJs makes them.
    EXPECT_EQ(startScript("assets/info/b.js", "var fine = 3; function twice(x) { return 2 * x; }"), "");
    EXPECT_EQ(scriptValue("twice(fine)"), "6");
    EXPECT_EQ(scriptValue("this.fine"), "3");

    // The runtime's other messages reach the same panel while there is no msg to show them.
    forgetNotices();
    testing::internal::CaptureStdout();
    showMsg("a later word");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "msg: a later word\n");
    EXPECT_EQ(noticeText(), "a later word");
}

TEST_F(StartTest, AMissingUpdateIsSaidOnceAndCalledAgainOnceDefined) {
    // As start-up leaves it when a start script did not define __update: said once, then the
    // frames set their globals and print nothing.
    testing::internal::CaptureStdout();
    checkUpdateFunction();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "msg: __update is undefined, not a function: the story's frames do nothing until a script defines it\n");
    engine->mouseX = 77;
    EXPECT_EQ(frames(30), "");
    EXPECT_EQ(scriptValue("mouseX"), "77") << "the frame globals are still set";
    EXPECT_EQ(countOf(noticeText(), "__update is undefined"), 1);

    evalJs("var calls = 0; function __update() { calls++; }");
    EXPECT_EQ(frames(3), "");
    EXPECT_EQ(scriptValue("calls"), "3");

    // One that becomes something else: its failing call is reported, then it is said once.
    evalJs("__update = 5;");
    std::string out = frames(10);
    EXPECT_EQ(countOf(out, "Got js Error: TypeError"), 1) << out;
    EXPECT_EQ(countOf(out, "msg: __update is a number, not a function"), 1) << out;
    EXPECT_EQ(scriptValue("calls"), "3");

    // One that throws is there: each frame's failure is told, as it is.
    evalJs("__update = function () { calls++; throw new Error('frame fails'); };");
    out = frames(4);
    EXPECT_EQ(countOf(out, "Got js Error: Error: frame fails"), 4) << out;
    EXPECT_EQ(scriptValue("calls"), "7");
}

TEST_F(StartTest, AStartScriptStoppedByTheTimeLimitNamesTheLineThatWasRunning) {
    struct Case {
        const char* name;
        const char* text;
        int         line;
    };
    const Case cases[] = {
        {"an empty loop as the file's last line, with no line end after it", "var a = 1;\nvar b = 2;\nfor (;;) {}", 3},
        {"an empty loop after a comment and a blank line", "var a = 1;\n\n// wait here\nfor (;;) {}\nvar b = 2;\n", 4},
        {"a loop in a function the file calls", "var a = 1;\nfunction spin() {\n\n    for (;;) {}\n}\nspin();\n", 4},
        {"a catch handler that loops on past the grace",
         "var a = 1;\ntry {\n    for (;;) {}\n} catch (e) {\n    a = 2;\n    for (;;) {}\n}\n", 6},
        // These two end by themselves long past the limit, the match at the interpreter's own
        // step limit: where the clock misses them, nothing or another error is said.
        {"a loop whose every turn calls a slow built-in",
         "var big = 'zz';\nfor (var i = 0; i < 20; i++) big += big;\nfor (var i = 0; i < 2000; i++) big.indexOf('q');\n", 3},
        {"a regular expression that backtracks",
         "var a = 1;\nvar b = /(a+)+$/.test('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab');\n", 2},
    };
    setJsRunLimit(50, 50);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forgetNotices();
        std::string out = startScript("assets/info/a.js", c.text);
        std::string said = "Start script assets/info/a.js stopped at line " + std::to_string(c.line) +
                           ": RangeError: " + jsStopText() +
                           ". The rest of it did not run, so the story may not work until it is mended";
        EXPECT_EQ(out, "msg: " + said + "\n");
        EXPECT_EQ(noticeText(), said);
    }
    setJsRunLimit(0, 0);
}

TEST_F(StartTest, TheMissingUpdateLeavesThePanelOnceAScriptDefinesIt) {
    // Defined later, from a script: its line goes, and the panel with it, having nothing else.
    testing::internal::CaptureStdout();
    checkUpdateFunction();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(noticeSprites(), 2);
    evalJs("var calls = 0; function __update() { calls++; }");
    EXPECT_EQ(frames(2), "");
    EXPECT_EQ(scriptValue("calls"), "2");
    EXPECT_EQ(noticeText(), "");
    EXPECT_EQ(game->notice.panel, nullptr);
    EXPECT_EQ(game->notice.label, nullptr);
    EXPECT_EQ(noticeSprites(), 0) << "nothing stands over the story at the panel's layer";

    // A lasting line said after it stays, alone, when a __update made a number is restored.
    const char* stopped = "Start script assets/info/a.js stopped: just words. The rest of it did not run, so the "
                          "story may not work until it is mended";
    const char* missing =
        "__update is a number, not a function: the story's frames do nothing until a script defines it";
    evalJs("var kept = __update; __update = 7;");
    std::string out = frames(3);
    EXPECT_EQ(countOf(out, "msg: __update is a number, not a function"), 1) << out;
    startScript("assets/info/a.js", "throw 'just words';");
    EXPECT_EQ(noticeText(), std::string(missing) + "\n" + stopped);
    evalJs("__update = kept;");
    EXPECT_EQ(frames(1), "");
    EXPECT_EQ(noticeText(), stopped);
    ASSERT_NE(game->notice.panel, nullptr);
    ASSERT_NE(game->notice.label, nullptr);
    EXPECT_STREQ(game->notice.label->text, stopped);
    EXPECT_EQ(noticeSprites(), 2);
    int32 oneLine = game->notice.panel->height;

    // Taken away once more, it is said once more, after the line that stayed, and leaves again.
    evalJs("__update = 7;");
    out = frames(2);
    EXPECT_EQ(countOf(out, "msg: __update is a number, not a function"), 1) << out;
    EXPECT_EQ(noticeText(), std::string(stopped) + "\n" + missing);
    ASSERT_NE(game->notice.panel, nullptr);
    EXPECT_GT(game->notice.panel->height, oneLine);
    evalJs("__update = kept;");
    frames(1);
    EXPECT_EQ(noticeText(), stopped);
    ASSERT_NE(game->notice.panel, nullptr);
    EXPECT_EQ(game->notice.panel->height, oneLine) << "the panel is as high as its one line again";
}

// ---- a passage's page after gotoPassage ----

// The shipped converter, with the passage screen's functions as stand-ins that make real
// images: a choice is a text box, a picture an image without text, and a new passage takes the
// page's images away, as interConfig.js does.
const char* const PAGE_STAND_INS =
    "var shown = []; function msg(text) { shown.push(text); }"
    "var page = [];"
    "function beginPassage(name) { for (var i = 0; i < page.length; i++) destroyImage(page[i]); page = []; }"
    "function addChoice(target, label) {"
    "  var id = addEmptyImage_internal(560, 40); setImageText_internal(id, label); page.push(id); }"
    "function showPicture(image, x, y, line) { page.push(addImage_internal(null)); }"
    "function gotoPassage(name) { gotoPassage_internal(name); }"
    "function openStory(name) {}";

class PassagePageTest : public StartTest {
protected:
    void SetUp() override {
        StartTest::SetUp();
        std::vector<unsigned char> parser = readFileBytes("assets/info/passageParser.js");
        ASSERT_FALSE(parser.empty());
        parser.push_back(0);
        testing::internal::CaptureStdout();
        evalJs((const char*)parser.data());
        evalJs(PAGE_STAND_INS);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }

    void TearDown() override {
        destroyAllImages();
        freeAllPassages();
        StartTest::TearDown();
    }

    // The story converted and run, then its passage `first` entered from outside, as a choice
    // is; the messages of the entry, joined by '|'.
    std::string enter(const char* story, const char* first) {
        char* text = strdup(story);
        testing::internal::CaptureStdout();
        runStoryText(text);
        testing::internal::GetCapturedStdout();
        free(text);
        return enterAgain(first);
    }

    std::string enterAgain(const char* first) {
        evalCaptured("shown = [];");
        printed = evalCaptured((std::string("gotoPassage_internal('") + first + "');").c_str());
        return scriptValue("shown.join('|')");
    }

    std::string printed;   // stdout of the last entry
};

// The lines of a passage after a gotoPassage that ran write onto the page of the passage entered
// last. The writer is told once for each passage, with both passages and the story line of the
// jump; lines that add nothing to the page, or that a jump found no passage for, are not told.
TEST_F(PassagePageTest, LinesThatGoOnAfterAJumpAreToldOnceNamingBothPassagesAndTheLine) {
    const std::string fix = ": put the lines after it under an else";
    struct Case {
        const char* name;
        const char* story;
        const char* first;
        std::string shown;
    } cases[] = {
        {"the hub's later lines add text and a choice to the passage two jumps on",
         "@passage camp\n@script var food = 0;\n@script if (food == 0) gotoPassage(\"starve\");\n"
         "@script append_internal(\"Day 4.\");\n@script addChoice(\"valley\", \"Turn back\");\n"
         "@passage starve\n@script gotoPassage(\"lost\");\n@passage lost\nLost.\n@choice camp Back\n",
         "camp",
         "passage camp went on after gotoPassage(\"starve\") at story line 3, and added text and a choice to passage "
         "lost" + fix},
        {"under an else the page stays the jump's",
         "@passage camp\n@script var food = 0;\n"
         "@script if (food == 0) gotoPassage(\"lost\"); else { append_internal(\"x\"); addChoice(\"a\", \"A\"); }\n"
         "@passage lost\nLost.\n",
         "camp", ""},
        {"later lines that leave the page alone",
         "@passage hub\n@script gotoPassage(\"lost\"); seen = true;\n@script print(\"after\");\n"
         "@passage lost\nLost.\n",
         "hub", ""},
        {"the rest of the jump's own line and a later one, counted by kind",
         "@passage hub\nHub.\n@choice lost Stay\n@script gotoPassage(\"lost\"); addChoice(\"a\", \"A\");\n"
         "@script addChoice(\"b\", \"B\"); showPicture(\"boat\", 1, 2, 5);\n@passage lost\nLost.\n",
         "hub",
         "passage hub went on after gotoPassage(\"lost\") at story line 4, and added 2 choices and a picture to "
         "passage lost" + fix},
        {"a jump made inside a function names the line that called the function",
         "@passage hub\n@script go = function (to) { gotoPassage(to); };\n@script go(\"lost\");\n"
         "@script append_internal(\"x\");\n@passage lost\nLost.\n",
         "hub",
         "passage hub went on after gotoPassage(\"lost\") at story line 3, and added text to passage lost" + fix},
        {"a jump that finds no passage leaves the page as it was",
         "@passage hub\n@script gotoPassage(\"nowhere\"); append_internal(\"x\");\n", "hub",
         "There is no passage nowhere: the story stays where it is"},
        {"a later jump takes the page over again",
         "@passage hub\n@script gotoPassage(\"lost\"); append_internal(\"x\"); gotoPassage(\"end\");\n"
         "@passage lost\nLost.\n@passage end\nEnd.\n",
         "hub", ""},
        {"a passage a script defines has no story lines",
         "addPassage('hub', 'gotoPassage_internal(\"lost\");\\nappend_internal(\"x\");');"
         "addPassage('lost', 'setMainText(\"Lost.\");');",
         "hub", "passage hub went on after gotoPassage(\"lost\"), and added text to passage lost" + fix},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freeAllPassages();
        EXPECT_EQ(enter(c.story, c.first), c.shown);
        EXPECT_EQ(printed.find("Got js Error"), std::string::npos) << printed;
        std::string again = enterAgain(c.first);
        EXPECT_EQ(again.find("went on"), std::string::npos) << "told once: " << again;
        EXPECT_EQ(game->enteringDepth, 0);
    }
}

// Passages that each enter the next twice stay within the depth bound and multiply their work
// at every level, so only the time limit stops them. Its message names the passage it stopped
// in, whichever evaluation's failure tells it: the passage's own code, an evaluation a native
// makes inside it, or, when a handler of the passage caught the stop, the run once it has ended.
TEST_F(PassagePageTest, ARunStoppedWhilePassagesEnterOneAnotherNamesThePassage) {
    setJsRunLimit(100, 50);
    const std::string stop = std::string("Error: RangeError: ") + jsStopText() + " It stopped in passage ";
    struct Case {
        const char* name;
        const char* entry;      // the code of passages p0 to p23, each entering the next (NEXT in the code)
        const char* last;       // the code of p24
        const char* stoppedIn;  // the passage named; null: any, with depth and count
    } cases[] = {
        {"each enters the next twice", "gotoPassage_internal('NEXT'); gotoPassage_internal('NEXT');", "n++;", nullptr},
        {"the passage catches the stop and is stopped past the grace", "gotoPassage_internal('NEXT');",
         "try { for (;;) {} } catch (e) {} for (;;) {}",
         "p24, 25 deep from passage p0, after 25 passages were entered in all"},
        {"stopped in an evaluation a native makes", "gotoPassage_internal('NEXT');",
         "var id = addImage_internal(null); images = {};"
         "Object.defineProperty(images, 0, {get: function () { for (;;) {} }}); getImageSize(id, 0);",
         "p24, 25 deep from passage p0, after 25 passages were entered in all"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freeAllPassages();
        evalJs("var n = 0;");
        for (int32 i = 0; i < 25; i++) {
            char name[8], next[8];
            snprintf(name, sizeof name, "p%d", i);
            snprintf(next, sizeof next, "p%d", i + 1);
            std::string code = i < 24 ? c.entry : c.last;
            for (size_t at = code.find("NEXT"); at != std::string::npos; at = code.find("NEXT")) code.replace(at, 4, next);
            storeStoryPassage(name, code.c_str());
        }
        std::string shown = enterAgain("p0");
        ASSERT_EQ(shown.compare(0, stop.size(), stop), 0) << shown;
        EXPECT_EQ(shown.find('|'), std::string::npos) << "one message: " << shown;
        EXPECT_EQ(countOf(printed, "Got js Error"), 1) << printed;
        std::string named = shown.substr(stop.size());
        if (c.stoppedIn) {
            EXPECT_EQ(named, c.stoppedIn);
        } else {
            EXPECT_NE(named.find(" deep from passage p0, after "), std::string::npos) << named;
            const std::string end = " passages were entered in all";
            EXPECT_EQ(named.substr(named.size() - end.size()), end) << named;
        }
    }
    setJsRunLimit(0, 0);
}

// ---- downloads ----

LoopbackReply streamRoute(const std::string& path) {
    if (path == "/missing") return {httpReply(404, "not here")};
    if (path == "/A" || path == "/B" || path == "/C") return {httpReply(200, path.substr(1))};
    if (path == "/old") return {httpReply(200, "old")};
    if (path == "/new") return {httpReply(200, "new")};
    if (path == "/chain") return {httpReply(200, "streamAsset('next.txt', nextUrl);")};
    return {httpReply(200, "x")};
}

// StoryTest with a loopback server, and a runMod that records what it gets and passes on
// only texts that queue downloads.
class StreamTest : public StoryTest {
protected:
    void SetUp() override {
        StoryTest::SetUp();
        evalJs("runMod = function (t) { received.push(t); return t.indexOf('streamAsset') === 0 ? t : ''; };");
        evalJs(("var base = '" + server.url("") + "'; var nextUrl = base + '/x';").c_str());
    }

    void TearDown() override {
        releaseAssetStreams();
        StoryTest::TearDown();
    }

    std::string run(const std::string& source) { return evalCaptured(source.c_str()); }
    std::string step() {
        testing::internal::CaptureStdout();
        updateAssetStreams();
        return testing::internal::GetCapturedStdout();
    }

    int32 left() const { return game->streamQueue.urlCount - game->streamQueue.done; }
    AssetEntry* last(int32 back) { return &assetSystem->entries[assetSystem->count - 1 - back]; }

    LoopbackHttpServer server{streamRoute};
};

TEST_F(StreamTest, OneDownloadPerStepInQueueOrderThenTheQueueResets) {
    run("streamAsset('a.txt', base + '/A'); streamAsset('b.txt', base + '/B'); streamAsset('c.txt', base + '/C');");
    EXPECT_EQ(left(), 3);
    for (int32 expected : {2, 1, 0}) {
        step();
        EXPECT_EQ(left(), expected);
    }
    const AssetStreamQueue& q = game->streamQueue;
    EXPECT_EQ(q.nameCount, 0);
    EXPECT_EQ(q.urlCount, 0);
    EXPECT_EQ(q.done, 0);
    EXPECT_EQ(q.busy, 0);
    EXPECT_EQ(q.lastStatus, 200);
    const char* names[] = {"c.txt", "b.txt", "a.txt"};
    for (int32 back = 0; back < 3; back++) {
        EXPECT_STREQ(last(back)->path, names[back]);
        EXPECT_EQ(last(back)->size, 1);
        EXPECT_EQ(last(back)->kind, ASSET_OTHER);
    }
    EXPECT_STREQ(last(0)->data, "C");
    std::vector<std::string> seen = server.paths();
    EXPECT_EQ(seen, (std::vector<std::string>{"/A", "/B", "/C"}));
    int32 entries = assetSystem->count;
    step();   // nothing queued: nothing changes
    EXPECT_EQ(assetSystem->count, entries);
    EXPECT_EQ(server.paths().size(), (size_t)3);
    EXPECT_EQ(scriptValue("received.length"), "0");   // none of them is a story file
}

TEST_F(StreamTest, StoryFilesRunByTheirEnding) {
    struct Case {
        const char* name;
        bool runs;
    } cases[] = {
        {"s.yonde", true}, {"s.js", true},   {"x.png.js", true},  {"s.json", false},
        {"s.js.txt", false}, {"js", false}, {"x.JS", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run("received = []; streamAsset('" + std::string(c.name) + "', base + '/x');");
        step();
        EXPECT_STREQ(last(0)->path, c.name);
        EXPECT_EQ(scriptValue("received.join('|')"), c.runs ? "x" : "");
    }
}

TEST_F(StreamTest, SameNameTwiceRunsTheNewTextAndLookupsKeepTheFirst) {
    run("streamAsset('dup.js', base + '/old'); streamAsset('dup.js', base + '/new');");
    step();
    step();
    EXPECT_EQ(scriptValue("received.join('|')"), "old|new");
    AssetEntry* found = findAsset("dup.js", ASSET_ANY);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->data, "old");
    EXPECT_STREQ(last(0)->data, "new");
}

TEST_F(StreamTest, FailedAndErrorAnswersAreRegisteredButNotRun) {
    std::string closed = "http://127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/f";
    run("streamAsset('f.js', '" + closed + "'); streamAsset('m.yonde', base + '/missing');"
        "streamAsset('ok.js', base + '/x');");
    std::string out = step();
    EXPECT_EQ(out, "curl_easy_perform() failed: Couldn't connect to server(7)\n"
                   "msg: streamAsset: f.js did not run, its download failed\n");
    EXPECT_STREQ(last(0)->path, "f.js");
    EXPECT_EQ(last(0)->size, 0);
    EXPECT_STREQ(last(0)->data, "");
    EXPECT_EQ(game->streamQueue.lastStatus, 0);
    out = step();
    EXPECT_EQ(out, "msg: streamAsset: m.yonde did not run, the server answered 404\n");
    EXPECT_STREQ(last(0)->data, "not here");
    EXPECT_EQ(game->streamQueue.lastStatus, 404);
    char statement[FRAME_STATEMENT_SIZE];
    formatFrameStatement(statement, FRAME_STATEMENT_SIZE);
    EXPECT_NE(strstr(statement, "assetStreamsLeft = 1;assetStreamStatus = 404;"), nullptr) << statement;
    step();
    EXPECT_EQ(scriptValue("received.join('|')"), "x");   // only the good one ran
    EXPECT_EQ(game->streamQueue.lastStatus, 200);
    EXPECT_EQ(left(), 0);

    // Files that do not run fail in words too; every failure reaches the screen
    run("shown = []; streamAsset('pic.png', '" + closed + "'); streamAsset('data.txt', base + '/missing');");
    out = step();
    EXPECT_EQ(out, "curl_easy_perform() failed: Couldn't connect to server(7)\n"
                   "msg: streamAsset: the download of pic.png failed (" + closed + ")\n");
    out = step();
    std::string missing = scriptValue("base") + "/missing";
    EXPECT_EQ(out, "msg: streamAsset: the server answered 404 for data.txt (" + missing + ")\n");
    EXPECT_EQ(scriptValue("shown.join('|')"), "streamAsset: the download of pic.png failed (" + closed +
                                             ")|streamAsset: the server answered 404 for data.txt (" + missing + ")");
    EXPECT_EQ(last(0)->size, (int32)strlen("not here")) << "the body is registered all the same";
}

TEST_F(StreamTest, RefusedRequestsQueueNothing) {
    std::string longName(ASSET_PATH_SIZE - 1, 'n');
    struct Case {
        const char* name;
        std::string call;
        std::string message;
    } cases[] = {
        {"number name", "streamAsset(1, 'u')", "msg: streamAsset needs an asset name and a URL as texts\n"},
        {"null URL", "streamAsset('n', null)", "msg: streamAsset needs an asset name and a URL as texts\n"},
        {"no arguments", "streamAsset()", "msg: streamAsset needs an asset name and a URL as texts\n"},
        {"empty name", "streamAsset('', 'u')", "msg: streamAsset needs an asset name that is not empty\n"},
        {"name of 256 characters", "streamAsset('" + longName + "n', 'u')",
         "msg: streamAsset: an asset name has at most 255 characters, " + longName.substr(0, 64) +
             "... is not queued\n"},
        {"absolute name", "streamAsset('/tmp/s/assets/info/replay/r.rpl', base + '/x')",
         "msg: streamAsset: the asset name /tmp/s/assets/info/replay/r.rpl is absolute or climbs out with \"..\", "
         "it is not queued\n"},
        {"name climbing out", "streamAsset('assets/../../up.yonde', base + '/x')",
         "msg: streamAsset: the asset name assets/../../up.yonde is absolute or climbs out with \"..\", it is not "
         "queued\n"},
        {"name ending in ..", "streamAsset('net/..', base + '/x')",
         "msg: streamAsset: the asset name net/.. is absolute or climbs out with \"..\", it is not queued\n"},
    };
    int32 live = countLiveAllocations();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.call + ";"), c.message);
        EXPECT_EQ(game->streamQueue.nameCount, 0);
        EXPECT_EQ(game->streamQueue.urlCount, 0);
    }
    EXPECT_EQ(countLiveAllocations(), live);
    int32 entries = assetSystem->count;
    step();   // nothing was queued: nothing is fetched or catalogued
    EXPECT_EQ(assetSystem->count, entries);
    EXPECT_TRUE(server.paths().empty());
    // Names that only look like climbing are downloads like any other.
    EXPECT_EQ(run("streamAsset('net/..x/a..b/.../c.txt', base + '/x'); streamAsset('./d.txt', base + '/x');"), "");
    step();
    step();
    EXPECT_STREQ(last(1)->path, "net/..x/a..b/.../c.txt");
    EXPECT_STREQ(last(0)->path, "./d.txt");
    // 255 characters still fit; the queue takes STREAMS_MAX requests and refuses the next.
    EXPECT_EQ(run("streamAsset('" + longName + "', 'u');"), "");
    EXPECT_EQ(run("for (var i = 1; i < " + std::to_string(STREAMS_MAX) + "; i++) streamAsset('q' + i, 'u');"), "");
    EXPECT_EQ(game->streamQueue.nameCount, STREAMS_MAX);
    EXPECT_EQ(run("streamAsset('over', 'u');"), "msg: streamAsset: 256 downloads are queued, over is not queued\n");
    EXPECT_EQ(game->streamQueue.nameCount, STREAMS_MAX);
    EXPECT_EQ(game->streamQueue.urlCount, STREAMS_MAX);
}

TEST_F(StreamTest, ADownloadedScriptMayQueueTheNextDownload) {
    run("streamAsset('chain.js', base + '/chain');");
    step();
    EXPECT_EQ(left(), 1);   // chain.js done, next.txt queued by it
    step();
    EXPECT_STREQ(last(0)->path, "next.txt");
    EXPECT_EQ(left(), 0);
    EXPECT_EQ(game->streamQueue.nameCount, 0);
}

TEST_F(StreamTest, FullCatalogueDropsTheBodyAndTheQueueGoesOn) {
    while (assetSystem->count < ASSETS_MAX) registerAsset("assets/filler.txt", nullptr, 0);
    run("streamAsset('z.js', base + '/x'); streamAsset('y.txt', base + '/x');");
    int32 live = countLiveAllocations();
    EXPECT_EQ(step(), "msg: streamAsset: the asset catalogue is full, z.js is dropped\n");
    EXPECT_EQ(step(), "msg: streamAsset: the asset catalogue is full, y.txt is dropped\n");
    EXPECT_EQ(assetSystem->count, ASSETS_MAX);
    EXPECT_EQ(scriptValue("received.length"), "0");
    EXPECT_EQ(left(), 0);
    EXPECT_EQ(countLiveAllocations(), live - 4);   // the two bodies went, and the queued copies with them
}

static void uploadNothing(byte* pixels, AssetEntry* entry, byte) {
    free(pixels);
    entry->texture = 1;
}
static void deleteNothing(AssetEntry* entry) { entry->texture = 0; }
static uint32 clockAtZero() { return 0; }

TEST_F(StreamTest, DownloadsLeaveTheHeadroomForPicturesAndFonts) {
    setAssetGpuHooks(uploadNothing, deleteNothing, clockAtZero);
    const byte pixel[4] = {255, 0, 0, 255};
    std::string png = encodePng(pixel, 1, 1);
    for (int32 i = 0; i < ASSET_REPLACE_HEADROOM; i++) {
        registerTestAsset(("assets/pictures/p" + std::to_string(i) + ".png").c_str(), png.data(), png.size());
    }
    // One entry more than the headroom is left: the first download takes it, the second would eat into it.
    while (assetSystem->count < ASSETS_MAX - ASSET_REPLACE_HEADROOM - 1) registerAsset("assets/filler.txt", nullptr, 0);
    run("streamAsset('fits.txt', base + '/x'); streamAsset('over.txt', base + '/x');");
    EXPECT_EQ(step(), "");
    EXPECT_STREQ(last(0)->path, "fits.txt");
    EXPECT_EQ(step(), "msg: streamAsset: the asset catalogue is full, over.txt is dropped\n");
    EXPECT_EQ(assetSystem->count, ASSETS_MAX - ASSET_REPLACE_HEADROOM);
    EXPECT_EQ(left(), 0);
    // The story's pictures get their textures from the headroom, up to the entries kept for fonts.
    for (int32 i = 0; i < ASSET_REPLACE_HEADROOM; i++) {
        AssetEntry* texture = getTexture(("assets/pictures/p" + std::to_string(i) + ".png").c_str());
        if (i >= ASSET_REPLACE_HEADROOM - FONT_ENTRIES_KEPT) {
            EXPECT_EQ(texture, nullptr) << i;
            continue;
        }
        ASSERT_NE(texture, nullptr) << i;
        EXPECT_EQ(texture->kind, ASSET_TEXTURE);
    }
    EXPECT_EQ(freeAssetEntries(), FONT_ENTRIES_KEPT);
    releaseAllAssets();
    setAssetGpuHooks(nullptr, nullptr, nullptr);
}

TEST_F(StreamTest, ShutDownReleasesWaitingRequests) {
    int32 live = countLiveAllocations();
    run("streamAsset('a.txt', base + '/A'); streamAsset('b.txt', base + '/B'); streamAsset('c.txt', base + '/C');");
    step();   // a.txt done, two waiting
    releaseAssetStreams();
    EXPECT_EQ(countLiveAllocations(), live + 1);   // only a.txt's body, now the catalogue's
    EXPECT_EQ(left(), 0);
}

}   // namespace
