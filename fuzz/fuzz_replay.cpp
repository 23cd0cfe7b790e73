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
#include "support/testSupport.h"

static char folder[] = "/tmp/pellora-fuzz-replay-XXXXXX";

static void removeFolder() {
    remove("replay0.rpl");
    rmdir(folder);
}

static void setUp() {
    startBareEngine();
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
