// Asset downloads: the queue native, the frame's download step and the download callback.
// One request at a time, in queue order; every path through the callback advances the queue.
// Leans on the platform's fetch, the asset catalogue and runStoryText; state lives in `game`.
#include "assetStreams.h"

#include <cstring>

#include "asset.h"
#include "curl_networking.h"   // lastDownloadStatus
#include "game.h"
#include "js.h"
#include "memoryTools.h"
#include "sdl2_platform.h"     // platformFetchUrl
#include "story.h"             // runStoryText, showMsg
#include "strings.h"

static const char* const STORY_ENDINGS[] = {".yonde", ".js"};   // downloads that run once registered

static bool isStoryFileName(const char* name) {
    for (const char* ending : STORY_ENDINGS) {
        if (endsWith(name, ending)) return true;
    }
    return false;
}

static bool isSuccessStatus(int32 status) { return status >= 200 && status < 300; }

// Native

duk_ret_t streamAsset(duk_context* ctx) {
    const char* name = jsGetText(ctx, jsArg(0, 2));
    const char* url = jsGetText(ctx, jsArg(1, 2));
    AssetStreamQueue* q = &game->streamQueue;
    if (!name || !url) {
        showMsg("streamAsset needs an asset name and a URL as texts");
    } else if (!name[0]) {
        showMsg("streamAsset needs an asset name that is not empty");
    } else if (strlen(name) >= (size_t)ASSET_PATH_SIZE) {
        showMsg("streamAsset: an asset name has at most %d characters, %.64s... is not queued", ASSET_PATH_SIZE - 1,
                name);
    } else if (!pathStaysInside(name)) {
        // Catalogue paths are opened on disk by some readers (shipped replays), and a story file
        // runs: a name must not reach outside the program's folder.
        showMsg("streamAsset: the asset name %s is absolute or climbs out with \"..\", it is not queued", name);
    } else if (q->nameCount >= STREAMS_MAX || q->urlCount >= STREAMS_MAX) {
        showMsg("streamAsset: %d downloads are queued, %s is not queued", STREAMS_MAX, name);
    } else {
        q->names[q->nameCount++] = COPY_STRING(name);
        q->urls[q->urlCount++] = COPY_STRING(url);
    }
    return 0;
}

// Frame step and shut-down

void updateAssetStreams() {
    AssetStreamQueue* q = &game->streamQueue;
    if (!q->busy && q->nameCount > q->done) {
        q->busy = 1;
        platformFetchUrl(q->urls[q->done], onAssetStreamed);
    }
    if (q->done == q->urlCount) {
        q->nameCount = 0;
        q->urlCount = 0;
        q->done = 0;
    }
}

void onAssetStreamed(char* data, int32 size) {
    AssetStreamQueue* q = &game->streamQueue;
    ENGINE_ASSERT(q->done < q->nameCount);   // only ever the callback of a queued request
    char* name = q->names[q->done];
    char* url = q->urls[q->done];
    int32 status = lastDownloadStatus;
    q->lastStatus = status;
    AssetEntry* entry = nullptr;
    if (!canAppendAsset()) {   // the last entries are kept for the story's own pictures and fonts
        showMsg("streamAsset: the asset catalogue is full, %s is dropped", name);
        TRACKED_FREE(data);
    } else {
        entry = registerAsset(name, data, size);
    }
    if (entry && isStoryFileName(name)) {
        // The entry just registered: an older one of the same path must not run in its place.
        if (isSuccessStatus(status)) runStoryText(entry->data);
        else if (status == 0) showMsg("streamAsset: %s did not run, its download failed", name);
        else showMsg("streamAsset: %s did not run, the server answered %d", name, status);
    } else if (entry && status == 0) {
        showMsg("streamAsset: the download of %s failed (%.128s)", name, url);
    } else if (entry && !isSuccessStatus(status)) {
        showMsg("streamAsset: the server answered %d for %s (%.128s)", status, name, url);
    }
    q->names[q->done] = nullptr;
    q->urls[q->done] = nullptr;
    q->done++;
    q->busy = 0;
    TRACKED_FREE(name);
    TRACKED_FREE(url);
}

void releaseAssetStreams() {
    AssetStreamQueue* q = &game->streamQueue;
    for (int32 i = q->done; i < q->nameCount; i++) {
        TRACKED_FREE(q->names[i]);
        TRACKED_FREE(q->urls[i]);
        q->names[i] = nullptr;
        q->urls[i] = nullptr;
    }
    q->nameCount = 0;
    q->urlCount = 0;
    q->done = 0;
    q->busy = 0;
}
