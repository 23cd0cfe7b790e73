// Shared test pieces: GL window, engine start on shipped assets, read-backs, script values.
// Leans on SDL2, GLEW, GoogleTest and the engine's own start-up functions.
#include "testSupport.h"

#include <gtest/gtest.h>

#include <GL/glew.h>
#include <SDL2/SDL.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include "engine.h"
#include "gl_renderer.h"
#include "js.h"
#include "map.h"
#include "sdl2_platform.h"

static SDL_Window*   testWindow;
static SDL_GLContext testContext;

std::ostream& operator<<(std::ostream& os, const Rgba& c) {
    return os << "(" << (int)c.r << "," << (int)c.g << "," << (int)c.b << "," << (int)c.a << ")";
}

void openGlTestWindow(const char* title) {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << "no display: run under Xvfb (" << SDL_GetError() << ")";
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    testWindow = SDL_CreateWindow(title, 0, 0, WINDOW_WIDTH, WINDOW_HEIGHT, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(testWindow, nullptr) << SDL_GetError();
    testContext = SDL_GL_CreateContext(testWindow);
    ASSERT_NE(testContext, nullptr) << SDL_GetError();
    glewExperimental = GL_TRUE;
    GLenum result = glewInit();
    if (result == GLEW_ERROR_NO_GLX_DISPLAY && glCreateShader) result = GLEW_OK;   // an EGL context, entry points loaded
    ASSERT_EQ(result, (GLenum)GLEW_OK);
    while (glGetError() != GL_NO_ERROR) {}   // the loader's own leftovers
}

void closeGlTestWindow() {
    if (testContext) SDL_GL_DeleteContext(testContext);
    if (testWindow) SDL_DestroyWindow(testWindow);
    testContext = nullptr;
    testWindow = nullptr;
}

std::string startEngineOnShippedAssets(bool withSprites) {
    engine = (Engine*)calloc(1, sizeof(Engine));
    engine->gameWidth = WINDOW_WIDTH;
    engine->gameHeight = WINDOW_HEIGHT;
    engine->viewWidth = (f32)WINDOW_WIDTH;
    engine->viewHeight = (f32)WINDOW_HEIGHT;
    engine->platform = 1;
    engine->dt = 1.0f / 60.0f;
    const char* source = getenv("PELLORA_SOURCE_DIR");
    EXPECT_NE(source, nullptr) << "ctest sets PELLORA_SOURCE_DIR";
    char previous[4096];
    if (!source || !getcwd(previous, sizeof(previous)) || chdir(source) != 0) {
        ADD_FAILURE() << "cannot change to the source folder";
        return "";
    }
    testing::internal::CaptureStdout();
    initAssets(&engine->assets);
    initRenderer(&engine->renderer);
    if (withSprites) initSpriteSystem(&engine->sprites);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(chdir(previous), 0);
    return printed;
}

void stopEngine() {
    if (!engine) return;
    for (int32 i = 0; i < SPRITES_MAX; i++) {
        if (engine->sprites.sprites[i].inUse) spriteDestroy(&engine->sprites.sprites[i]);
    }
    mapDestroy(engine->sprites.fontTags);
    engine->sprites.fontTags = nullptr;
    releaseAllAssets();
    free(engine);
    engine = nullptr;
}

std::vector<Rgba> readTexture(uint32 texture, int32 w, int32 h) {
    std::vector<Rgba> out((size_t)w * h);
    bindFramebuffer(renderer->framebuffer);
    setFramebufferTexture(texture);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    return out;
}

Rgba readWindowPixel(int32 x, int32 y) {
    Rgba c;
    bindFramebuffer(0);
    glReadPixels(x, WINDOW_HEIGHT - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &c);
    return c;
}

void stepAndDrawSprites() {
    for (int32 i = 0; i < SPRITES_MAX; i++) {
        if (engine->sprites.sprites[i].inUse) spriteUpdate(&engine->sprites.sprites[i]);
    }
    Sprite* list[SPRITES_MAX];
    int32 n = buildDrawList(list);
    Matrix3 identity;
    matrixIdentity(&identity);
    renderSprites(list, n, &identity, &identity);
}

double jsNumber(const char* source) {
    duk_context* ctx = jsContext;
    if (duk_peval_string(ctx, source) != 0) {
        ADD_FAILURE() << source << ": " << duk_safe_to_string(ctx, -1);
        duk_pop(ctx);
        return NAN;
    }
    double v = duk_get_number(ctx, -1);
    duk_pop(ctx);
    return v;
}

std::string jsText(const char* source) {
    duk_context* ctx = jsContext;
    bool failed = duk_peval_string(ctx, source) != 0;
    std::string out = duk_safe_to_string(ctx, -1);
    duk_pop(ctx);
    if (failed) ADD_FAILURE() << source << ": " << out;
    return out;
}
