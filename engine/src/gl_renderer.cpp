// OpenGL renderer: set-up, the story's shader programs and the built-in batch program,
// textures, the binding cache and error check, the two screen passes and the off-screen
// canvas copies.
// Leans on GLEW (loaded by the platform layer), the asset catalogue and the geometry module.
#include "gl_renderer.h"

#include <GL/glew.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stb/stb_image.h>   // stbi_image_free for decoder pixels

#include "asset.h"
#include "easing.h"   // unpackColour
#include "engine.h"
#include "memoryTools.h"
#include "sdl2_platform.h"   // windowRedrawDue
#include "zellParticleSystem.h"
#include "zellSprite.h"

static_assert(SHARED_CANVASES_MAX >= SPRITES_MAX, "every sprite can hold a shared canvas");

static const char* SOURCE_NAME    = "engine/src/gl_renderer";   // file named by this module's tracked copies and assertions
static const char* VERSION_LINE   = "#version 330\n";
constexpr uint32   NO_TEXTURE     = 0xFFFFFFFFu;                // cache value after deleteTexture: the next bind always binds
constexpr int32    QUAD_FLOATS    = QUAD_VERTEX_COUNT * 2;
constexpr int32    STORY_PROGRAMS = 4;                          // programs built from the story's sources
// Where a batch vertex keeps its sprite's placement (9 floats), window (9), tint (4) and alpha
constexpr int32    VERTEX_PLACEMENT = 4, VERTEX_WINDOW = 13, VERTEX_TINT = 22, VERTEX_ALPHA = 26;

struct ShaderSourceNames {
    const char* fragment;   // looked up first
    const char* vertex;
};

static const ShaderSourceNames SHADER_SOURCES[STORY_PROGRAMS] = {
    {"shader/default.frag", "shader/default.vert"},
    {"shader/renderTexture.frag", "shader/renderTexture.vert"},
    {"shader/tilemap.frag", "shader/tilemap.vert"},
    {"shader/particle.frag", "shader/particle.vert"},
};

// The shipped default pair, as the story folder holds it. The batched pass stands in for the
// per-sprite pass only for a story whose default sources are these (see sameShaderText).
const char* const BATCH_EQUIVALENT_VERTEX = R"(// Screen pass: a sprite's quad in pixels, placed by u_matrix; u_uv picks the
// texture window (a sheet frame, or the whole texture).
in vec2 a_position;
in vec2 a_texcoord;
uniform mat3 u_matrix;
uniform mat3 u_uv;
out vec2 v_texcoord;

void main() {
    gl_Position = vec4((u_matrix * vec3(a_position, 1.0)).xy, 0.0, 1.0);
    v_texcoord = (u_uv * vec3(a_texcoord, 1.0)).xy;
}
)";

const char* const BATCH_EQUIVALENT_FRAGMENT = R"(// Screen pass: the texel, multiplied by the tint when the tint has any alpha
// (a tint of 0 means untinted), faded by the sprite's world alpha.
in vec2 v_texcoord;
uniform sampler2D u_texture;
uniform vec4 u_tint;
uniform float u_alpha;
uniform vec4 u_colour;   // never set by the program, so it stays zero
out vec4 fragColour;

void main() {
    vec4 colour = texture(u_texture, v_texcoord);
    if (u_tint.a > 0.0) colour *= u_tint;
    colour.a *= u_alpha;
    fragColour = colour + u_colour;
}
)";

// The shipped canvas-copy vertex source: a copy then lands exactly on its placed quad, which is
// what lets the ink records of large canvases follow the copies.
static const char* const INK_EQUIVALENT_COPY_VERTEX = R"(// Canvas copy: the source rectangle's quad in source pixels, placed in the
// target by rt_u_matrix; rt_a_texcoord is the rectangle in 0..1.
in vec2 rt_a_position;
in vec2 rt_a_texcoord;
uniform mat3 rt_u_matrix;
out vec2 v_texcoord;

void main() {
    gl_Position = vec4((rt_u_matrix * vec3(rt_a_position, 1.0)).xy, 0.0, 1.0);
    v_texcoord = rt_a_texcoord;
}
)";

// The batch program: every vertex carries its sprite's placement (b_matrix), texture window
// (b_uv), tint and world alpha, so that consecutive sprites drawn from one texture are one
// draw. The arithmetic is the equivalent pair's, term for term; u_colour, never set, is zero.
// A transparent black texel gives transparent black whatever the tint and alpha.
static const char* const BATCH_VERTEX = R"(in vec2 b_position;
in vec2 b_texcoord;
in vec3 b_matrix0;
in vec3 b_matrix1;
in vec3 b_matrix2;
in vec3 b_uv0;
in vec3 b_uv1;
in vec3 b_uv2;
in vec4 b_tint;
in float b_alpha;
out vec2 v_texcoord;
flat out vec4 v_tint;
flat out float v_alpha;

void main() {
    mat3 placement = mat3(b_matrix0, b_matrix1, b_matrix2);
    mat3 window = mat3(b_uv0, b_uv1, b_uv2);
    gl_Position = vec4((placement * vec3(b_position, 1.0)).xy, 0.0, 1.0);
    v_texcoord = (window * vec3(b_texcoord, 1.0)).xy;
    v_tint = b_tint;
    v_alpha = b_alpha;
}
)";

static const char* const BATCH_FRAGMENT = R"(in vec2 v_texcoord;
flat in vec4 v_tint;
flat in float v_alpha;
uniform sampler2D b_texture;
out vec4 fragColour;

void main() {
    vec4 colour = texture(b_texture, v_texcoord);
    if (v_tint.a > 0.0) colour *= v_tint;
    colour.a *= v_alpha;
    fragColour = colour;
}
)";

// The batch program's vertex attributes, in the order of a vertex's floats.
struct BatchAttribute {
    const char* name;
    int32       floats;   // components
};
static const BatchAttribute BATCH_LAYOUT[BATCH_ATTRIBUTES] = {
    {"b_position", 2}, {"b_texcoord", 2}, {"b_matrix0", 3}, {"b_matrix1", 3}, {"b_matrix2", 3},
    {"b_uv0", 3},      {"b_uv1", 3},      {"b_uv2", 3},     {"b_tint", 4},    {"b_alpha", 1},
};

Renderer* renderer;

static GLuint vertexArray;   // bound once at start-up, for the whole run

static void forgetInk(uint32 texture);   // ink records: see "Ink records of large canvases"

// A texture was made or deleted, or the programs were built: both generations grow.
static void texturesRemade(Renderer* r) {
    r->textureGeneration++;
    r->texelGeneration++;
}

static ShaderProgram* programAt(Renderer* r, int32 i) {
    ShaderProgram* programs[STORY_PROGRAMS] = {&r->defaultProgram, &r->renderTextureProgram, &r->tilemapProgram,
                                               &r->particleProgram};
    return programs[i];
}

static const char* shaderSource(const char* name) {
    AssetEntry* e = findAsset(name, ASSET_SHADER);
    if (!e) printf("Missing shader source %s\n", name);
    ENGINE_ASSERT(e != nullptr);
    return e->data ? e->data : "";
}

static void setAttribute(int32 location, uint32 buffer) {
    glEnableVertexAttribArray((GLuint)location);
    bindArrayBuffer(buffer);
    glVertexAttribPointer((GLuint)location, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
}

// Set-up and frame

void initRenderer(Renderer* r) {
    printf("Gl renderer initing\n");
    renderer = r;

    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_MULTISAMPLE);
    CHECK_GL("gl init");

    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    CHECK_GL("set vertex object");

    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    r->maxTextureSize = maxSize;

    buildStoryPrograms(r);

    useProgram(&r->defaultProgram);
    glGenFramebuffers(1, &r->framebuffer);
    r->blankTexture = createTexture(FILL_SOURCE_SIZE, FILL_SOURCE_SIZE, nullptr);
    r->quadBuffer = createQuadBuffer(0.0f, 0.0f, 1.0f, 1.0f);
    r->blitTexcoordBuffer = createQuadBuffer(0.0f, 0.0f, 1.0f, 1.0f);
    glGenBuffers(1, &r->batchBuffer);
    r->unitTexcoordBuffer = createQuadBuffer(0.0f, 0.0f, 1.0f, 1.0f);
    CHECK_GL("created emptyTexture");
    r->screenTexture = createTexture(engine->gameWidth, engine->gameHeight, nullptr);
}

// Deletes a program built before (a rebuild); the cache then holds no program.
static void dropProgram(Renderer* r, ShaderProgram* p) {
    if (p->program == 0) return;
    if (r->currentProgram == p) {
        r->currentProgram = nullptr;
        glUseProgram(0);
    }
    glDeleteProgram(p->program);
    glDeleteShader(p->vertexShader);
    glDeleteShader(p->fragmentShader);
    *p = ShaderProgram{};
}

void buildStoryPrograms(Renderer* r) {
    for (int32 i = 0; i < STORY_PROGRAMS; i++) dropProgram(r, programAt(r, i));
    dropProgram(r, &r->batchProgram);
    const char* defaultSources[2] = {nullptr, nullptr};   // fragment, vertex
    const char* copyVertex = nullptr;
    for (int32 i = 0; i < STORY_PROGRAMS; i++) {
        const char* fragment = shaderSource(SHADER_SOURCES[i].fragment);
        const char* vertex = shaderSource(SHADER_SOURCES[i].vertex);
        buildShader(vertex, fragment, programAt(r, i));
        if (i == 0) {
            defaultSources[0] = fragment;
            defaultSources[1] = vertex;
        }
        if (i == 1) copyVertex = vertex;
    }
    buildShader(BATCH_VERTEX, BATCH_FRAGMENT, &r->batchProgram);
    texturesRemade(r);   // canvases drawn with the old programs would come out otherwise now
    CHECK_GL("building shaders");
    r->screenBatched = (byte)(sameShaderText(defaultSources[1], BATCH_EQUIVALENT_VERTEX) &&
                              sameShaderText(defaultSources[0], BATCH_EQUIVALENT_FRAGMENT));
    memset(r->inks, 0, sizeof r->inks);   // copies made with other programs are not followed
    r->inksKept = sameShaderText(copyVertex, INK_EQUIVALENT_COPY_VERTEX);

    GLuint d = r->defaultProgram.program, rt = r->renderTextureProgram.program;
    GLuint tm = r->tilemapProgram.program, p = r->particleProgram.program;
    r->a_position = glGetAttribLocation(d, "a_position");
    r->a_texcoord = glGetAttribLocation(d, "a_texcoord");
    r->u_matrix = glGetUniformLocation(d, "u_matrix");
    r->u_uv = glGetUniformLocation(d, "u_uv");
    r->u_colour = glGetUniformLocation(d, "u_colour");
    r->u_tint = glGetUniformLocation(d, "u_tint");
    r->u_alpha = glGetUniformLocation(d, "u_alpha");
    r->u_texture = glGetUniformLocation(d, "u_texture");
    r->rt_a_position = glGetAttribLocation(rt, "rt_a_position");
    r->rt_a_texcoord = glGetAttribLocation(rt, "rt_a_texcoord");
    r->rt_u_matrix = glGetUniformLocation(rt, "rt_u_matrix");
    r->rt_u_texture = glGetUniformLocation(rt, "rt_u_texture");
    r->rt_u_tint = glGetUniformLocation(rt, "rt_u_tint");
    r->rt_u_bleed = glGetUniformLocation(rt, "rt_u_bleed");
    r->tm_a_position = glGetAttribLocation(tm, "tm_a_position");
    r->tm_u_matrix = glGetUniformLocation(tm, "tm_u_matrix");
    r->tm_u_tilesetTexture = glGetUniformLocation(tm, "tm_u_tilesetTexture");
    r->tm_u_tilemapTexture = glGetUniformLocation(tm, "tm_u_tilemapTexture");
    r->tm_u_tilesetSize = glGetUniformLocation(tm, "tm_u_tilesetSize");
    r->tm_u_tilemapSize = glGetUniformLocation(tm, "tm_u_tilemapSize");
    r->tm_u_resultSize = glGetUniformLocation(tm, "tm_u_resultSize");
    r->tm_u_pixelRatio = glGetUniformLocation(tm, "tm_u_pixelRatio");
    r->p_a_position = glGetAttribLocation(p, "p_a_position");
    r->p_a_texcoord = glGetAttribLocation(p, "p_a_texcoord");
    r->p_u_matrix = glGetUniformLocation(p, "p_u_matrix");
    r->p_u_texture = glGetUniformLocation(p, "p_u_texture");
    r->p_u_offset = glGetUniformLocation(p, "p_u_offset");
    for (int32 i = 0; i < BATCH_ATTRIBUTES; i++) {
        r->b_attributes[i] = glGetAttribLocation(r->batchProgram.program, BATCH_LAYOUT[i].name);
    }
    r->b_u_texture = glGetUniformLocation(r->batchProgram.program, "b_texture");
    CHECK_GL("bound shader params");

}

void rendererStartFrame() { CHECK_GL("plat starting frame"); }

// Compiles one stage from the version line and the source; the tracked copy lives only across the compile.
static GLuint compileStage(GLenum stage, const char* source, GLint* status) {
    GLuint shader = glCreateShader(stage);
    size_t versionLength = strlen(VERSION_LINE), sourceLength = strlen(source);
    char* text = (char*)trackedMalloc((int32)(versionLength + sourceLength + 1), SOURCE_NAME, __LINE__);
    memcpy(text, VERSION_LINE, versionLength);
    memcpy(text + versionLength, source, sourceLength + 1);
    const GLchar* texts[1] = {text};
    GLint lengths[1] = {(GLint)(versionLength + sourceLength)};
    glShaderSource(shader, 1, texts, lengths);
    glCompileShader(shader);
    trackedFree(text, SOURCE_NAME, __LINE__);
    *status = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, status);
    return shader;
}

void buildShader(const char* vertexSource, const char* fragmentSource, ShaderProgram* out) {
    char log[SHADER_LOG_SIZE];
    GLsizei logLength = 0;
    GLint status = 0;

    out->vertexShader = compileStage(GL_VERTEX_SHADER, vertexSource ? vertexSource : "", &status);
    if (status == 0) {
        log[0] = 0;
        glGetShaderInfoLog(out->vertexShader, SHADER_LOG_SIZE, &logLength, log);
        printf("Vertex result is: %d\nError(%d):\n%s\n", status, (int)logLength, log);
    }

    out->fragmentShader = compileStage(GL_FRAGMENT_SHADER, fragmentSource ? fragmentSource : "", &status);
    if (status == 0) {
        log[0] = 0;
        glGetShaderInfoLog(out->fragmentShader, SHADER_LOG_SIZE, &logLength, log);
        printf("Fragment result is: %d\nError:\n%s\n", status, log);
        printf("Shader: \n%s\n", fragmentSource ? fragmentSource : "");
    }

    out->program = glCreateProgram();
    glAttachShader(out->program, out->vertexShader);
    glAttachShader(out->program, out->fragmentShader);
    glLinkProgram(out->program);
    GLint linked = 0;
    glGetProgramiv(out->program, GL_LINK_STATUS, &linked);
    if (linked == 0) printf("There was an error compiling the shader program\n");
}

// Textures

uint32 createTexture(int32 width, int32 height, const byte* pixels) {
    if (renderer->maxTextureSize <= 0) {
        GLint maxSize = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
        renderer->maxTextureSize = maxSize;
    }
    if (width <= 0 || height <= 0 || width > renderer->maxTextureSize || height > renderer->maxTextureSize) {
        printf("Texture size %dx%d refused (each side 1 to %d)\n", width, height, renderer->maxTextureSize);
        return 0;
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    texturesRemade(renderer);   // the name may be one deleted before
    bindTexture(name, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    if (!pixels) {
        if (renderer->framebuffer == 0) glGenFramebuffers(1, &renderer->framebuffer);
        // Storage without pixels is undefined: clear it through the off-screen framebuffer,
        // leaving the caller's framebuffer and scissor as they were (this can run inside the screen pass).
        uint32 previous = renderer->boundFramebuffer;
        GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
        if (scissor) glDisable(GL_SCISSOR_TEST);
        bindFramebuffer(renderer->framebuffer);
        setFramebufferTexture(name);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        bindFramebuffer(previous);
        if (scissor) glEnable(GL_SCISSOR_TEST);
    }
    return name;
}

void deleteTexture(uint32 texture) {
    texturesRemade(renderer);
    forgetInk(texture);   // the name may be handed out again
    for (int32 unit = 0; unit < TEXTURE_UNITS_MAX; unit++) renderer->boundTextures[unit] = NO_TEXTURE;
    GLuint name = texture;
    glDeleteTextures(1, &name);
}

// Cached GL state

void useProgram(ShaderProgram* program) {
    if (renderer->currentProgram == program) return;
    renderer->currentProgram = program;
    glUseProgram(program ? program->program : 0);
    CHECK_GL("set program");
}

void bindArrayBuffer(uint32 buffer) {
    if (renderer->boundArrayBuffer == buffer) return;
    renderer->boundArrayBuffer = buffer;
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    CHECK_GL("set array buffer");
}

void bindTexture(uint32 texture, int32 unit) {
    ENGINE_ASSERT(unit >= 0 && unit < TEXTURE_UNITS_MAX);
    bool changed = false;
    if (renderer->activeTextureUnit != unit) {
        renderer->activeTextureUnit = unit;
        glActiveTexture((GLenum)(GL_TEXTURE0 + unit));
        changed = true;
    }
    if (renderer->boundTextures[unit] != texture) {
        renderer->boundTextures[unit] = texture;
        glBindTexture(GL_TEXTURE_2D, texture);
        changed = true;
    }
    if (changed) CHECK_GL("bound texture");
}

void bindFramebuffer(uint32 framebuffer) {
    if (renderer->boundFramebuffer == framebuffer) return;
    renderer->boundFramebuffer = framebuffer;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    CHECK_GL("set framebuffer");
}

void setViewport(f32 x, f32 y, f32 width, f32 height) {
    Rect* v = &renderer->viewport;
    if (v->x == x && v->y == y && v->w == width && v->h == height) return;
    v->x = x;
    v->y = y;
    v->w = width;
    v->h = height;
    glViewport((GLint)x, (GLint)y, (GLsizei)width, (GLsizei)height);
    CHECK_GL("set viewport");
}

void setFramebufferTexture(uint32 texture) {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    CHECK_GL("set framebuffer texture");
}

// Quad buffers

uint32 createQuadBuffer(f32 x0, f32 y0, f32 x1, f32 y1) {
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    setQuadBuffer(buffer, x0, y0, x1, y1);
    return buffer;
}

void setQuadBuffer(uint32 buffer, f32 x0, f32 y0, f32 x1, f32 y1) {
    bindArrayBuffer(buffer);
    const f32 vertices[QUAD_FLOATS] = {x0, y0, x1, y0, x1, y1, x0, y0, x0, y1, x1, y1};
    glBufferData(GL_ARRAY_BUFFER, sizeof(vertices), vertices, GL_DYNAMIC_DRAW);
}

// Errors

byte checkGlError(int32 line, const char* label) {
    for (byte pending = 0;; pending = 1) {
        GLenum error = glGetError();
        if (error == GL_NO_ERROR) return pending;
        if (renderer->glErrorCount >= GL_ERRORS_SHOWN_MAX) continue;   // drained silently
        printf("gl error: %x(%d) at line %d (%s)\n", (unsigned)error, (int)error, line, label ? label : "");
        renderer->glErrorCount++;
        if (renderer->glErrorCount == GL_ERRORS_SHOWN_MAX) {
            printf("Max gl errors exceeded, no more will be shown\n");
            return 1;
        }
    }
}

// Ink records of large canvases

static CanvasInk* inkRecord(uint32 texture) {
    if (texture == 0 || !renderer->inksKept) return nullptr;
    for (CanvasInk& k : renderer->inks) {
        if (k.texture == texture) return &k;
    }
    return nullptr;
}

const CanvasInk* canvasInkOf(uint32 texture) { return renderer ? inkRecord(texture) : nullptr; }

static void forgetInk(uint32 texture) {
    CanvasInk* k = inkRecord(texture);
    if (k) k->texture = 0;
}

static void clearInk(CanvasInk* k) {
    memset(k->x0, 0, sizeof k->x0);
    memset(k->x1, 0, sizeof k->x1);
}

// A blank canvas was made: a record when it is large and a slot is free.
static void startInk(uint32 texture, int32 width, int32 height) {
    forgetInk(texture);
    if (texture == 0 || !renderer->inksKept || (int64)width * height < INK_CANVAS_AREA_MIN ||
        height > INK_BANDS_MAX * INK_BAND_ROWS)
        return;
    for (CanvasInk& k : renderer->inks) {
        if (k.texture) continue;
        k.texture = texture;
        k.width = width;
        k.height = height;
        clearInk(&k);
        return;
    }
}

// A copy placed by params into the canvas texture: its quad, widened by a pixel on each side
// (rasterizer edges), is where it can leave ink.
static void addInk(uint32 texture, const BlitParams* params) {
    CanvasInk* k = inkRecord(texture);
    if (!k) return;
    f64 x0 = params->dstX, x1 = params->dstX + (f64)params->srcWidth * params->scaleX;
    f64 y0 = params->dstY, y1 = params->dstY + (f64)params->srcHeight * params->scaleY;
    if (!(x0 == x0 && x1 == x1 && y0 == y0 && y1 == y1)) {   // a NaN scale: nothing known, no record
        k->texture = 0;
        return;
    }
    if (x1 < x0) std::swap(x0, x1);
    if (y1 < y0) std::swap(y0, y1);
    f64 left = std::max(std::floor(x0) - 1.0, 0.0), right = std::min(std::ceil(x1) + 1.0, (f64)k->width);
    f64 top = std::max(std::floor(y0) - 1.0, 0.0), bottom = std::min(std::ceil(y1) + 1.0, (f64)k->height);
    if (left >= right || top >= bottom) return;
    int32 a = (int32)left, b = (int32)right;
    for (int32 band = (int32)top / INK_BAND_ROWS; band <= ((int32)bottom - 1) / INK_BAND_ROWS; band++) {
        if (k->x0[band] == k->x1[band]) {
            k->x0[band] = a;
            k->x1[band] = b;
        } else {
            k->x0[band] = std::min(k->x0[band], a);
            k->x1[band] = std::max(k->x1[band], b);
        }
    }
}

// Screen pass

// The texture a sprite is drawn from: its sheet's image texture, or its canvas.
static uint32 spriteTexture(const Sprite* s) {
    if (!s->animatedSheet) return s->canvasTexture;
    if (!s->imageName) return 0;
    AssetEntry* sheet = findAssetByNamePtr(s->imageName, ASSET_TEXTURE);
    if (!sheet) sheet = getTexture(s->imageName);
    return sheet ? sheet->texture : 0;
}

// The opening of either pass's drawing: the window, the game-size viewport, its colours
// cleared. The depth test is never on, so nothing reads the window's depth buffer and it is
// not cleared.
static void startScreenPass() {
    bindFramebuffer(0);
    setViewport(0.0f, 0.0f, (f32)engine->gameWidth, (f32)engine->gameHeight);
    glClear(GL_COLOR_BUFFER_BIT);
}

// The size of a sprite's quad: its animation frame's, or its box.
static void spriteQuadSize(const Sprite* s, f32* w, f32* h) {
    *w = (f32)s->width;
    *h = (f32)s->height;
    if (s->frameRect.w != 0.0f) {
        *w = s->frameRect.w;
        *h = s->frameRect.h;
    }
}

// The six vertices of a sprite's quad into out, each with the sprite's placement, window, tint
// and alpha. part: the canvas rectangle x0, y0, x1, y1 to draw of it, or null for the whole quad.
static void writeSpriteVertices(const Sprite* s, const Matrix3* gameScale, const Matrix3* camera, const f32* part,
                                f32* out) {
    Matrix3 position, texcoords;
    spritePositionMatrix(s, gameScale, camera, engine->gameWidth, engine->gameHeight, &position);
    spriteTexcoordMatrix(s, &texcoords);
    f32 w, h;
    spriteQuadSize(s, &w, &h);
    f32 tint[4];
    tintComponents(s->tint, tint);
    // Corners in the order of setQuadBuffer: (x0,y0) (x1,y0) (x1,y1), (x0,y0) (x0,y1) (x1,y1).
    const f32 corners[QUAD_VERTEX_COUNT][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {0, 1}, {1, 1}};
    for (int32 v = 0; v < QUAD_VERTEX_COUNT; v++) {
        f32* p = out + v * BATCH_VERTEX_FLOATS;
        if (part) {
            p[0] = corners[v][0] != 0.0f ? part[2] : part[0];
            p[1] = corners[v][1] != 0.0f ? part[3] : part[1];
            p[2] = p[0] / w;
            p[3] = p[1] / h;
        } else {
            p[0] = corners[v][0] != 0.0f ? w : 0.0f;
            p[1] = corners[v][1] != 0.0f ? h : 0.0f;
            p[2] = corners[v][0];
            p[3] = corners[v][1];
        }
        memcpy(p + VERTEX_PLACEMENT, position.m, sizeof position.m);
        memcpy(p + VERTEX_WINDOW, texcoords.m, sizeof texcoords.m);
        memcpy(p + VERTEX_TINT, tint, sizeof tint);
        p[VERTEX_ALPHA] = s->worldAlpha;
    }
}

// The inked parts of a pixel-aligned sprite's canvas that reach the rows first .. last - 1 of
// the canvas (those the window can show), as rectangles x0, y0, x1, y1: each run of inked bands
// is one part with the columns of all its bands. Returns their count, or -1 when there are
// more than room.
static int32 inkedParts(const CanvasInk* k, int32 first, int32 last, int32 room, f32 (*out)[4]) {
    int32 n = 0;
    int32 bands = (k->height + INK_BAND_ROWS - 1) / INK_BAND_ROWS;
    int32 from = std::max(first, 0) / INK_BAND_ROWS;
    int32 to = std::min((std::min(last, k->height) + INK_BAND_ROWS - 1) / INK_BAND_ROWS, bands);
    for (int32 b = from; b < to; b++) {
        if (k->x0[b] == k->x1[b]) continue;
        int32 end = b + 1, x0 = k->x0[b], x1 = k->x1[b];
        while (end < to && k->x0[end] != k->x1[end]) {
            x0 = std::min(x0, k->x0[end]);
            x1 = std::max(x1, k->x1[end]);
            end++;
        }
        if (n >= room) return -1;
        out[n][0] = (f32)x0;
        out[n][1] = (f32)(b * INK_BAND_ROWS);
        out[n][2] = (f32)x1;
        out[n][3] = (f32)std::min(end * INK_BAND_ROWS, k->height);
        n++;
        b = end;
    }
    return n;
}

// The window's frames

static_assert(sizeof(SpriteRun) == 9 * sizeof(int32), "runs compare as bytes");

// The frame the next pass works out, emptied and labelled with what it is drawn under.
static ScreenFrame* startScreenFrame(int32 pass) {
    Renderer* r = renderer;
    ScreenFrame* f = &r->frames[1 - r->shownFrame];
    f->pass = pass;
    f->width = engine->gameWidth;
    f->height = engine->gameHeight;
    f->texelGeneration = 0;   // taken once worked out
    f->runCount = 0;
    f->vertexCount = 0;
    return f;
}

static byte sameScreenFrame(const ScreenFrame* a, const ScreenFrame* b) {
    return (byte)(a->pass == b->pass && a->width == b->width && a->height == b->height &&
                  a->texelGeneration == b->texelGeneration && a->runCount == b->runCount &&
                  a->vertexCount == b->vertexCount &&
                  memcmp(a->runs, b->runs, (size_t)a->runCount * sizeof(SpriteRun)) == 0 &&
                  memcmp(a->vertices, b->vertices, (size_t)a->vertexCount * BATCH_VERTEX_FLOATS * sizeof(f32)) == 0);
}

// Before drawing f: 1 when the window still shows it, so that nothing is drawn or swapped. The
// texel generation is taken here, once f is worked out, so that a texture made while working
// it out counts.
static byte windowShowsFrame(ScreenFrame* f) {
    Renderer* r = renderer;
    f->texelGeneration = r->texelGeneration;
    return (byte)(!windowRedrawDue && sameScreenFrame(f, &r->frames[r->shownFrame]));
}

// After drawing f: it is the frame the window shows once swapped.
static void screenFrameDrawn(const ScreenFrame* f) { renderer->shownFrame = (int32)(f - renderer->frames); }

// The passes

byte renderSprites(Sprite** list, int32 count, const Matrix3* gameScale, const Matrix3* camera) {
    if (renderer->screenBatched) return renderSpritesBatched(list, count, gameScale, camera);
    return renderSpritesEach(list, count, gameScale, camera);
}

// A run's scissor box (the test switched on only when clipped; the caller leaves it off
// otherwise), its texture on unit 0 and that texture's filters.
static void setRunState(const SpriteRun* run) {
    if (run->clipped) {
        glScissor(run->box[0], run->box[1], run->box[2], run->box[3]);
        glEnable(GL_SCISSOR_TEST);
    }
    bindTexture(run->texture, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, run->filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, run->filter);
}

// Opens a run for s in f, or returns the last one when s shares its texture, filter and clip
// (merge: the batched pass; the per-sprite pass gives every sprite its own).
static SpriteRun* spriteRunOf(ScreenFrame* f, const Sprite* s, byte merge) {
    SpriteRun next = {};
    next.texture = spriteTexture(s);
    next.filter = s->smooth ? GL_LINEAR : GL_NEAREST;
    next.clipped = clipScissorBox(&s->clipRect, f->height, next.box);
    SpriteRun* last = f->runCount > 0 ? &f->runs[f->runCount - 1] : nullptr;
    if (merge && last && last->texture == next.texture && last->filter == next.filter &&
        last->clipped == next.clipped && (!next.clipped || memcmp(last->box, next.box, sizeof next.box) == 0))
        return last;
    next.first = f->vertexCount;
    f->runs[f->runCount] = next;
    return &f->runs[f->runCount++];
}

// The per-sprite pass: every visible sprite in list order, one draw each with the story's
// default program and its uniforms (taken from the sprite's first vertex).
byte renderSpritesEach(Sprite** list, int32 count, const Matrix3* gameScale, const Matrix3* camera) {
    Renderer* r = renderer;
    ScreenFrame* f = startScreenFrame(SCREEN_PASS_EACH);
    if (count > BATCH_SPRITES_MAX) count = BATCH_SPRITES_MAX;
    for (int32 i = 0; i < count; i++) {
        Sprite* s = list[i];
        if (!s->visible || s->worldAlpha == 0.0f) continue;
        SpriteRun* run = spriteRunOf(f, s, 0);
        writeSpriteVertices(s, gameScale, camera, nullptr, f->vertices + (size_t)f->vertexCount * BATCH_VERTEX_FLOATS);
        f->vertexCount += QUAD_VERTEX_COUNT;
        run->count = QUAD_VERTEX_COUNT;
    }
    if (windowShowsFrame(f)) return 0;
    CHECK_GL("engine starting frame");

    startScreenPass();
    useProgram(&r->defaultProgram);
    CHECK_GL("frame inited");
    for (int32 i = 0; i < f->runCount; i++) {
        const SpriteRun* run = &f->runs[i];
        const f32* v = f->vertices + (size_t)run->first * BATCH_VERTEX_FLOATS;   // corner (0, 0)
        const f32* far = v + 2 * BATCH_VERTEX_FLOATS;                             // corner (w, h)
        glDisable(GL_SCISSOR_TEST);
        setRunState(run);
        glUniform1i(r->u_texture, 0);
        const f32* tint = v + VERTEX_TINT;
        glUniform4f(r->u_tint, tint[0], tint[1], tint[2], tint[3]);
        glUniform1f(r->u_alpha, v[VERTEX_ALPHA]);

        setQuadBuffer(r->quadBuffer, 0.0f, 0.0f, far[0], far[1]);
        setAttribute(r->a_position, r->quadBuffer);
        setAttribute(r->a_texcoord, r->unitTexcoordBuffer);
        glUniformMatrix3fv(r->u_matrix, 1, GL_FALSE, v + VERTEX_PLACEMENT);
        glUniformMatrix3fv(r->u_uv, 1, GL_FALSE, v + VERTEX_WINDOW);

        glDrawArrays(GL_TRIANGLES, 0, QUAD_VERTEX_COUNT);
        glDisable(GL_SCISSOR_TEST);
        CHECK_GL("drew sprite");
    }
    screenFrameDrawn(f);
    return 1;
}

// The batched pass: the per-sprite pass's pixels for the shipped default pair, with the
// sprites cut into runs that share a texture, a filter and a clip, one draw a run.
byte renderSpritesBatched(Sprite** list, int32 count, const Matrix3* gameScale, const Matrix3* camera) {
    Renderer* r = renderer;
    ScreenFrame* f = startScreenFrame(SCREEN_PASS_BATCHED);

    // The vertices of every drawn sprite in list order, cut into runs that share a texture,
    // a filter and a clip; a run is one draw, and a draw blends its triangles in order.
    static f32 parts[BATCH_QUADS_MAX][4];
    int32 quads = 0;
    if (count > BATCH_SPRITES_MAX) count = BATCH_SPRITES_MAX;
    for (int32 i = 0; i < count; i++) {
        Sprite* s = list[i];
        if (!s->visible || s->worldAlpha == 0.0f) continue;
        // All transparent black: the batch program outputs transparent black for it, which blends to nothing.
        if (s->canvasBlank && !s->animatedSheet) continue;
        // A large canvas drawn texel for pixel: only its inked parts, the rest would blend to nothing
        // too. Every later sprite keeps room for its own quad.
        int32 partCount = -1;
        const CanvasInk* ink = s->animatedSheet ? nullptr : inkRecord(s->canvasTexture);
        f32 shiftX = 0.0f, shiftY = 0.0f;
        if (ink && ink->width == s->width && ink->height == s->height &&
            spritePixelAligned(s, gameScale, camera, &shiftX, &shiftY) && std::fabs(shiftY) < (f32)INT32_MAX / 2) {
            // Bands wholly above or below the window show nothing; the kept ones are whole bands.
            int32 first = -(int32)shiftY, last = f->height - (int32)shiftY;
            partCount = inkedParts(ink, first, last, BATCH_QUADS_MAX - quads - (count - 1 - i), parts);
            if (partCount == 0) continue;
        }
        SpriteRun* run = spriteRunOf(f, s, 1);
        int32 quadCount = partCount > 0 ? partCount : 1;
        for (int32 q = 0; q < quadCount; q++) {
            writeSpriteVertices(s, gameScale, camera, partCount > 0 ? parts[q] : nullptr,
                                f->vertices + (size_t)f->vertexCount * BATCH_VERTEX_FLOATS);
            f->vertexCount += QUAD_VERTEX_COUNT;
            run->count += QUAD_VERTEX_COUNT;
        }
        quads += quadCount;
    }
    if (windowShowsFrame(f)) return 0;
    CHECK_GL("engine starting frame");

    startScreenPass();
    if (f->runCount > 0) {
        useProgram(&r->batchProgram);
        glDisable(GL_SCISSOR_TEST);
        glUniform1i(r->b_u_texture, 0);
        bindArrayBuffer(r->batchBuffer);
        glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)((size_t)f->vertexCount * BATCH_VERTEX_FLOATS * sizeof(f32)),
                     f->vertices, GL_STREAM_DRAW);
        int32 offset = 0;
        for (int32 a = 0; a < BATCH_ATTRIBUTES; a++) {
            int32 location = r->b_attributes[a];
            if (location >= 0) {
                glEnableVertexAttribArray((GLuint)location);
                glVertexAttribPointer((GLuint)location, BATCH_LAYOUT[a].floats, GL_FLOAT, GL_FALSE,
                                      BATCH_VERTEX_FLOATS * (GLsizei)sizeof(f32),
                                      (const void*)(size_t)(offset * sizeof(f32)));
            }
            offset += BATCH_LAYOUT[a].floats;
        }
        CHECK_GL("frame inited");

        for (int32 i = 0; i < f->runCount; i++) {
            const SpriteRun* run = &f->runs[i];
            setRunState(run);
            glDrawArrays(GL_TRIANGLES, run->first, run->count);
            if (run->clipped) glDisable(GL_SCISSOR_TEST);   // the pass keeps the scissor test off between runs
            CHECK_GL("drew sprites");
        }
    }
    screenFrameDrawn(f);
    return 1;
}

void simpleRender(uint32 texture, int32 width, int32 height) {
    Renderer* r = renderer;
    printf("Did simple render with %d\n", (int)texture);
    useProgram(&r->defaultProgram);
    bindTexture(texture, 0);
    glUniform1i(r->u_texture, 0);
    glUniform4f(r->u_tint, 0.0f, 0.0f, 0.0f, 0.0f);
    glUniform1f(r->u_alpha, 1.0f);
    Matrix3 position, texcoords;
    matrixIdentity(&position);
    matrixOrtho(&position, (f32)engine->gameWidth, (f32)engine->gameHeight);
    matrixIdentity(&texcoords);
    setQuadBuffer(r->quadBuffer, 0.0f, 0.0f, (f32)width, (f32)height);
    setAttribute(r->a_position, r->quadBuffer);
    setAttribute(r->a_texcoord, r->unitTexcoordBuffer);
    glUniformMatrix3fv(r->u_matrix, 1, GL_FALSE, position.m);
    glUniformMatrix3fv(r->u_uv, 1, GL_FALSE, texcoords.m);
    glDrawArrays(GL_TRIANGLES, 0, QUAD_VERTEX_COUNT);
    CHECK_GL("did simple render");
}

// Canvas composition

void renderToTexture(uint32 source, int32 sourceWidth, int32 sourceHeight, uint32 target, int32 targetWidth,
                     int32 targetHeight, const BlitParams* params) {
    // No canvas, or sizes that would give an infinite projection: nothing to copy.
    if (target == 0 || targetWidth <= 0 || targetHeight <= 0 || sourceWidth <= 0 || sourceHeight <= 0) return;
    Renderer* r = renderer;
    bindFramebuffer(r->framebuffer);
    setFramebufferTexture(target);
    useProgram(&r->renderTextureProgram);
    setViewport(0.0f, 0.0f, (f32)targetWidth, (f32)targetHeight);

    setQuadBuffer(r->quadBuffer, 0.0f, 0.0f, (f32)params->srcWidth, (f32)params->srcHeight);
    setAttribute(r->rt_a_position, r->quadBuffer);

    f32 s0 = (f32)params->srcX / (f32)sourceWidth, t0 = (f32)params->srcY / (f32)sourceHeight;
    f32 ds = (f32)params->srcWidth / (f32)sourceWidth, dt = (f32)params->srcHeight / (f32)sourceHeight;
    setQuadBuffer(r->blitTexcoordBuffer, s0, t0, s0 + ds, t0 + dt);
    setAttribute(r->rt_a_texcoord, r->blitTexcoordBuffer);

    f32 tint[4];
    tintComponents(params->tint, tint);
    glUniform4f(r->rt_u_tint, tint[0], tint[1], tint[2], tint[3]);
    glUniform1i(r->rt_u_bleed, params->bleed ? 1 : 0);
    Matrix3 placement;
    blitPlacementMatrix(targetWidth, targetHeight, params, &placement);
    glUniformMatrix3fv(r->rt_u_matrix, 1, GL_FALSE, placement.m);

    bindTexture(source, 0);
    glUniform1i(r->rt_u_texture, 0);
    glDrawArrays(GL_TRIANGLES, 0, QUAD_VERTEX_COUNT);
    r->texelGeneration++;
    addInk(target, params);
    CHECK_GL("end of renderToTexture");
}

void renderTextureToSprite(uint32 source, int32 sourceWidth, int32 sourceHeight, Sprite* target, const BlitParams* params) {
    if (!target || target->canvasTexture == 0) return;
    spriteOwnCanvas(target);
    target->canvasBlank = 0;
    renderToTexture(source, sourceWidth, sourceHeight, target->canvasTexture, target->width, target->height, params);
}

void blitImageToSprite(AssetEntry* image, Sprite* target, const BlitParams* params) {
    if (!image) return;
    renderTextureToSprite(image->texture, image->width, image->height, target, params);
}

void blitImageNamedToSprite(const char* imageName, Sprite* target, const BlitParams* params) {
    blitImageToSprite(getTexture(imageName), target, params);
}

void blitSpriteToSprite(Sprite* source, Sprite* target, const BlitParams* params) {
    renderTextureToSprite(source->canvasTexture, source->textureWidth, source->textureHeight, target, params);
}

void spriteFillRectTexture(Sprite* target, int32 x, int32 y, int32 width, int32 height, uint32 colour) {
    clampFillRect(target->width, target->height, x, y, &width, &height);
    BlitParams params = {};
    params.srcWidth = width;
    params.srcHeight = height;
    params.dstX = x;
    params.dstY = y;
    params.tint = colour;
    params.scaleX = 1.0f;
    params.scaleY = 1.0f;
    params.bleed = 1;
    // blankTexture's one texel stands in for a transparent black square of BLANK_TEXTURE_SIZE (or of the
    // fill, if larger): the shader gets the fill's rectangle in that square's texture coordinates
    // (within 0..1 for a fill of positive size) and samples transparent black at each.
    int32 sourceWidth = width > BLANK_TEXTURE_SIZE ? width : BLANK_TEXTURE_SIZE;
    int32 sourceHeight = height > BLANK_TEXTURE_SIZE ? height : BLANK_TEXTURE_SIZE;
    renderTextureToSprite(renderer->blankTexture, sourceWidth, sourceHeight, target, &params);
}

void spriteCreateCanvasTexture(Sprite* s) {
    s->canvasTexture = createTexture(s->width, s->height, nullptr);
    startInk(s->canvasTexture, s->width, s->height);
    s->canvasShared = 0;
    s->canvasBlank = s->canvasTexture != 0;
    s->textureWidth = s->width;
    s->textureHeight = s->height;
}

// Shared image canvases

static SharedCanvas* sharedCanvasOf(const Sprite* s) {
    if (!s->canvasShared) return nullptr;
    for (SharedCanvas& c : renderer->sharedCanvases) {
        if (c.image && c.texture == s->canvasTexture) return &c;
    }
    return nullptr;
}

void spriteShareImageCanvas(Sprite* s, AssetEntry* image, const BlitParams* copy) {
    SharedCanvas* slot = nullptr;
    for (SharedCanvas& c : renderer->sharedCanvases) {
        if (!c.image) {
            if (!slot) slot = &c;
            continue;
        }
        if (!c.findable || c.image != image || c.imageTexture != image->texture || c.width != s->width ||
            c.height != s->height)
            continue;
        c.users++;
        s->canvasTexture = c.texture;
        s->canvasShared = 1;
        s->canvasBlank = 0;
        s->textureWidth = s->width;
        s->textureHeight = s->height;
        return;
    }
    // The first sprite makes the canvas exactly as an unshared one is made, then offers it.
    spriteCreateCanvasTexture(s);
    blitImageToSprite(image, s, copy);
    if (!slot || s->canvasTexture == 0) return;
    *slot = SharedCanvas{image, image->texture, s->width, s->height, s->canvasTexture, 1, 1};
    s->canvasShared = 1;
}

// Leaves s with a texture of its own; with keepPixels, a copy of the shared canvas.
static void unshareCanvas(Sprite* s, byte keepPixels) {
    SharedCanvas* c = sharedCanvasOf(s);
    s->canvasShared = 0;
    if (!c) return;
    if (c->users == 1) {   // the last user takes the texture over
        *c = SharedCanvas{};
        return;
    }
    c->users--;
    uint32 shared = s->canvasTexture;
    byte blank = s->canvasBlank;
    spriteCreateCanvasTexture(s);
    if (!keepPixels || s->canvasTexture == 0) return;
    uint32 previous = renderer->boundFramebuffer;
    bindFramebuffer(renderer->framebuffer);
    setFramebufferTexture(shared);
    bindTexture(s->canvasTexture, 0);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, s->width, s->height);
    renderer->texelGeneration++;
    forgetInk(s->canvasTexture);   // pixels from elsewhere
    bindFramebuffer(previous);
    s->canvasBlank = blank;
    CHECK_GL("own canvas copy");
}

void spriteOwnCanvas(Sprite* s) { unshareCanvas(s, 1); }

// Shares of an image whose texture is about to change are offered to no new sprite.
static void forgetSharedCanvases(const AssetEntry* image) {
    if (!renderer) return;
    for (SharedCanvas& c : renderer->sharedCanvases) {
        if (c.image == image) c.findable = 0;
    }
}

void clearSpriteCanvas(Sprite* s) {
    if (s->canvasTexture == 0) return;
    unshareCanvas(s, 0);   // first: the others showing a shared canvas keep its pixels and its ink record
    if (CanvasInk* k = inkRecord(s->canvasTexture)) clearInk(k);
    if (s->canvasBlank) return;   // made or cleared and not drawn into since: the clear would change nothing
    bindFramebuffer(renderer->framebuffer);
    setFramebufferTexture(s->canvasTexture);
    setViewport(0.0f, 0.0f, (f32)s->width, (f32)s->height);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    renderer->texelGeneration++;
    s->canvasBlank = 1;
}

uint32 rendererTextureGeneration() { return renderer ? renderer->textureGeneration : 0; }

void deleteSpriteTexture(Sprite* s) {
    if (s->canvasTexture == 0) return;
    SharedCanvas* c = sharedCanvasOf(s);
    s->canvasShared = 0;
    if (c && --c->users > 0) {
        s->canvasTexture = 0;   // the others still show it
        return;
    }
    if (c) *c = SharedCanvas{};
    deleteTexture(s->canvasTexture);
    s->canvasTexture = 0;   // the GL name may be handed out again
}

void deleteAssetTexture(AssetEntry* entry) {
    forgetSharedCanvases(entry);
    if (entry->texture == 0) return;
    deleteTexture(entry->texture);
    entry->texture = 0;
}

void uploadAssetTexture(byte* pixels, AssetEntry* entry, byte flags) {
    engineAssert((byte)(flags == 0), SOURCE_NAME, __LINE__);
    forgetSharedCanvases(entry);
    entry->texture = createTexture(entry->width, entry->height, pixels);
    stbi_image_free(pixels);
}

// Notifications from the sprite code

void spriteFrameChangedHook(Sprite* s) { (void)s; }

void spriteSheetSizeHook(Sprite* s) { (void)s; }

// Pure pieces of the passes

byte clipScissorBox(const Rect* clip, int32 gameHeight, int32 box[4]) {
    if (rectIsZero(clip)) return 0;
    f32 y = (f32)gameHeight - clip->h - clip->y;
    box[0] = (int32)clip->x;
    box[1] = (int32)y;
    box[2] = (int32)clip->w;
    box[3] = (int32)clip->h;
    return 1;
}

void spritePositionMatrix(const Sprite* s, const Matrix3* gameScale, const Matrix3* camera, int32 gameWidth,
                          int32 gameHeight, Matrix3* out) {
    matrixIdentity(out);
    matrixOrtho(out, (f32)gameWidth, (f32)gameHeight);
    if (s->scaledToWindow) matrixMultiply(out, gameScale);
    if (s->followsCamera) matrixMultiply(out, camera);
    matrixMultiply(out, &s->worldMatrix);
    matrixMultiply(out, &s->contentMatrix);
    if (s->frameRect.w != 0.0f) matrixTranslate(out, s->frameOffsetX, s->frameOffsetY);
}

byte spritePixelAligned(const Sprite* s, const Matrix3* gameScale, const Matrix3* camera, f32* shiftX, f32* shiftY) {
    if (s->smooth || s->animatedSheet || s->frameRect.w != 0.0f) return 0;
    if (engine->gameWidth <= 0 || engine->gameHeight <= 0) return 0;
    Matrix3 m;
    matrixIdentity(&m);
    if (s->scaledToWindow) matrixMultiply(&m, gameScale);
    if (s->followsCamera) matrixMultiply(&m, camera);
    matrixMultiply(&m, &s->worldMatrix);
    matrixMultiply(&m, &s->contentMatrix);
    const f32* a = m.m;
    *shiftX = a[6];
    *shiftY = a[7];
    return (byte)(a[0] == 1.0f && a[1] == 0.0f && a[2] == 0.0f && a[3] == 0.0f && a[4] == 1.0f && a[5] == 0.0f &&
                  a[8] == 1.0f && a[6] == std::floor(a[6]) && a[7] == std::floor(a[7]));
}

void spriteTexcoordMatrix(const Sprite* s, Matrix3* out) {
    matrixIdentity(out);
    if (s->frameRect.w == 0.0f) return;
    f32 tw = (f32)s->textureWidth, th = (f32)s->textureHeight;
    matrixTranslate(out, s->frameRect.x / tw, s->frameRect.y / th);
    matrixScale(out, s->frameRect.w / tw, s->frameRect.h / th);
}

void blitPlacementMatrix(int32 targetWidth, int32 targetHeight, const BlitParams* params, Matrix3* out) {
    matrixIdentity(out);
    matrixScale(out, 1.0f, -1.0f);
    matrixOrtho(out, (f32)targetWidth, (f32)targetHeight);
    matrixTranslate(out, (f32)params->dstX, (f32)params->dstY);
    matrixScale(out, params->scaleX, params->scaleY);
}

void clampFillRect(int32 canvasWidth, int32 canvasHeight, int32 x, int32 y, int32* width, int32* height) {
    if ((int64)x + *width > canvasWidth) *width = canvasWidth - x;
    if ((int64)y + *height > canvasHeight) *height = canvasHeight - y;
}

// Reads a shader text as the compiler's tokens see it: the next character, with every comment
// and every run of white space given as one space (none at either end); 0 at the end; -1 for
// what has no such reading: '#' outside comments (a preprocessor line, whose line breaks matter)
// and a comment that never ends. Texts with a backslash, which may join lines, never get here.
struct ShaderTextCursor {
    const char* at;
    byte        spaceDue;   // white space or a comment since the last character given
    byte        started;    // a character has been given
};

static int32 nextShaderChar(ShaderTextCursor* c) {
    for (;;) {
        char ch = *c->at;
        if (ch == 0) return 0;
        if (ch == '/' && c->at[1] == '/') {   // to the line's end: a line feed or a carriage return, as for the compiler
            while (*c->at && *c->at != '\n' && *c->at != '\r') c->at++;
            c->spaceDue = 1;
            continue;
        }
        if (ch == '/' && c->at[1] == '*') {
            const char* end = strstr(c->at + 2, "*/");
            if (!end) return -1;
            c->at = end + 2;
            c->spaceDue = 1;
            continue;
        }
        if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f') {
            c->at++;
            c->spaceDue = 1;
            continue;
        }
        if (ch == '#') return -1;
        if (c->spaceDue && c->started) {
            c->spaceDue = 0;
            return ' ';
        }
        c->spaceDue = 0;
        c->started = 1;
        c->at++;
        return (unsigned char)ch;
    }
}

byte sameShaderText(const char* a, const char* b) {
    if (!a || !b || strchr(a, '\\') || strchr(b, '\\')) return 0;
    ShaderTextCursor ca = {a, 0, 0}, cb = {b, 0, 0};
    for (;;) {
        int32 x = nextShaderChar(&ca), y = nextShaderChar(&cb);
        if (x < 0 || y < 0 || x != y) return 0;
        if (x == 0) return 1;
    }
}

void tintComponents(uint32 tint, f32 out[4]) {
    int32 a = 0, r = 0, g = 0, b = 0;
    unpackColour(tint, &a, &r, &g, &b);
    out[0] = (f32)((f64)r / 255.0);
    out[1] = (f32)((f64)g / 255.0);
    out[2] = (f32)((f64)b / 255.0);
    out[3] = (f32)((f64)a / 255.0);
}

// Particle and tile passes

byte attachSpriteCanvas(Sprite* target) {
    if (!target || target->canvasTexture == 0 || target->width <= 0 || target->height <= 0) return 0;
    spriteOwnCanvas(target);   // drawn into: a shared image canvas is copied first
    target->canvasBlank = 0;
    forgetInk(target->canvasTexture);   // drawn by other programs: its ink is not followed
    renderer->texelGeneration++;        // the caller draws into it next
    bindFramebuffer(renderer->framebuffer);
    setFramebufferTexture(target->canvasTexture);
    setViewport(0.0f, 0.0f, (f32)target->width, (f32)target->height);
    return 1;
}

void drawParticles(Sprite* canvas, const AssetEntry* image, const Particle* particles, int32 count) {
    if (!image || !attachSpriteCanvas(canvas)) return;
    Renderer* r = renderer;
    useProgram(&r->particleProgram);
    CHECK_GL("");
    Matrix3 projection;
    canvasPixelMatrix(r->viewport.w, r->viewport.h, &projection);
    glUniformMatrix3fv(r->p_u_matrix, 1, GL_FALSE, projection.m);
    CHECK_GL("");
    bindTexture(image->texture, 0);
    glUniform1i(r->p_u_texture, 0);
    // Every particle shares one quad at the origin; the offset puts it at the particle's position.
    setQuadBuffer(r->blitTexcoordBuffer, 0.0f, 0.0f, (f32)PARTICLE_QUAD_SIZE, (f32)PARTICLE_QUAD_SIZE);
    setAttribute(r->p_a_position, r->blitTexcoordBuffer);
    CHECK_GL("");
    setAttribute(r->p_a_texcoord, r->blitTexcoordBuffer);
    CHECK_GL("");
    for (int32 i = 0; i < count; i++) {
        if (!particles[i].alive) continue;
        glUniform2f(r->p_u_offset, particles[i].position.x, particles[i].position.y);
        glDrawArrays(GL_TRIANGLES, 0, QUAD_VERTEX_COUNT);
        CHECK_GL("end of particle");
    }
}

void drawTilesFast(Sprite* target, const char* image, int32 tileW, int32 tileH, int32 mapW, int32 mapH,
                   const int32* cells) {
    int64 texelBytes = (int64)mapW * (int64)mapH * 4;
    if (!target || target->canvasTexture == 0 || mapW <= 0 || mapH <= 0 || texelBytes > INT32_MAX) return;
    Renderer* r = renderer;
    byte* texels = (byte*)trackedCallocAt((int32)texelBytes, SOURCE_NAME, __LINE__);
    buildTileTexels(cells, (int64)mapW * (int64)mapH, texels);
    uint32 cellTexture = createTexture(mapW, mapH, texels);
    CHECK_GL("generated tile data texture");
    trackedFree(texels, SOURCE_NAME, __LINE__);
    if (cellTexture == 0) return;   // refused as too large, with its message
    AssetEntry* tileset = getTexture(image);
    if (!tileset) {   // the picture does not decode, with its message
        deleteTexture(cellTexture);
        return;
    }

    attachSpriteCanvas(target);
    CHECK_GL("");
    useProgram(&r->tilemapProgram);
    CHECK_GL("");
    setQuadBuffer(r->quadBuffer, 0.0f, 0.0f, (f32)target->width, (f32)target->height);
    setAttribute(r->tm_a_position, r->quadBuffer);
    CHECK_GL("");
    Matrix3 projection;
    canvasPixelMatrix(r->viewport.w, r->viewport.h, &projection);
    glUniformMatrix3fv(r->tm_u_matrix, 1, GL_FALSE, projection.m);
    CHECK_GL("");

    bindTexture(cellTexture, 0);
    glUniform1i(r->tm_u_tilemapTexture, 0);
    bindTexture(tileset->texture, 1);
    glUniform1i(r->tm_u_tilesetTexture, 1);
    glUniform2i(r->tm_u_tilemapSize, mapW, mapH);
    glUniform2i(r->tm_u_tilesetSize, tileset->width, tileset->height);
    glUniform2i(r->tm_u_resultSize, (int32)((f32)mapW * (f32)tileW), (int32)((f32)mapH * (f32)tileH));
    glUniform2i(r->tm_u_pixelRatio, tileW, tileH);
    glDrawArrays(GL_TRIANGLES, 0, QUAD_VERTEX_COUNT);
    deleteTexture(cellTexture);
    CHECK_GL("end of drawTilesFast");
}

void canvasPixelMatrix(f32 width, f32 height, Matrix3* out) {
    matrixIdentity(out);
    matrixScale(out, 1.0f, -1.0f);
    matrixOrtho(out, width, height);
}

void buildTileTexels(const int32* cells, int64 count, byte* out) {
    for (int64 i = 0; i < count; i++) {
        uint32 cell = (uint32)cells[i];
        out[4 * i + 0] = (byte)(cell & 255u);
        out[4 * i + 1] = (byte)((cell >> 8) & 255u);
        out[4 * i + 2] = 0;
        out[4 * i + 3] = 0;
    }
}
