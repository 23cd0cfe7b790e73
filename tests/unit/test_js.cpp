// Script host: the prelude, protected evaluation with and without the error hook,
// the run clock that stops a script that never returns, the fixed-argument calling rule,
// the arithmetic natives, the key mirror and the fatal-error exit.
#include <gtest/gtest.h>
#include "engine.h"
#include "js.h"
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

static std::vector<std::string> hookCalls;
static void recordingHook(const char* error) { hookCalls.push_back(error ? error : "<null>"); }

class JsHost : public testing::Test {
protected:
    void SetUp() override {
        if (!engine) engine = (Engine*)calloc(1, sizeof(Engine));   // kept for the whole run
        engine->gameWidth = 1280;
        engine->gameHeight = 720;
        engine->platform = 1;
        jsErrorHook = nullptr;
        hookCalls.clear();
        testing::internal::CaptureStdout();
        initJs();
        std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(out, "") << "the prelude must evaluate cleanly";
    }
    void TearDown() override {
        shutdownJs();
        jsErrorHook = nullptr;
    }
    // Evaluates an expression and returns it as a number (NaN when it fails).
    static double number(const char* expression) {
        duk_context* ctx = jsContext;
        if (duk_peval_string(ctx, expression) != 0) {
            duk_pop(ctx);
            return NAN;
        }
        double v = duk_get_number(ctx, -1);
        duk_pop(ctx);
        return v;
    }
    static std::string evalCaptured(const char* source) {
        testing::internal::CaptureStdout();
        evalJs(source);
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(JsHost, PreludeTextAndEveryGlobal) {
    const char* names[] = {"gameWidth", "gameHeight", "isFlash", "isAndroid", "internal", "debug", "early",
                           "KEY_JUST_PRESSED", "KEY_PRESSED", "KEY_RELEASED", "KEY_JUST_RELEASED", "KEY_SHIFT",
                           "KEY_BACKSPACE", "LINEAR", "QUAD_IN", "QUAD_OUT", "QUAD_IN_OUT", "CUBIC_IN",
                           "CUBIC_OUT", "CUBIC_IN_OUT", "QUART_IN", "QUART_OUT", "QUART_IN_OUT", "QUINT_IN",
                           "QUINT_OUT", "QUINT_IN_OUT", "SINE_IN", "SINE_OUT", "SINE_IN_OUT", "CIRC_IN", "CIRC_OUT",
                           "CIRC_IN_OUT", "EXP_IN", "EXP_OUT", "EXP_IN_OUT", "ELASTIC_IN", "ELASTIC_OUT",
                           "ELASTIC_IN_OUT", "BACK_IN", "BACK_OUT", "BACK_IN_OUT", "BOUNCE_IN", "BOUNCE_OUT",
                           "BOUNCE_IN_OUT"};
    const int values[13] = {1280, 720, 0, 0, 1, 1, 1, 1, 2, 3, 4, 305, 306};
    std::string want;
    for (int i = 0; i < 44; i++) {
        int v = i < 13 ? values[i] : i - 13;
        want += "var " + std::string(names[i]) + " = " + std::to_string(v) + ";";
        EXPECT_EQ(number(names[i]), v) << names[i];
    }
    char text[JS_PRELUDE_MAX];
    int32 length = formatJsPrelude(text, JS_PRELUDE_MAX);
    EXPECT_EQ(std::string(text), want);
    EXPECT_EQ(length, (int32)want.size());
    EXPECT_EQ(want.rfind("var gameWidth = 1280;var gameHeight = 720;var isFlash = 0;", 0), 0u);

    engine->platform = 3;   // the flags follow the platform field
    formatJsPrelude(text, JS_PRELUDE_MAX);
    EXPECT_NE(std::string(text).find("var isFlash = 0;var isAndroid = 1;"), std::string::npos);
    engine->platform = 1;
}

TEST_F(JsHost, EvalReportsWithoutHookAndKeepsTheStack) {
    duk_context* ctx = jsContext;
    duk_push_int(ctx, 7);   // something of the caller's on the stack
    duk_idx_t top = duk_get_top(ctx);

    EXPECT_EQ(evalCaptured("var fromEval = 41 + 1;"), "");
    EXPECT_EQ(duk_get_top(ctx), top);
    EXPECT_EQ(number("fromEval"), 42);   // top-level var became a global

    std::string out = evalCaptured("throw new Error('boom');");
    EXPECT_EQ(out, "eval failed: Error: boom\n");
    EXPECT_EQ(duk_get_top(ctx), top);

    out = evalCaptured("var partial = 1; this is not code");
    EXPECT_EQ(out.rfind("eval failed: SyntaxError", 0), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
    EXPECT_EQ(duk_get_top(ctx), top);

    out = evalCaptured("partialEffect = 5; undefinedThing();");   // partial effects stay
    EXPECT_EQ(out.rfind("eval failed: ReferenceError", 0), 0u) << out;
    EXPECT_EQ(number("partialEffect"), 5);
    EXPECT_EQ(duk_get_top(ctx), top);
    EXPECT_EQ(duk_get_int(ctx, -1), 7);
    EXPECT_TRUE(hookCalls.empty());
}

TEST_F(JsHost, EvalWithHookPrintsTheSourceThenCallsTheHookOnce) {
    jsErrorHook = recordingHook;
    duk_idx_t top = duk_get_top(jsContext);
    const char* source = "var a = 1;\nthrow 'plain text';";
    EXPECT_EQ(evalCaptured(source), std::string("Code was:\n") + source + "\n");
    ASSERT_EQ(hookCalls.size(), 1u);
    EXPECT_EQ(hookCalls[0], "plain text");
    EXPECT_EQ(duk_get_top(jsContext), top);

    EXPECT_EQ(evalCaptured("1 + 1"), "");
    EXPECT_EQ(hookCalls.size(), 1u);
}

// A long source (a converted story) is reported by its first lines and its size; one of
// JS_REPORTED_LINES lines, ending in a line break or not, is printed whole.
TEST_F(JsHost, AFailedLongSourceIsReportedByItsFirstLinesAndSize) {
    jsErrorHook = recordingHook;
    auto lines = [](int n, const char* last) {
        std::string text;
        for (int i = 1; i < n; i++) text += "var line" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
        return text + last;
    };
    for (const std::string& whole : {lines(JS_REPORTED_LINES, "nope();"), lines(JS_REPORTED_LINES, "nope();\n")}) {
        EXPECT_EQ(evalCaptured(whole.c_str()), "Code was:\n" + whole + "\n");
    }
    std::string longer = lines(JS_REPORTED_LINES + 5, "nope();\n");
    std::string out = evalCaptured(longer.c_str());
    std::string first = lines(JS_REPORTED_LINES + 1, "");   // the reported lines and the line break after them
    EXPECT_EQ(out, "Code was:\n" + first + "... (the first 20 of 25 lines; " + std::to_string(longer.size()) +
                       " bytes in all)\n");
    EXPECT_EQ(hookCalls.size(), 3u);
}

// The caller's buffer is released by a native while its text runs: the failure report
// still shows the text.
static char* volatileSource;
static duk_ret_t releaseSource(duk_context*) {
    free(volatileSource);
    volatileSource = nullptr;
    return 0;
}

TEST_F(JsHost, FailureReportSurvivesTheSourceBeingReleased) {
    jsErrorHook = recordingHook;
    registerJsNative("releaseSource", releaseSource, 0);
    const char* text = "releaseSource(); nope();";
    volatileSource = strdup(text);
    std::string out = evalCaptured(volatileSource);
    EXPECT_EQ(out, std::string("Code was:\n") + text + "\n");
    EXPECT_EQ(hookCalls.size(), 1u);
}

// Runs that never return. The limit is shortened; the grace stays long enough for the catch
// handlers of a case to run on a loaded machine.
constexpr int32 TEST_RUN_LIMIT_MS = 400;
constexpr int32 TEST_RUN_GRACE_MS = 300;

// A hook that shows the error as the story runtime's does, by running script code.
static void showingHook(const char* error) {
    hookCalls.push_back(error ? error : "<null>");
    evalJs("shownByHook++;");
}

// Evaluates its argument: an evaluation nested in the one that calls it.
static duk_ret_t nestedEval(duk_context* ctx) {
    evalJs(duk_get_string(ctx, jsArg(0, 1)));
    return 0;
}

// A native that takes a few milliseconds, as a story's save of a large text does.
static duk_ret_t slowNative(duk_context*) {
    const struct timespec pause = {0, 2000000};
    nanosleep(&pause, nullptr);
    return 0;
}

// A text whose indexOf of a missing character takes a few milliseconds: built by doubling, so
// that building it makes no call the clock could stop.
static const char* const BIG_TEXT = "var big = 'zz'; for (var i = 0; i < 20; i++) big += big;";
// A match that backtracks until the interpreter's own step limit ends it, many seconds on.
#define BACKTRACKING_MATCH "/(a+)+$/.test('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab')"

class JsRunClock : public JsHost {
protected:
    void SetUp() override {
        setJsRunLimit(TEST_RUN_LIMIT_MS, TEST_RUN_GRACE_MS);
        JsHost::SetUp();
        registerJsNative("nested", nestedEval, 1);
        registerJsNative("slowNative", slowNative, 0);
        evalJs("var shownByHook = 0, caught = [], after = 0;");
        evalJs(BIG_TEXT);
        jsErrorHook = showingHook;
    }
    void TearDown() override {
        JsHost::TearDown();
        setJsRunLimit(0, 0);
    }
    static std::string text(const char* expression) {
        duk_peval_string(jsContext, expression);
        std::string out = duk_safe_to_string(jsContext, -1);
        duk_pop(jsContext);
        return out;
    }
};

TEST_F(JsRunClock, StopTextNamesTheLimitInSeconds) {
    EXPECT_STREQ(jsStopText(), "the script ran for 0.4 s without returning: is there a loop that never ends?");
    setJsRunLimit(0, 0);
    EXPECT_STREQ(jsStopText(), "the script ran for 5 s without returning: is there a loop that never ends?");
}

// However a run that never returns is built, it is stopped, its stop is reported once (by
// the hook, in a state where the hook can run code to show it, or by the scripts' own catch),
// the value stack is as it was, and the same heap evaluates again. The loops of slow calls end
// by themselves, long past the limit, and the match at its step limit: where the clock misses
// them they are not reported as stopped.
TEST_F(JsRunClock, RunThatNeverReturnsIsStoppedAndReportedOnce) {
    const std::string stop = std::string("RangeError: ") + jsStopText();
    struct Case {
        const char* name;
        const char* source;
        const char* reportedSource;   // printed after "Code was:"; null: the scripts' catch reported it
        int caughtAtLeast;            // catch handlers that ran
    };
    const Case cases[] = {
        {"bare loop", "for (;;) {}", "for (;;) {}", 0},
        {"a catch takes the stop and the code after it runs",
         "try { var n = 0; while (n < 10) { n = n * 1; } } catch (e) { caught.push(String(e)); } after = 1;", nullptr,
         1},
        {"a catch that loops again is stopped after the grace",
         "for (;;) { try { for (;;) {} } catch (e) { caught.push(String(e)); } }",
         "for (;;) { try { for (;;) {} } catch (e) { caught.push(String(e)); } }", 1},
        {"a nested evaluation stopped is reported there and not again by the one around it",
         "nested('for (;;) {}'); for (;;) {}", "for (;;) {}", 0},
        {"a nested evaluation that fails past the grace is reported when the run has ended",
         "for (;;) { try { for (;;) {} } catch (e) { caught.push(String(e)); } nested('for (;;) {}'); }",
         "for (;;) {}", 1},
        {"a loop whose every turn calls a slow built-in",
         "for (var i = 0; i < 2000; i++) big.indexOf('q');", "for (var i = 0; i < 2000; i++) big.indexOf('q');", 0},
        {"a loop whose every turn calls a slow native",
         "for (var i = 0; i < 2000; i++) slowNative();", "for (var i = 0; i < 2000; i++) slowNative();", 0},
        {"a regular expression that backtracks", BACKTRACKING_MATCH, BACKTRACKING_MATCH, 0},
        {"a catch that loops on slow calls is stopped after the grace",
         "try { for (var i = 0; i < 2000; i++) big.indexOf('q'); }"
         " catch (e) { caught.push(String(e)); for (var i = 0; i < 2000; i++) slowNative(); }",
         "try { for (var i = 0; i < 2000; i++) big.indexOf('q'); }"
         " catch (e) { caught.push(String(e)); for (var i = 0; i < 2000; i++) slowNative(); }", 1},
        {"a catch that backtracks is stopped after the grace",
         "try { " BACKTRACKING_MATCH "; } catch (e) { caught.push(String(e)); " BACKTRACKING_MATCH "; }",
         "try { " BACKTRACKING_MATCH "; } catch (e) { caught.push(String(e)); " BACKTRACKING_MATCH "; }", 1},
    };
    duk_context* ctx = jsContext;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        evalJs("shownByHook = 0; caught = []; after = 0;");
        hookCalls.clear();
        duk_push_int(ctx, 7);
        duk_idx_t top = duk_get_top(ctx);
        std::string out = evalCaptured(c.source);
        EXPECT_EQ(duk_get_top(ctx), top);
        duk_pop(ctx);
        if (c.reportedSource) {
            EXPECT_EQ(out, std::string("Code was:\n") + c.reportedSource + "\n");
            EXPECT_EQ(hookCalls, std::vector<std::string>{stop});
            EXPECT_EQ(number("shownByHook"), 1);
        } else {
            EXPECT_EQ(out, "");
            EXPECT_TRUE(hookCalls.empty());
            EXPECT_EQ(number("after"), 1);
        }
        EXPECT_GE(number("caught.length"), c.caughtAtLeast);
        if (c.caughtAtLeast > 0) {
            EXPECT_EQ(text("caught[0]"), stop);
        }
        EXPECT_EQ(number("1 + 2"), 3);
        EXPECT_EQ(evalCaptured("var again = 1 + 2;"), "");
        EXPECT_EQ(number("again"), 3);
    }
}

TEST_F(JsRunClock, StopWithoutHookIsPrintedOnce) {
    jsErrorHook = nullptr;
    EXPECT_EQ(evalCaptured("nested('for (;;) {}'); for (;;) {}"),
              std::string("eval failed: RangeError: ") + jsStopText() + "\n");
}

// The clock counts one run from its outermost entry: evaluations that each stay inside the
// limit are never stopped, however many follow each other (a frame's statement, then the next
// frame's, with the frame's other work between them), and a nested one adds to the run around it.
TEST_F(JsRunClock, ClockCountsEachRunFromItsOutermostEntry) {
    setJsRunLimit(1000, TEST_RUN_GRACE_MS);
    const char* busy = "var t0 = Date.now(); while (Date.now() - t0 < 350) {}";
    for (int i = 0; i < 4; i++) EXPECT_EQ(evalCaptured(busy), "") << i;
    EXPECT_TRUE(hookCalls.empty());

    std::string nestedBusy = std::string("for (var i = 0; i < 4; i++) nested('") + busy + "');";
    std::string out = evalCaptured(nestedBusy.c_str());
    EXPECT_EQ(hookCalls, std::vector<std::string>{std::string("RangeError: the script ran for 1 s") +
                                                  " without returning: is there a loop that never ends?"});
    EXPECT_EQ(out, std::string("Code was:\n") + busy + "\n");
}

TEST_F(JsRunClock, SafeCallIsARunOfItsOwn) {
    struct Call {
        static duk_ret_t loop(duk_context* c, void*) {
            duk_peval_string(c, "for (;;) {}");   // a thrown value stays on the stack as the result
            return 1;
        }
    };
    std::string errorText;
    EXPECT_EQ(safeCallJs(Call::loop, nullptr, 0, 1), DUK_EXEC_SUCCESS);
    errorText = duk_safe_to_string(jsContext, -1);
    duk_pop(jsContext);
    EXPECT_EQ(errorText, std::string("RangeError: ") + jsStopText());
    EXPECT_EQ(number("1 + 2"), 3);
}

// Code that may never return, run in a child process so that a case that hangs fails instead
// of holding up the suite: returns what the child printed, or NEVER_RETURNED when it is still
// running after CHILD_BOUND_S, a bound on hanging far above any limit a case sets, not on speed.
static const char* const NEVER_RETURNED = "(never returned)";
constexpr int CHILD_BOUND_S = 30;
static const char* childSource;
static std::string outputOfChild(void (*work)(), const char* source) {
    int fds[2];
    if (pipe(fds) != 0) return "(no pipe)";
    fflush(stdout);
    childSource = source;
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        work();
        fflush(stdout);
        _exit(0);
    }
    close(fds[1]);
    std::string out;
    time_t deadline = time(nullptr) + CHILD_BOUND_S;
    bool ended = false;
    while (!ended && time(nullptr) < deadline) {
        struct pollfd p = {fds[0], POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        char buffer[512];
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n > 0) out.append(buffer, (size_t)n);
        else ended = true;
    }
    close(fds[0]);
    if (!ended) kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return ended ? out : NEVER_RETURNED;
}

// Destroying the heap runs the finalizers of everything still in it, on a clock of its own: one
// that never returns is stopped at the limit, with no grace for its catch handlers, and those
// not yet run are left out; one that returns runs whole.
static void destroyHeapHoldingFinalizers() {
    evalJs(childSource);
    shutdownJs();
    printf("shut down\n");
}

TEST_F(JsRunClock, FinalizersAtHeapDestructionRunOnTheClock) {
    char stopped[256];
    snprintf(stopped, sizeof stopped,
             "A script finalizer (Duktape.fin) was still running at exit after %g s: it was stopped, and the "
             "finalizers after it were left out\n",
             TEST_RUN_LIMIT_MS / 1000.0);
    struct Case {
        const char* name;
        const char* source;
        std::string printed;   // by the finalizers, then by the shut-down
    };
    const Case cases[] = {
        {"a finalizer that returns runs whole",
         "var held = {}; Duktape.fin(held, function () { print('finalized'); });", "finalized\nshut down\n"},
        {"a finalizer that never returns is stopped",
         "var held = {}; Duktape.fin(held, function () { for (;;) {} });", std::string(stopped) + "shut down\n"},
        {"a catch in the finalizer wins it no time past the limit",
         "var held = {};"
         "Duktape.fin(held, function () { for (;;) { try { for (;;) {} } catch (e) { print('caught'); } } });",
         std::string(stopped) + "shut down\n"},
        {"the finalizers after a stopped one are left out",
         "var one = {}, two = {}; function fin() { print('begun'); for (;;) {} }"
         "Duktape.fin(one, fin); Duktape.fin(two, fin);",
         std::string("begun\n") + stopped + "shut down\n"},
        {"a finalizer whose every turn calls a slow built-in is stopped",
         "var held = {}; Duktape.fin(held, function () { for (;;) big.indexOf('q'); });",
         std::string(stopped) + "shut down\n"},
        {"the finalizers after one stopped in a slow call are left out",
         "var one = {}, two = {}; function fin() { print('begun'); for (;;) slowNative(); }"
         "Duktape.fin(one, fin); Duktape.fin(two, fin);",
         std::string("begun\n") + stopped + "shut down\n"},
        {"a finalizer that backtracks is stopped",
         "var held = {}; Duktape.fin(held, function () { " BACKTRACKING_MATCH "; });", std::string(stopped) + "shut down\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outputOfChild(destroyHeapHoldingFinalizers, c.source), c.printed);
    }
}

// Turning a thrown value into the error's text runs the script's own toString: the run's clock
// stops it there too, and the stop is what is reported.
static void evalThrowingLoopingText() {
    evalJs(childSource);
    for (const std::string& call : hookCalls) printf("hook: %s\n", call.c_str());
}

TEST_F(JsRunClock, AThrownValueWhoseTextNeverEndsIsStopped) {
    const char* source = "throw {toString: function () { for (;;) {} }};";
    EXPECT_EQ(outputOfChild(evalThrowingLoopingText, source),
              std::string("Code was:\n") + source + "\nhook: RangeError: " + jsStopText() + "\n");
}

static std::vector<std::string> seen;
static duk_ret_t twoArguments(duk_context* ctx) {
    seen.clear();
    seen.push_back(std::to_string(duk_get_top(ctx)));
    seen.push_back(duk_is_undefined(ctx, jsArg(1, 2)) ? "undefined" : std::to_string(duk_get_int(ctx, jsArg(1, 2))));
    seen.push_back(std::to_string(duk_get_int(ctx, jsArg(0, 2))));
    duk_push_int(ctx, 9);
    return 1;
}
static duk_ret_t noResult(duk_context*) { return 0; }

TEST_F(JsHost, NativesSeeExactlyTheirArgumentCount) {
    registerJsNative("two", twoArguments, 2);
    registerJsNative("none", noResult, 0);
    EXPECT_EQ(number("two(1, 2, 3)"), 9);
    EXPECT_EQ(seen, (std::vector<std::string>{"2", "2", "1"}));
    number("two(5)");
    EXPECT_EQ(seen, (std::vector<std::string>{"2", "undefined", "5"}));
    EXPECT_EQ(number("typeof none() === 'undefined' ? 1 : 0"), 1);
}

TEST_F(JsHost, ArithmeticNatives) {
    struct Case { const char* expression; double want; };
    const Case cases[] = {
        {"lerp_internal(0.25, 10, 20)", 12.5},
        {"norm_internal(15, 10, 20)", 0.5},
        {"map_internal(0.5, 0, 1, 10, 20, LINEAR)", 15},
        {"map_internal(2, 0, 1, 10, 20, LINEAR)", 30},
        {"clampMap_internal(2, 0, 1, 10, 20, LINEAR)", 20},
        {"clampMap_internal(-2, 0, 1, 10, 20, LINEAR)", 10},
        {"map_internal(0.5, 0, 1, 10, 20, QUAD_IN)", 12.5},
        {"map_internal(0.5, 0, 1, 10, 20, 31)", 10},       // unknown curve: outMin
        {"clampMap_internal(0.5, 0, 1, 10, 20, -1)", 10},
        {"map_internal(0.5, 0, 1, 10, 20, 'x')", 15},      // non-number kind: LINEAR
        {"map_internal(0.5, 0, 1, 10, 20, 2.9)", 17.5},    // kind truncated to QUAD_OUT
        {"lerp_internal(0.1, 0, 1)", (double)0.1f},        // narrowed to 32-bit floats
    };
    for (const Case& c : cases) EXPECT_EQ(number(c.expression), c.want) << c.expression;

    std::string out = evalCaptured("var i1 = norm_internal(1, 2, 2); var n1 = norm_internal(2, 2, 2);"
                                   "var s1 = lerp_internal('5', 0, 1);");
    EXPECT_EQ(out, "");   // no throw
    EXPECT_EQ(number("i1"), -INFINITY);
    EXPECT_TRUE(std::isnan(number("n1")));
    EXPECT_TRUE(std::isnan(number("s1")));   // no coercion of strings
}

TEST_F(JsHost, PrintWritesTheValueAsText) {
    EXPECT_EQ(evalCaptured("print(gameWidth + 'x' + gameHeight); print({}); print();"),
              "1280x720\n[object Object]\nundefined\n");
    EXPECT_EQ(evalCaptured("print({toString: function() { throw 1; }});"), "1\n");   // coerced without throwing
}

TEST_F(JsHost, KeyMirrorWritesStatementsInOrder) {
    std::string out = evalCaptured("");
    testing::internal::CaptureStdout();
    setJsKey(65, 1);   // no keys array yet: one reported failure per change
    setJsKey(65, 2);
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
    EXPECT_EQ(out.rfind("eval failed: ReferenceError", 0), 0u) << out;

    evalJs("var keys = []; var log = []; keys = new Proxy(keys, {set: function(t, k, v) {"
           " log.push(k + '=' + v); t[k] = v; return true; }});");
    testing::internal::CaptureStdout();
    setJsKey(305, 1);
    setJsKey(81, 4);
    setJsKey(305, 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    duk_peval_string(jsContext, "log.join(',')");
    EXPECT_STREQ(duk_get_string(jsContext, -1), "305=1,81=4,305=2");
    duk_pop(jsContext);
}

TEST(JsHostBare, NothingIsMirroredOrEvaluatedWithoutAContext) {
    ASSERT_EQ(jsContext, nullptr);
    testing::internal::CaptureStdout();
    setJsKey(65, 1);
    evalJs("print('never')");
    shutdownJs();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(JsHostBare, TruncationOfSlotNumbers) {
    struct Case { double v; int32 want; };
    const Case cases[] = {
        {2.7, 2},           {-2.7, -2},          {0.0, 0},           {-0.0, 0},
        {NAN, 0},           {INFINITY, INT32_MAX}, {-INFINITY, INT32_MIN},
        {1e20, INT32_MAX},  {-1e20, INT32_MIN},  {2147483647.9, INT32_MAX},
        {-2147483648.5, INT32_MIN}, {2147483646.5, 2147483646},
    };
    for (const Case& c : cases) EXPECT_EQ(jsTruncate(c.v), c.want) << c.v;
}

// In the child: the log goes to stderr so the death test can match it, and the exit
// handler shuts the host down as the story runtime's does; it must not touch the heap.
static void shutdownAtExit() {
    shutdownJs();
    evalJs("print('after fatal')");
    fprintf(stderr, "exit handler ran\n");
}
static void startHostForDeath() {
    dup2(2, 1);
    if (!engine) engine = (Engine*)calloc(1, sizeof(Engine));
    initJs();
    atexit(shutdownAtExit);
}

TEST(JsHostDeathTest, FatalErrorPrintsAndExitsWithoutTouchingTheHeap) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            startHostForDeath();
            duk_fatal(jsContext, "broken");
        },
        testing::ExitedWithCode(1), "JS FATAL ERROR: broken\nexit handler ran\n");
    EXPECT_EXIT(
        {
            startHostForDeath();
            duk_fatal(jsContext, nullptr);
        },
        testing::ExitedWithCode(1), "JS FATAL ERROR: \\(null\\)\n");
    EXPECT_EXIT(
        {
            startHostForDeath();
            duk_push_string(jsContext, "thrown outside any protected call");
            duk_throw(jsContext);
        },
        testing::ExitedWithCode(1), "JS FATAL ERROR: uncaught: .thrown outside");
}
