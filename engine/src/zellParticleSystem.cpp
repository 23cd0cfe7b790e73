// Particle systems: not built yet.
#include "zellParticleSystem.h"
void particleSystemUpdate(ParticleSystem*) {}
