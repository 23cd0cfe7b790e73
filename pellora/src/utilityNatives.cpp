// Tween and utility natives: the per-frame step of the scripts' tween objects, easing, font
// tags, random numbers and the three calls without effect on the desktop.
// Leans on easing.h (ease, lerpf, randomUnit), the font-tag map (map.h), the catalogue, fontExists (text.h) and js.
// Duktape errors longjmp out of these functions: only plain records live on the C++ stack.
#include "utilityNatives.h"
#include <string.h>
#include "asset.h"
#include "easing.h"
#include "engine.h"
#include "game.h"
#include "js.h"
#include "map.h"
#include "sdl2_platform.h"
#include "text.h"

// Tween stepping

// Start values: every enumerable property of `startParams` (own and inherited) becomes an
// animated property, up to TWEEN_PARAMS_MAX; a name too long for the table is not animated.
// Its end value is its start value until `params` names it. Throws for a non-object.
static int32 readTweenStarts(duk_context* ctx, duk_idx_t element, TweenParam* params) {
    int32 count = 0;
    duk_get_prop_string(ctx, element, "startParams");
    duk_enum(ctx, -1, 0);
    while (duk_next(ctx, -1, 1)) {
        duk_size_t length = 0;
        const char* name = jsGetText(ctx, -2, &length);
        if (count < TWEEN_PARAMS_MAX && name && length < (duk_size_t)TWEEN_NAME_SIZE && strlen(name) == length) {
            TweenParam* p = &params[count++];
            memcpy(p->name, name, length + 1);
            p->start = (f32)duk_get_number(ctx, -1);
            p->end = p->start;
        }
        duk_pop_2(ctx);
    }
    duk_pop_2(ctx);   // enumerator, startParams
    return count;
}

// End values: a property of `params` sets the end of the first animated property of the same
// name; one without such a property is ignored. Throws for a non-object.
static void readTweenEnds(duk_context* ctx, duk_idx_t element, TweenParam* params, int32 count) {
    duk_get_prop_string(ctx, element, "params");
    duk_enum(ctx, -1, 0);
    while (duk_next(ctx, -1, 1)) {
        duk_size_t length = 0;
        const char* name = jsGetText(ctx, -2, &length);
        for (int32 i = 0; name && i < count; i++) {
            if (strlen(params[i].name) == length && memcmp(params[i].name, name, length) == 0) {
                params[i].end = (f32)duk_get_number(ctx, -1);
                break;
            }
        }
        duk_pop_2(ctx);
    }
    duk_pop_2(ctx);   // enumerator, params
}

// One step of the tween at tweens[k]; leaves the value stack as it found it.
static void stepTween(duk_context* ctx, duk_idx_t tweens, duk_uarridx_t k) {
    TweenParam params[TWEEN_PARAMS_MAX];
    duk_get_prop_index(ctx, tweens, k);
    duk_idx_t element = duk_get_top_index(ctx);

    int32 count = readTweenStarts(ctx, element, params);
    readTweenEnds(ctx, element, params, count);

    duk_get_prop_string(ctx, element, "elapsed");
    f32 elapsed = (f32)duk_get_number(ctx, -1) + engine->dt;
    duk_pop(ctx);
    duk_push_number(ctx, elapsed);
    duk_put_prop_string(ctx, element, "elapsed");

    duk_get_prop_string(ctx, element, "totalTime");
    f32 f = elapsed / (f32)duk_get_number(ctx, -1);   // not clamped: past the end goes on
    duk_pop(ctx);

    duk_get_prop_string(ctx, element, "source");
    for (int32 i = 0; i < count; i++) {
        duk_push_number(ctx, lerpf(f, params[i].start, params[i].end));
        duk_put_prop_string(ctx, -2, params[i].name);   // throws when source is no object
    }
    duk_pop_2(ctx);   // source, element
}

// Natives

duk_ret_t tweenEase(duk_context* ctx) {
    f32 t = (f32)duk_get_number(ctx, -2);
    int32 kind = jsGetInt(ctx, -1);
    duk_push_number(ctx, ease(t, kind));
    return 1;
}

duk_ret_t setFontTag(duk_context* ctx) {
    const char* tag = jsGetText(ctx, -2);
    const char* fontName = jsGetText(ctx, -1);
    if (!tag || !fontName) {
        logMsg("setFontTag: the tag and the font name must be strings");
        return 0;
    }
    // A tag naming a missing font would end the program at the first text that uses it.
    if (fontName[0] && !fontExists(fontName)) {
        logMsg("setFontTag: no font named %s", fontName);
        return 0;
    }
    // Each tag holds two blocks of the allocation table: a script loop must not fill it.
    Map* tags = engine->sprites.fontTags;
    if (!mapHas(tags, tag) && tags->count >= FONT_TAGS_MAX) {
        logMsg("setFontTag: too many font tags (at most %d), %s not stored", FONT_TAGS_MAX, tag);
        return 0;
    }
    mapSetString(tags, tag, fontName);
    return 0;
}

duk_ret_t streamEmbeddedTexture(duk_context* ctx) {
    const char* names[1] = {jsGetText(ctx, -1)};
    setStreamEmbedded(names, 1, 1);
    return 0;
}

duk_ret_t openSoftwareKeyboard(duk_context*) {
    platformOpenSoftwareKeyboard(1);
    return 0;
}

duk_ret_t rnd_internal(duk_context* ctx) {
    duk_push_number(ctx, randomUnit());
    return 1;
}

duk_ret_t iterTweens_internal(duk_context* ctx) {
    duk_idx_t tweens = duk_normalize_index(ctx, -1);
    duk_size_t n = duk_get_length(ctx, tweens);
    for (duk_size_t k = 0; k < n; k++) {
        stepTween(ctx, tweens, (duk_uarridx_t)k);
    }
    return 0;
}

duk_ret_t getUrl_internal(duk_context* ctx) {
    (void)jsGetText(ctx, -1);
    return 0;
}
