// Engine start-up, the frame loop and the exit handler.
// Leans on the platform layer, the input steps and every engine system.
#include "engine.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <malloc.h>

#include "input.h"
#include "map.h"
#include "matrix.h"
#include "memoryTools.h"
#include "sdl2_platform.h"

constexpr int32 FRAME_MS = 16;
// The GL driver takes several megabytes for each frame's scene and frees them again: the heap
// keeps that much mapped rather than returning it to the kernel and faulting it back in.
constexpr int32 HEAP_TRIM_THRESHOLD = 256 * 1024 * 1024;   // free heap top kept before trimming
constexpr int32 HEAP_TOP_PAD        = 16 * 1024 * 1024;    // extra taken whenever the heap grows
constexpr int32 HEAP_MMAP_THRESHOLD = 32 * 1024 * 1024;    // blocks below this come from the heap, not their own mapping
static const char* BUILD_TIME_TEXT = "1583684192";

Engine* engine;

static void printBudgetLine(const char* name, size_t bytes) {
    printf("%s system: %3.fmb\n", name, (double)bytes / 1048576.0);
}

byte engineRun(EngineCallback init, EngineCallback update) {
    mallopt(M_TRIM_THRESHOLD, HEAP_TRIM_THRESHOLD);
    mallopt(M_TOP_PAD, HEAP_TOP_PAD);
    mallopt(M_MMAP_THRESHOLD, HEAP_MMAP_THRESHOLD);
    printf("Windows leak check enabled\n");
    setbuf(stdout, nullptr);
    printBudgetLine("Asset", sizeof(AssetSystem));
    printBudgetLine("Renderer", sizeof(Renderer));
    printBudgetLine("Sprite", sizeof(SpriteSystem));
    printBudgetLine("Tilemap", sizeof(TilemapSystem));
    printBudgetLine("Sound", sizeof(SoundSystem));
    printf("Engine total: %.3f\n", (double)sizeof(Engine) / 1048576.0);

    engine = (Engine*)platformInit((int32)sizeof(Engine));

    engine->platform = platformId;
    engine->buildTime = parseBuildTime(BUILD_TIME_TEXT);
    engine->gameWidth = WINDOW_WIDTH;
    engine->gameHeight = WINDOW_HEIGHT;
    engine->viewWidth = (f32)WINDOW_WIDTH;
    engine->viewHeight = (f32)WINDOW_HEIGHT;
    engine->initCallback = init;
    engine->updateCallback = update;
    engine->dt = 1.0f / 60.0f;
    for (int32 k = 0; k < KEYS_MAX; k++) engine->keyStates[k] = KEY_RELEASED;

    initAssets(&engine->assets);
    initRenderer(&engine->renderer);
    initSpriteSystem(&engine->sprites);
    initTilemapSystem(&engine->tilemaps);
    initSound();
    srand((unsigned)time(nullptr));

    if (engine->initCallback) engine->initCallback();
    atexit(engineShutdown);

    // The watch over the system's quit stays until the exit handler has run (the platform layer
    // stands it down from an exit handler of its own, registered before this one): the story's
    // shut-down runs script code too, and a system quit is bounded until the process has ended.
    while (!quitRequested) engineFrame();
    return quitRequested;
}

// Frame steps that walk a pool, kept apart so engineFrame reads as its order.
static void updateSprites() {
    for (int32 i = 0; i < SPRITES_MAX; i++) {
        if (engine->sprites.sprites[i].inUse) spriteUpdate(&engine->sprites.sprites[i]);
    }
}

static void updateParticleSystems() {
    for (int32 i = 0; i < PARTICLE_SYSTEMS_MAX; i++) {
        if (engine->particleSystems[i].active) particleSystemUpdate(&engine->particleSystems[i]);
    }
}

static void buildViewMatrices(Matrix3* camera, Matrix3* gameScale) {
    matrixIdentity(camera);
    matrixTranslate(camera, -engine->cameraX, -engine->cameraY);
    matrixIdentity(gameScale);
    matrixScale(gameScale, (f32)engine->gameWidth / engine->viewWidth, (f32)engine->gameHeight / engine->viewHeight);
}

void engineFrame() {
    Sprite* drawList[SPRITES_MAX];
    Matrix3 camera, gameScale;

    uint32 frameStart = platformTicks();
    engine->time = (f32)((f64)frameStart / 1000.0);
    platformPollEvents();
    rendererStartFrame();
    updateReplay();
    mouseStep();
    if (engine->updateCallback) engine->updateCallback();
    updateSprites();
    updateParticleSystems();
    keyStep();
    clearMouseEdges();
    engine->visibleSpriteCount = buildDrawList(drawList);
    snapCamera();
    buildViewMatrices(&camera, &gameScale);
    byte drawn = renderSprites(drawList, engine->visibleSpriteCount, &gameScale, &camera);
    updateSound();
    if (drawn) platformSwapWindow();   // a still frame: the window keeps what the last swap showed
    platformSleep(frameSleepMs(frameStart, platformTicks()));
}

void engineShutdown() {
    engineMarkExiting();
    if (engine->deinitCallback) engine->deinitCallback();
    shutdownSound();
    releaseAllAssets();
    for (int32 i = 0; i < SPRITES_MAX; i++) {
        if (engine->sprites.sprites[i].inUse) spriteDestroy(&engine->sprites.sprites[i]);
    }
    mapDestroy(engine->sprites.fontTags);
    engine->sprites.fontTags = nullptr;
    if (modFilePath) {
        TRACKED_FREE(modFilePath);
        modFilePath = nullptr;
    }
    TRACKED_FREE(engine);
    engine = nullptr;
}

int compareSpriteDepth(const void* a, const void* b) {
    const Sprite* sa = *(Sprite* const*)a;
    const Sprite* sb = *(Sprite* const*)b;
    if (sa->layer < sb->layer) return -1;
    if (sa->layer > sb->layer) return 1;
    if (sa->id < sb->id) return -1;
    if (sa->id > sb->id) return 1;
    return 0;
}

int32 buildDrawList(Sprite** out) {
    int32 count = 0;
    for (int32 i = 0; i < SPRITES_MAX; i++) {
        Sprite* s = &engine->sprites.sprites[i];
        if (s->inUse && !s->isContainer) out[count++] = s;
    }
    qsort(out, (size_t)count, sizeof(Sprite*), compareSpriteDepth);
    return count;
}

void snapCamera() {
    engine->cameraX = (f32)(floor((f64)engine->cameraX * 2.0) / 2.0);
    engine->cameraY = (f32)(floor((f64)engine->cameraY * 2.0) / 2.0);
    engine->viewWidth = floorf(engine->viewWidth);
    engine->viewHeight = floorf(engine->viewHeight);
}

int32 frameSleepMs(uint32 frameStart, uint32 now) {
    uint32 elapsed = now - frameStart;
    int32 d = (int32)((uint32)FRAME_MS - elapsed);
    if ((uint32)d > 1000000u) d = 0;
    return d;
}

int64 parseBuildTime(const char* text) {
    int32 v = 0;
    for (const char* c = text; *c >= '0' && *c <= '9'; c++) v = (int32)((uint32)v * 10u + (uint32)(*c - '0'));
    return (int64)v;
}

int32 formatBuildTime(char* out) {
    time_t t = (time_t)engine->buildTime;
    struct tm utc;
    gmtime_r(&t, &utc);
    size_t n = strftime(out, BUILD_TIME_TEXT_SIZE, "%c", &utc);
    if (n == 0) out[0] = 0;   // the text did not fit: the contents are undefined otherwise
    return (int32)n;
}
