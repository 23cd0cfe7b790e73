// Tween and utility natives: one step of the scripts' tweens, easing, font tags, random
// numbers, and three calls that have no visible effect on the desktop.
// Leans on easing (ease, lerpf, randomUnit), the font-tag map of the sprite system, fonts (text) and js.
#pragma once
#include <duktape.h>
#include "types.h"

constexpr int32 TWEEN_PARAMS_MAX    = 10;   // animated properties kept per tween; the rest are ignored
constexpr int32 TWEEN_NAME_SIZE     = 20;   // bytes of a property name with its NUL; longer names are not animated
constexpr int32 FONT_TAGS_MAX       = 256;  // distinct markup tags setFontTag stores; a new tag past them gets a message

// One animated property of a tween while it is stepped
struct TweenParam {
    char  name[TWEEN_NAME_SIZE];   // property name on `source`
    f32   start;                   // value from `startParams`
    f32   end;                     // value from `params`; the start value when `params` lacks it
};

// Natives
duk_ret_t tweenEase(duk_context* ctx);              // (t, kind) ease(t, kind); 0 for a kind outside 0..30
duk_ret_t setFontTag(duk_context* ctx);             // (tag, fontName) stores the font under the markup tag; non-strings, an unknown
                                                    // font or a new tag past FONT_TAGS_MAX store nothing and print a message
duk_ret_t streamEmbeddedTexture(duk_context* ctx);  // (name) sets the catalogue's streamEmbedded flag; no visible effect
duk_ret_t openSoftwareKeyboard(duk_context* ctx);   // () nothing on the desktop
duk_ret_t rnd_internal(duk_context* ctx);           // () random number 0..1 inclusive
duk_ret_t iterTweens_internal(duk_context* ctx);    // (tweens) advances every tween of the array by one frame step
duk_ret_t getUrl_internal(duk_context* ctx);        // (url) reads its argument, does nothing else
