// Particles drawn under a real GL 3.3 core context (hidden window, run under Xvfb) with
// the shipped particle shader: emitted from a known point they land at their position,
// upright, move by their velocity between frames without leaving a trail, and show
// through the screen pass.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <cstring>
#include <string>
#include <vector>

#include "asset.h"
#include "engine.h"
#include "memoryTools.h"
#include "sdl2_platform.h"
#include "support/standIns.h"
#include "support/testSupport.h"
#include "zellParticleSystem.h"
#include "zellSprite.h"

class GlEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        setvbuf(stdout, nullptr, _IONBF, 0);
        openGlTestWindow("particle test");
        if (::testing::Test::HasFatalFailure()) return;
        startEngineOnShippedAssets(true);
    }
    void TearDown() override {
        stopEngine();
        closeGlTestWindow();
    }
};
static const bool registered = (::testing::AddGlobalTestEnvironment(new GlEnvironment), true);

static const Rgba CLEAR = {0, 0, 0, 0}, RED = {255, 0, 0, 255}, GREEN = {0, 255, 0, 255}, BLACK = {0, 0, 0, 255};

TEST(ParticleGl, ParticlesLandAtTheirPositionsUprightAndMoveWithoutATrail) {
    renderer->glErrorCount = 0;
    // 20 x 20: the top ten rows red, the bottom ten green.
    std::vector<Rgba> pixels(20 * 20);
    for (int32 i = 0; i < 20 * 20; i++) pixels[i] = i < 200 ? RED : GREEN;
    std::string png = encodePng(pixels.data(), 20, 20);
    registerTestAsset("assets/fx/spark.png", png.data(), png.size());
    const char* frames = "spark\n0 0 20 20\n0 0 20 20";
    registerTestAsset("assets/fx/spark.spr", frames, strlen(frames));

    ParticleSystem* ps = particleSystemCreate("assets/fx/spark.png", 4);
    ps->emitPoint = makeVec2(100.0f, 200.0f);
    particleEmit(ps);
    ps->emitPoint = makeVec2(300.0f, 50.0f);
    particleEmit(ps);
    ps->particles[1].velocity = makeVec2(3.0f, 2.0f);
    particleSystemUpdate(ps);  // (100, 195) and (303, 52)

    Sprite* canvas = ps->canvas;
    int32 w = canvas->width;
    std::vector<Rgba> texels = readTexture(canvas->canvasTexture, w, canvas->height);
    auto at = [&](int32 x, int32 y) { return texels[(size_t)y * w + x]; };
    struct Probe {
        int32 x, y;
        Rgba c;
    } first[] = {
        {100, 195, RED},  {119, 204, RED},   {100, 205, GREEN}, {119, 214, GREEN},  // the quad, image upright
        {99, 195, CLEAR}, {120, 195, CLEAR}, {100, 194, CLEAR}, {100, 215, CLEAR},  // just outside it
        {303, 52, RED},   {322, 71, GREEN},  {302, 52, CLEAR},  {303, 51, CLEAR},   // the second particle
        {10, 20, CLEAR},  {0, 0, CLEAR},                                            // the slot-index quads are gone
    };
    for (const Probe& p : first) EXPECT_EQ(at(p.x, p.y), p.c) << p.x << "," << p.y;

    particleSystemUpdate(ps);  // (100, 190) and (306, 54): the canvas is cleared first
    texels = readTexture(canvas->canvasTexture, w, canvas->height);
    Probe second[] = {
        {100, 190, RED}, {100, 209, GREEN}, {100, 210, CLEAR}, {119, 214, CLEAR},  // last frame's rows are clear
        {306, 54, RED},  {303, 52, CLEAR},  {305, 54, CLEAR},
    };
    for (const Probe& p : second) EXPECT_EQ(at(p.x, p.y), p.c) << p.x << "," << p.y;

    // The canvas sprite shows through the screen pass like any other.
    stepAndDrawSprites();
    EXPECT_EQ(readWindowPixel(100, 190), RED);
    EXPECT_EQ(readWindowPixel(119, 209), GREEN);
    EXPECT_EQ(readWindowPixel(100, 210), BLACK);
    EXPECT_EQ(readWindowPixel(99, 190), BLACK);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    EXPECT_EQ(renderer->glErrorCount, 0);

    TRACKED_FREE(ps->particles);
    TRACKED_FREE(ps->frames);
    spriteDestroy(ps->canvas);
    *ps = ParticleSystem{};
}
