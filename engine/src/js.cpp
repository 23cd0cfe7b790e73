// Script host: one Duktape heap with the application fatal handler, the prelude, protected
// evaluation, the run clock with the thread that ticks it, native registration and the key
// mirror. Leans on the Engine header (game size, platform), the key codes of input.h, the easing
// helpers, the monotonic clock, POSIX threads and the fatal exit path.
#include "js.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "easing.h"
#include "engine.h"
#include "input.h"
#include "memoryTools.h"
#include "profiler.h"   // nowTimespec, the run clock
#include "strings.h"    // COPY_STRING

// The prelude's easing names, in EaseKind order.
static const char* const EASE_NAMES[EASE_KINDS_COUNT] = {
    "LINEAR",       "QUAD_IN",      "QUAD_OUT",       "QUAD_IN_OUT",  "CUBIC_IN",    "CUBIC_OUT",
    "CUBIC_IN_OUT", "QUART_IN",     "QUART_OUT",      "QUART_IN_OUT", "QUINT_IN",    "QUINT_OUT",
    "QUINT_IN_OUT", "SINE_IN",      "SINE_OUT",       "SINE_IN_OUT",  "CIRC_IN",     "CIRC_OUT",
    "CIRC_IN_OUT",  "EXP_IN",       "EXP_OUT",        "EXP_IN_OUT",   "ELASTIC_IN",  "ELASTIC_OUT",
    "ELASTIC_IN_OUT", "BACK_IN",    "BACK_OUT",       "BACK_IN_OUT",  "BOUNCE_IN",   "BOUNCE_OUT",
    "BOUNCE_IN_OUT",
};

static const int32 PLATFORM_FLASH   = 2;
static const int32 PLATFORM_ANDROID = 3;

static const char* const TIMEOUT_MESSAGE = "execution timeout";   // the interpreter's own words for a stopped run
static const char* const STOP_FORMAT = "the script ran for %g s without returning: is there a loop that never ends?";
static const char* const CLOCK_THREAD_NAME = "script clock";
static const char* const CLOSING_STOP_FORMAT =
    "A script finalizer (Duktape.fin) was still running at exit after %g s: it was stopped, "
    "and the finalizers after it were left out\n";

duk_context* jsContext;
JsErrorHook  jsErrorHook;
int          jsClockTick;

// The open run, or between runs the last one: its stop is still told once after it has ended.
struct JsRun {
    int32    depth;          // entries open, nested ones included; 0 between runs
    Timespec start;          // when the outermost entry began
    byte     stopped;        // 1 once the run passed the limit and the interpreter was told to stop it
    byte     closing;        // 1 while the heap is destroyed: a stop leaves no grace
    f64      stoppedAtMs;    // run time at that moment; catch handlers run until stoppedAtMs + the grace
    byte     stopReported;   // 1 once a failure of the stopped run has been reported
    byte     checkAsked;     // 1 once a tick past the limit asked the interpreter for its timeout check,
                             // until it takes it
    char*    heldSource;     // tracked copies of the first failure met while the run refused all code,
    char*    heldError;      // reported when the run has ended; null otherwise
};

// The thread that raises jsClockTick every JS_CLOCK_TICK_MS, made at the first run and kept
// until the process ends. A forked child has none until its own first run makes one.
struct JsClock {
    byte started;   // 1 once this process's thread was made (or could not be)
    byte atFork;    // 1 once the handler that forgets the thread in a forked child is in
};

static JsRun   jsRun;
static JsClock jsClock;
static int32 runLimitMs = JS_RUN_LIMIT_MS;
static int32 runGraceMs = JS_RUN_GRACE_MS;
static char  stopText[JS_STOP_TEXT_MAX];   // STOP_FORMAT with the limit in seconds, made by formatStopText

// Natives of the host itself

static duk_ret_t jsPrint(duk_context* ctx) {
    printf("%s\n", duk_safe_to_string(ctx, jsArg(0, 1)));
    return 0;
}

static duk_ret_t jsLerp(duk_context* ctx) {
    f32 t = (f32)duk_get_number(ctx, jsArg(0, 3));
    f32 a = (f32)duk_get_number(ctx, jsArg(1, 3));
    f32 b = (f32)duk_get_number(ctx, jsArg(2, 3));
    duk_push_number(ctx, (f64)lerpf(t, a, b));
    return 1;
}

static duk_ret_t jsNorm(duk_context* ctx) {
    f32 v = (f32)duk_get_number(ctx, jsArg(0, 3));
    f32 a = (f32)duk_get_number(ctx, jsArg(1, 3));
    f32 b = (f32)duk_get_number(ctx, jsArg(2, 3));
    duk_push_number(ctx, (f64)inverseLerp(v, a, b));
    return 1;
}

static duk_ret_t pushRemap(duk_context* ctx, bool clamped) {
    f32 v = (f32)duk_get_number(ctx, jsArg(0, 6));
    f32 inMin = (f32)duk_get_number(ctx, jsArg(1, 6));
    f32 inMax = (f32)duk_get_number(ctx, jsArg(2, 6));
    f32 outMin = (f32)duk_get_number(ctx, jsArg(3, 6));
    f32 outMax = (f32)duk_get_number(ctx, jsArg(4, 6));
    int32 kind = jsGetInt(ctx, jsArg(5, 6));
    f32 r = clamped ? remapEasedClamped(v, inMin, inMax, outMin, outMax, kind)
                    : remapEased(v, inMin, inMax, outMin, outMax, kind);
    duk_push_number(ctx, (f64)r);
    return 1;
}

static duk_ret_t jsMap(duk_context* ctx) { return pushRemap(ctx, false); }

static duk_ret_t jsClampMap(duk_context* ctx) { return pushRemap(ctx, true); }

// Duktape.errCreate: sees every error the moment it is made. The RangeError that stops a run is
// given words a writer can act on; every error is handed back, as the hook must.
static duk_ret_t jsOnErrorCreated(duk_context* ctx) {
    if (jsRun.stopped && duk_get_error_code(ctx, 0) == DUK_ERR_RANGE_ERROR) {
        duk_get_prop_string(ctx, 0, "message");
        const char* message = duk_get_string(ctx, -1);
        bool timeout = message && strcmp(message, TIMEOUT_MESSAGE) == 0;
        duk_pop(ctx);
        if (timeout) {
            duk_push_string(ctx, stopText);
            duk_put_prop_string(ctx, 0, "message");
        }
    }
    duk_dup(ctx, 0);
    return 1;
}

static void formatStopText() { snprintf(stopText, sizeof stopText, STOP_FORMAT, (f64)runLimitMs / 1000.0); }

// Run clock (the functions the heap's lifecycle and evaluation need first)

static f64 runElapsedMs() {
    Timespec now;
    nowTimespec(&now);
    return ((f64)now.seconds - (f64)jsRun.start.seconds) * 1000.0 +
           ((f64)now.nanoseconds - (f64)jsRun.start.nanoseconds) / 1.0e6;
}

// Time the catch handlers of a stopped run have: none while the heap is destroyed.
static f64 runGrace() { return jsRun.closing ? 0.0 : (f64)runGraceMs; }

// Past the grace the interpreter throws at every instruction: no script code can run, so a
// failure cannot be shown (showing runs the scripts' msg) until the run has ended.
static bool runRefusesCode() { return jsRun.stopped && runElapsedMs() >= jsRun.stoppedAtMs + runGrace(); }

// The tick only prompts a look at the clock, so a tick that comes late, early or twice
// changes nothing but when the look is taken.
static void* tickClock(void*) {
    const struct timespec tick = {0, (long)JS_CLOCK_TICK_MS * 1000000L};
    for (;;) {
        nanosleep(&tick, nullptr);
        __atomic_store_n(&jsClockTick, 1, __ATOMIC_RELAXED);
    }
    return nullptr;
}

static void forgetClockInChild() { jsClock.started = 0; }

// Without the thread the interpreter's own interval still stops a plain loop; slow calls and
// backtracking matches may then run on, which the line says.
static void startClock() {
    jsClock.started = 1;
    if (!jsClock.atFork) jsClock.atFork = pthread_atfork(nullptr, nullptr, forgetClockInChild) == 0;
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);   // the process's signals land on its other threads
    pthread_t thread;
    int made = pthread_create(&thread, nullptr, tickClock, nullptr);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (made != 0) {
        printf("The scripts' clock has no thread (%s): a loop of slow calls, or a regular expression that "
               "backtracks, may outlast the time limit\n",
               strerror(made));
        return;
    }
    pthread_setname_np(thread, CLOCK_THREAD_NAME);
    pthread_detach(thread);
}

static void beginRun() {
    if (jsRun.depth++ > 0) return;
    if (!jsClock.started) startClock();
    jsRun.stopped = 0;
    jsRun.stopReported = 0;
    jsRun.checkAsked = 0;
    nowTimespec(&jsRun.start);
}

static void endRun() {
    if (--jsRun.depth > 0 || !jsRun.heldError) return;
    char* source = jsRun.heldSource;
    char* error = jsRun.heldError;
    jsRun.heldSource = nullptr;
    jsRun.heldError = nullptr;
    reportJsFailure(source, error);
    TRACKED_FREE(source);
    TRACKED_FREE(error);
}

// Heap lifecycle

void initJs() {
    jsContext = duk_create_heap(nullptr, nullptr, nullptr, nullptr, jsFatalHandler);
    ENGINE_ASSERT(jsContext != nullptr);

    // Duktape reports errors with longjmp: no C++ object with a destructor may be alive
    // across a Duktape call that can throw, here or in any native registered later.
    registerJsNative("print", jsPrint, 1);
    registerJsNative("lerp_internal", jsLerp, 3);
    registerJsNative("norm_internal", jsNorm, 3);
    registerJsNative("map_internal", jsMap, 6);
    registerJsNative("clampMap_internal", jsClampMap, 6);
    formatStopText();
    duk_get_global_string(jsContext, "Duktape");
    duk_push_c_function(jsContext, jsOnErrorCreated, 1);
    duk_put_prop_string(jsContext, -2, "errCreate");
    duk_pop(jsContext);

    char prelude[JS_PRELUDE_MAX];
    formatJsPrelude(prelude, JS_PRELUDE_MAX);
    evalJs(prelude);
}

// Destroying the heap runs every finalizer (Duktape.fin) that has not run yet, and any of them may
// never return. They run as a run of their own on a fresh clock, whatever run a fatal exit from
// inside a native left open (nothing returns into that one). Past the limit nothing can show a
// failure and nothing comes after, so there is no grace: the finalizer running is stopped and
// those after it are refused at their first instruction.
void shutdownJs() {
    if (!jsContext) return;
    jsRun.depth = 0;
    beginRun();
    jsRun.closing = 1;
    duk_destroy_heap(jsContext);
    jsContext = nullptr;
    jsRun.closing = 0;
    byte stopped = jsRun.stopped;
    endRun();
    if (stopped) printf(CLOSING_STOP_FORMAT, (f64)runLimitMs / 1000.0);
}

// The heap is beyond use once this runs: the context is dropped first so that the exit
// handler's shutdown, the key mirror and any late evaluation leave it alone.
void jsFatalHandler(void* userData, const char* message) {
    (void)userData;
    jsContext = nullptr;
    printf("JS FATAL ERROR: %s\n", message ? message : "(null)");
    engineFatalExit();
}

// Evaluation

// The source is pushed twice: one copy is consumed by the evaluation, the other stays
// on the stack so the failure report prints the text even if a native released the
// caller's buffer meanwhile. Turning the error into text may run the script's own code (a
// thrown object's toString), and dropping the result may run a finalizer: both happen
// inside the run, on its clock. The run ends before the report, so that an outermost
// evaluation's report can show itself.
bool evalJs(const char* source) {
    duk_context* ctx = jsContext;
    if (!ctx) return false;
    duk_push_string(ctx, source);
    duk_dup(ctx, -1);
    beginRun();
    duk_int_t rc = duk_peval(ctx);
    if (rc != 0) duk_safe_to_string(ctx, -1);
    else duk_pop_2(ctx);
    endRun();
    if (rc != 0) {
        reportJsFailure(duk_get_string(ctx, -2), duk_get_string(ctx, -1));
        duk_pop_2(ctx);
    }
    return rc == 0;
}

void evalJsFormat(const char* format, ...) {
    char statement[JS_STATEMENT_MAX];
    va_list args;
    va_start(args, format);
    vsnprintf(statement, sizeof statement, format, args);
    va_end(args);
    evalJs(statement);
}

// A source of more than JS_REPORTED_LINES lines (a converted story, most often) is shown by
// its first lines and its size: the error's cause is rarely further down, and a big story's
// source would flood the terminal.
static void printFailedSource(const char* source) {
    if (!source) source = "(no source)";
    int32 lines = 1;
    const char* cut = nullptr;
    for (const char* p = source; *p; p++) {
        if (*p != '\n' || !p[1]) continue;
        if (lines == JS_REPORTED_LINES) cut = p;
        lines++;
    }
    if (!cut) {
        printf("Code was:\n%s\n", source);
        return;
    }
    printf("Code was:\n%.*s\n... (the first %d of %d lines; %zu bytes in all)\n", (int)(cut - source), source,
           JS_REPORTED_LINES, lines, strlen(source));
}

// A stopped run fails at every level it bubbles through, each time with the same stop: the
// first failure that can be shown is reported and the rest are not. The hook shows the text
// by running script code, in runs of its own when no run is open; those must not make the
// ended run look as if it had not been stopped.
void reportJsFailure(const char* source, const char* error) {
    if (jsRun.depth > 0 && runRefusesCode()) {
        if (!jsRun.heldError) {
            jsRun.heldSource = COPY_STRING(source ? source : "");
            jsRun.heldError = COPY_STRING(error ? error : "");
        }
        return;
    }
    if (jsRun.stopped) {
        if (jsRun.stopReported) return;
        jsRun.stopReported = 1;
    }
    byte stopped = jsRun.stopped;
    if (jsErrorHook) {
        printFailedSource(source);
        jsErrorHook(error);
    } else {
        printf("eval failed: %s\n", error);
    }
    if (jsRun.depth == 0) {
        jsRun.stopped = stopped;
        jsRun.stopReported = stopped;
    }
}

int32 formatJsPrelude(char* out, int32 capacity) {
    struct Constant {
        const char* name;
        int32 value;
    };
    const Constant constants[] = {
        {"gameWidth", engine->gameWidth},
        {"gameHeight", engine->gameHeight},
        {"isFlash", engine->platform == PLATFORM_FLASH ? 1 : 0},
        {"isAndroid", engine->platform == PLATFORM_ANDROID ? 1 : 0},
        {"internal", BUILD_FLAG_INTERNAL},
        {"debug", BUILD_FLAG_DEBUG},
        {"early", BUILD_FLAG_EARLY},
        {"KEY_JUST_PRESSED", KEY_JUST_PRESSED},
        {"KEY_PRESSED", KEY_PRESSED},
        {"KEY_RELEASED", KEY_RELEASED},
        {"KEY_JUST_RELEASED", KEY_JUST_RELEASED},
        {"KEY_SHIFT", KEY_SHIFT},
        {"KEY_BACKSPACE", KEY_BACKSPACE},
    };
    const int32 constantCount = (int32)(sizeof(constants) / sizeof(constants[0]));
    int32 length = 0;
    out[0] = 0;
    for (int32 i = 0; i < constantCount + EASE_KINDS_COUNT; i++) {
        const char* name = i < constantCount ? constants[i].name : EASE_NAMES[i - constantCount];
        int32 value = i < constantCount ? constants[i].value : i - constantCount;
        int32 n = snprintf(out + length, (size_t)(capacity - length), "var %s = %d;", name, value);
        ENGINE_ASSERT(n > 0 && n < capacity - length);
        length += n;
    }
    return length;
}

// Run clock

int32 safeCallJs(duk_safe_call_function function, void* udata, duk_idx_t nargs, duk_idx_t nrets) {
    beginRun();
    duk_int_t rc = duk_safe_call(jsContext, function, udata, nargs, nrets);
    endRun();
    return (int32)rc;
}

// Asked by the interpreter between instructions. The first answer of 1 throws one RangeError,
// which catch handlers may take; past the grace every answer is 1, and the interpreter then
// throws at each catchpoint it reaches until the run has left it. Code entered without a run
// (a test's direct call) has no clock.
duk_bool_t jsRunPastLimit(void* heapUserData) {
    (void)heapUserData;
    jsRun.checkAsked = 0;
    if (jsRun.depth == 0) return 0;
    f64 ran = runElapsedMs();
    if (!jsRun.stopped) {
        if (ran < (f64)runLimitMs) return 0;
        jsRun.stopped = 1;
        jsRun.stoppedAtMs = ran;
        return 1;
    }
    return ran >= jsRun.stoppedAtMs + runGrace();
}

// Asked by the interpreter at every call and wherever a match takes a branch it may come back
// to, once per tick. Past the limit (or the grace) the interpreter is asked to take its timeout
// check at its next instruction, so the stop and what follows it are decided there as for any
// loop. Code that never gives the interpreter back its turn (a match that backtracks) is still
// here at a later tick, and is stopped here, with the same words.
duk_bool_t jsRunCheckAtCall(duk_context* thread, duk_int_t* countdown) {
    __atomic_store_n(&jsClockTick, 0, __ATOMIC_RELAXED);
    if (jsRun.depth == 0) return 0;
    f64 ran = runElapsedMs();
    if (ran < (jsRun.stopped ? jsRun.stoppedAtMs + runGrace() : (f64)runLimitMs)) return 0;
    *countdown = 0;
    if (!jsRun.checkAsked) {
        jsRun.checkAsked = 1;
        return 0;
    }
    if (!jsRunPastLimit(nullptr)) return 0;
    duk_error_raw(thread, DUK_ERR_RANGE_ERROR, nullptr, 0, "%s", stopText);
    return 0;   // not reached: the error is thrown
}

const char* jsStopText() { return stopText; }

bool jsIsStopText(const char* error) {
    size_t length = error ? strlen(error) : 0;
    size_t stop = strlen(stopText);
    return length >= stop && strcmp(error + length - stop, stopText) == 0;
}

void setJsRunLimit(int32 limitMs, int32 graceMs) {
    runLimitMs = limitMs > 0 ? limitMs : JS_RUN_LIMIT_MS;
    runGraceMs = graceMs > 0 ? graceMs : JS_RUN_GRACE_MS;
    formatStopText();
}

// Natives

void registerJsNative(const char* name, duk_c_function function, int32 argCount) {
    ENGINE_ASSERT(argCount >= 0 && argCount <= JS_NATIVE_ARGS_MAX);
    duk_push_c_function(jsContext, function, (duk_idx_t)argCount);
    duk_put_global_string(jsContext, name);
}

int32 jsTruncate(f64 value) { return truncToInt32(value); }

int32 jsGetInt(duk_context* ctx, duk_idx_t index) { return jsTruncate(duk_get_number(ctx, index)); }

int32 argInt(duk_context* ctx, duk_idx_t index) {
    f64 v = duk_get_number(ctx, index);
    return v == v ? jsTruncate(v) : INT32_MIN;
}

const char* jsGetText(duk_context* ctx, duk_idx_t index, duk_size_t* length) {
    if (length) *length = 0;
    if (!duk_is_string(ctx, index) || duk_is_symbol(ctx, index)) return nullptr;
    return duk_get_lstring(ctx, index, length);
}

// Key mirror

void setJsKey(int32 code, int32 state) {
    if (!jsContext) return;
    evalJsFormat("keys[%d] = %d;", code, state);
}
