// Particle systems: up to PARTICLE_SYSTEMS_MAX emitters, each with a fixed array of particles
// that move by a constant velocity once per frame and are drawn into a canvas sprite of the
// game size. Leans on the sprite pool (the canvas), frame lists, the asset catalogue (the
// image's texture) and the renderer's particle pass, reached through a hook tests replace.
#pragma once
#include <cstdint>
#include "types.h"
#include "matrix.h"

struct Sprite;
struct SpriteFrame;
struct AssetEntry;

constexpr int32 PARTICLE_SYSTEMS_MAX = 512;     // records in the Engine block
constexpr f32   PARTICLE_START_VELOCITY_Y = -5.0f;   // a new particle rises 5 pixels per frame

struct Particle {
    byte   alive;       // moves and draws while set; nothing makes it dead again
    uint32 reserved0;   // holds nothing
    Vec2   position;    // top-left of its quad, canvas pixels, y down
    Vec2   velocity;    // pixels per frame
    uint32 reserved1;   // holds nothing
};

constexpr int32 PARTICLES_PER_SYSTEM_MAX = (int32)(INT32_MAX / sizeof(Particle));   // most particles one tracked block holds

struct ParticleSystem {
    byte         active;          // the frame loop steps the record while set; never cleared
    const char*  imageName;       // identity address of the image's texture-entry path, resolved at creation
    Vec2         emitPoint;       // where new particles start; (0, 0) after creation, set by the caller
    Particle*    particles;       // tracked array of particleCount records
    int32        particleCount;   // capacity of particles
    Sprite*      canvas;          // sprite with a canvas of the game size that the particles are drawn into
    SpriteFrame* frames;          // tracked frame array of the image's frame list
    int32        frameCount;      // entries of frames
};

// The renderer's particle pass behind the hook: draws each live particle's quad at its
// position into the canvas; a sprite without a canvas texture is left alone.
typedef void (*ParticleDrawFn)(Sprite* canvas, const AssetEntry* image, const Particle* particles, int32 count);

// Particle systems
ParticleSystem* particleSystemCreate(const char* imageName, int32 count);   // first inactive record with a game-size canvas, its frames
                                                                            // and its image texture; fatal without a ".spr", for a count
                                                                            // outside 0..PARTICLES_PER_SYSTEM_MAX, when all are active and
                                                                            // without the image; null (a message) when it does not decode
void particleEmit(ParticleSystem* ps);             // first dead particle alive at emitPoint, velocity (0, -5); all alive: a message only
void particleSystemUpdate(ParticleSystem* ps);     // every live particle moved by its velocity, then renderParticles
void renderParticles(ParticleSystem* ps);          // canvas cleared, then the live particles drawn through the hook (none while the image does not decode)
void setParticleDrawHook(ParticleDrawFn draw);     // test seam; null restores the renderer's drawParticles
