// Asset downloads: the scripts queue catalogue names with URLs (`streamQueue` in Game), and
// the frame step works the queue off one blocking download per frame; each body joins the
// catalogue under its name, and a story file (".yonde", ".js") runs at once after a 2xx answer.
// A refused request, a failed transfer and an answer other than 2xx are said on screen too.
// Leans on the platform's fetch (curl_networking), the asset catalogue and the story text module.
#pragma once
#include <duktape.h>

#include "types.h"

// Native (argument k of n at stack index k - n)
duk_ret_t streamAsset(duk_context* ctx);       // (name, URL) queues a download; refuses, with a message, non-texts, an empty
                                               // name, a name of 256+ characters, an absolute name or one with a ".."
                                               // component, and a request past STREAMS_MAX

// Frame step and shut-down
void updateAssetStreams();                     // the next download when none runs (blocks this frame), then the reset of a worked-off queue
void onAssetStreamed(char* data, int32 size);  // the download's DataCallback: registers the body under the name at `done` (dropped with a
                                               // message when the catalogue is full), runs a story file after a 2xx transfer, then advances
void releaseAssetStreams();                    // releases the waiting names and URLs; the counts become 0 (story shut-down)
