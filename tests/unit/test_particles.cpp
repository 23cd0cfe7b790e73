// Particle systems without a window: creation, emission, the per-frame step and the
// draw handed to the renderer, and the refused creations. The canvas functions and
// texture uploads are stand-ins; the canvas clear and the particle pass are recorded.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "asset.h"
#include "engine.h"
#include "gl_renderer.h"
#include "memoryTools.h"
#include "support/standIns.h"
#include "zellParticleSystem.h"
#include "zellSprite.h"

// What reached the GL side, in order: "clear" and "draw" events.
struct Recorded {
    // Each update should append "clear" then "draw", so the order is compared as a whole.
    std::vector<std::string> events;
    // The particles are copied at draw time, so later moves in the system's array cannot alter
    // what a draw was given.
    std::vector<std::vector<Particle>> drawn;  // the particles each draw was given
    const AssetEntry* lastImage;
    Sprite* lastCanvas;
};
// The record is shared by every test and is reset in SetUp.
static Recorded rec;

static void recordClear(Sprite*) { rec.events.push_back("clear"); }

static void recordDraw(Sprite* canvas, const AssetEntry* image, const Particle* particles, int32 count) {
    rec.events.push_back("draw");
    rec.drawn.emplace_back(particles, particles + count);
    rec.lastImage = image;
    rec.lastCanvas = canvas;
}

// A 20 x 20 opaque red image, with a frame list of two frames when spr is given.
static void addSpark(const char* png, const char* spr) {
    std::vector<byte> rgba(20 * 20 * 4);
    // Only red and alpha are set; green and blue stay at the vector's zero fill.
    for (size_t i = 0; i < rgba.size(); i += 4) rgba[i] = rgba[i + 3] = 255;
    std::string file = encodePng(rgba.data(), 20, 20);
    registerTestAsset(png, file.data(), file.size());
    // Each frame is a name followed by two four-number lines. spark0 and spark1 split the 20-wide
    // image at x = 10.
    std::string frames = "spark0\n0 0 10 20\n0 0 10 20\nspark1\n10 0 10 20\n0 0 10 20";
    if (spr) registerTestAsset(spr, frames.data(), frames.size());
}

class ParticleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Unbuffered stdout lets CaptureStdout and the death tests see printed messages at once.
        setvbuf(stdout, nullptr, _IONBF, 0);
        startEngineWithoutGl();
        static SpriteCanvasOps ops = CANVAS_STAND_INS;
        ops.clearCanvas = recordClear;
        spriteSetCanvasOps(&ops);
        setParticleDrawHook(recordDraw);
        rec = Recorded();
        addSpark("assets/fx/spark.png", "assets/fx/spark.spr");
    }
    void TearDown() override { stopEngineWithoutGl(); }
};

TEST_F(ParticleTest, CreationTakesTheFirstRecordsEachWithItsOwnCanvasFramesAndTexture) {
    char name[64];
    // The name sits in a writable buffer so it can be overwritten later. The update then shows the
    // system never read the caller's text again.
    snprintf(name, sizeof(name), "assets/fx/spark.png");
    ParticleSystem* a = particleSystemCreate(name, 3);
    ParticleSystem* b = particleSystemCreate("assets/fx/spark.png", 1);
    ASSERT_EQ(a, &engine->particleSystems[0]);
    ASSERT_EQ(b, &engine->particleSystems[1]);
    EXPECT_EQ(a->active, 1);
    EXPECT_EQ(a->particleCount, 3);
    EXPECT_EQ(a->frameCount, 2);
    EXPECT_STREQ(a->frames[1].name, "spark1");
    EXPECT_EQ(a->emitPoint.x, 0.0f);
    EXPECT_EQ(a->emitPoint.y, 0.0f);
    for (int32 i = 0; i < 3; i++) EXPECT_EQ(a->particles[i].alive, 0);
    ASSERT_NE(a->canvas, nullptr);
    EXPECT_EQ(a->canvas->inUse, 1);
    EXPECT_EQ(a->canvas->width, 1280);
    EXPECT_EQ(a->canvas->height, 720);
    EXPECT_NE(a->canvas->canvasTexture, 0u);
    EXPECT_NE(a->canvas, b->canvas);
    EXPECT_NE(a->canvas->id, b->canvas->id);

    // The image is resolved at creation: the record holds the texture entry's path, not the caller's text.
    AssetEntry* texture = findAsset("assets/fx/spark.png", ASSET_TEXTURE);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(a->imageName, texture->path);
    // This runs after creation. The draw below must still name the texture entry and this system's
    // own canvas.
    memset(name, 'x', sizeof(name) - 1);
    particleSystemUpdate(a);
    EXPECT_EQ(rec.lastImage, texture);
    EXPECT_EQ(rec.lastCanvas, a->canvas);
}

TEST_F(ParticleTest, EmitFillsDeadSlotsInOrderAndAFullSystemOnlySaysSo) {
    ParticleSystem* ps = particleSystemCreate("assets/fx/spark.png", 3);
    // Three emits fill all three slots, each starting at the emit point and moving 5 up per
    // update.
    for (int32 i = 0; i < 3; i++) particleEmit(ps);
    for (int32 i = 0; i < 3; i++) {
        EXPECT_EQ(ps->particles[i].alive, 1);
        EXPECT_EQ(ps->particles[i].velocity.y, -5.0f);
    }
    std::vector<Particle> before(ps->particles, ps->particles + 3);
    testing::internal::CaptureStdout();
    // A fourth emit into a full system only prints. The slots stay byte-identical.
    particleEmit(ps);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Ran out of particles\n");
    EXPECT_EQ(memcmp(before.data(), ps->particles, 3 * sizeof(Particle)), 0);

    // With zero slots, even the first emit reports running out.
    ParticleSystem* none = particleSystemCreate("assets/fx/spark.png", 0);
    testing::internal::CaptureStdout();
    particleEmit(none);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Ran out of particles\n");
}

TEST_F(ParticleTest, LiveParticlesMoveByTheirVelocityEachUpdateAndEveryUpdateClearsThenDraws) {
    ParticleSystem* ps = particleSystemCreate("assets/fx/spark.png", 3);
    particleEmit(ps);
    particleEmit(ps);
    particleSystemUpdate(ps);
    EXPECT_EQ(ps->particles[0].position.x, 0.0f);
    EXPECT_EQ(ps->particles[0].position.y, -5.0f);
    EXPECT_EQ(ps->particles[1].position.y, -5.0f);
    EXPECT_EQ(ps->particles[2].alive, 0);
    EXPECT_EQ(ps->particles[2].position.y, 0.0f);  // dead particles do not move
    // Ten updates in all at 5 per update bring particle 0 to −50.
    for (int32 i = 0; i < 9; i++) particleSystemUpdate(ps);
    EXPECT_EQ(ps->particles[0].position.y, -50.0f);

    ps->emitPoint = makeVec2(100.0f, 200.0f);
    // This emit fills dead slot 2 at the new emit point, and the next update moves it to 195.
    particleEmit(ps);
    particleSystemUpdate(ps);
    EXPECT_EQ(ps->particles[2].position.x, 100.0f);
    EXPECT_EQ(ps->particles[2].position.y, 195.0f);

    // There were 1 + 9 + 1 = 11 updates, each recording a clear followed by a draw.
    std::vector<std::string> expected;
    for (int32 i = 0; i < 11; i++) {
        expected.push_back("clear");
        expected.push_back("draw");
    }
    EXPECT_EQ(rec.events, expected);
    ASSERT_EQ(rec.drawn.back().size(), 3u);  // the draw gets every slot, dead or alive, after the move
    EXPECT_EQ(rec.drawn.back()[2].position.y, 195.0f);
    // The first draw already shows the first move, so drawing follows the step.
    EXPECT_EQ(rec.drawn.front()[0].position.y, -5.0f);
}

TEST_F(ParticleTest, RefusedCreationsEndTheProgramWithTheirMessage) {
    addSpark("assets/fx/plain.png", nullptr);
    struct Case {
        const char* name;
        const char* image;
        int32 count;
        int32 fillFirst;  // systems created before the refused one
        const char* message;
    } cases[] = {
        {"no frame list", "assets/fx/plain.png", 3, 0, "Particle system needs a spr file\n"},
        {"negative count", "assets/fx/spark.png", -1, 0, "Particle count -1 refused \\(0 to 76695844\\)\n"},
        {"records past 2^31 bytes", "assets/fx/spark.png", 153391690, 0, "Particle count 153391690 refused"},
        {"full table", "assets/fx/spark.png", 0, PARTICLE_SYSTEMS_MAX, "Particle systems full: all 512 are active\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                dup2(2, 1);
                for (int32 i = 0; i < c.fillFirst; i++) particleSystemCreate("assets/fx/spark.png", 0);
                particleSystemCreate(c.image, c.count);
            },
            testing::ExitedWithCode(1),
            std::string(c.message) + ".*Assert failed at engine/src/zellParticleSystem.cpp line");
    }
}

TEST_F(ParticleTest, AnImageThatDoesNotDecodeMakesNoSystem) {
    const char gif[] = "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;";
    // The bytes are registered under a .png name with a valid frame list, so only decoding can
    // fail.
    registerTestAsset("assets/fx/bad.png", gif, sizeof gif - 1);
    std::string frames = "bad0\n0 0 1 1\n0 0 1 1";
    registerTestAsset("assets/fx/bad.spr", frames.data(), frames.size());
    // Creation must release whatever it took before failing, so the live allocation count must end
    // where it started.
    int32 live = countLiveAllocations();
    testing::internal::CaptureStdout();
    ParticleSystem* none = particleSystemCreate("assets/fx/bad.png", 3);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(none, nullptr);
    EXPECT_NE(out.find("Failed to generate assets/fx/bad.png"), std::string::npos) << out;
    EXPECT_NE(out.find("Particle system on assets/fx/bad.png: the image does not decode; none made\n"), std::string::npos)
        << out;
    // A failed creation must leave no slot marked active.
    for (int32 i = 0; i < PARTICLE_SYSTEMS_MAX; i++) EXPECT_FALSE(engine->particleSystems[i].active);
    EXPECT_EQ(countLiveAllocations(), live);

    // The next creation after the failure still works, and its one update records exactly one
    // clear and one draw.
    ParticleSystem* ps = particleSystemCreate("assets/fx/spark.png", 2);   // a good image after it still makes one
    ASSERT_NE(ps, nullptr);
    particleEmit(ps);
    particleSystemUpdate(ps);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"clear", "draw"}));
}
