// Particle systems: creation, emission, the per-frame step and the draw into the canvas.
// Leans on the sprite pool, frame lists, the asset catalogue and the renderer's particle pass.
#include "zellParticleSystem.h"

#include <cstdio>

#include "asset.h"
#include "engine.h"
#include "gl_renderer.h"
#include "memoryTools.h"
#include "spriteFrames.h"
#include "zellSprite.h"

static ParticleDrawFn drawHook = drawParticles;

// Particle systems

ParticleSystem* particleSystemCreate(const char* imageName, int32 count) {
    if (count < 0 || count > PARTICLES_PER_SYSTEM_MAX) {
        printf("Particle count %d refused (0 to %d)\n", count, PARTICLES_PER_SYSTEM_MAX);
    }
    ENGINE_ASSERT(count >= 0 && count <= PARTICLES_PER_SYSTEM_MAX);
    ParticleSystem* ps = nullptr;
    for (int32 i = 0; i < PARTICLE_SYSTEMS_MAX; i++) {
        if (!engine->particleSystems[i].active) {
            ps = &engine->particleSystems[i];
            break;
        }
    }
    if (!ps) printf("Particle systems full: all %d are active\n", PARTICLE_SYSTEMS_MAX);
    ENGINE_ASSERT(ps != nullptr);

    AssetEntry* info = findSpriteInfo(imageName);
    if (!info) printf("Particle system needs a spr file\n");
    ENGINE_ASSERT(info != nullptr);
    // Resolved once: a missing image fails here, and the caller's text need not outlive the system.
    AssetEntry* texture = getTexture(imageName);
    if (!texture) {
        printf("Particle system on %s: the image does not decode; none made\n", imageName);
        return nullptr;
    }

    *ps = ParticleSystem{};
    ps->active = 1;
    ps->particleCount = count;
    ps->particles = (Particle*)TRACKED_CALLOC((size_t)count * sizeof(Particle));
    ps->canvas = spriteCreate(nullptr, nullptr, 0);
    spriteSetCanvas(ps->canvas, engine->gameWidth, engine->gameHeight);
    parseFrameList(info, &ps->frames, &ps->frameCount);
    ps->imageName = texture->path;
    return ps;
}

void particleEmit(ParticleSystem* ps) {
    for (int32 i = 0; i < ps->particleCount; i++) {
        Particle* p = &ps->particles[i];
        if (p->alive) continue;
        *p = Particle{};
        p->alive = 1;
        p->position = ps->emitPoint;
        p->velocity = makeVec2(0.0f, PARTICLE_START_VELOCITY_Y);
        return;
    }
    printf("Ran out of particles\n");
}

void particleSystemUpdate(ParticleSystem* ps) {
    for (int32 i = 0; i < ps->particleCount; i++) {
        Particle* p = &ps->particles[i];
        if (!p->alive) continue;
        p->position.x += p->velocity.x;
        p->position.y += p->velocity.y;
    }
    renderParticles(ps);
}

void renderParticles(ParticleSystem* ps) {
    AssetEntry* image = findAssetByNamePtr(ps->imageName, ASSET_TEXTURE);
    if (!image) {
        image = getTexture(ps->imageName);  // released since creation: made again from the image
        if (image) ps->imageName = image->path;
    }
    spriteClearCanvas(ps->canvas);
    if (image) drawHook(ps->canvas, image, ps->particles, ps->particleCount);   // none: a replacement that does not decode
}

void setParticleDrawHook(ParticleDrawFn draw) { drawHook = draw ? draw : drawParticles; }
