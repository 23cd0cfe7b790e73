// Replay recording and playback. Reads and writes the raw pointer globals of input.h and the
// `Engine` block's ReplaySystem; files go through the platform layer, the cursor is a sprite.
#include "replay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "engine.h"
#include "input.h"
#include "sdl2_platform.h"
#include "strings.h"
#include "zellSprite.h"

static const char* const SHIPPED_FOLDER = "assets/info/replay/";   // shipped replays: catalogue paths holding this
static const char* const REPLAY_NAME    = "replay%d.rpl";          // saved and played replays in the working folder
constexpr int32  REPLAY_FORMAT_VERSION  = 1;                       // line 1 of a replay file
constexpr int32  REPLAY_HEADER_LINES    = 3;                       // version, frame count, seed
constexpr int32  REPLAY_TEXT_CAPACITY   = 1024;                    // first capacity of the saved text
constexpr int32  SHIPPED_SLOT           = 9;                       // the slot that plays the selected shipped replay
constexpr int32  CURSOR_SIZE            = 32;                      // side of the playback cursor square
constexpr uint32 CURSOR_COLOUR          = 0xFFFFFF;                // white square
constexpr uint32 CURSOR_DOWN_TINT       = 0xFFFF0000u;             // opaque red while the played button is down
constexpr int32  CURSOR_LAYER           = 9999;                    // above everything the story draws

static ReplaySystem* replay() { return &engine->replay; }

// A key released this frame while Ctrl is held.
static byte commandReleased(int32 key) { return keyIsDown(KEY_CTRL) && keyJustReleased(key); }

// Shipped replays are opened on disk by their catalogue path, so a path that is absolute or
// climbs out of the folder ("..") is never listed or played.
static bool isShippedReplay(const AssetEntry* e) {
    return e->used && strstr(e->path, SHIPPED_FOLDER) && pathStaysInside(e->path);
}

static void buildShippedList(ReplaySystem* r) {
    int32 found = 0;
    findAllAssets(SHIPPED_FOLDER, ASSET_ANY, r->list, &found);
    r->listCount = 0;
    for (int32 i = 0; i < found; i++) {
        if (isShippedReplay(r->list[i])) r->list[r->listCount++] = r->list[i];
    }
}

// The step, in its order

static void recordFrame(ReplaySystem* r) {
    if (r->frameCount >= REPLAY_FRAMES_MAX) {
        printf("Out of frames\n");
        return;
    }
    ReplayFrame* f = &r->frames[r->frameCount++];
    f->x = rawMouseX;
    f->y = rawMouseY;
    f->down = (rawMouseDown || rawMouseLatched) ? 1 : 0;   // what this frame's mouse step will see
}

// Returns 0 when the playback ended in this frame.
static byte playFrame(ReplaySystem* r) {
    if (r->playIndex >= r->frameCount) {
        printf("Replay over.\n");
        stopPlayback();
        return 0;
    }
    const ReplayFrame* f = &r->frames[r->playIndex++];
    rawMouseX = f->x;
    rawMouseY = f->y;
    rawMouseDown = f->down;
    rawMouseLatched = 0;   // a real click during playback must not reach the frame
    Sprite* cursor = r->cursor;
    cursor->layer = CURSOR_LAYER;
    cursor->x = (f32)(f->x - cursor->width / 2);
    cursor->y = (f32)(f->y - cursor->height / 2);
    cursor->tint = f->down ? CURSOR_DOWN_TINT : 0;
    return 1;
}

static void moveSelection(ReplaySystem* r, int32 move) {
    if (!r->listLoaded) {
        r->listLoaded = 1;
        buildShippedList(r);
    }
    if (r->listCount == 0) {
        printf("No replays in %s\n", SHIPPED_FOLDER);
        return;
    }
    r->listSelected += move;
    if (r->listSelected >= r->listCount) r->listSelected = 0;
    if (r->listSelected < 0) r->listSelected = r->listCount - 1;
    printf("Replay %s selected (Ctrl+9 Ctrl+p to play)\n", r->list[r->listSelected]->path);
}

// A refused command ends the step, so no later command of the frame is read.
static void readCommands(ReplaySystem* r) {
    if (commandReleased(KEY_R)) {
        if (r->playing) return;
        if (r->recording) stopRecording();
        else startRecording();
    }
    if (commandReleased(KEY_P)) {
        if (r->recording) return;
        if (r->playing) stopPlayback();
        else startPlayback();
    }
    for (int32 digit = 0; digit <= 9; digit++) {
        if (!commandReleased(KEY_0 + digit)) continue;
        r->slot = digit;
        r->loaded = 0;
        printf("Switched to replay slot %d\n", digit);
    }
    int32 move = 0;
    if (commandReleased(KEY_Q)) {
        if (r->recording || r->playing) return;
        move = -1;
    }
    if (commandReleased(KEY_E)) {
        if (r->recording || r->playing) return;
        move = 1;   // E is read after Q and replaces its move
    }
    if (move) moveSelection(r, move);
}

void updateReplay() {
    ReplaySystem* r = replay();
    if (r->recording) recordFrame(r);
    if (r->playing && !playFrame(r)) return;   // the frame that ends a playback reads no command
    readCommands(r);
}

// Transitions

void startRecording() {
    ReplaySystem* r = replay();
    r->seed = (int32)time(nullptr);
    srand((unsigned)r->seed);
    printf("Started recording seed: %ld (%0.1fkb)\n", (long)r->seed, (double)sizeof(r->frames) / 1024.0);
    r->recording = 1;
    r->frameCount = 0;
}

// The first free name from `slot` upward, taken by exclusive create: an existing file, even an
// unreadable one or a dangling link, is never opened. Null after a failure other than a taken name.
static FILE* createReplayFile(int32 slot, char* name) {
    for (int32 n = slot; n < INT32_MAX; n++) {
        snprintf(name, REPLAY_NAME_SIZE, REPLAY_NAME, n);
        byte taken = 0;
        FILE* f = createNewFile(name, &taken);
        if (f || !taken) return f;
    }
    return nullptr;
}

void stopRecording() {
    ReplaySystem* r = replay();
    printf("Ending recording, got %d frames\n", r->frameCount);

    StringBuffer* text = newStringWithCapacity(REPLAY_TEXT_CAPACITY);
    char line[REPLAY_LINE_SIZE];
    snprintf(line, sizeof line, "%d\n%d\n%ld\n", REPLAY_FORMAT_VERSION, r->frameCount, (long)r->seed);
    stringAppend(text, line, -1);
    for (int32 i = 0; i < REPLAY_FRAMES_MAX; i++) {
        const ReplayFrame* f = &r->frames[i];
        snprintf(line, sizeof line, "%d %d %d\n", f->x, f->y, (int)f->down);
        stringAppend(text, line, -1);
    }

    char name[REPLAY_NAME_SIZE];
    if (FILE* f = createReplayFile(r->slot, name)) {
        printf("Saving to %s\n", name);
        if (!writeTextAndClose(f, text->buf, name)) {
            remove(name);
            printf("Removed the partial file %s\n", name);
        }
    }
    stringFree(text);
    r->recording = 0;
    r->loaded = 1;   // the table holds the recording, saved or not
}

void startPlayback() {
    ReplaySystem* r = replay();
    if (!r->loaded) {
        if (r->listLoaded && r->slot == SHIPPED_SLOT && r->listCount > 0) {
            // The list is built once; its entry may have been released or reused since.
            const AssetEntry* e = r->list[r->listSelected];
            if (isShippedReplay(e)) loadReplay(e->path);
            else printf("File %s doesn't exist\n", e->path);
        } else {
            char name[REPLAY_NAME_SIZE];
            snprintf(name, sizeof name, REPLAY_NAME, r->slot);
            loadReplay(name);
        }
    }
    printf("Started playback with seed %ld\n", (long)r->seed);
    srand((unsigned)r->seed);
    r->cursor = spriteCreate(nullptr, nullptr, 0);
    spriteFillColour(r->cursor, CURSOR_SIZE, CURSOR_SIZE, CURSOR_COLOUR);
    r->playing = 1;
    r->playIndex = 0;
}

void stopPlayback() {
    ReplaySystem* r = replay();
    printf("Ending playback\n");
    if (r->cursor) spriteDestroy(r->cursor);
    r->cursor = nullptr;
    r->playing = 0;
    // The pointer as the real events left it, not as the last played frame did (a replay that
    // ended with the button down would otherwise hold it until the next real button event), and
    // without an edge in this frame.
    mouseResumePolled();
}

// Files

// Numbers of one line, each through strtol; only blanks (and a carriage return) may follow the last.
static bool parseLineNumbers(const char* line, long* out, int32 count) {
    const char* c = line;
    for (int32 i = 0; i < count; i++) {
        char* end = nullptr;
        out[i] = strtol(c, &end, 10);
        if (end == c) return false;
        c = end;
    }
    while (*c == ' ' || *c == '\t' || *c == '\r') c++;
    return *c == 0;
}

static int32 clampCoord(long v) {
    if (v < -REPLAY_COORD_MAX) return -REPLAY_COORD_MAX;
    if (v > REPLAY_COORD_MAX) return REPLAY_COORD_MAX;
    return (int32)v;
}

void loadReplay(const char* path) {
    ReplaySystem* r = replay();
    char* text = nullptr;
    int32 size = readWholeFile(path, &text);
    if (size == 0) {
        printf("File %s doesn't exist\n", path);
        free(text);   // an empty file still comes as a block
        return;
    }

    r->frameCount = 0;
    int32 declared = 0;
    char line[REPLAY_LINE_SIZE];
    const char* at = text;
    const char* end = text + size;
    for (int32 lineNumber = 1; at < end; lineNumber++) {
        const char* feed = (const char*)memchr(at, '\n', (size_t)(end - at));
        size_t length = feed ? (size_t)(feed - at) : (size_t)(end - at);
        if (length == 0 || (length == 1 && at[0] == '\r')) break;   // an empty line ends the replay
        if (length >= (size_t)REPLAY_LINE_SIZE) {
            printf("Replay %s: line %d is too long, kept %d frames\n", path, lineNumber, r->frameCount);
            break;
        }
        memcpy(line, at, length);
        line[length] = 0;
        at = feed ? feed + 1 : end;

        long numbers[3];
        bool isFrame = lineNumber > REPLAY_HEADER_LINES;
        if (!parseLineNumbers(line, numbers, isFrame ? 3 : 1)) {
            printf("Replay %s: line %d is not understood, kept %d frames\n", path, lineNumber, r->frameCount);
            break;
        }
        if (lineNumber == 1) continue;   // the format version is not used
        if (lineNumber == 2) {
            long n = numbers[0];
            declared = n < 0 ? 0 : n > REPLAY_FRAMES_MAX ? REPLAY_FRAMES_MAX : (int32)n;
            continue;
        }
        if (lineNumber == 3) {
            r->seed = (int32)numbers[0];   // cut to 32 bits, so a seed written unsigned seeds the same
            continue;
        }
        ReplayFrame* f = &r->frames[r->frameCount++];
        f->x = clampCoord(numbers[0]);
        f->y = clampCoord(numbers[1]);
        f->down = numbers[2] != 0 ? 1 : 0;
        if (r->frameCount >= declared) break;   // tested after the store: a declared 0 still reads one frame
    }
    free(text);
}
