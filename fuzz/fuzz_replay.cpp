// Replay files are outside data. Each input is written as "replay0.rpl" in a temporary working
// folder and read the way playback reads it (startPlayback, hence loadReplay), then played to its
// end through the replay and mouse steps; the cursor's canvas goes to stand-ins.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "engine.h"
#include "input.h"
#include "replay.h"
#include "zellSprite.h"

static void noSprite(Sprite*) {}
static void fakeCreate(Sprite* s) { s->canvasTexture = 1; }
static void noBlitImage(AssetEntry*, Sprite*, const BlitParams*) {}
static void noBlitNamed(const char*, Sprite*, const BlitParams*) {}
static void noBlitSprite(Sprite*, Sprite*, const BlitParams*) {}
static void noFill(Sprite*, int32, int32, int32, int32, uint32) {}
static const SpriteCanvasOps STAND_INS = {fakeCreate,   noSprite, noSprite, noBlitImage, noBlitNamed,
                                          noBlitSprite, noFill,   noSprite, noSprite};

static char folder[] = "/tmp/pellora-fuzz-replay-XXXXXX";

static void removeFolder() {
    remove("replay0.rpl");
    rmdir(folder);
}

static void setUp() {
    engine = (Engine*)calloc(1, sizeof(Engine));
    engine->gameWidth = 1280;
    engine->gameHeight = 720;
    engine->viewWidth = 1280.0f;
    engine->viewHeight = 720.0f;
    for (int32 k = 0; k < KEYS_MAX; k++) engine->keyStates[k] = KEY_RELEASED;
    initSpriteSystem(&engine->sprites);
    spriteSetCanvasOps(&STAND_INS);
    if (!mkdtemp(folder) || chdir(folder) != 0) abort();
    atexit(removeFolder);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!engine) setUp();
    FILE* f = fopen("replay0.rpl", "wb");
    if (!f) abort();
    fwrite(data, 1, size, f);
    fclose(f);

    ReplaySystem* r = &engine->replay;
    r->slot = 0;
    r->loaded = 0;
    startPlayback();
    while (r->playing) {
        updateReplay();
        mouseStep();
        clearMouseEdges();
    }
    return 0;
}
