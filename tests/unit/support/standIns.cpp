// Stand-ins for the GL side and an engine block started on them.
// Leans on the engine's seams: spriteSetCanvasOps, setAssetGpuHooks, the particle and tile draw hooks.
#include "standIns.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#define STB_IMAGE_WRITE_STATIC  // the tests that encode images themselves keep their own copy
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "asset.h"
#include "engine.h"
#include "map.h"
#include "memoryTools.h"
#include "tilemap.h"
#include "zellParticleSystem.h"

// Zero at start, so the first canvas gets number 1. stopEngineWithoutGl never resets it, so
// numbers keep rising across engines started in one process.
static uint32 nextCanvasTexture;

// Each canvas gets a fresh nonzero texture number. Its texture size is set to exactly the sprite's
// size, so code that reads textureWidth and textureHeight sees no padding.
static void numberCanvas(Sprite* s) {
    s->canvasTexture = ++nextCanvasTexture;
    s->textureWidth = s->width;
    s->textureHeight = s->height;
}
// These accept every call and change nothing, so sprite drawing and clearing run with no GL.
static void noSprite(Sprite*) {}
static void noBlitImage(AssetEntry*, Sprite*, const BlitParams*) {}
static void noBlitNamed(const char*, Sprite*, const BlitParams*) {}
static void noBlitSprite(Sprite*, Sprite*, const BlitParams*) {}
static void noFill(Sprite*, int32, int32, int32, int32, uint32) {}

// The initializer is positional: entries follow the order of SpriteCanvasOps' fields, numberCanvas
// takes the first slot, and the last slot stays null.
const SpriteCanvasOps CANVAS_STAND_INS = {numberCanvas, noSprite, noSprite, noBlitImage, noBlitNamed,
                                          noBlitSprite, noFill,   noSprite, noSprite, nullptr};

// This takes the decoded pixels and frees them at once. Texture 1 marks the entry as uploaded
// without any GL call.
static void releasePixels(byte* pixels, AssetEntry* entry, byte) {
    entry->texture = 1;
    free(pixels);
}
static void forgetTexture(AssetEntry* entry) { entry->texture = 0; }
static uint32 stoppedClock() { return 0; }

// calloc leaves every other Engine field zero. The GPU hooks go in before the sprite and tile-map
// systems start, so anything they load goes through releasePixels.
void startEngineWithoutGl() {
    engine = (Engine*)calloc(1, sizeof(Engine));
    assetSystem = &engine->assets;
    engine->gameWidth = 1280;
    engine->gameHeight = 720;
    engine->dt = 1.0f / 60.0f;
    setAssetGpuHooks(releasePixels, forgetTexture, stoppedClock);
    initSpriteSystem(&engine->sprites);
    initTilemapSystem(&engine->tilemaps);
    spriteSetCanvasOps(&CANVAS_STAND_INS);
}

void stopEngineWithoutGl() {
    // Nothing in the engine releases particle systems or the tile map at shut-down.
    for (int32 i = 0; i < PARTICLE_SYSTEMS_MAX; i++) {
        ParticleSystem* ps = &engine->particleSystems[i];
        // The arrays come from the tracked allocator, so they are freed through it. The struct is
        // then reset so no freed pointer stays behind.
        if (ps->particles) TRACKED_FREE(ps->particles);
        if (ps->frames) TRACKED_FREE(ps->frames);
        *ps = ParticleSystem{};
    }
    clearTilemap();
    // spriteDestroy runs on every slot, whatever its state.
    for (int32 i = 0; i < SPRITES_MAX; i++) spriteDestroy(&engine->sprites.sprites[i]);
    mapDestroy(engine->sprites.fontTags);
    releaseAllAssets();
    setAssetGpuHooks(nullptr, nullptr, nullptr);
    spriteSetCanvasOps(nullptr);
    setParticleDrawHook(nullptr);
    setTileDrawHook(nullptr);
    free(engine);
    engine = nullptr;
    assetSystem = nullptr;
}

// The block is one byte longer than the data and ends in a zero, so parsers can read it as a C
// string. With size 0 it holds only that zero.
void registerTestAsset(const char* path, const void* bytes, size_t size) {
    char* block = (char*)TRACKED_MALLOC(size + 1);
    if (size) memcpy(block, bytes, size);
    block[size] = 0;
    registerAsset(path, block, (int32)size);
}

static void appendBytes(void* context, void* data, int size) {
    std::string* out = (std::string*)context;
    out->append((const char*)data, (size_t)size);
}

// Rows are tightly packed: a stride of width * 4 bytes.
std::string encodePng(const void* rgba, int32 width, int32 height) {
    std::string png;
    stbi_write_png_to_func(appendBytes, &png, width, height, 4, rgba, width * 4);
    return png;
}
