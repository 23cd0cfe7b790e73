// Script host: the one Duktape heap, the prelude of constants every script sees, protected
// evaluation with its error reports, native registration under the fixed-argument calling
// rule, and the mirror of key states into the scripts' `keys` array. Leans on Duktape 2.7.
#pragma once
#include <duktape.h>
#include "types.h"

typedef void (*JsErrorHook)(const char* error);   // given the error text, valid only during the call

constexpr int32 JS_NATIVE_ARGS_MAX   = 14;     // natives take a fixed 0..14 arguments
constexpr int32 JS_PRELUDE_MAX       = 2048;   // room for the prelude text
constexpr int32 JS_STATEMENT_MAX     = 1024;   // room for a statement evalJsFormat makes, NUL included

extern duk_context* jsContext;     // null until initJs, and again after shutdownJs or a fatal error
extern JsErrorHook  jsErrorHook;   // null until the story runtime installs its hook; failures are then only printed

// Heap lifecycle
void initJs();                                            // heap, the five natives, then the prelude; fatal when the heap cannot be made
void shutdownJs();                                        // destroys the heap; does nothing when there is none (or it failed)
void jsFatalHandler(void* userData, const char* message); // "JS FATAL ERROR: %s", then exit 1; never touches the heap again

// Evaluation
void  evalJs(const char* source);                         // protected global eval; reports failures; value stack left as found
void  evalJsFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));   // evalJs of the formatted statement,
                                                          // cut to JS_STATEMENT_MAX - 1 characters; formats of the program only
void  reportJsFailure(const char* source, const char* error);   // "Code was:" and the error hook, or "eval failed: %s" without a hook
int32 formatJsPrelude(char* out, int32 capacity);         // the prelude text from the Engine header; returns its length

// Natives. The calling rule: a native of n arguments sees exactly n, argument k at index k - n,
// read without coercion (duk_get_number, duk_get_string, ...); it pushes one value and returns 1,
// or returns 0 for no result. A text from the interpreter lives only while the native runs.
void registerJsNative(const char* name, duk_c_function function, int32 argCount);   // a global of that name; fatal past JS_NATIVE_ARGS_MAX
constexpr duk_idx_t jsArg(int32 k, int32 n) { return (duk_idx_t)(k - n); }          // stack index of argument k of n
int32 jsTruncate(f64 value);                              // toward zero, clamped to int32; NaN gives 0 (duk_get_int's rule)
int32 jsGetInt(duk_context* ctx, duk_idx_t index);        // jsTruncate(duk_get_number(...)): non-numbers give 0
int32 argInt(duk_context* ctx, duk_idx_t index);          // a slot id or pixel count: jsTruncate, but a non-number or NaN
                                                          // gives INT32_MIN, which names no slot (jsGetInt would name slot 0)

// Key mirror
void setJsKey(int32 code, int32 state);                   // evaluates "keys[%d] = %d;" while jsContext is set
