// Story runtime: start-up, the frame step and shut-down, and the table of story natives.
// Leans on the engine (frame loop, assets, sprites, input, profiler), the script host and
// the story text module; the image, audio, utility and download natives and the text area
// come from their own modules.
#include "game.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "asset.h"
#include "audioNatives.h"
#include "debugOverlay.h"
#include "engine.h"
#include "input.h"
#include "js.h"
#include "memoryTools.h"
#include "newSound.h"
#include "sdl2_platform.h"
#include "strings.h"
#include "stringTools.h"
#include "utilityNatives.h"
#include "zellSprite.h"

static const char* const MOD_FILE_NAME      = "currentMod.yonde";
static const char* const DEFAULT_FONT_NAME  = "OpenSans-Regular_40";
static const char* const PINNED_FONTS[]     = {"NunitoSans-Light_22", "NunitoSans-Light_30", "NunitoSans-Light_26"};
static const char* const START_SCRIPTS[]    = {"info/passageParser.js", "info/interConfig.js"};
static const char* const STORY_FILE         = "info/main.yonde";
static const char* const FRAME_FORMAT =
    "time = %f;mouseX = %d;mouseY = %d;mouseJustDown = %d;mouseJustUp = %d;mouseDown = %d;mouseWheel = %d;"
    "assetStreamsLeft = %d;assetStreamStatus = %d;__update();";
static const char* const FRAME_UPDATE_CALL  = "__update();";   // FRAME_FORMAT's end, left off while __update is missing
static const char* const UPDATE_FUNCTION    = "__update";
static const char* const AUDIO_ENDED_FORMAT = "getAudioById(%d).destroy();";
static const char* const NO_FILE_TEXT       = "none";     // the platform's answer when there is no save or mod file
static const char* const NULL_SAVE_TEXT     = "(null)";   // what a save of a missing text writes
static const char* const CHECKPOINT_GLOBAL  = "checkpointStr";
static const char* const CHECKPOINT_PARSE   = "data = JSON.parse(checkpointStr);";
static const char* const MOD_WRAP_HEAD      = "try {\n";
static const char* const MOD_WRAP_TAIL =
    "\n} catch (e) { msg(String(e.stack), {smallFont: true, hugeTexture: true, extraTime: 20}); }\n";
static const char* const MOD_PROGRESS_FORMAT = "clear();\nappend(\"%s\");";
static const char* const MOD_PROGRESS_TEXT  = "Loading mod asset %d/%d";   // the main text while members are filed
constexpr int32 MOD_PROGRESS_TEXT_SIZE = 64;
static const char* const MOD_ASSET_PREFIX   = "assets/";
static const char* const MOD_STORY_PATH     = "assets/main.yonde";
static const char* const MOD_STORY_NAME     = "main.yonde";   // the member of a mod's story, at the archive's top
constexpr int32 MOD_STORIES_NAMED = 3;   // main.yonde members elsewhere that the message names; the rest are counted
constexpr int32 MOD_WRAP_ROOM = 1024;   // the plain-text wrapper's buffer: the text's length plus this
constexpr int32 START_FAILURE_SIZE = 1024;   // room for a start script's error text, NUL included
static const char* const TRACE_DATA_KEY = "\x82" "Tracedata";   // the interpreter's traceback record of an error
constexpr int64 TRACE_PC_MASK    = 0xFFFFFFFF;            // its numbers: activation flags * 2^32 + pc
constexpr f64   TRACE_WORD_LIMIT = 9007199254740992.0;    // 2^53: past it a number no longer counts by one
constexpr int32 PROFILE_SCRIPT  = 0;   // profiler slot of the frame statement and __update
constexpr int32 PROFILE_RUNTIME = 1;   // profiler slot of the runtime's own step

// A native as the scripts see it.
struct StoryNative {
    const char*   name;    // global name
    duk_c_function fn;     // the native
    int32         args;    // fixed argument count
};

// The story natives in registration order. Natives are plain C: Duktape unwinds errors with
// longjmp, so no object with a destructor may be alive across a call that can throw.
static const StoryNative STORY_NATIVES[] = {
    {"addPassage", addPassage, 2},
    {"streamAsset", streamAsset, 2},
    {"execAsset", execAsset, 1},
    {"append_internal", append_internal, 1},
    {"setMainText", setMainText, 1},
    {"gotoPassage_internal", gotoPassage_internal, 1},
    {"tweenEase", tweenEase, 2},
    {"setFontTag", setFontTag, 2},
    {"streamEmbeddedTexture", streamEmbeddedTexture, 1},
    {"openSoftwareKeyboard", openSoftwareKeyboard, 0},
    {"rnd_internal", rnd_internal, 0},
    {"iterTweens_internal", iterTweens_internal, 1},
    {"getUrl_internal", getUrl_internal, 1},
    {"addImage_internal", addImage_internal, 1},
    {"addCanvasImage_internal", addCanvasImage_internal, 3},
    {"addRectImage_internal", addRectImage_internal, 3},
    {"add9SliceImage_internal", add9SliceImage_internal, 7},
    {"addEmptyImage_internal", addEmptyImage_internal, 2},
    {"setImageProps", setImageProps, 14},
    {"setImageText_internal", setImageText_internal, 2},
    {"getImageSize", getImageSize, 2},
    {"getTextSize", getTextSize, 2},
    {"getImageFrames", getImageFrames, 1},
    {"getImageProps_internal", getImageProps_internal, 1},
    {"destroyImage", destroyImage, 1},
    {"addChild_internal", addChild_internal, 2},
    {"gotoFrameNamed", gotoFrameNamed, 3},
    {"gotoFrameNum", gotoFrameNum, 3},
    {"copyPixels_internal", copyPixels_internal, 7},
    {"setImageFont", setImageFont, 2},
    {"getTextureWidth_internal", getTextureWidth_internal, 1},
    {"getTextureHeight_internal", getTextureHeight_internal, 1},
    {"setWordWrapWidth_internal", setWordWrapWidth_internal, 2},
    {"addSoundTweak", addSoundTweak, 2},
    {"playMusic_internal", playMusic_internal, 1},
    {"playEffect_internal", playEffect_internal, 1},
    {"destroyAudio", destroyAudio, 1},
    {"setAudioFlags", setAudioFlags, 3},
    {"setMasterVolume", setMasterVolume, 1},
    {"saveGame_internal", saveGame_internal, 1},
    {"loadGame_internal", loadGame_internal, 0},
    {"loadMod_internal", loadMod_internal, 0},
    {"moveTextArea_internal", moveTextArea_internal, 2},
    {"resizeTextArea_internal", resizeTextArea_internal, 2},
    {"setTextArea_internal", setTextArea_internal, 1},
    {"getTextAreaWidth_internal", getTextAreaWidth_internal, 0},
    {"getTextAreaHeight_internal", getTextAreaHeight_internal, 0},
    {"setTextAreaTint_internal", setTextAreaTint_internal, 1},
    {"setTextAreaZoomTime_internal", setTextAreaZoomTime_internal, 1},
    {"setTextAreaZoomOut_internal", setTextAreaZoomOut_internal, 0},
    {"setTextAreaZoomIn_internal", setTextAreaZoomIn_internal, 0},
    {"setTextAreaJiggle_internal", setTextAreaJiggle_internal, 2},
    {"setTextAreaRainbow_internal", setTextAreaRainbow_internal, 0},
    {"setTextAreaWave_internal", setTextAreaWave_internal, 3},
    {"resetTextAreaModes_internal", resetTextAreaModes_internal, 0},
};
constexpr int32 STORY_NATIVES_COUNT = (int32)(sizeof STORY_NATIVES / sizeof STORY_NATIVES[0]);

Game* game;

// Entry and engine callbacks

int storyMain() { return engineRun(onInit, onUpdate); }

void onInit() {
    engine->deinitCallback = onDeinit;
    initGame();
}

void onUpdate() { updateGame(); }

void onDeinit() { deinitGame(); }

// Start-up, frame step, shut-down

// A start script or the story itself: start-up cannot go on without it.
static AssetEntry* requireStoryAsset(const char* name) {
    AssetEntry* entry = findAsset(name, ASSET_ANY);
    if (!entry) printf("Failed to find story file %s\n", name);
    ENGINE_ASSERT(entry);
    return entry;
}

void initGame() {
    modFilePath = COPY_STRING(MOD_FILE_NAME);
    for (const char* font : PINNED_FONTS) {
        AssetEntry* page = getTexture(font);   // shipped pictures: one that does not decode ends start-up
        ENGINE_ASSERT(page != nullptr);
        page->group = ASSET_GROUP_PINNED_FONT;
    }
    copyStringCut(engine->sprites.defaultFontName, SPRITE_FONT_NAME_SIZE, DEFAULT_FONT_NAME);
    initJs();
    jsErrorHook = onJsError;
    registerStoryNatives();
    game = (Game*)trackedCalloc((int32)sizeof(Game));
    initProfiler(&game->profiler);
    initDebugOverlay(&game->debugOverlay);
    initTextArea(&game->textArea);
    resizeTextArea(&game->textArea, TEXT_AREA_START_WIDTH, TEXT_AREA_START_HEIGHT);
    game->textArea.canvas->layer = TEXT_AREA_LAYER;
    for (const char* name : START_SCRIPTS) runStartScript(requireStoryAsset(name));
    AssetEntry* story = requireStoryAsset(STORY_FILE);
    runStoryText(story->data);
    checkUpdateFunction();
    game->screenSprite = spriteCreate(nullptr, nullptr, 0);
    spriteMakeContainer(game->screenSprite, engine->gameWidth, engine->gameHeight);
}

void updateGame() {
    profileStart(PROFILE_SCRIPT);
    runFrameScripts();
    profileEnd(PROFILE_SCRIPT);
    profileStart(PROFILE_RUNTIME);
    if (game->textArea.enabled) drawTextArea(&game->textArea);
    updateAssetStreams();
    sweepEndedAudio();
    updateMainText();
    profileEnd(PROFILE_RUNTIME);
    if (keyJustReleased(KEY_BACKQUOTE)) {
        printf("JS: %0.2f CPP: %0.2f\n", profileAverageMs(PROFILE_SCRIPT), profileAverageMs(PROFILE_RUNTIME));
    }
    updateDebugOverlay(&game->debugOverlay);
    updateModAssets();
}

void deinitGame() {
    if (!game) return;
    destroyAllImages();
    freeAllPassages();
    releaseModQueue();
    shutdownJs();
    releaseAssetStreams();
    TRACKED_FREE(game);
    game = nullptr;
    printf("deinited\n");
}

// Pieces

void registerStoryNatives() {
    for (const StoryNative& n : STORY_NATIVES) registerJsNative(n.name, n.fn, n.args);
}

int32 storyNativeCount() { return STORY_NATIVES_COUNT; }

const char* storyNativeName(int32 index) {
    if (index < 0 || index >= STORY_NATIVES_COUNT) return nullptr;
    return STORY_NATIVES[index].name;
}

int32 formatFrameStatement(char* out, int32 size) {
    const AssetStreamQueue* q = &game->streamQueue;
    return snprintf(out, (size_t)size, FRAME_FORMAT, (double)engine->time, engine->mouseX, engine->mouseY,
                    (int)engine->mouseJustDown, (int)engine->mouseJustUp, (int)engine->mouseDown, rawMouseWheel,
                    q->urlCount - q->done, q->lastStatus);
}

// A start script runs as evalJs runs its source (eval code, `this` the global object), but
// compiled under its catalogue path, so that the interpreter's traceback names the file.
struct StartScript {
    const char* source;     // the script's text
    const char* path;       // its catalogue path, the name the traceback gives it
    byte        compiled;   // 1 once it parsed: a later failure was thrown while it ran
};

static duk_ret_t compileAndRun(duk_context* ctx, void* udata) {
    StartScript* script = (StartScript*)udata;
    duk_push_string(ctx, script->source);
    duk_push_string(ctx, script->path);
    duk_compile(ctx, DUK_COMPILE_EVAL);
    script->compiled = 1;
    duk_push_global_object(ctx);
    duk_call_method(ctx, 0);
    return 1;
}

// What a failed start script left: the error as text, and the line of the script where it
// was thrown (or did not parse), from the first traceback entry in the file; 0 when none is.
struct StartFailure {
    const char* path;                       // the script's catalogue path
    char        error[START_FAILURE_SIZE];  // the error coerced to text, cut to fit
    int32       line;                       // 0: not known (a thrown value that is no error, say)
};

// The RangeError with which the time limit stopped a run (the script host's words for it).
static bool isRunStop(duk_context* ctx, duk_idx_t error) {
    if (duk_get_error_code(ctx, error) != DUK_ERR_RANGE_ERROR) return false;
    duk_get_prop_string(ctx, error, "message");
    bool stop = duk_is_string(ctx, -1) && jsIsStopText(duk_get_string(ctx, -1));
    duk_pop(ctx);
    return stop;
}

// The interpreter stops a run between two instructions, and its traceback names, for the code
// that was running, the line of the instruction before the one it was about to run, as it does
// for an error that an instruction threw. After a jump that is another line: the turn of a loop
// lands on its first instruction, and the one before that is the code before the loop; a loop
// with an empty body is stopped there every time. So the running code's entry of the error's
// traceback record (its function, then a number: activation flags * 2^32 + pc) is moved on by
// one instruction before the stack is read. The record is the interpreter's own: anything in it
// that is not as described leaves it as it is.
static void pointStopAtNextInstruction(duk_context* ctx) {
    duk_get_prop_string(ctx, -1, TRACE_DATA_KEY);
    duk_size_t count = duk_is_object(ctx, -1) ? duk_get_length(ctx, -1) : 0;
    for (duk_size_t i = 0; i + 1 < count; i += 2) {
        duk_get_prop_index(ctx, -1, (duk_uarridx_t)i);
        bool function = duk_is_function(ctx, -1);
        duk_pop(ctx);
        if (!function) continue;   // where in the interpreter's own code the error was made
        duk_get_prop_index(ctx, -1, (duk_uarridx_t)(i + 1));
        f64 word = duk_get_number(ctx, -1);
        duk_pop(ctx);
        // A pc of 0 may be the first instruction itself: left alone
        if (word >= 1.0 && word < TRACE_WORD_LIMIT && ((int64)word & TRACE_PC_MASK) != 0) {
            duk_push_number(ctx, word + 1.0);
            duk_put_prop_index(ctx, -2, (duk_uarridx_t)(i + 1));
        }
        break;   // the first function is the code that was running
    }
    duk_pop(ctx);
}

// Called under safeCallJs with the thrown value: reading it may run the script's own code
// (a getter, a toString), which may throw in turn.
static duk_ret_t describeFailure(duk_context* ctx, void* udata) {
    StartFailure* failure = (StartFailure*)udata;
    if (duk_is_error(ctx, -1)) {
        if (isRunStop(ctx, -1)) pointStopAtNextInstruction(ctx);
        duk_get_prop_string(ctx, -1, "stack");
        const char* stack = duk_is_string(ctx, -1) ? duk_get_string(ctx, -1) : "";
        char entry[ASSET_PATH_SIZE + 2];
        snprintf(entry, sizeof entry, "(%s:", failure->path);
        const char* at = strstr(stack, entry);
        if (at) failure->line = atoi(at + strlen(entry));
        duk_pop(ctx);
    }
    copyStringCut(failure->error, START_FAILURE_SIZE, duk_safe_to_string(ctx, -1));
    return 0;
}

void runStartScript(const AssetEntry* script) {
    if (!script->data || !jsContext) return;
    StartScript run = {(const char*)script->data, script->path, 0};
    if (safeCallJs(compileAndRun, &run, 0, 1) == DUK_EXEC_SUCCESS) {
        duk_pop(jsContext);
        return;
    }
    // Said by the runtime itself: the scripts' msg may be what did not get defined, or may need
    // the __update that did not. The error value is handed to describeFailure and consumed.
    StartFailure failure = {script->path, "", 0};
    if (safeCallJs(describeFailure, &failure, 1, 1) != DUK_EXEC_SUCCESS) {
        copyStringCut(failure.error, START_FAILURE_SIZE, "an error that cannot be read");
    }
    duk_pop(jsContext);
    char where[32] = "";
    if (failure.line > 0) snprintf(where, sizeof where, " at line %d", (int)failure.line);
    if (!run.compiled) {
        tellOnNotice(
            "Start script %s does not parse%s: %s. None of it ran, so the story cannot start until it is mended",
            script->path, where, failure.error);
    } else {
        tellOnNotice(
            "Start script %s stopped%s: %s. The rest of it did not run, so the story may not work until it is mended",
            script->path, where, failure.error);
    }
}

// What the global __update holds, read under safeCallJs: a getter of the script's may throw.
struct UpdateKind {
    byte        isFunction;   // 1 when the frame can call it
    const char* kind;         // otherwise what it is, as the message names it
};

static duk_ret_t readUpdateKind(duk_context* ctx, void* udata) {
    UpdateKind* k = (UpdateKind*)udata;
    duk_get_global_string(ctx, UPDATE_FUNCTION);
    k->isFunction = duk_is_function(ctx, -1) ? 1 : 0;
    duk_int_t type = duk_get_type(ctx, -1);
    k->kind = type == DUK_TYPE_UNDEFINED ? "undefined"
              : type == DUK_TYPE_NULL    ? "null"
              : type == DUK_TYPE_BOOLEAN ? "a boolean"
              : type == DUK_TYPE_NUMBER  ? "a number"
              : type == DUK_TYPE_STRING  ? "a string"
                                         : "an object";
    return 0;
}

static UpdateKind updateKind() {
    UpdateKind k = {0, "unreadable"};
    if (safeCallJs(readUpdateKind, &k, 0, 1) != DUK_EXEC_SUCCESS) k.isFunction = 0;
    duk_pop(jsContext);
    return k;
}

void checkUpdateFunction() {
    if (!jsContext) return;
    UpdateKind k = updateKind();
    if (k.isFunction) return;
    game->updateMissing = 1;
    tellOnNoticeOf(NOTICE_UPDATE_MISSING, "__update is %s, not a function: the story's frames do nothing until a script defines it", k.kind);
}

// The frame statement costs one evaluation while __update is there. While it is not, the
// frame sets the globals alone and looks once whether a script has defined it since; once one
// has, the panel no longer says that it is missing.
void runFrameScripts() {
    char statement[FRAME_STATEMENT_SIZE];
    int32 length = formatFrameStatement(statement, FRAME_STATEMENT_SIZE);
    if (game->updateMissing && updateKind().isFunction) {
        game->updateMissing = 0;
        withdrawNotice(NOTICE_UPDATE_MISSING);
    }
    if (game->updateMissing) {
        int32 call = (int32)strlen(FRAME_UPDATE_CALL);
        if (length > FRAME_STATEMENT_SIZE - 1) length = FRAME_STATEMENT_SIZE - 1;
        if (length >= call && strcmp(statement + length - call, FRAME_UPDATE_CALL) == 0) statement[length - call] = 0;
    }
    // A failure with __update there is one that threw, told by the report each frame it throws
    if (!evalJs(statement) && !game->updateMissing) checkUpdateFunction();
}

void sweepEndedAudio() {
    for (int32 id = 0; id < AUDIOS_MAX; id++) {
        SoundChannel* channel = game->audioSlots[id];
        if (!channel || channel->active) continue;
        game->audioSlots[id] = nullptr;   // emptied first: destroy() may call destroyAudio(id)
        evalJsFormat(AUDIO_ENDED_FORMAT, id);
    }
}

// Saves and mods

static bool isNoFileText(const char* text) {
    return strcmp(text, NO_FILE_TEXT) == 0 || strcmp(text, NULL_SAVE_TEXT) == 0;
}

// A save is "none" or "(null)" only as its whole text, all `length` bytes: one that merely
// begins with either and goes on past a U+0000 is a save like any other.
static bool isWholeText(const char* text, int32 length, const char* word) {
    return length >= 0 && (size_t)length == strlen(word) && memcmp(text, word, (size_t)length) == 0;
}

static bool isNoSaveText(const char* text, int32 length) {
    return isWholeText(text, length, NO_FILE_TEXT) || isWholeText(text, length, NULL_SAVE_TEXT);
}

// The save text, as a value (never pasted into source), under safeCallJs.
struct SaveText {
    const char* text;
    int32       length;
};

static duk_ret_t putCheckpoint(duk_context* ctx, void* udata) {
    const SaveText* save = (const SaveText*)udata;
    duk_push_lstring(ctx, save->text, (duk_size_t)save->length);
    duk_put_global_string(ctx, CHECKPOINT_GLOBAL);
    return 0;
}

// Why the save text did not parse, when it did not.
struct CheckpointParse {
    bool failed;
    char error[LOG_MSG_SIZE];
};

// Called under safeCallJs: `data` from the save text by the scripts' JSON.parse. The error's
// text is taken inside the run: turning it into text may run the script's own code.
static duk_ret_t parseCheckpoint(duk_context* ctx, void* udata) {
    CheckpointParse* parse = (CheckpointParse*)udata;
    if (duk_peval_string(ctx, CHECKPOINT_PARSE) != 0) {
        parse->failed = true;
        copyStringCut(parse->error, LOG_MSG_SIZE, duk_safe_to_string(ctx, -1));
    }
    return 0;
}

// A save that does not parse leaves `data` as it was, and the screen says which save it was and
// that the story goes on without it; a run stopped by the time limit is told as any other.
static void parseSaveText() {
    CheckpointParse parse = {false, ""};
    if (safeCallJs(parseCheckpoint, &parse, 0, 1) != DUK_EXEC_SUCCESS) {
        parse.failed = true;
        copyStringCut(parse.error, LOG_MSG_SIZE, duk_safe_to_string(jsContext, -1));
    }
    duk_pop(jsContext);
    if (!parse.failed) return;
    if (jsIsStopText(parse.error)) {
        reportJsFailure(CHECKPOINT_PARSE, parse.error);
        return;
    }
    showMsg("The save in %s could not be read: %s; the story goes on without it", savePath, parse.error);
}

void onGameLoaded(char* text, int32 length) {
    if (isNoSaveText(text, length)) {
        logMsg("No save game found");
    } else {
        logMsg("Game loaded!");
        SaveText save = {text, length};
        if (jsContext) {
            if (safeCallJs(putCheckpoint, &save, 0, 1) != DUK_EXEC_SUCCESS) {
                reportJsFailure(CHECKPOINT_GLOBAL, duk_safe_to_string(jsContext, -1));
            }
            duk_pop(jsContext);
            parseSaveText();
        }
    }
    TRACKED_FREE(text);
}

// A listed member's catalogue path, whatever its length: one too long for the catalogue is
// refused, on screen, when its slot comes.
static char* memberAssetPath(const char* name) {
    size_t prefix = strlen(MOD_ASSET_PREFIX);
    size_t length = prefix + strlen(name);
    char* path = (char*)TRACKED_MALLOC(length + 1);
    memcpy(path, MOD_ASSET_PREFIX, prefix);
    memcpy(path + prefix, name, length - prefix + 1);
    return path;
}

// One queue slot per listed member; the member's content moves into the queue.
static void queueModMembers(ZipFile* zip) {
    ModAssetQueue* q = &game->modQueue;
    int32 count = (int32)zip->count;
    if (count == 0) return;
    q->names = (char**)calloc((size_t)count, sizeof(char*));
    q->data = (char**)calloc((size_t)count, sizeof(char*));
    q->sizes = (int32*)calloc((size_t)count, sizeof(int32));
    ENGINE_ASSERT(q->names && q->data && q->sizes);
    for (int32 i = 0; i < count; i++) {
        ZipEntry* e = &zip->entries[i];
        if (e->uncompressedSize == 0) continue;   // a folder entry or an empty file: an empty slot
        q->names[i] = memberAssetPath(e->name);
        q->data[i] = (char*)e->uncompressed;
        q->sizes[i] = (int32)e->uncompressedSize;
        e->uncompressed = nullptr;
    }
    q->count = count;
    q->next = 0;
}

// A mod file with nothing but white space (after a byte-order mark, if any) in it.
static bool isBlankText(const char* data, int32 size) {
    const char* text = skipByteOrderMark(data);
    for (int32 i = (int32)(text - data); i < size; i++) {
        char c = data[i];
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    }
    return true;
}

// A mod's story read as text ends at its first zero byte. One with nothing but white space
// before that (or before its end, where it has none) holds no story: said on screen, naming
// the mod by `what`, and true: it is not to run.
static bool refuseModWithoutText(const char* data, int32 size, const char* what) {
    const char* zero = (const char*)memchr(data, 0, (size_t)size);
    int32 end = zero ? (int32)(zero - data) : size;
    if (!isBlankText(data, end)) return false;
    if (zero) {
        showMsg("%s holds no story text: its text ends at a zero byte, byte %d of its %d, before any story", what,
                end, size);
    } else {
        showMsg("%s holds no story text: it has nothing but white space", what);
    }
    return true;
}

// A zip mod complete without assets/main.yonde: said on screen, naming the main.yonde members
// it has elsewhere (the archive made from outside the story's folder, most often). A listing
// that stopped early has said why already; the story may stand in what it did not read.
static void reportModWithoutStory(const ZipFile* zip) {
    if (zip->stopped) return;
    char found[LOG_MSG_SIZE / 2] = "";
    int32 named = 0, more = 0;
    bool emptyStory = false;
    for (uint32 i = 0; i < zip->count; i++) {
        const char* name = zip->entries[i].name;
        if (!name) continue;
        if (strcmp(name, MOD_STORY_NAME) == 0) {
            emptyStory = true;   // at the top, but listed as empty (or refused, with its message)
            continue;
        }
        size_t length = strlen(name), tail = strlen(MOD_STORY_NAME);
        bool inFolder =
            length > tail && name[length - tail - 1] == '/' && strcmp(name + length - tail, MOD_STORY_NAME) == 0;
        if (!inFolder) continue;
        if (named == MOD_STORIES_NAMED) {
            more++;
            continue;
        }
        if (named > 0) appendStringEnd(found, (int32)sizeof found, ", ");
        appendStringEnd(found, (int32)sizeof found, name);
        named++;
    }
    if (emptyStory) {
        showMsg("The mod's main.yonde is empty or was not read: the mod has no story to run");
    } else if (named > 0 && more > 0) {
        showMsg("The mod has no main.yonde at its top (found %s and %d more): "
                "make the zip from inside the story's folder",
                found, more);
    } else if (named > 0) {
        showMsg("The mod has no main.yonde at its top (found %s): make the zip from inside the story's folder", found);
    } else {
        showMsg("The mod has no main.yonde at its top: a zip mod needs its story there, as main.yonde");
    }
}

// A plain-text mod runs at once inside a try block whose catch shows the error's stack.
static void runPlainMod(const char* text) {
    text = skipByteOrderMark(text);   // the wrapper goes before the story's first byte
    size_t length = strlen(text);   // a NUL inside the text would otherwise cut the closing brace
    char* wrapped = (char*)TRACKED_CALLOC(length + MOD_WRAP_ROOM);
    snprintf(wrapped, length + MOD_WRAP_ROOM, "%s%s%s", MOD_WRAP_HEAD, text, MOD_WRAP_TAIL);
    filterStoryBytes(wrapped + strlen(MOD_WRAP_HEAD));   // its warnings count the lines of the mod file, not of the wrapper
    runStoryText(wrapped);
    TRACKED_FREE(wrapped);
}

void onModLoaded(char* data, int32 size) {
    if (isNoFileText(data)) {
        logMsg("No mod found");
        TRACKED_FREE(data);
        return;
    }
    if (isBlankText(data, size)) {
        showMsg("The mod file %s is empty: it holds no story", MOD_FILE_NAME);
        TRACKED_FREE(data);
        return;
    }
    logMsg("Mod loaded!");
    const byte* bytes = (const byte*)data;
    bool isZip = size >= 4 && ((uint32)bytes[0] | (uint32)bytes[1] << 8 | (uint32)bytes[2] << 16 |
                               (uint32)bytes[3] << 24) == ZIP_LOCAL_SIGNATURE;
    if (isZip) {
        printf("Is zip file that's %0.2fkb (%d bytes)\n", (double)((f32)size / 1024.0f), size);
        releaseModQueue();   // a zip over a pending one: its members not yet catalogued are dropped
        unzipMemory(data, size, &game->modZip);
        if (game->modZip.report[0]) showOnScreen(game->modZip.report);   // printed already by the reader
        queueModMembers(&game->modZip);
        if (game->modQueue.count == 0) reportModWithoutStory(&game->modZip);   // nothing listed: complete at once
    } else if (!refuseUtf16Story(data, size, MOD_FILE_NAME)) {
        char what[64];
        snprintf(what, sizeof what, "The mod file %s", MOD_FILE_NAME);
        if (!refuseModWithoutText(data, size, what)) runPlainMod(data);
    }
    TRACKED_FREE(data);
}

// What became of a queued member.
enum ModMemberResult {
    MOD_MEMBER_FILED,    // catalogued
    MOD_MEMBER_REFUSED,  // refused, and said why
    MOD_MEMBER_NO_ROOM,  // refused for want of a catalogue entry: counted, said once when the mod is complete
};

// The catalogue holds a file of exactly that path (shipped, or brought by an earlier mod).
static bool catalogueHasFile(const char* path, AssetKind kind) {
    for (int32 i = 0; i < engine->assets.count; i++) {
        const AssetEntry* e = &engine->assets.entries[i];
        if (e->used && e->kind == kind && strcmp(e->path, path) == 0) return true;
    }
    return false;
}

// The catalogue path a start script was run from at start-up.
static bool isStartScriptPath(const char* path) {
    size_t prefix = strlen(MOD_ASSET_PREFIX);
    if (strncmp(path, MOD_ASSET_PREFIX, prefix) != 0) return false;
    for (const char* name : START_SCRIPTS) {
        if (strcmp(path + prefix, name) == 0) return true;
    }
    return false;
}

// Files a queued member in place of the asset of its path. Everything that can refuse it is
// checked first, so a refused member leaves the old asset as it was.
static ModMemberResult installModMember(const char* name, char* data, int32 size) {
    if (!assetPathAccepted(name)) {
        showMsg("Mod asset %.64s... is refused: its path has %d characters, at most %d fit", name, (int)strlen(name),
                ASSET_PATH_SIZE - 1);
        TRACKED_FREE(data);
        return MOD_MEMBER_REFUSED;
    }
    if (!pathStaysInside(name + strlen(MOD_ASSET_PREFIX))) {
        // Shipped replays are read from disk by their catalogue path: a member stays below assets/
        showMsg("Mod asset %s is refused: its path is absolute or climbs out with \"..\"", name);
        TRACKED_FREE(data);
        return MOD_MEMBER_REFUSED;
    }
    AssetKind kind = assetKindOfPath(name);
    if (kind == ASSET_PNG) {
        int32 w = 0, h = 0;
        byte* pixels = decodePngData(data, size, &w, &h, name);
        if (!pixels) {
            char reason[PICTURE_REASON_SIZE];
            pictureRefusalReason(data, size, reason, PICTURE_REASON_SIZE);
            const char* kept = catalogueHasFile(name, ASSET_PNG) ? "; the old one stays" : "";
            showMsg("Mod image %s is refused: %s%s", name, reason, kept);
            TRACKED_FREE(data);
            return MOD_MEMBER_REFUSED;
        }
        free(pixels);
    }
    // Sounds playing from the file now, found before the replacement forgets their clips
    int32 replacedAudios[AUDIOS_MAX];
    int32 replacedCount = kind == ASSET_OGG ? findAudiosPlayingFile(name, replacedAudios) : 0;
    if (kind == ASSET_OGG) soundReleaseFile(name);   // streams reading the old bytes keep them
    AssetEntry* entry = replaceAsset(name, data, size);
    if (!entry) {
        // The path fits (checked above), so the catalogue had no entry for it; its line says so
        TRACKED_FREE(data);
        return MOD_MEMBER_NO_ROOM;
    }
    // They play on from the old bytes; the story may start them again from the new file
    for (int32 i = 0; i < replacedCount; i++) tellAudioFileReplaced(replacedAudios[i]);
    if (kind == ASSET_PNG) spritesShowReplacedImage(entry->path);
    // The text area's glyph quads keep page textures from frame to frame: a replaced font text or
    // image (a font's page may be among them) has just released them, so its text is laid out again
    if (kind == ASSET_PNG || kind == ASSET_FNT) relayoutTextArea();
    if (strcmp(name, MOD_STORY_PATH) == 0) {
        if (game->modMainScript) TRACKED_FREE(game->modMainScript);
        game->modMainScript = nullptr;
        // Told here, by its name, where the whole member is seen: its copy would end at the first zero byte
        bool refused = refuseUtf16Story(entry->data, entry->size, name) ||
                       refuseModWithoutText(entry->data, entry->size, "The mod's main.yonde");
        if (refused) game->modQueue.storyRefused = 1;
        else game->modMainScript = COPY_STRING(entry->data);
    }
    if (isStartScriptPath(name)) {
        showMsg("Mod asset %s changes nothing: it replaces a start script, and the start scripts ran when the program "
                "started, before the mod loaded",
                name);
    }
    return MOD_MEMBER_FILED;
}

// The members the catalogue had no room for, said once: how many, the first and the last.
static void reportMembersWithoutRoom(const ModAssetQueue* q) {
    if (q->noRoomCount == 0) return;
    if (q->noRoomCount == 1) {
        showMsg(
            "Mod asset %s is refused: the asset catalogue is full (%d entries, %d of them kept for textures and "
            "fonts)",
            q->names[q->noRoomFirst], ASSETS_MAX, ASSET_REPLACE_HEADROOM);
        return;
    }
    showMsg(
        "%d mod assets are refused, from %s to %s: the asset catalogue is full (%d entries, %d of them kept for "
        "textures and fonts)",
        q->noRoomCount, q->names[q->noRoomFirst], q->names[q->noRoomLast], ASSETS_MAX, ASSET_REPLACE_HEADROOM);
}

// Keeps the main text the progress text is about to take the place of: the text on screen before
// the first step, or whatever the story put there since the last step's progress text.
static void keepTextBeforeProgress(ModAssetQueue* q) {
    char progress[MOD_PROGRESS_TEXT_SIZE];
    if (q->textBefore) {
        snprintf(progress, sizeof progress, MOD_PROGRESS_TEXT, q->next - 1, q->count);
        if (strcmp(game->mainText, progress) == 0) return;
        TRACKED_FREE(q->textBefore);
    }
    q->textBefore = COPY_STRING(game->mainText);
}

void updateModAssets() {
    ModAssetQueue* q = &game->modQueue;
    if (q->count == 0) return;
    // Script code runs in this step (the progress text, messages, a sound told of its new file):
    // a load it starts is refused, so the slot being taken stays.
    game->modBusy = 1;
    keepTextBeforeProgress(q);
    char progress[MOD_PROGRESS_TEXT_SIZE];
    snprintf(progress, sizeof progress, MOD_PROGRESS_TEXT, q->next, q->count);
    evalJsFormat(MOD_PROGRESS_FORMAT, progress);
    int32 slot = q->next;
    if (q->names[slot]) {
        char* data = q->data[slot];
        q->data[slot] = nullptr;   // the catalogue's now, or released
        if (installModMember(q->names[slot], data, q->sizes[slot]) == MOD_MEMBER_NO_ROOM) {
            if (q->noRoomCount == 0) q->noRoomFirst = slot;
            q->noRoomLast = slot;
            q->noRoomCount++;
        }
    }
    q->next++;
    if (q->next < q->count) {
        game->modBusy = 0;
        return;
    }
    // Complete: the story copy leaves Game before it runs, so nothing it does can release it.
    reportMembersWithoutRoom(q);
    char* story = game->modMainScript;
    game->modMainScript = nullptr;
    if (!story) {
        // The progress text gives way to the text it replaced; the message says why no story follows
        replaceMainText(q->textBefore);
        if (!q->storyRefused) reportModWithoutStory(&game->modZip);
    }
    game->modBusy = 0;
    releaseModQueue();
    if (!story) return;
    game->modBusy = 1;
    runStoryText(story);
    game->modBusy = 0;
    TRACKED_FREE(story);
}

void releaseModQueue() {
    ModAssetQueue* q = &game->modQueue;
    for (int32 i = 0; i < q->count; i++) {
        if (q->names[i]) TRACKED_FREE(q->names[i]);
        if (q->data[i]) TRACKED_FREE(q->data[i]);
    }
    free(q->names);
    free(q->data);
    free(q->sizes);
    if (q->textBefore) TRACKED_FREE(q->textBefore);
    memset(q, 0, sizeof *q);
    freeZipFile(&game->modZip);
    if (game->modMainScript) TRACKED_FREE(game->modMainScript);
    game->modMainScript = nullptr;
}

// The save is the script's text as it stands, every byte of it, a U+0000 included. No argument
// saves "(null)", which clears the save; any other value that is no text (an object handed over
// without JSON.stringify, a number) is refused and the last save stays.
duk_ret_t saveGame_internal(duk_context* ctx) {
    duk_size_t length = 0;
    const char* text = jsGetText(ctx, -1, &length);
    if (!text) {
        if (!duk_is_undefined(ctx, -1)) {
            char given[VALUE_SHOWN_SIZE];
            describeValue(ctx, -1, given, sizeof given);
            showMsg("saveGame_internal needs the save as text, for example JSON.stringify(state); "
                    "it was given %s: the last save stays", given);
            return 0;
        }
        text = NULL_SAVE_TEXT;
        length = strlen(text);
    }
    if (platformWriteSave(text, length)) logMsg("Game saved!");
    else showMsg("Game not saved! The save file %s cannot be written: the last save stays", savePath);
    return 0;
}

duk_ret_t loadGame_internal(duk_context* ctx) {
    (void)ctx;
    int32 length = 0;
    char* text = platformReadSave(&length);
    onGameLoaded(text, length);
    return 0;
}

duk_ret_t loadMod_internal(duk_context* ctx) {
    (void)ctx;
    if (game->modBusy) {
        showMsg("A mod is loading already: this load is refused");
        return 0;
    }
    game->modBusy = 1;
    platformLoadDiskFile(onModLoaded);
    game->modBusy = 0;
    return 0;
}
