// Script host: one Duktape heap with the application fatal handler, the prelude, protected
// evaluation, native registration and the key mirror. Leans on the Engine header (game size,
// platform), the key codes of input.h, the easing helpers and the fatal exit path.
#include "js.h"

#include <cstdarg>
#include <cstdio>

#include "easing.h"
#include "engine.h"
#include "input.h"
#include "memoryTools.h"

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

duk_context* jsContext;
JsErrorHook  jsErrorHook;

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

    char prelude[JS_PRELUDE_MAX];
    formatJsPrelude(prelude, JS_PRELUDE_MAX);
    evalJs(prelude);
}

void shutdownJs() {
    if (!jsContext) return;
    duk_destroy_heap(jsContext);
    jsContext = nullptr;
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
// caller's buffer meanwhile.
void evalJs(const char* source) {
    duk_context* ctx = jsContext;
    if (!ctx) return;
    duk_push_string(ctx, source);
    duk_dup(ctx, -1);
    if (duk_peval(ctx) != 0) {
        const char* error = duk_safe_to_string(ctx, -1);
        reportJsFailure(duk_get_string(ctx, -2), error);
    }
    duk_pop_2(ctx);
}

void evalJsFormat(const char* format, ...) {
    char statement[JS_STATEMENT_MAX];
    va_list args;
    va_start(args, format);
    vsnprintf(statement, sizeof statement, format, args);
    va_end(args);
    evalJs(statement);
}

void reportJsFailure(const char* source, const char* error) {
    if (jsErrorHook) {
        printf("Code was:\n%s\n", source);
        jsErrorHook(error);
    } else {
        printf("eval failed: %s\n", error);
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

// Key mirror

void setJsKey(int32 code, int32 state) {
    if (!jsContext) return;
    evalJsFormat("keys[%d] = %d;", code, state);
}
