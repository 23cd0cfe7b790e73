// Script host: the one Duktape heap, the prelude of constants every script sees, protected
// evaluation with its error reports, the run clock that stops a script that never returns,
// native registration under the fixed-argument calling rule, and the mirror of key states into
// the scripts' `keys` array. Leans on Duktape 2.7, built with its execution-timeout check.
#pragma once
#include <duktape.h>
#include "types.h"

typedef void (*JsErrorHook)(const char* error);   // given the error text, valid only during the call

constexpr int32 JS_NATIVE_ARGS_MAX   = 14;     // natives take a fixed 0..14 arguments
constexpr int32 JS_PRELUDE_MAX       = 2048;   // room for the prelude text
constexpr int32 JS_STATEMENT_MAX     = 1024;   // room for a statement evalJsFormat makes, NUL included
constexpr int32 JS_REPORTED_LINES    = 20;     // lines of a failed source its report prints; the size says the rest
constexpr int32 JS_STOP_TEXT_MAX     = 128;    // room for the message of a stopped run, NUL included

// A run is one entry into the interpreter from outside it (evalJs, safeCallJs, or the heap's
// destruction, which runs the scripts' finalizers) with every evaluation nested in it. Its clock starts when it is entered, so time spent between runs (the
// frame step's downloads, file reads, drawing) never counts. A run still going after
// JS_RUN_LIMIT_MS is stopped: a frame has 16 ms, and the longest work a story asks of one run,
// converting at start-up a story of as many passages as the runtime keeps (4,096), takes under
// a second, while a reader whose story hangs hears why within a few seconds. The interpreter
// throws a RangeError, "the script ran for 5 s without returning: is there a loop that never
// ends?"; the scripts' own catch handlers (a @script line's, which names its story line) then
// have JS_RUN_GRACE_MS to run, after which the error passes every catchpoint until the run ends.
// The clock is asked between instructions (every so many of them) and, once its thread has
// raised the tick, at the next call or backtracking step of a regular expression: a loop whose
// every turn is one slow call is stopped at the instruction after the call, and a match that
// backtracks within two ticks, both with the same words as a plain loop.
constexpr int32 JS_RUN_LIMIT_MS      = 5000;   // run time after which the running code is stopped
constexpr int32 JS_RUN_GRACE_MS      = 1000;   // time the catch handlers of a stopped run have before it ends whole
constexpr int32 JS_CLOCK_TICK_MS     = 20;     // how often the clock's thread raises jsClockTick

extern duk_context* jsContext;     // null until initJs, and again after shutdownJs or a fatal error
extern JsErrorHook  jsErrorHook;   // null until the story runtime installs its hook; failures are then only printed

// Heap lifecycle
void initJs();                                            // heap, the five natives, the stop's words (Duktape.errCreate),
                                                          // then the prelude; fatal when the heap cannot be made
void shutdownJs();                                        // destroys the heap; does nothing when there is none (or it failed).
                                                          // Its finalizers run as one run, with no grace: past the limit the
                                                          // one running is stopped, the rest left out, and a line says so
void jsFatalHandler(void* userData, const char* message); // "JS FATAL ERROR: %s", then exit 1; never touches the heap again

// Evaluation
bool  evalJs(const char* source);                         // protected global eval; reports failures; value stack
                                                          // left as found; true when it ran without error
void  evalJsFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));   // evalJs of the formatted statement,
                                                          // cut to JS_STATEMENT_MAX - 1 characters; formats of the program only
void  reportJsFailure(const char* source, const char* error);   // "Code was:" (a longer source by its first
                                                          // JS_REPORTED_LINES lines and its size) and the error hook,
                                                          // or "eval failed: %s" without a hook; a stopped run's
                                                          // failure is told once, when it can be shown
int32 formatJsPrelude(char* out, int32 capacity);         // the prelude text from the Engine header; returns its length

// Run clock
int32 safeCallJs(duk_safe_call_function function, void* udata, duk_idx_t nargs, duk_idx_t nrets);   // duk_safe_call as a run
                                                          // (or within the open one); returns duk_safe_call's result
extern "C" duk_bool_t jsRunPastLimit(void* heapUserData); // the interpreter's timeout check, asked every so many
                                                          // instructions: 1 stops the running code (the build names it)
extern "C" int jsClockTick;                               // 1 once the clock's thread has ticked since the last check;
                                                          // read and written with __atomic builtins, by the build's macro too
extern "C" duk_bool_t jsRunCheckAtCall(duk_context* thread, duk_int_t* countdown);   // the interpreter's native-stack
                                                          // check while the tick is up (the build names it): past the
                                                          // limit, zeroes the thread's countdown to the timeout check, and
                                                          // at the next tick with no check taken meanwhile throws the
                                                          // stop's RangeError in `thread` itself; returns 0
const char* jsStopText();                                 // the message a stopped run's RangeError carries
bool  jsIsStopText(const char* error);                    // the error's text ends with that message: the time limit
                                                          // stopped its run
void setJsRunLimit(int32 limitMs, int32 graceMs);         // test seam: shorter bounds; 0 restores that default

// Natives. The calling rule: a native of n arguments sees exactly n, argument k at index k - n,
// read without coercion (duk_get_number, jsGetText, ...); it pushes one value and returns 1,
// or returns 0 for no result. A text from the interpreter lives only while the native runs.
void registerJsNative(const char* name, duk_c_function function, int32 argCount);   // a global of that name; fatal past JS_NATIVE_ARGS_MAX
constexpr duk_idx_t jsArg(int32 k, int32 n) { return (duk_idx_t)(k - n); }          // stack index of argument k of n
int32 jsTruncate(f64 value);                              // toward zero, clamped to int32; NaN gives 0 (duk_get_int's rule)
int32 jsGetInt(duk_context* ctx, duk_idx_t index);        // jsTruncate(duk_get_number(...)): non-numbers give 0
int32 argInt(duk_context* ctx, duk_idx_t index);          // a slot id or pixel count: jsTruncate, but a non-number or NaN
                                                          // gives INT32_MIN, which names no slot (jsGetInt would name slot 0)
const char* jsGetText(duk_context* ctx, duk_idx_t index, duk_size_t* length = nullptr);   // the text there (its bytes in
                                                          // *length), or null for any other value: a Symbol too, which the
                                                          // interpreter keeps as a string of its own bytes

// Key mirror
void setJsKey(int32 code, int32 state);                   // evaluates "keys[%d] = %d;" while jsContext is set
