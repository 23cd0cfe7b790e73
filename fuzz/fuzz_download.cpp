// Fuzz target of a download's body as the queue registers it: one request queued under a name
// that the first byte picks (a story file, a script, a picture or another file) with the HTTP
// status it also picks, then the rest handed to onAssetStreamed as the transfer's body, which
// registers it and runs a story file through runMod (the shipped story converter). No network.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "asset.h"
#include "curl_networking.h"
#include "engine.h"
#include "game.h"
#include "js.h"
#include "memoryTools.h"
#include "sdl2_platform.h"   // readWholeFile
#include "story.h"
#include "strings.h"
#include "support/testSupport.h"   // stopStoryHeap

static const char* const NAMES[] = {"net/f.yonde", "net/f.js", "net/f.png", "net/f.txt"};
static const int32 STATUSES[] = {200, 404, 0, 206};
static const size_t BODY_MAX = 1 << 20;   // bytes of body taken from one input

// The natives a downloaded story reaches without a window (the image natives need GL).
static const struct {
    const char* name;
    duk_c_function fn;
    int32 args;
} NATIVES[] = {
    {"addPassage", addPassage, 2},       {"streamAsset", streamAsset, 2},   {"execAsset", execAsset, 1},
    {"append_internal", append_internal, 1}, {"setMainText", setMainText, 1},
    {"gotoPassage_internal", gotoPassage_internal, 1},
};

static char* converter;   // the story converter's source, read once

static void readConverter() {
#ifdef PELLORA_SOURCE_DIR
    readWholeFile(PELLORA_SOURCE_DIR "/assets/info/passageParser.js", &converter);
#endif
    if (!converter) converter = strdup("function runMod(text) { return text; }");
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine = (Engine*)calloc(1, sizeof(Engine));
    engine->gameWidth = 1280;
    engine->gameHeight = 720;
    assetSystem = &engine->assets;
    readConverter();
    return 0;
}

// A fresh interpreter and Game for each input, freed at its end: an input leaves nothing
// behind for the next, so every allocation it makes is freed within it and a leak shows.
static void openHeap() {
    initJs();
    jsErrorHook = onJsError;
    for (const auto& n : NATIVES) registerJsNative(n.name, n.fn, n.args);
    game = (Game*)trackedCalloc((int32)sizeof(Game));
    // msg is fixed: without one the runtime's own panel shows messages, and that needs the
    // sprites and fonts this target has not got; a body cannot take it away.
    evalJs("Object.defineProperty(this, 'msg', {value: function (text, options) {}});"
           "function clear() {} function append(text) {}");
    evalJs(converter);
}

static void closeHeap() {
    releaseAssetStreams();   // what the body queued itself
    freeAllPassages();
    releaseAllAssets();
    memset(&engine->assets, 0, sizeof(AssetSystem));
    stopStoryHeap();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size - 1 > BODY_MAX) return 0;
    openHeap();

    AssetStreamQueue* q = &game->streamQueue;
    q->names[q->nameCount++] = COPY_STRING(NAMES[data[0] & 3]);
    q->urls[q->urlCount++] = COPY_STRING("http://127.0.0.1/f");
    lastDownloadStatus = STATUSES[(data[0] >> 2) & 3];
    int32 bodySize = (int32)(size - 1);
    char* body = (char*)TRACKED_MALLOC((size_t)bodySize + 1);   // as the HTTP layer delivers it
    memcpy(body, data + 1, (size_t)bodySize);
    body[bodySize] = 0;
    lastDownloadSize = bodySize;
    onAssetStreamed(body, bodySize);

    closeHeap();
    return 0;
}
