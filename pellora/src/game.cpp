// Story runtime: start-up, the frame step and shut-down, and the table of story natives.
// Leans on the engine (frame loop, assets, sprites, input, profiler), the script host and
// the story text module; the image, audio, utility and download natives and the text area
// come from their own modules.
#include "game.h"

#include <cstdio>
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
static const char* const AUDIO_ENDED_FORMAT = "getAudioById(%d).destroy();";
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
// Rows of the natives not built yet are kept as comments at their places.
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
    // saveGame_internal (1), loadGame_internal (0), loadMod_internal (0)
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
    for (const char* name : START_SCRIPTS) {
        AssetEntry* script = requireStoryAsset(name);
        if (script->data) evalJs((const char*)script->data);
    }
    AssetEntry* story = requireStoryAsset(STORY_FILE);
    runStoryText(story->data);
    game->screenSprite = spriteCreate(nullptr, nullptr, 0);
    spriteMakeContainer(game->screenSprite, engine->gameWidth, engine->gameHeight);
}

void updateGame() {
    char statement[FRAME_STATEMENT_SIZE];
    profileStart(PROFILE_SCRIPT);
    formatFrameStatement(statement, FRAME_STATEMENT_SIZE);
    evalJs(statement);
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
}

void deinitGame() {
    if (!game) return;
    destroyAllImages();
    freeAllPassages();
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

void sweepEndedAudio() {
    for (int32 id = 0; id < AUDIOS_MAX; id++) {
        SoundChannel* channel = game->audioSlots[id];
        if (!channel || channel->active) continue;
        game->audioSlots[id] = nullptr;   // emptied first: destroy() may call destroyAudio(id)
        evalJsFormat(AUDIO_ENDED_FORMAT, id);
    }
}
