// The shipped story parser (assets/info/passageParser.js): what runMod reports at load as
// "Story line N: ...", what it leaves out, which passage the story opens with, and the code
// a @script line becomes when it throws. The parser runs in a real interpreter with the
// passage screen's functions replaced by recorders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "engine.h"
#include "js.h"
#include "support/testSupport.h"

namespace {

// Stand-ins for the functions of interConfig.js and the natives the converted story calls.
const char* const RECORDERS =
    "var shown = [], passages = {}, opened = null, pictureLines = [];"
    "function msg(text, options) { shown.push(text); }"
    "function addPassage(name, code) { passages[name] = code; }"
    "function openStory(name) { opened = name; }"
    "function beginPassage(name) {} function setMainText(text) {} function addChoice(target, label) {}"
    "function showPicture(image, x, y, line) { pictureLines.push(line); }"
    // Converts and runs a story, given the picture paths as the runtime gives them; the messages
    // it showed, joined by '|'.
    "function load(story, pictures) { shown = []; opened = null; (0, eval)(runMod(story, pictures));"
    "    return shown.join('|'); }";

std::string readSourceFile(const char* relative) {
    const char* root = getenv("PELLORA_SOURCE_DIR");
    EXPECT_NE(root, nullptr) << "ctest sets PELLORA_SOURCE_DIR";
    std::ifstream in(std::string(root ? root : ".") + "/" + relative);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_FALSE(text.str().empty()) << relative;
    return text.str();
}

// Quotes a text as a script string literal (the stories here are ASCII).
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '"' || c == '\\') out += std::string("\\") + c;
        else out += c;
    }
    return out + "\"";
}

class StoryParser : public testing::Test {
protected:
    void SetUp() override {
        if (!engine) engine = (Engine*)calloc(1, sizeof(Engine));   // kept for the whole run
        engine->gameWidth = 1280;
        engine->gameHeight = 720;
        engine->platform = 1;
        jsErrorHook = nullptr;
        testing::internal::CaptureStdout();
        initJs();
        evalJs(readSourceFile("assets/info/passageParser.js").c_str());
        evalJs(RECORDERS);
        std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(out, "") << "the parser must load cleanly";
    }
    void TearDown() override { shutdownJs(); }

    static std::string load(const std::string& story, const char* pictures = "undefined") {
        return jsText(("load(" + quoted(story) + ", " + pictures + ")").c_str());
    }
};

TEST_F(StoryParser, LoadTimeMistakesNameTheirStoryLineInStoryOrder) {
    struct Case {
        const char* story;
        const char* shown;    // the messages, joined by '|'
        const char* opened;   // the passage the story opens with
    } cases[] = {
        {"@passage a\n@choice b Go on\n@choice a Stay\n", "Story line 2: @choice leads to b, which is no passage", "a"},
        {"@passage a\n@choice b Go on\n@passage b\nThe end.\n", "", "a"},   // a passage defined further down counts
        {"@start b\n@passage a\nA.\n@passage b\nB.\n", "", "b"},
        // A @start naming no passage opens the first passage.
        {"# story\n@start nowhere\n@passage a\nA.\n@passage b\nB.\n", "Story line 2: @start names nowhere, which is no passage", "a"},
        {"@passage\n@passage a\nA.\n", "Story line 1: @passage needs a name", "a"},
        {"@picture x 1 2\n@passage a\n@picture y 1\n@frobnicate\nA.\n",
         "Story line 1: @picture outside a passage|Story line 3: @picture needs IMAGE X Y|"
         "Story line 4: unknown command @frobnicate",
         "a"},
        // A name defined again names both lines; the later passage is the one that runs.
        {"@passage first\nOne.\n@passage second\nTwo.\n@passage first\nThree.\n@passage first\nFour.\n",
         "Story line 5: passage first is defined again (first at line 1)|"
         "Story line 7: passage first is defined again (first at line 1)",
         "first"},
        // Text outside a passage: once for a run of lines (blank lines and comments keep the run),
        // again after a passage that could not begin.
        {"A title\n\n# note\nan opening line\n@start a\nmore\n@passage a\nShown.\n@passage\nlost\nlost too\n",
         "Story line 1: text outside a passage is not shown (a passage begins with @passage NAME)|"
         "Story line 6: text outside a passage is not shown (a passage begins with @passage NAME)|"
         "Story line 9: @passage needs a name|"
         "Story line 10: text outside a passage is not shown (a passage begins with @passage NAME)",
         "a"},
        // A passage with nothing in it is a dead end; one with text and no choices is an ending, and
        // one that only a @script line fills (a redirect) may be either. Only the definition that runs counts.
        {"@passage a\nA lane.\n@choice alley Go down the alley\n@choice end Stop\n@choice hub Hub\n@passage alley\n"
         "\n# to be written\n@passage end\nThe end.\n@passage hub\n@script gotoPassage(\"end\");\n"
         "@passage gone\n@passage gone\n@picture cat 1 2\n",
         "Story line 6: passage alley is empty: it has no text and no choices, so a reader who comes to it sees an "
         "empty page with no way on|Story line 14: passage gone is defined again (first at line 13)",
         "a"},
        // A closing tag where no span is open shows as text: spans don't nest. A span may run over
        // lines; a "<" that is no tag is text.
        {"@passage a\n<small>a <big>b</big> c</small>\n<big>One\n# note\nover two</big>, 1 < 2 > 0 <x </big>\n"
         "@choice a Again\n<small>x</small></small> <my-tag>y</my-tag> <b c>d</b c>\n",
         "Story line 2: </small> closes nothing, so the reader sees it as text: font spans don't nest (a <big> inside "
         "<small> ends the small span, and its </big> ends both)|"
         "Story line 5: </big> closes nothing, so the reader sees it as text: font spans don't nest (a <big> inside "
         "<small> ends the small span, and its </big> ends both)|"
         "Story line 7: </small> closes nothing, so the reader sees it as text: font spans don't nest (a <big> inside "
         "<small> ends the small span, and its </big> ends both)|"
         "Story line 7: </b c> closes nothing, so the reader sees it as text: font spans don't nest (a <big> inside "
         "<small> ends the small span, and its </big> ends both)",
         "a"},
        // Found by different checks, shown by line; carriage returns do not count as lines.
        {"@passage a\r\n@script var = 1;\r\n@choice z Z\r\n@start q\r\n@choice y Y\r\n",
         "Story line 2: @script does not parse: SyntaxError: parse error|"
         "Story line 3: @choice leads to z, which is no passage|Story line 4: @start names q, which is no passage|"
         "Story line 5: @choice leads to y, which is no passage",
         "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        std::string shown = load(c.story);
        // A compile error's own wording after "SyntaxError: " is the interpreter's; compare up to it.
        std::string expected = c.shown;
        size_t cut = expected.find("SyntaxError: ");
        if (cut != std::string::npos) {
            ASSERT_GE(shown.size(), cut + 13);
            EXPECT_EQ(shown.substr(0, cut + 13), expected.substr(0, cut + 13));
            EXPECT_EQ(shown.substr(shown.find('|')), expected.substr(expected.find('|')));
            EXPECT_EQ(shown.find("(line"), std::string::npos) << "the position within the one line is left out";
        } else {
            EXPECT_EQ(shown, expected);
        }
        EXPECT_EQ(jsText("opened"), c.opened);
    }
}

// A text without @passage that compiles is script code (a downloaded script) and passes
// unchanged. One that does not compile is a story all the same: never a syntax error of the
// converted story, and the message says how it reads as script code, for a broken script.
TEST_F(StoryParser, WithoutPassagesScriptCodePassesAndAnythingElseIsAStory) {
    for (const char* code : {"var x = 1;\nprint(x);\n", "", "function f() {}\n"}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(jsText((std::string("runMod(") + quoted(code) + ")").c_str()), code);
    }
    const std::string noPassage =
        "the story has no passage (a passage begins with @passage NAME); read as script code it does not parse: SyntaxError: ";
    struct Case {
        const char* story;
        const char* shown;   // the messages before the one of the missing passage, joined by '|' and ending in one
    } cases[] = {
        {"Once upon a time.\n\nThe end.\n", "Story line 1: text outside a passage is not shown (a passage begins with @passage NAME)|"},
        {"# only a comment\n", ""},
        {"@start nothing\n@choice b B\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        std::string shown = load(c.story);
        std::string expected = std::string(c.shown) + "Story line 1: " + noPassage;
        EXPECT_EQ(shown.substr(0, expected.size()), expected) << shown;
        EXPECT_EQ(jsText("opened"), "null");
    }
    EXPECT_NE(load("@start nothing\n@choice b B\n").find(
                  "|Story line 1: @start names nothing, which is no passage|Story line 2: @choice outside a passage"),
              std::string::npos);
}

TEST_F(StoryParser, ALineThatDoesNotParseIsLeftOutAndTheOthersRun) {
    // Lines that would not compile where the passage runs them: a broken expression, a return
    // outside a function, a brace that would leave the line's own block. Checking runs none of them.
    std::string shown = load("@passage a\n@script var before = 1;\n@script var x = (1 + ;\n@script if (x) return;\n"
                             "@script } leaked = 1; {\n@script after = 2;\n");
    for (const char* line : {"Story line 3: @script does not parse: ", "|Story line 4: @script does not parse: ",
                             "|Story line 5: @script does not parse: "}) {
        EXPECT_NE(shown.find(line), std::string::npos) << line << " in " << shown;
    }
    EXPECT_EQ(jsText("typeof leaked + ' ' + typeof before"), "undefined undefined");
    std::string code = jsText("passages.a");
    for (const char* left : {"var x", "return", "leaked"}) EXPECT_EQ(code.find(left), std::string::npos) << code;
    jsText("shown = []; (0, eval)(passages.a)");
    EXPECT_EQ(jsNumber("before + after"), 3);
    EXPECT_EQ(jsText("shown.length"), "0");
}

TEST_F(StoryParser, AThrowingScriptLineNamesItsStoryLineAndTheNextLinesRun) {
    EXPECT_EQ(load("@passage a\n\n@picture lantern 1 2\n@script before = 1;\n@script nothing();\n@script after = 2;\n"
                   "@script null.x;\n"),
              "");
    jsText("(0, eval)(passages.a)");
    EXPECT_EQ(jsText("shown[0]"), "Story line 5: ReferenceError: identifier 'nothing' undefined");
    EXPECT_EQ(jsText("shown[1].indexOf('Story line 7: TypeError: ')"), "0") << jsText("shown[1]");
    EXPECT_EQ(jsText("shown.length"), "2");
    EXPECT_EQ(jsNumber("before + after"), 3);
    EXPECT_EQ(jsText("pictureLines.join()"), "3") << "the picture knows its story line";
}

// It leads there, but a writer who meant a passage of their own hears of it at load.
TEST_F(StoryParser, ALaterStoryMayLeadIntoAnEarlierStorysPassagesAndIsToldSo) {
    const std::string before = ", a passage of the story loaded before this one, not of this story";
    EXPECT_EQ(load("@passage home\nHome.\n@passage wait\nWait.\n"), "");
    EXPECT_EQ(
        load("@passage extra\n@choice home Back home\n@choice gone Gone\n@choice extra Stay\n"),
        "Story line 2: @choice leads to home" + before + "|Story line 3: @choice leads to gone, which is no passage");
    EXPECT_EQ(jsText("opened"), "extra");
    EXPECT_NE(jsText("passages.extra").find("addChoice(\"home\""), std::string::npos) << "the choice is kept";
    // A @start there opens that passage; a name both stories have is this story's own.
    EXPECT_EQ(load("@start wait\n@passage mine\n@choice home Home\n@passage home\nHome.\n"),
              "Story line 1: @start leads to wait" + before);
    EXPECT_EQ(jsText("opened"), "wait");
}

// The list stands in for what the runtime hands runMod: the catalogue's PNG paths. Nothing but
// that list is read: not a global of the story, whatever it holds, and of the list no more
// than the catalogue could hold, texts that can be paths.
TEST_F(StoryParser, APictureNameThatFindsSeveralPicturesNamesTheOneShownAndAnother) {
    jsText(
        "var list = ['assets/info/pictures/boat.png', 'assets/mystory/pictures/boat.png', "
        "'assets/mystory/boathouse.png', 'assets/boat.png', 'assets/info/pictures/lamp.png', "
        "'assets/a/door.png', 'assets/b/door.png']; 0");
    const char* story =
        "@passage a\n@picture boat 1 2\n@picture lamp 1 2\n@passage b\n@picture boat 3 4\n"
        "@picture assets/mystory/pictures/boat.png 1 2\n@picture door 0 0\n@picture nothing 0 0\n";
    const std::string found =
        "Story line 2: @picture boat finds 4 pictures and shows assets/boat.png (the shortest path), not "
        "assets/info/pictures/boat.png or the 2 more, on story lines 2 and 5|"
        "Story line 7: @picture door finds 2 pictures and shows assets/a/door.png (the shortest path), not "
        "assets/b/door.png";
    const std::string doors =
        "Story line 7: @picture door finds 2 pictures and shows assets/a/door.png (the shortest path), not "
        "assets/b/door.png";
    const struct {
        const char* name;
        const char* global;     // the story's picturePaths before the load, or null for none
        const char* pictures;   // runMod's list
        std::string shown;
    } cases[] = {
        {"the runtime's list", nullptr, "list", found},
        {"without a list nothing is looked up", nullptr, "undefined", ""},
        {"a global of the story's is never read", "list", "undefined", ""},
        {"a global that throws is never read",
         "undefined; Object.defineProperty(this, 'picturePaths', {get: function () { throw new Error('no'); }, "
         "configurable: true})",
         "list", found},
        {"a list-like object that is no list",
         "undefined", "{length: 1e9, get 0() { throw new Error('read'); }, join: function () { throw new Error('joined'); }}", ""},
        {"entries that are no paths are passed over",
         nullptr, "[{toString: function () { throw new Error('text'); }}, 7, 'assets/a/door.png', 'x\\nassets/c/door.png', "
                  "'assets/b/door.png']",
         doors},
        {"no entry past as many as the catalogue holds is read",
         nullptr, "(function () { var l = ['assets/a/door.png']; l[2048] = 'assets/b/door.png'; l.length = 1e6; "
                  "return l; })()",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        jsText("delete picturePaths; 0");
        if (c.global) jsText((std::string("var picturePaths = ") + c.global + "; 0").c_str());
        EXPECT_EQ(load(story, c.pictures), c.shown);
    }
    jsText("delete picturePaths; 0");
}

TEST_F(StoryParser, AWrappedModCountsTheLinesOfTheModFile) {
    // A plain-text mod reaches runMod inside a try block that its file does not have.
    std::string mod = "# my mod\n@passage m\n@choice nowhere Go\n";
    EXPECT_EQ(load("try {\n" + mod + "\n} catch (e) {print(e);}\n"), "Story line 3: @choice leads to nowhere, which is no passage");
    EXPECT_EQ(jsText("opened"), "m");
}

TEST_F(StoryParser, AScriptLineThatLeavesABraceForAnotherLineSaysALineIsAWholeStatement) {
    const std::string whole =
        "@script does not parse: a @script line must be a whole statement (or block) on its own line, and this one ";
    struct Case {
        const char* line;
        const char* shown;   // after "Story line 2: ", or "" when the line parses
    } cases[] = {
        {"if (lamp) {", "opens { without closing it"},
        {"}", "closes } that it did not open"},
        {"} else { lamp = 2; }", "closes } that it did not open"},
        {"if (lamp) { lamp = 1; } // a { in a comment", ""},
        {"var braces = \"{ (\" + '[ \\' }';", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string shown = load(std::string("@passage a\n@script ") + c.line + "\n@script var after = 1;\n");
        if (*c.shown) EXPECT_EQ(shown, "Story line 2: " + whole + c.shown);
        else EXPECT_EQ(shown, "");
        EXPECT_EQ(shown.find("try"), std::string::npos) << "the runtime's own wrapper is never named";
    }
    // A line broken for another reason keeps the interpreter's words, an unclosed bracket too.
    for (const char* line : {"var x = (1 + );", "print(\"a\",", "var list = [1, 2", "if (a) { f(; }"}) {
        SCOPED_TRACE(line);
        std::string shown = load(std::string("@passage a\n@script ") + line + "\n");
        EXPECT_EQ(shown.find("Story line 2: @script does not parse: SyntaxError: "), 0u) << shown;
    }
}

TEST_F(StoryParser, ChoicesBeyondTheSixThePassageShowsAreToldAtLoadAndLeftOut) {
    std::string story = "@passage a\n";
    for (int i = 1; i <= 8; i++) story += "@choice a Choice " + std::to_string(i) + "\n";
    EXPECT_EQ(load(story), "Story line 8: a passage shows at most 6 choices: this one and the 1 after it are left out");
    std::string code = jsText("passages.a");
    EXPECT_NE(code.find("Choice 6"), std::string::npos) << code;
    EXPECT_EQ(code.find("Choice 7"), std::string::npos) << code;
    EXPECT_EQ(load("@passage b\n@choice b 1\n@choice b 2\n@choice b 3\n@choice b 4\n@choice b 5\n@choice b 6\n"
                   "@choice b 7\n"),
              "Story line 8: a passage shows at most 6 choices: this one is left out");
    EXPECT_EQ(load("@passage c\n@choice c 1\n@choice c 2\n@choice c 3\n@choice c 4\n@choice c 5\n@choice c 6\n"), "");
}

// A story of n passages p0 .. p(n-1), each leading to the next; extra lines at its end.
std::string passageChain(int first, int n, const std::string& end = "") {
    std::string story;
    for (int i = first; i < first + n; i++) {
        std::string n = std::to_string(i);
        story += "@passage p" + n + "\nText " + n + ".\n@choice p" + std::to_string(i + 1) + " Go on\n";
        story += "@script seen = " + n + ";\n";
    }
    return story + end;
}

TEST_F(StoryParser, AStoryBeyondThePassagesTheRuntimeKeepsIsToldOnceAndTheRestIsLeftOut) {
    // 4,100 passages: the first 4,096 are stored, and one message says so at the first left out.
    // A passage kept and written again further down is still the later one; @start there counts.
    std::string story = passageChain(0, 4100, "@passage p7\nThe second p7.\n@start p7\n@passage p4097\n");
    std::string shown = load(story);
    EXPECT_EQ(shown, "Story line 16385: the story has 4100 passages and 4096 of them are kept (the runtime keeps "
                     "4096 passages): passage p4096 and the 3 after it are left out, and a choice that leads to one "
                     "finds no passage|"
                     "Story line 16401: passage p7 is defined again (first at line 29)|"
                     "Story line 16404: passage p4097 is defined again (first at line 16389)");
    EXPECT_EQ(jsNumber("Object.keys(passages).length"), 4096);
    EXPECT_EQ(jsText("typeof passages.p4095 + ' ' + typeof passages.p4096"), "string undefined");
    EXPECT_NE(jsText("passages.p7").find("The second p7."), std::string::npos);
    EXPECT_EQ(jsText("opened"), "p7");

    // A later story shares the room: names the first one defined take none.
    EXPECT_EQ(load("@passage p0\nText.\n@passage extra\n"),
              "Story line 3: the story has 2 passages and 1 of them are kept (the runtime keeps 4096 passages, 4096 "
              "of them from the story loaded before): passage extra is left out, and a choice that leads to one "
              "finds no passage");
}

}   // namespace
