// Shared set-up of the fuzz targets: one Engine block for the whole run, without window or
// sound device, the catalogue filled from memory or from the repository's shipped assets,
// GPU uploads replaced by a fake. Header only, included by each fuzz_*.cpp that wants it.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "asset.h"
#include "engine.h"
#include "memoryTools.h"
#include "sdl2_platform.h"   // WINDOW_WIDTH, WINDOW_HEIGHT

static void   fuzzUpload(byte* pixels, AssetEntry* entry, byte) { free(pixels), entry->texture = 1; }
static void   fuzzDelete(AssetEntry* entry) { entry->texture = 0; }
static uint32 fuzzClock() { return 0; }

// A zeroed Engine (game size, step) with fake uploads; with shipped, every file under the
// repository's assets is catalogued, as start-up does. Call once, from LLVMFuzzerInitialize.
static inline void fuzzStartEngine(bool shipped) {
    engine = (Engine*)calloc(1, sizeof(Engine));
    engine->gameWidth = WINDOW_WIDTH;
    engine->gameHeight = WINDOW_HEIGHT;
    engine->platform = 1;
    engine->dt = 1.0f / 60.0f;
    engine->sound.masterVolume = 1.0f;
    assetSystem = &engine->assets;
    setAssetGpuHooks(fuzzUpload, fuzzDelete, fuzzClock);
    if (!shipped) return;
    if (chdir(PELLORA_SOURCE_DIR) != 0) {
        fprintf(stderr, "cannot change to %s\n", PELLORA_SOURCE_DIR);
        exit(1);
    }
    initAssets(&engine->assets);
}

// A tracked copy of the input followed by a zero byte, as the catalogue holds every file.
static inline char* fuzzTrackedCopy(const uint8_t* data, size_t size) {
    char* block = (char*)TRACKED_MALLOC(size + 1);
    if (size) memcpy(block, data, size);
    block[size] = 0;
    return block;
}

// The file entry of path holding the input from now on: the same entry for every input (its
// earlier data released, in use again), so a long run never fills the catalogue.
static inline AssetEntry* fuzzSetAsset(const char* path, const uint8_t* data, size_t size) {
    AssetKind kind = assetKindOfPath(path);
    for (int32 i = 0; i < assetSystem->count; i++) {
        AssetEntry* e = &assetSystem->entries[i];
        if (e->kind != kind || strcmp(e->path, path) != 0) continue;
        releaseAsset(e);
        e->used = 1;
        e->data = fuzzTrackedCopy(data, size);
        e->size = (int32)size;
        e->dataFromCHeap = 0;
        return e;
    }
    registerAsset(path, fuzzTrackedCopy(data, size), (int32)size);
    return findAsset(path, kind);
}
