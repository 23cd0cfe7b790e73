// Particle systems. Not built yet; the engine block reserves the records
// and the frame updates every active one.
#pragma once
#include "types.h"
constexpr int32 PARTICLE_SYSTEMS_MAX = 512;
struct ParticleSystem { byte active; };
void particleSystemUpdate(ParticleSystem* ps);
