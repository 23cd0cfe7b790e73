// The engine block, the frame loop and the exit handler.
// `Engine` holds the frame's state and every engine system's block in one zeroed allocation;
// every function reaches it through the global `engine`. Leans on the platform layer, input and every system.
#pragma once
#include "types.h"
#include "gl_renderer.h"
#include "asset.h"
#include "zellSprite.h"
#include "tilemap.h"
#include "newSound.h"
#include "replay.h"
#include "zellParticleSystem.h"

constexpr int32 KEYS_MAX = 512;   // key codes the state tables hold, 0..KEYS_MAX-1
constexpr int32 BUILD_TIME_TEXT_SIZE = 32;   // bytes formatBuildTime writes at most, terminator included

// Build flags, shown to the scripts by the prelude (internal, debug, early) and by the debug overlay
constexpr int32 BUILD_FLAG_INTERNAL = 1;   // internal build
constexpr int32 BUILD_FLAG_DEBUG    = 1;   // development build; the overlay's "Dev version"
constexpr int32 BUILD_FLAG_EARLY    = 1;   // early-access build

typedef void (*EngineCallback)();   // a story callback: start-up, frame step or shut-down

struct Engine {
    f32   time;                            // seconds since the platform started, taken at each frame's start; 0 during init
    f32   dt;                              // constant step of one frame, 1/60 s
    int32 platform;                        // platform identity (1 on this desktop)
    int32 visibleSpriteCount;              // length of the last frame's draw list
    int64 buildTime;                       // build time in Unix seconds
    int32 keyStates[KEYS_MAX];             // KeyState of every key code
    int32 keyReleaseDelays[KEYS_MAX];      // key steps left before a deferred release; 0 when none
    int32 gameWidth, gameHeight;           // game size in pixels (1280 x 720)
    f32   cameraX, cameraY;                // camera offset, snapped to half pixels each frame
    f32   viewWidth, viewHeight;           // shown part of the game, floored each frame
    int32 mouseX, mouseY;                  // pointer in game space, clamped to 0..gameWidth / 0..gameHeight
    byte  mouseDown;                       // button held this frame
    byte  mouseJustDown;                   // button went down this frame
    byte  mouseJustUp;                     // button went up this frame
    EngineCallback initCallback;           // story start-up, run once before the first frame
    EngineCallback updateCallback;         // story frame, run once per frame
    EngineCallback deinitCallback;         // story shut-down, run by the exit handler; may be null

    Renderer       renderer;                                // GL programs, buffers and the binding cache
    AssetSystem    assets;                                  // the asset catalogue
    SpriteSystem   sprites;                                 // the sprite pool and font tags
    TilemapSystem  tilemaps;                                // the loaded tile map, its layers, groups and objects
    SoundSystem    sound;                                   // mixer channels, clips and volumes
    ReplaySystem   replay;                                  // replay recording and playback
    ParticleSystem particleSystems[PARTICLE_SYSTEMS_MAX];   // particle systems; active ones update each frame
};

extern Engine* engine;   // set right after the block is made; null again once the exit handler has released it

// Running the engine
byte engineRun(EngineCallback init, EngineCallback update);   // start-up, then frames until quit; returns the flag
                                                              // (the watch over the system's quit outlasts the exit handler)
void engineFrame();                                           // clock, events, replay, pointer, story step, sprites, particles,
                                                              // keys, draw list, camera, drawing, sound, swap (only when the
                                                              // screen pass drew: none for a still frame), frame limiter
void engineShutdown();                                        // exit handler registered with atexit: story shut-down, sound,
                                                              // assets, sprites, font tags, mod path, then the block itself

// Pieces of the frame, exposed for tests
int   compareSpriteDepth(const void* a, const void* b);       // qsort comparator over Sprite*: layer, then creation serial
int32 buildDrawList(Sprite** out);                            // non-container sprites in use, sorted; returns the count
void  snapCamera();                                           // camera to half pixels, view size floored
int32 frameSleepMs(uint32 frameStart, uint32 now);            // the 16 ms limiter: 16 - elapsed, 0 when negative
int32 formatBuildTime(char* out);                             // buildTime in UTC with "%c"; out holds BUILD_TIME_TEXT_SIZE bytes;
                                                              // returns strftime's count; 0 leaves an empty text
int64 parseBuildTime(const char* text);                       // leading digits parsed in 32 bits (wrapping), widened with the sign
