// Tween and utility natives through a real interpreter heap: tween stepping over frames, the
// bounds of the per-tween table, errors thrown out of a bad element, easing, random numbers,
// font tags and the calls without effect.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <unistd.h>
#include <string>
#include "easing.h"
#include "engine.h"
#include "js.h"
#include "support/testSupport.h"
#include "map.h"
#include "utilityNatives.h"

// Drives the tween and utility natives through a live script interpreter and checks what scripts
// can see afterwards, along with the interpreter stack, the font tag map and captured stdout. The
// fixture builds one global engine, sets the game size and a 1/60 s frame step, and loads the
// sprite system and asset catalogue only the first time. Each test then gets a fresh interpreter
// with the natives registered, and number and text run a script and return its result. The engine
// is never freed, so font tags and asset flags carry over from earlier tests, and later checks
// measure against the current state instead of assuming an empty map.
class UtilityNatives : public testing::Test {
protected:
    void SetUp() override {
        // calloc zeroes every engine field this setup does not set, and the pointer survives
        // across tests.
        if (!engine) engine = (Engine*)calloc(1, sizeof(Engine));   // kept for the whole run
        engine->gameWidth = 1280;
        engine->gameHeight = 720;
        engine->platform = 1;
        // Each iterTweens_internal call advances elapsed by this step, so the tests' numbers
        // assume 60 calls per second of tween time.
        engine->dt = 1.0f / 60.0f;
        // This is null only on the first SetUp, because the engine persists, so sprites and assets
        // load once per run.
        if (!engine->sprites.fontTags) {
            initSpriteSystem(&engine->sprites);
            // the shipped catalogue, for the font name checks
            const char* source = getenv("PELLORA_SOURCE_DIR");
            // The catalogue is read after changing into the source directory; if the variable is
            // unset or chdir fails, the assertion ends the test before loading.
            ASSERT_TRUE(source && chdir(source) == 0);
            // Loading messages are captured and thrown away so later stdout checks see only the
            // natives' own output.
            testing::internal::CaptureStdout();
            initAssets(&engine->assets);
            testing::internal::GetCapturedStdout();
        }
        // The interpreter is rebuilt before each test and shut down after it, so script globals
        // never leak between tests.
        initJs();
        registerJsNative("tweenEase", tweenEase, 2);
        registerJsNative("setFontTag", setFontTag, 2);
        registerJsNative("streamEmbeddedTexture", streamEmbeddedTexture, 1);
        registerJsNative("openSoftwareKeyboard", openSoftwareKeyboard, 0);
        registerJsNative("rnd_internal", rnd_internal, 0);
        registerJsNative("iterTweens_internal", iterTweens_internal, 1);
        registerJsNative("getUrl_internal", getUrl_internal, 1);
    }
    void TearDown() override { shutdownJs(); }

    static double number(const char* source) { return jsNumber(source); }
    static std::string text(const char* source) { return jsText(source); }
};

TEST_F(UtilityNatives, TweenOfXFrom0To100Over2Seconds) {
    number("var src = {x: -1};"
           "var tw = {startParams: {x: 0}, params: {x: 100}, elapsed: 0, totalTime: 2, source: src};"
           "var list = [tw]; 0");
    // The first call already moves x, so elapsed is advanced before interpolating: 100 * (1/60) /
    // 2 = 0.833.
    number("iterTweens_internal(list)");
    EXPECT_FLOAT_EQ((float)number("tw.elapsed"), 1.0f / 60.0f);
    EXPECT_NEAR(number("src.x"), 100.0 / 120.0, 1e-5);
    // After 120 calls elapsed is 2 s, so x reaches its end value of 100.
    for (int i = 1; i < 120; i++) number("iterTweens_internal(list)");
    EXPECT_NEAR(number("src.x"), 100.0, 1e-3);
    for (int i = 120; i < 180; i++) number("iterTweens_internal(list)");
    EXPECT_NEAR(number("src.x"), 150.0, 1e-3);   // not clamped: the tween goes on past its end
    EXPECT_NEAR(number("tw.elapsed"), 3.0, 1e-4);
}

TEST_F(UtilityNatives, EndValuesStartValuesAndTableBounds) {
    // y has no end value and keeps its start; z in params only is ignored; the value of a
    // non-number start reads as NaN.
    number("var s1 = {}; iterTweens_internal([{startParams: {x: 10, y: 5}, params: {x: 20, z: 7},"
           " elapsed: 0.5, totalTime: 1, source: s1}]); 0");
    // elapsed becomes 0.5 + 1/60 = 0.5167 of a 1 s tween, so x = 10 + 10 * 0.5167 = 15.167.
    EXPECT_NEAR(number("s1.x"), 10.0 + 10.0 * (0.5 + 1.0 / 60.0), 1e-4);
    EXPECT_EQ(number("s1.y"), 5.0);
    EXPECT_EQ(text("typeof s1.z"), "undefined");

    // Twelve properties: the first ten in enumeration order are animated, the rest are not.
    number("var s2 = {}; var sp = {}, pp = {};"
           "for (var i = 0; i < 12; i++) { sp['p' + i] = i; pp['p' + i] = i + 100; }"
           "iterTweens_internal([{startParams: sp, params: pp, elapsed: 59 / 60, totalTime: 1, source: s2}]); 0");
    // Starting at 59/60, one step brings elapsed to exactly 1, so each animated property sits at
    // its end value, such as p9 = 9 + 100.
    EXPECT_EQ(number("Object.keys(s2).length"), 10);
    EXPECT_NEAR(number("s2.p9"), 109.0, 1e-3);
    EXPECT_EQ(text("typeof s2.p10"), "undefined");

    // A 19-character name fits the table; a 20-character one is left alone.
    number("var s3 = {}; var n19 = 'abcdefghijklmnopqrs', n20 = n19 + 't';"
           "var a = {}, b = {}; a[n19] = 1; b[n19] = 3; a[n20] = 1; b[n20] = 3;"
           "iterTweens_internal([{startParams: a, params: b, elapsed: 59 / 60, totalTime: 1, source: s3}]); 0");
    EXPECT_NEAR(number("s3[n19]"), 3.0, 1e-5);
    // The second typeof reads the 19-character key, so a cut-down 20-character name could only
    // have landed on a key that is already animated.
    EXPECT_EQ(text("typeof s3[n20] + ',' + typeof s3[n20.slice(0, 19)]"), "undefined,number");

    // Inherited enumerable properties count as start values too.
    number("var s4 = {}; var base = {q: 2}; var derived = Object.create(base);"
           "iterTweens_internal([{startParams: derived, params: {q: 4}, elapsed: 59 / 60, totalTime: 1, source: s4}]); 0");
    // derived holds q only through its prototype.
    EXPECT_NEAR(number("s4.q"), 4.0, 1e-5);
}

TEST_F(UtilityNatives, ArgumentsThatAreNoArraysDoNothing) {
    // The stack top is recorded so the test can show that non-array arguments leave no values
    // behind.
    duk_idx_t top = duk_get_top(jsContext);
    EXPECT_EQ(text("iterTweens_internal([]); iterTweens_internal(); iterTweens_internal(null);"
                   "iterTweens_internal(7); iterTweens_internal(true); 'ok'"),
              "ok");
    EXPECT_EQ(duk_get_top(jsContext), top);
}

TEST_F(UtilityNatives, FiveHundredTweensInOneCallLeaveNothingOnTheStack) {
    duk_idx_t top = duk_get_top(jsContext);
    number("var many = [], srcs = [];"
           "for (var i = 0; i < 500; i++) { srcs.push({}); many.push({startParams: {v: 0, w: i}, params: {v: 60, w: i},"
           " elapsed: 0, totalTime: 1, source: srcs[i]}); }"
           "iterTweens_internal(many); 0");
    EXPECT_EQ(duk_get_top(jsContext), top);
    // v runs from 0 to 60 over 1 s, so one frame gives 1 for the first and the last of the 500
    // tweens.
    EXPECT_NEAR(number("srcs[0].v"), 1.0, 1e-4);
    EXPECT_NEAR(number("srcs[499].v"), 1.0, 1e-4);
    EXPECT_EQ(number("srcs[499].w"), 499.0);
    EXPECT_EQ(number("many.filter(function (t) { return t.elapsed > 0; }).length"), 500);
}

TEST_F(UtilityNatives, BadElementThrowsACatchableTypeErrorAfterEarlierTweens) {
    struct Case {
        const char* name;
        const char* bad;
    };
    const Case cases[] = {
        {"startParams not an object", "{startParams: 5, params: {}, elapsed: 0, totalTime: 1, source: {}}"},
        {"params missing", "{startParams: {x: 1}, elapsed: 0, totalTime: 1, source: {}}"},
        {"source not an object", "{startParams: {x: 1}, params: {x: 2}, elapsed: 0, totalTime: 1}"},
        {"element undefined", "undefined"},
    };
    for (const Case& c : cases) {
        // Expected result: first is stepped (a.x = 60 / 60 = 1), the bad element throws a
        // TypeError the script can catch, and last is never reached (b.x undefined, last.elapsed
        // 0).
        std::string source = "var a = {}, b = {};"
                             "var first = {startParams: {x: 0}, params: {x: 60}, elapsed: 0, totalTime: 1, source: a};"
                             "var last = {startParams: {x: 0}, params: {x: 60}, elapsed: 0, totalTime: 1, source: b};"
                             "var caught = 'none';"
                             "try { iterTweens_internal([first, " +
                             std::string(c.bad) + ", last]); } catch (e) { caught = e.name; }"
                                                  "caught + ',' + a.x + ',' + typeof b.x + ',' + last.elapsed";
        EXPECT_EQ(text(source.c_str()), "TypeError,1,undefined,0") << c.name;
    }
}

TEST_F(UtilityNatives, TweenEaseKinds) {
    // Kinds outside the easing table give 0, whether too high or negative.
    EXPECT_EQ(number("tweenEase(0.5, 99)"), 0.0);
    EXPECT_EQ(number("tweenEase(0.5, -1)"), 0.0);
    EXPECT_EQ(number("tweenEase(0.3, LINEAR)"), (double)0.3f);   // t narrowed to a 32-bit float
    // 0.5 squared is 0.25; the out form mirrors it to 1 - 0.25 = 0.75.
    EXPECT_EQ(number("tweenEase(0.5, QUAD_IN)"), 0.25);
    EXPECT_EQ(number("tweenEase(0.5, QUAD_OUT)"), 0.75);
    EXPECT_EQ(number("tweenEase(0.5, 'x')"), 0.5);   // a non-number kind reads as 0, LINEAR
}

TEST_F(UtilityNatives, RandomNumbersStayWithinZeroAndOne) {
    number("var lo = 2, hi = -1; for (var i = 0; i < 20000; i++) { var r = rnd_internal();"
           " if (r < lo) lo = r; if (r > hi) hi = r; } 0");
    EXPECT_GE(number("lo"), 0.0);
    EXPECT_LE(number("hi"), 1.0);
    // The hi > 0.9 check shows the 20000 draws spread toward the top of the range, not just that
    // they stay inside it.
    EXPECT_GT(number("hi"), 0.9);

    // A seed whose first draw is the top value gives exactly 1.
    unsigned seed = 0;
    // The search scans seeds for one whose first randomDraw equals RANDOM_DRAW_MAX, then reseeds
    // so rnd_internal meets that draw first. This relies on rnd_internal drawing from the same
    // srand-seeded sequence.
    for (unsigned s = 1; s < 5000000; s++) {
        srand(s);
        if (randomDraw() == RANDOM_DRAW_MAX) {
            seed = s;
            break;
        }
    }
    // If no such seed exists below five million, the test stops here.
    ASSERT_NE(seed, 0u);
    srand(seed);
    EXPECT_EQ(number("rnd_internal()"), 1.0);
}

TEST_F(UtilityNatives, FontTagsKeepTheLastNameAndIgnoreNonStrings) {
    Map* tags = engine->sprites.fontTags;
    // The second call for the same tag replaces the first name.
    number("setFontTag('big', 'OpenSans-Regular_40'); setFontTag('big', 'NunitoSans-Light_30'); 0");
    ASSERT_TRUE(mapHas(tags, "big"));
    EXPECT_STREQ(mapGetString(tags, "big"), "NunitoSans-Light_30");

    testing::internal::CaptureStdout();
    // Each rejected call prints one line and leaves the map as it was: a number tag, a missing
    // name, a null name and an unknown font.
    number("setFontTag(3, 'NunitoSans-Light_22'); setFontTag('small'); setFontTag('big', null);"
           "setFontTag('big', 'NoSuchFont_12'); 0");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(mapHas(tags, "3"));
    EXPECT_FALSE(mapHas(tags, "small"));
    EXPECT_STREQ(mapGetString(tags, "big"), "NunitoSans-Light_30");
    EXPECT_EQ(out,
              "msg: setFontTag: the tag and the font name must be strings\n"
              "msg: setFontTag: the tag and the font name must be strings\n"
              "msg: setFontTag: the tag and the font name must be strings\n"
              "msg: setFontTag: no font named NoSuchFont_12\n");
}

TEST_F(UtilityNatives, CallsWithoutVisibleEffect) {
    // The flag is cleared first so the check below can only pass if one of these calls sets it to
    // 1.
    engine->assets.streamEmbedded = 0;
    // Each call returns undefined, which join writes as empty text, so five results give four
    // commas.
    EXPECT_EQ(text("[streamEmbeddedTexture('a.png'), openSoftwareKeyboard(), getUrl_internal('http://x'),"
                   " getUrl_internal(), streamEmbeddedTexture()].join()"),
              ",,,,");
    EXPECT_EQ(engine->assets.streamEmbedded, 1);
}

// A script loop of new tags stops at the bound with a message; known tags still change.
TEST_F(UtilityNatives, FontTagsStopAtTheirLimit) {
    Map* tags = engine->sprites.fontTags;
    // before counts tags left by earlier tests, so the first refused index is FONT_TAGS_MAX -
    // before. For example, with one tag already stored and a bound of 256, t0 to t254 fit and t255
    // is refused.
    int32 before = tags->count;
    testing::internal::CaptureStdout();
    number("for (var i = 0; i < 5000; i++) setFontTag('t' + i, 'OpenSans-Regular_40'); 0");
    // t0 already exists, so replacing its name still works once the map is full.
    number("setFontTag('t0', 'NunitoSans-Light_22'); 0");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(tags->count, FONT_TAGS_MAX);
    EXPECT_STREQ(mapGetString(tags, "t0"), "NunitoSans-Light_22");
    EXPECT_FALSE(mapHas(tags, "t4999"));
    std::string first = "msg: setFontTag: too many font tags (at most 256), t" + std::to_string(FONT_TAGS_MAX - before) +
                        " not stored\n";
    // rfind from position 0 checks that the output starts with that line; on failure the first 200
    // characters are shown.
    EXPECT_EQ(out.rfind(first, 0), 0u) << out.substr(0, 200);
}
