// Renderer under a real GL 3.3 core context (hidden window, run under Xvfb):
// start-up with the shipped shaders, the binding cache, blank textures, the
// error cap, shader failures, canvas copies and fills, and the screen pass,
// all checked by reading pixels back.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <SDL2/SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

#include "asset.h"
#include "engine.h"
#include "support/testSupport.h"
#include "sdl2_platform.h"   // WINDOW_WIDTH, WINDOW_HEIGHT

static std::string   initOutput;   // what initRenderer printed

class GlEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        setvbuf(stdout, nullptr, _IONBF, 0);
        openGlTestWindow("renderer test");
        if (::testing::Test::HasFatalFailure()) return;
        initOutput = startEngineOnShippedAssets(false);
    }
    void TearDown() override {
        stopEngine();
        closeGlTestWindow();
    }
};
static const bool registered = (::testing::AddGlobalTestEnvironment(new GlEnvironment), true);

static const Rgba CLEAR = {0, 0, 0, 0}, BLACK = {0, 0, 0, 255}, RED = {255, 0, 0, 255}, GREEN = {0, 255, 0, 255},
                  BLUE = {0, 0, 255, 255}, WHITE = {255, 255, 255, 255};

// Texels of a texture, row 0 first in memory.

// One window pixel, y counted from the top.
static Rgba windowPixel(int32 x, int32 y) {
    Rgba c;
    bindFramebuffer(0);
    glReadPixels(x, WINDOW_HEIGHT - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &c);
    return c;
}

static int32 filterOf(uint32 texture) {
    GLint filter = 0;
    bindTexture(texture, 0);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    return filter;
}

static uint32 solidTexture(int32 w, int32 h, Rgba c) {
    std::vector<Rgba> px((size_t)w * h, c);
    return createTexture(w, h, (const byte*)px.data());
}

class RendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(renderer, nullptr);
        renderer->glErrorCount = 0;
        used = 0;
    }
    void TearDown() override {
        for (int32 i = 0; i < used; i++) deleteSpriteTexture(&engine->sprites.sprites[i]);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        EXPECT_EQ(renderer->glErrorCount, 0) << "a GL error was reported";
    }
    // A drawable sprite with a blank canvas at the game origin.
    Sprite* canvasSprite(int32 w, int32 h) {
        Sprite* s = &engine->sprites.sprites[used++];
        memset(s, 0, sizeof(*s));
        s->inUse = 1;
        s->visible = 1;
        s->alpha = 1.0f;
        s->worldAlpha = 1.0f;
        s->width = w;
        s->height = h;
        matrixIdentity(&s->worldMatrix);
        matrixIdentity(&s->contentMatrix);
        matrixIdentity(&s->parentMatrix);
        if (w > 0) spriteCreateCanvasTexture(s);
        return s;
    }
    // Draws the list by the pass the story's shaders pick; with the shipped ones, the per-sprite
    // pass draws it first and the two windows must match pixel for pixel.
    void render(Sprite** list, int32 n) {
        Matrix3 identity;
        matrixIdentity(&identity);
        std::vector<Rgba> each;
        if (renderer->screenBatched) {
            renderSpritesEach(list, n, &identity, &identity);
            each = readWindow();
        }
        renderSprites(list, n, &identity, &identity);
        if (each.empty()) return;
        std::vector<Rgba> batched = readWindow();
        size_t differ = 0;
        for (size_t i = 0; i < each.size(); i++) differ += !(each[i] == batched[i]);
        EXPECT_EQ(differ, 0u) << "pixels where the batched pass differs from the per-sprite pass";
    }
    int32 used = 0;
};

TEST_F(RendererTest, StartUpBuildsTheShippedProgramsCleanly) {
    ASSERT_NE(initOutput.find("Gl renderer initing\n"), std::string::npos) << initOutput;
    EXPECT_LT(initOutput.find("Found "), initOutput.find("Gl renderer initing\n"));
    EXPECT_EQ(initOutput.find("gl error"), std::string::npos) << initOutput;
    EXPECT_EQ(initOutput.find("result is"), std::string::npos) << initOutput;
    EXPECT_EQ(initOutput.find("error compiling"), std::string::npos) << initOutput;
    Renderer* r = renderer;
    EXPECT_EQ(r, &engine->renderer);
    struct Location {
        const char* name;
        int32       value;
    } locations[] = {
        {"a_position", r->a_position},       {"a_texcoord", r->a_texcoord},       {"u_matrix", r->u_matrix},
        {"u_uv", r->u_uv},                   {"u_colour", r->u_colour},           {"u_tint", r->u_tint},
        {"u_alpha", r->u_alpha},             {"u_texture", r->u_texture},         {"rt_a_position", r->rt_a_position},
        {"rt_a_texcoord", r->rt_a_texcoord}, {"rt_u_matrix", r->rt_u_matrix},     {"rt_u_texture", r->rt_u_texture},
        {"rt_u_tint", r->rt_u_tint},         {"rt_u_bleed", r->rt_u_bleed},       {"tm_a_position", r->tm_a_position},
        {"tm_u_matrix", r->tm_u_matrix},     {"tm_u_tilesetTexture", r->tm_u_tilesetTexture},
        {"tm_u_tilemapTexture", r->tm_u_tilemapTexture},                          {"tm_u_tilesetSize", r->tm_u_tilesetSize},
        {"tm_u_tilemapSize", r->tm_u_tilemapSize},                                {"tm_u_resultSize", r->tm_u_resultSize},
        {"tm_u_pixelRatio", r->tm_u_pixelRatio},                                  {"p_a_position", r->p_a_position},
        {"p_a_texcoord", r->p_a_texcoord},   {"p_u_matrix", r->p_u_matrix},       {"p_u_texture", r->p_u_texture},
        {"p_u_offset", r->p_u_offset},
    };
    for (const Location& l : locations) EXPECT_GE(l.value, 0) << l.name << " is missing from the shipped shaders";
    ShaderProgram* programs[] = {&r->defaultProgram, &r->renderTextureProgram, &r->tilemapProgram, &r->particleProgram,
                                 &r->batchProgram};
    for (ShaderProgram* p : programs) {
        GLint linked = 0;
        glGetProgramiv(p->program, GL_LINK_STATUS, &linked);
        EXPECT_EQ(linked, GL_TRUE);
    }
    EXPECT_EQ(r->currentProgram, &r->defaultProgram);
    EXPECT_EQ(r->screenBatched, 1) << "the shipped default pair takes the batched pass";
    EXPECT_EQ(findAsset("shader/batch.frag", ASSET_SHADER), nullptr) << "the batch program is the system's own";
    EXPECT_NE(r->framebuffer, 0u);
    EXPECT_NE(r->blankTexture, 0u);
    EXPECT_NE(r->screenTexture, 0u);
    EXPECT_NE(r->quadBuffer, r->blitTexcoordBuffer);
    EXPECT_NE(r->blitTexcoordBuffer, r->unitTexcoordBuffer);
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[3], 1.0f);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
}

// Each cached request is checked by changing the GL binding behind the cache's
// back: a request equal to the cached value must leave that change in place.
TEST_F(RendererTest, CachedRequestsMakeNoGlCall) {
    Renderer* r = renderer;
    GLint value = -1;

    useProgram(&r->defaultProgram);
    glUseProgram(0);
    useProgram(&r->defaultProgram);
    glGetIntegerv(GL_CURRENT_PROGRAM, &value);
    EXPECT_EQ(value, 0);
    glUseProgram(r->defaultProgram.program);

    bindArrayBuffer(r->quadBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    bindArrayBuffer(r->quadBuffer);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &value);
    EXPECT_EQ(value, 0);
    glBindBuffer(GL_ARRAY_BUFFER, r->quadBuffer);

    bindFramebuffer(r->framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    bindFramebuffer(r->framebuffer);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &value);
    EXPECT_EQ(value, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, r->framebuffer);

    GLint viewport[4];
    setViewport(0.0f, 0.0f, 1280.7f, 720.2f);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 1280);
    EXPECT_EQ(viewport[3], 720);
    EXPECT_EQ(r->viewport.w, 1280.7f);
    EXPECT_EQ(r->viewport.h, 720.2f);
    glViewport(0, 0, 10, 10);
    setViewport(0.0f, 0.0f, 1280.7f, 720.2f);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 10);
    glViewport(0, 0, 1280, 720);

    // A cache hit runs no error check either: a pending error stays pending and unreported.
    glEnable(0xFFFF);
    testing::internal::CaptureStdout();
    useProgram(&r->defaultProgram);
    bindArrayBuffer(r->quadBuffer);
    bindFramebuffer(r->framebuffer);
    setViewport(0.0f, 0.0f, 1280.7f, 720.2f);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(glGetError(), (GLenum)GL_INVALID_ENUM);
}

TEST_F(RendererTest, TextureUnitsAreCachedApartWithTheActiveUnit) {
    Renderer* r = renderer;
    uint32 t = createTexture(2, 2, nullptr);
    uint32 other = createTexture(2, 2, nullptr);
    GLint value = -1;
    auto boundOn = [&](int32 unit) {
        GLint active = 0, bound = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        glActiveTexture((GLenum)(GL_TEXTURE0 + unit));
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glActiveTexture((GLenum)active);
        return bound;
    };

    bindTexture(t, 0);
    bindTexture(t, 1);
    EXPECT_EQ(boundOn(0), (GLint)t);
    EXPECT_EQ(boundOn(1), (GLint)t);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &value);
    EXPECT_EQ(value, GL_TEXTURE1);
    // Back to unit 0 with its cached texture: no rebind, but unit 0 is active again.
    bindTexture(t, 0);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &value);
    EXPECT_EQ(value, GL_TEXTURE0);
    EXPECT_EQ(r->activeTextureUnit, 0);

    glBindTexture(GL_TEXTURE_2D, 0);   // behind the cache
    bindTexture(t, 0);
    EXPECT_EQ(boundOn(0), 0);
    // After any delete, the next bind on either unit binds.
    deleteTexture(other);
    EXPECT_EQ(r->boundTextures[0], 0xFFFFFFFFu);
    EXPECT_EQ(r->boundTextures[1], 0xFFFFFFFFu);
    bindTexture(t, 0);
    EXPECT_EQ(boundOn(0), (GLint)t);
    deleteTexture(t);
}

TEST_F(RendererTest, TexturesWithoutPixelsAreTransparentBlackAtEveryTexel) {
    struct Size {
        int32 w, h;
    } sizes[] = {{1, 1}, {64, 32}, {BLANK_TEXTURE_SIZE + 5, 3}, {3, BLANK_TEXTURE_SIZE + 1}};
    for (const Size& s : sizes) {
        uint32 t = createTexture(s.w, s.h, nullptr);
        ASSERT_NE(t, 0u);
        std::vector<Rgba> texels = readTexture(t, s.w, s.h);
        size_t nonZero = 0;
        for (const Rgba& c : texels) nonZero += !(c == CLEAR);
        EXPECT_EQ(nonZero, 0u) << s.w << "x" << s.h;
        deleteTexture(t);
    }
    std::vector<Rgba> blank = readTexture(renderer->blankTexture, FILL_SOURCE_SIZE, FILL_SOURCE_SIZE);
    size_t nonZero = 0;
    for (const Rgba& c : blank) nonZero += !(c == CLEAR);
    EXPECT_EQ(nonZero, 0u);
}

TEST_F(RendererTest, LargeBlankTextureLeavesTheCallersFramebufferAndScissor) {
    // Cleared through the off-screen framebuffer; the screen pass may be drawing to the window.
    bindFramebuffer(0);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 8, 8);
    uint32 t = createTexture(BLANK_TEXTURE_SIZE + 1, 2, nullptr);
    ASSERT_NE(t, 0u);
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    EXPECT_EQ(renderer->boundFramebuffer, 0u);
    glDisable(GL_SCISSOR_TEST);
    std::vector<Rgba> texels = readTexture(t, BLANK_TEXTURE_SIZE + 1, 2);
    size_t nonZero = 0;
    for (const Rgba& c : texels) nonZero += !(c == CLEAR);
    EXPECT_EQ(nonZero, 0u);   // the whole texture cleared, not only the scissor box
    deleteTexture(t);
    bindFramebuffer(0);
}

TEST_F(RendererTest, TextureSizesOutOfRangeAreRefused) {
    int32 max = renderer->maxTextureSize;
    ASSERT_GT(max, 0);
    struct Size {
        int32 w, h;
    } sizes[] = {{0, 4}, {4, 0}, {-1, 4}, {4, -7}, {max + 1, 1}, {1, max + 1}};
    for (const Size& s : sizes) {
        testing::internal::CaptureStdout();
        uint32 t = createTexture(s.w, s.h, nullptr);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(t, 0u) << s.w << "x" << s.h;
        EXPECT_NE(out.find("refused"), std::string::npos) << out;
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }
}

TEST_F(RendererTest, ErrorReportStopsAfterTenWithTheFinalLine) {
    testing::internal::CaptureStdout();
    for (int32 i = 0; i < 12; i++) {
        glEnable(0xFFFF);   // GL_INVALID_ENUM
        checkGlError(100 + i, "probe");
    }
    std::string out = testing::internal::GetCapturedStdout();
    std::string expected;
    for (int32 i = 0; i < GL_ERRORS_SHOWN_MAX; i++) expected += "gl error: 500(1280) at line " + std::to_string(100 + i) + " (probe)\n";
    expected += "Max gl errors exceeded, no more will be shown\n";
    EXPECT_EQ(out, expected);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);   // the later errors were drained silently
    EXPECT_EQ(renderer->glErrorCount, GL_ERRORS_SHOWN_MAX);
    renderer->glErrorCount = 0;
}

TEST_F(RendererTest, ShaderFailuresArePrintedAndBuildingGoesOn) {
    const char* goodVertex = "in vec2 p;\nvoid main() { gl_Position = vec4(p, 0.0, 1.0); }\n";
    const char* goodFragment = "out vec4 c;\nvoid main() { c = vec4(1.0); }\n";
    ShaderProgram program = {};

    testing::internal::CaptureStdout();
    buildShader("void main() { nonsense }\n", goodFragment, &program);
    std::string out = testing::internal::GetCapturedStdout();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex("^Vertex result is: 0\nError\\(([0-9]+)\\):\n"))) << out;
    int32 logLength = std::stoi(m[1]);
    EXPECT_GT(logLength, 0);
    EXPECT_LT(logLength, SHADER_LOG_SIZE);
    EXPECT_EQ(out.find("Fragment result"), std::string::npos);
    EXPECT_NE(out.find("There was an error compiling the shader program\n"), std::string::npos);
    EXPECT_NE(program.vertexShader, 0u);
    EXPECT_NE(program.program, 0u);

    const char* badFragment = "out vec4 c;\nvoid main() { oops }\n";
    testing::internal::CaptureStdout();
    buildShader(goodVertex, badFragment, &program);
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("Fragment result is: 0\nError:\n", 0), 0u) << out;
    EXPECT_NE(out.find(std::string("Shader: \n") + badFragment + "\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("#version"), std::string::npos);
    EXPECT_EQ(out.find("Vertex result"), std::string::npos);

    // Both stages compile, but the fragment stage has no main: only the link line, no log.
    testing::internal::CaptureStdout();
    buildShader("void main() { gl_Position = vec4(0.0); }\n", "out vec4 c;\nvoid helper() { c = vec4(1.0); }\n",
                &program);
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "There was an error compiling the shader program\n");

    testing::internal::CaptureStdout();
    buildShader(goodVertex, goodFragment, &program);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// A 4 x 4 source with a red top row, scaled by 2 into a canvas at (10, 10):
// exact pixels in the canvas, and the red rows at the top on screen.
TEST_F(RendererTest, CanvasCopyLandsOnExactPixelsAndShowsUpright) {
    std::vector<Rgba> px(16, BLUE);
    for (int32 x = 0; x < 4; x++) px[x] = RED;
    uint32 source = createTexture(4, 4, (const byte*)px.data());
    Sprite* s = canvasSprite(32, 32);
    BlitParams params = {0, 0, 4, 4, 10, 10, 0, 2.0f, 2.0f, 0};
    renderTextureToSprite(source, 4, 4, s, &params);

    std::vector<Rgba> canvas = readTexture(s->canvasTexture, 32, 32);
    for (int32 y = 0; y < 32; y++) {
        for (int32 x = 0; x < 32; x++) {
            bool inside = x >= 10 && x <= 17 && y >= 10 && y <= 17;
            Rgba want = !inside ? CLEAR : (y <= 11 ? RED : BLUE);
            ASSERT_EQ(canvas[(size_t)y * 32 + x], want) << "canvas " << x << "," << y;
        }
    }

    matrixTranslate(&s->worldMatrix, 100.0f, 50.0f);
    render(&s, 1);
    struct Probe {
        int32 x, y;
        Rgba  want;
    } probes[] = {{110, 60, RED},  {117, 61, RED},  {110, 62, BLUE}, {117, 67, BLUE},
                  {109, 60, BLACK}, {118, 60, BLACK}, {110, 59, BLACK}, {110, 68, BLACK}};
    for (const Probe& p : probes) EXPECT_EQ(windowPixel(p.x, p.y), p.want) << "window " << p.x << "," << p.y;
    deleteTexture(source);
}

TEST_F(RendererTest, FillsCoverExactlyTheClampedRectangle) {
    Sprite* s = canvasSprite(100, 100);
    spriteFillRectTexture(s, 90, 95, 20, 20, 0xFF00FF00);
    spriteFillRectTexture(s, 100, 0, 5, 5, 0xFFFF0000);   // starts at the right edge: nothing inside
    spriteFillRectTexture(s, 0, 100, 5, 5, 0xFFFF0000);   // starts at the bottom edge
    spriteFillRectTexture(s, 50, 10, -20, 5, 0xFF0000FF); // a negative width reaches back from x
    std::vector<Rgba> canvas = readTexture(s->canvasTexture, 100, 100);
    for (int32 y = 0; y < 100; y++) {
        for (int32 x = 0; x < 100; x++) {
            Rgba want = (x >= 90 && y >= 95) ? GREEN : (x >= 30 && x < 50 && y >= 10 && y < 15) ? BLUE : CLEAR;
            ASSERT_EQ(canvas[(size_t)y * 100 + x], want) << x << "," << y;
        }
    }
    struct Clamp {
        int32 x, y, w, h, wantW, wantH;
    } clamps[] = {{90, 95, 20, 20, 10, 5}, {0, 0, 100, 100, 100, 100}, {-10, -10, 50, 50, 50, 50}, {120, 0, 5, 5, -20, 5},
                 {50, 10, -20, 5, -20, 5}};
    for (const Clamp& c : clamps) {
        int32 w = c.w, h = c.h;
        clampFillRect(100, 100, c.x, c.y, &w, &h);
        EXPECT_EQ(w, c.wantW);
        EXPECT_EQ(h, c.wantH);
    }
}

TEST_F(RendererTest, ClipRectanglesBecomeScissorBoxes) {
    struct Case {
        Rect  clip;
        byte  on;
        int32 box[4];
    } cases[] = {
        {{10, 20, 100, 50}, 1, {10, 650, 100, 50}},
        {{0, 0, 0, 0}, 0, {0, 0, 0, 0}},
        {{0, 0, 0, 1}, 1, {0, 719, 0, 1}},
        {{10.9f, 20.5f, 100.7f, 50.2f}, 1, {10, 649, 100, 50}},
    };
    for (const Case& c : cases) {
        int32 box[4] = {0, 0, 0, 0};
        EXPECT_EQ(clipScissorBox(&c.clip, WINDOW_HEIGHT, box), c.on);
        if (c.on) {
            for (int32 i = 0; i < 4; i++) EXPECT_EQ(box[i], c.box[i]) << c.clip.x << " field " << i;
        }
    }

    Sprite* s = canvasSprite(400, 200);
    spriteFillRectTexture(s, 0, 0, 400, 200, 0xFFFFFFFF);
    rectSet(&s->clipRect, 10, 20, 100, 50);
    render(&s, 1);
    struct Probe {
        int32 x, y;
        Rgba  want;
    } probes[] = {{10, 20, WHITE}, {109, 69, WHITE}, {9, 20, BLACK}, {110, 69, BLACK}, {10, 19, BLACK}, {10, 70, BLACK}};
    for (const Probe& p : probes) EXPECT_EQ(windowPixel(p.x, p.y), p.want) << p.x << "," << p.y;
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
}

// Each pass sets the state its sprites share once: a clipped sprite must not clip the ones
// drawn after it, and the canvas copies made between two passes (whose texture coordinates
// sit in another buffer, at the same attribute location) must not leak into the next pass.
TEST_F(RendererTest, SharedPassStateSurvivesClipsAndCanvasCopies) {
    Sprite* clipped = canvasSprite(40, 40);
    rectSet(&clipped->clipRect, 0, 0, 10, 10);
    Sprite* halves = canvasSprite(40, 40);
    matrixTranslate(&halves->worldMatrix, 200.0f, 0.0f);
    Sprite* list[] = {clipped, halves};
    render(list, 2);
    spriteFillRectTexture(clipped, 0, 0, 40, 40, 0xFFFFFFFF);
    spriteFillRectTexture(halves, 0, 0, 20, 40, 0xFFFF0000);
    spriteFillRectTexture(halves, 20, 0, 20, 40, 0xFF0000FF);   // leaves a tiny source window behind
    render(list, 2);
    struct Probe {
        int32 x, y;
        Rgba  want;
    } probes[] = {{5, 5, WHITE}, {15, 15, BLACK}, {205, 20, RED}, {235, 20, BLUE}, {235, 39, BLUE}, {241, 20, BLACK}};
    for (const Probe& p : probes) EXPECT_EQ(windowPixel(p.x, p.y), p.want) << p.x << "," << p.y;
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
}

TEST_F(RendererTest, TintAlphaSmoothingAndHiddenSprites) {
    struct TintCase {
        uint32 tint;
        f32    want[4];
    } tints[] = {
        {0xFF808080, {(f32)(128.0 / 255.0), (f32)(128.0 / 255.0), (f32)(128.0 / 255.0), 1.0f}},
        {0x80FF0000, {1.0f, 0.0f, 0.0f, (f32)(128.0 / 255.0)}},
        {0, {0.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const TintCase& c : tints) {
        f32 got[4];
        tintComponents(c.tint, got);
        for (int32 i = 0; i < 4; i++) EXPECT_EQ(got[i], c.want[i]) << std::hex << c.tint << " component " << i;
    }

    struct DrawCase {
        const char* what;
        uint32      tint;
        f32         worldAlpha;
        Rgba        want;
    } draws[] = {
        {"untinted", 0, 1.0f, WHITE},
        {"grey tint", 0xFF808080, 1.0f, {128, 128, 128, 255}},
        {"red tint", 0xFFFF0000, 1.0f, RED},
        {"half alpha", 0, 0.5f, {128, 128, 128, 255}},
    };
    for (const DrawCase& d : draws) {
        Sprite* s = canvasSprite(8, 8);
        spriteFillRectTexture(s, 0, 0, 8, 8, 0xFFFFFFFF);
        s->tint = d.tint;
        s->worldAlpha = d.worldAlpha;
        render(&s, 1);
        Rgba got = windowPixel(4, 4);
        EXPECT_NEAR(got.r, d.want.r, 1) << d.what;
        EXPECT_NEAR(got.g, d.want.g, 1) << d.what;
        EXPECT_NEAR(got.b, d.want.b, 1) << d.what;
    }

    // Hidden or fully transparent sprites are skipped before any GL call: the filter
    // set behind the pass's back survives, and nothing is drawn.
    Sprite* hidden = canvasSprite(8, 8);
    spriteFillRectTexture(hidden, 0, 0, 8, 8, 0xFFFF0000);
    Sprite* faded = canvasSprite(8, 8);
    spriteFillRectTexture(faded, 0, 0, 8, 8, 0xFFFF0000);
    hidden->visible = 0;
    faded->worldAlpha = 0.0f;
    for (Sprite* s : {hidden, faded}) {
        bindTexture(s->canvasTexture, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    }
    Sprite* list[] = {hidden, faded};
    render(list, 2);
    EXPECT_EQ(windowPixel(4, 4), BLACK);
    EXPECT_EQ(filterOf(hidden->canvasTexture), GL_LINEAR);
    EXPECT_EQ(filterOf(faded->canvasTexture), GL_LINEAR);

    // Smoothing takes effect in the frame it is set.
    Sprite* smooth = canvasSprite(8, 8);
    Sprite* sharp = canvasSprite(8, 8);
    spriteFillRectTexture(smooth, 0, 0, 8, 8, 0xFFFFFFFF);   // a blank canvas is not drawn at all
    spriteFillRectTexture(sharp, 0, 0, 8, 8, 0xFFFFFFFF);
    smooth->smooth = 1;
    Sprite* pair[] = {smooth, sharp};
    render(pair, 2);
    EXPECT_EQ(filterOf(smooth->canvasTexture), GL_LINEAR);
    EXPECT_EQ(filterOf(sharp->canvasTexture), GL_NEAREST);
}

TEST_F(RendererTest, CanvasClearsAndCanvaslessTargets) {
    Sprite* s = canvasSprite(16, 16);
    spriteFillRectTexture(s, 0, 0, 16, 16, 0xFFFFFFFF);
    clearSpriteCanvas(s);
    std::vector<Rgba> canvas = readTexture(s->canvasTexture, 16, 16);
    size_t nonZero = 0;
    for (const Rgba& c : canvas) nonZero += !(c == CLEAR);
    EXPECT_EQ(nonZero, 0u);
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[0], 0.0f);
    EXPECT_EQ(clear[3], 1.0f);
    render(&s, 1);
    EXPECT_EQ(windowPixel(0, 0), BLACK);   // the next pass still clears to opaque black

    // A sprite without a canvas texture: copies, fills and clears leave GL alone.
    Sprite* none = canvasSprite(0, 0);
    none->width = 20;
    none->height = 20;
    uint32 source = solidTexture(4, 4, RED);
    BlitParams params = {0, 0, 4, 4, 0, 0, 0, 1.0f, 1.0f, 0};
    uint32 framebufferBefore = renderer->boundFramebuffer;
    testing::internal::CaptureStdout();
    renderTextureToSprite(source, 4, 4, none, &params);
    spriteFillRectTexture(none, 0, 0, 5, 5, 0xFFFFFFFF);
    clearSpriteCanvas(none);
    blitSpriteToSprite(s, none, &params);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(renderer->boundFramebuffer, framebufferBefore);
    deleteTexture(source);
}

// A sheet sprite draws its frame window from the image texture, moved by the frame offset.
TEST_F(RendererTest, AnimatedSheetDrawsTheFrameWindow) {
    std::vector<Rgba> px(16);
    for (int32 y = 0; y < 4; y++) {
        for (int32 x = 0; x < 4; x++) px[(size_t)y * 4 + x] = y < 2 ? (x < 2 ? RED : GREEN) : (x < 2 ? BLUE : WHITE);
    }
    AssetEntry* sheet = allocAssetEntry();
    strcpy(sheet->path, "assets/test/sheet.png");
    sheet->kind = ASSET_TEXTURE;
    sheet->width = 4;
    sheet->height = 4;
    sheet->texture = createTexture(4, 4, (const byte*)px.data());

    Sprite* s = canvasSprite(0, 0);
    s->width = 4;
    s->height = 4;
    s->animatedSheet = 1;
    s->imageName = sheet->path;
    s->textureWidth = 4;
    s->textureHeight = 4;
    rectSet(&s->frameRect, 2, 2, 2, 2);   // the white quarter
    s->frameOffsetX = 1;
    s->frameOffsetY = 1;
    matrixTranslate(&s->worldMatrix, 20.0f, 30.0f);
    render(&s, 1);
    struct Probe {
        int32 x, y;
        Rgba  want;
    } probes[] = {{21, 31, WHITE}, {22, 32, WHITE}, {20, 30, BLACK}, {23, 33, BLACK}, {21, 33, BLACK}};
    for (const Probe& p : probes) EXPECT_EQ(windowPixel(p.x, p.y), p.want) << p.x << "," << p.y;

    // The same frame through a canvas copy of the sheet, without the sheet flag.
    Sprite* c = canvasSprite(4, 4);
    BlitParams params = {0, 0, 4, 4, 0, 0, 0, 1.0f, 1.0f, 0};
    blitImageToSprite(sheet, c, &params);
    rectSet(&c->frameRect, 0, 2, 2, 2);   // the blue quarter
    render(&c, 1);
    EXPECT_EQ(windowPixel(0, 0), BLUE);
    EXPECT_EQ(windowPixel(1, 1), BLUE);
    EXPECT_EQ(windowPixel(2, 0), BLACK);
    releaseAsset(sheet);
}

// Story sources put in place of the shipped ones for one scope: the programs are rebuilt from
// them, and from the shipped ones again when the scope ends.
class StoryShaders {
public:
    StoryShaders(const char* name, const char* text) {
        entry = findAsset(name, ASSET_SHADER);
        EXPECT_NE(entry, nullptr) << name;
        if (!entry) return;
        shipped = entry->data;
        entry->data = (char*)text;
        buildStoryPrograms(renderer);
    }
    ~StoryShaders() {
        if (!entry) return;
        entry->data = shipped;
        buildStoryPrograms(renderer);
    }
    AssetEntry* entry = nullptr;
    char*       shipped = nullptr;

private:
    StoryShaders(const StoryShaders&) = delete;
};

// Same tokens, other layout; anything else, or a text whose lines may matter, is another text.
TEST(ShaderTextTest, SameTokensInAnyLayoutOnly) {
    struct Case {
        const char* a;
        const char* b;
        byte        same;
        const char* proves;
    } cases[] = {
        {"void main() { x = 1; }", "void main() { x = 1; }", 1, "identical"},
        {"void main() { x = 1; }", "  void\tmain()\r\n{\n    x = 1;   }\n\n", 1, "white space runs, CRLF and ends"},
        {"void main() { x = 1; }", "// head\nvoid main() { /* one */ x = 1; } // tail", 1, "comments"},
        {"a b", "a/**/b", 1, "a comment parts tokens like a space"},
        {"a b", "ab", 0, "white space between tokens is kept"},
        {"x = y + z;", "x = z + y;", 0, "tokens in another order"},
        {"x = 1;", "x = 1; // \\\ny = 2;", 0, "a backslash, which may join the next line to a comment"},
        {"#define X 1\nx = X;", "#define X 1\nx = X;", 0, "a preprocessor line, even word for word"},
        {"x = 1; // #define", "x = 1;", 1, "a '#' inside a comment is comment"},
        {"x = 1; // note\ry = 2;", "x = 1;\ny = 2;", 1, "a lone carriage return ends a line comment"},
        {"x = 1; //\ry = 2;", "x = 1;", 0, "the line after a lone carriage return is code"},
        {"x = 1; /* open", "x = 1; /* open", 0, "a comment that never ends"},
        {"", "// only a comment\n", 1, "nothing but comments is empty"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sameShaderText(c.a, c.b), c.same) << c.proves;
        EXPECT_EQ(sameShaderText(c.b, c.a), c.same) << c.proves << " (swapped)";
    }
    EXPECT_EQ(sameShaderText(nullptr, ""), 0);
}

// The story's default program draws the screen: which pass it gets, what a red canvas and a
// blank one show under it.
TEST_F(RendererTest, StoryDefaultProgramDecidesTheScreen) {
    std::string shipped = findAsset("shader/default.frag", ASSET_SHADER)->data;
    const std::string tail = "fragColour = colour + u_colour;";
    ASSERT_NE(shipped.find(tail), std::string::npos);
    auto with = [&](const char* line) {
        std::string text = shipped;
        return text.replace(text.find(tail), tail.size(), line);
    };
    const Rgba MAGENTA = {255, 0, 255, 255};
    struct Case {
        std::string frag;
        byte        batched;
        Rgba        red, blank;
        const char* proves;
    } cases[] = {
        {"// said again\n" + shipped, 1, RED, BLACK, "the shipped program with a comment is batched"},
        {with("fragColour = (colour + u_colour).bgra;"), 0, BLUE, BLACK, "red and blue swapped"},
        {with("fragColour = colour + u_colour; //\rfragColour = (colour + u_colour).bgra;"), 0, BLUE, BLACK,
         "red and blue swapped on the line after a lone carriage return"},
        {with("fragColour = colour.a == 0.0 ? vec4(1.0, 0.0, 1.0, 1.0) : colour;"), 0, RED, MAGENTA,
         "a blank canvas is drawn, not skipped"},
    };
    for (const Case& c : cases) {
        StoryShaders story("shader/default.frag", c.frag.c_str());
        EXPECT_EQ(renderer->screenBatched, c.batched) << c.proves;
        Sprite* red = canvasSprite(20, 10);
        spriteFillRectTexture(red, 0, 0, 20, 10, 0xFFFF0000);
        Sprite* blank = canvasSprite(20, 10);
        matrixTranslate(&blank->worldMatrix, 50.0f, 0.0f);
        Sprite* list[] = {red, blank};
        render(list, 2);
        EXPECT_EQ(windowPixel(5, 5), c.red) << c.proves;
        EXPECT_EQ(windowPixel(55, 5), c.blank) << c.proves;
        EXPECT_EQ(windowPixel(35, 5), BLACK) << c.proves;
        for (int32 i = 0; i < used; i++) deleteSpriteTexture(&engine->sprites.sprites[i]);
        used = 0;
    }
    EXPECT_EQ(renderer->screenBatched, 1) << "the shipped sources again";
}

// A fill hands the story's renderTexture program the texture coordinates of its rectangle in a
// BLANK_TEXTURE_SIZE square, and a transparent black texel there.
TEST_F(RendererTest, FillsGiveTheStoryShaderTheirSourceRectangle) {
    StoryShaders story("shader/renderTexture.frag", R"(in vec2 v_texcoord;
uniform sampler2D rt_u_texture;
uniform vec4 rt_u_tint;
uniform int rt_u_bleed;
out vec4 fragColour;
void main() {
    vec4 texel = texture(rt_u_texture, v_texcoord);
    fragColour = vec4(floor(v_texcoord * 4095.0) / 255.0, 1.0 - texel.a, 1.0);
}
)");
    Sprite* s = canvasSprite(40, 30);
    spriteFillRectTexture(s, 3, 2, 20, 10, 0xFFFF0000);
    std::vector<Rgba> canvas = readTexture(s->canvasTexture, 40, 30);
    for (int32 y = 0; y < 30; y++) {
        for (int32 x = 0; x < 40; x++) {
            bool inside = x >= 3 && x < 23 && y >= 2 && y < 12;
            Rgba want = inside ? Rgba{(byte)(x - 3), (byte)(y - 2), 255, 255} : CLEAR;
            ASSERT_EQ(canvas[(size_t)y * 40 + x], want) << x << "," << y;
        }
    }
}

// A tall text-like canvas is composited only where copies left ink; the window must be the
// per-sprite pass's (which draws the whole quad) wherever the canvas sits, however it is placed.
TEST_F(RendererTest, TallCanvasesDrawOnlyTheirInkWithTheSamePixels) {
    ASSERT_TRUE(renderer->inksKept) << "the shipped canvas-copy source keeps ink records";
    // A glyph-like source: soft edges, a transparent hole, an opaque core.
    std::vector<Rgba> px(12 * 16);
    for (int32 y = 0; y < 16; y++) {
        for (int32 x = 0; x < 12; x++) px[(size_t)y * 12 + x] = {(byte)(x * 20), (byte)(y * 15), 200, (byte)((x + y) * 9)};
    }
    px[5 * 12 + 5] = CLEAR;
    uint32 glyph = createTexture(12, 16, (const byte*)px.data());
    Sprite* text = canvasSprite(1152, 2048);
    const CanvasInk* ink = canvasInkOf(text->canvasTexture);
    ASSERT_NE(ink, nullptr);
    for (int32 b = 0; b < INK_BANDS_MAX; b++) ASSERT_EQ(ink->x0[b], ink->x1[b]) << "a new canvas has no ink";

    // Copies at band edges, one scaled, one far down the canvas, and a fill.
    const BlitParams copies[] = {{0, 0, 12, 16, 0, 0, 0, 1.0f, 1.0f, 0},        {0, 0, 12, 16, 300, 3, 0, 1.0f, 1.0f, 0},
                                 {0, 0, 12, 16, 1140, 40, 0xFF80FF80, 1.0f, 1.0f, 0}, {2, 3, 8, 8, 500, 101, 0, 2.5f, 1.5f, 0},
                                 {0, 0, 12, 16, 64, 1700, 0, 1.0f, 1.0f, 0}};
    for (const BlitParams& p : copies) renderTextureToSprite(glyph, 12, 16, text, &p);
    spriteFillRectTexture(text, 700, 250, 40, 9, 0x80FF0000);
    EXPECT_EQ(ink->x0[0], 0);     // rows 0..3: the copies at x 0 and 300, widened a pixel
    EXPECT_EQ(ink->x1[0], 313);
    EXPECT_EQ(ink->x0[30], 0);    // rows 120..123: nothing
    EXPECT_EQ(ink->x1[30], 0);
    EXPECT_EQ(ink->x0[1700 / INK_BAND_ROWS], 63);

    // The main text's clip, scrolled so that inked rows enter and leave the visible part, with a
    // sprite beneath to show through; then placements that are not texel for pixel.
    Sprite* under = canvasSprite(200, 200);
    spriteFillRectTexture(under, 0, 0, 200, 200, 0xFF203040);
    rectSet(&text->clipRect, 0, 0, 1280, 576);
    text->tint = 0xFFDFF9FF;
    Sprite* list[] = {under, text};
    const f32 scrolls[] = {20.0f, -37.0f, -1690.0f, -1500.0f, 570.0f, 900.0f};
    for (f32 y : scrolls) {
        matrixIdentity(&text->worldMatrix);
        matrixTranslate(&text->worldMatrix, 64.0f, y);
        render(list, 2);
    }
    struct Placement {
        f32  x, y, scale, rotation;
        byte smooth;
    } placements[] = {{64.5f, 20.0f, 1.0f, 0.0f, 0}, {64.0f, 20.0f, 1.5f, 0.0f, 0}, {300.0f, 20.0f, 1.0f, 10.0f, 0},
                      {64.0f, 20.0f, 1.0f, 0.0f, 1}};
    for (const Placement& p : placements) {
        matrixIdentity(&text->worldMatrix);
        matrixTranslate(&text->worldMatrix, p.x, p.y);
        matrixRotate(&text->worldMatrix, p.rotation);
        matrixScale(&text->worldMatrix, p.scale, p.scale);
        text->smooth = p.smooth;
        render(list, 2);
    }

    // A clear leaves no ink: the canvas draws nothing; drawn by another program it has no record.
    clearSpriteCanvas(text);
    EXPECT_EQ(ink->x0[0], ink->x1[0]);
    renderTextureToSprite(glyph, 12, 16, text, &copies[1]);
    EXPECT_EQ(canvasInkOf(text->canvasTexture), ink);
    ASSERT_TRUE(attachSpriteCanvas(text));
    EXPECT_EQ(canvasInkOf(text->canvasTexture), nullptr);
    render(list, 2);
    uint32 texture = text->canvasTexture;
    deleteSpriteTexture(text);
    EXPECT_EQ(canvasInkOf(texture), nullptr) << "a deleted canvas keeps no record for its name";
    deleteTexture(glyph);
}

// One frame's event poll and screen pass by the given pass, over a window painted a marker
// colour first: whether the pass asked for a swap, the samples it drew, how many window
// pixels it left as they were (all of them: not even cleared) and the window after it.
static const Rgba MARKER = {255, 0, 255, 255};
struct PassSeen {
    byte              swap;
    uint32            samples;
    size_t            untouched;
    std::vector<Rgba> window;
};
static PassSeen pollAndPass(Sprite** list, int32 n, byte each) {
    bindFramebuffer(0);
    glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    platformPollEvents();
    Matrix3 identity;
    matrixIdentity(&identity);
    PassSeen seen = {};
    GLuint query = 0;
    glGenQueries(1, &query);
    glBeginQuery(GL_SAMPLES_PASSED, query);
    seen.swap = each ? renderSpritesEach(list, n, &identity, &identity) : renderSpritesBatched(list, n, &identity, &identity);
    glEndQuery(GL_SAMPLES_PASSED);
    glGetQueryObjectuiv(query, GL_QUERY_RESULT, &seen.samples);
    glDeleteQueries(1, &query);
    seen.window = readWindow();
    for (const Rgba& c : seen.window) seen.untouched += c == MARKER;
    return seen;
}

static void pushWindowEvent(Uint8 event) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = event;
    SDL_PushEvent(&e);
}

TEST_F(RendererTest, AStillFrameIsNeitherDrawnNorSwappedUntilItOrTheWindowChanges) {
    const size_t windowPixels = (size_t)WINDOW_WIDTH * WINDOW_HEIGHT;
    while (SDL_PollEvent(nullptr)) platformPollEvents();   // nothing left over from set-up
    for (byte each : {(byte)0, (byte)1}) {
        SCOPED_TRACE(each ? "per-sprite pass" : "batched pass");
        Sprite* back = canvasSprite(300, 200);
        spriteFillRectTexture(back, 0, 0, 300, 200, 0xFF203040);
        Sprite* mark = canvasSprite(40, 20);
        spriteFillRectTexture(mark, 0, 0, 40, 20, 0xC0FF8000);
        matrixTranslate(&mark->worldMatrix, 500.0f, 300.0f);
        mark->tint = 0xFFC0FFC0;
        Sprite* list[] = {back, mark};
        int32 n = 2;

        // A still frame: no swap, no sample, not even the clear.
        auto still = [&](const std::string& what) {
            PassSeen seen = pollAndPass(list, n, each);
            EXPECT_EQ(seen.swap, 0) << what << ": nothing to swap";
            EXPECT_EQ(seen.samples, 0u) << what << ": nothing drawn";
            EXPECT_EQ(seen.untouched, windowPixels) << what << ": the window left alone";
        };
        // Drawn and swapped once, the whole window, then still again.
        auto drawnOnce = [&](const std::string& what) {
            PassSeen seen = pollAndPass(list, n, each);
            EXPECT_EQ(seen.swap, 1) << what << ": swapped";
            EXPECT_EQ(seen.untouched, 0u) << what << ": the whole window drawn";
            if (n > 0) {
                EXPECT_GT(seen.samples, 0u) << what;
            }
            still(what + ", the next frame");
            return seen.window;
        };
        std::vector<Rgba> first = drawnOnce("a new scene");
        EXPECT_EQ(first[(size_t)(WINDOW_HEIGHT - 1 - 10) * WINDOW_WIDTH + 10], (Rgba{0x20, 0x30, 0x40, 255}));

        // Each window event that may cost the window its pixels: the same pixels drawn again.
        const Uint8 redrawn[] = {SDL_WINDOWEVENT_EXPOSED,   SDL_WINDOWEVENT_SHOWN,        SDL_WINDOWEVENT_RESTORED,
                                 SDL_WINDOWEVENT_MAXIMIZED, SDL_WINDOWEVENT_RESIZED,      SDL_WINDOWEVENT_SIZE_CHANGED,
                                 SDL_WINDOWEVENT_DISPLAY_CHANGED};
        for (Uint8 event : redrawn) {
            pushWindowEvent(event);
            std::vector<Rgba> again = drawnOnce("window event " + std::to_string(event));
            EXPECT_TRUE(again == first) << "window event " << (int)event << ": the same pixels";
        }
        pushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
        still("a window event that costs no pixels");

        // Sprite state, a canvas drawn into and one cleared under the same sprite state, a
        // texture made, and one deleted each make a new frame.
        mark->tint = 0xFFFFFFFF;
        drawnOnce("a new tint");
        spriteFillRectTexture(back, 10, 10, 20, 20, 0xFF00FF00);
        std::vector<Rgba> filled = drawnOnce("a canvas drawn into");
        EXPECT_EQ(filled[(size_t)(WINDOW_HEIGHT - 1 - 15) * WINDOW_WIDTH + 15], GREEN);
        clearSpriteCanvas(mark);
        drawnOnce("a canvas cleared");
        uint32 made = solidTexture(4, 4, RED);
        drawnOnce("a texture made");
        deleteTexture(made);
        drawnOnce("a texture deleted");

        // The other pass never takes this pass's frame for its own.
        EXPECT_EQ(pollAndPass(list, n, (byte)!each).swap, 1) << "the other pass";
        EXPECT_EQ(pollAndPass(list, n, each).swap, 1) << "this pass again after the other";

        // Nothing but the clear: drawn once, then still like any other frame.
        n = 0;
        drawnOnce("an empty frame");
    }
}
