// Shared test pieces: GL window, engine start on shipped assets, read-backs, script values.
// Leans on SDL2, GLEW, GoogleTest and the engine's own start-up functions.
#include "testSupport.h"

#include <gtest/gtest.h>

#include <GL/glew.h>
#include <SDL2/SDL.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>   // the CRC-32 of zip members made here

#include <cmath>
#include <csignal>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "asset.h"
#include "engine.h"
#include "game.h"
#include "gl_renderer.h"
#include "js.h"
#include "map.h"
#include "memoryTools.h"
#include "newSound.h"
#include "sdl2_platform.h"
#include "input.h"
#include "story.h"
#include "zellSprite.h"

// The image writer, private to this file (tests that define their own stay apart).
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

// These hold the window and context between openGlTestWindow and closeGlTestWindow.
static SDL_Window*   testWindow;
static SDL_GLContext testContext;

// Each channel is cast to int so gtest messages show numbers, not raw characters.
std::ostream& operator<<(std::ostream& os, const Rgba& c) {
    return os << "(" << (int)c.r << "," << (int)c.g << "," << (int)c.b << "," << (int)c.a << ")";
}

// Each ASSERT_ records a fatal failure and returns from this function only. The GL attributes must
// be set before SDL_CreateWindow, which reads them.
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
    // glewInit loads core-profile entry points only with this flag set.
    glewExperimental = GL_TRUE;
    GLenum result = glewInit();
    if (result == GLEW_ERROR_NO_GLX_DISPLAY && glCreateShader) result = GLEW_OK;   // an EGL context, entry points loaded
    ASSERT_EQ(result, (GLenum)GLEW_OK);
    // The loop drains every queued error, so the first glGetError a test makes reports only its
    // own calls.
    while (glGetError() != GL_NO_ERROR) {}   // the loader's own leftovers
}

// Each handle is checked first, so this can run after a partial open. Both are cleared, so a
// second call does nothing.
void closeGlTestWindow() {
    if (testContext) SDL_GL_DeleteContext(testContext);
    if (testWindow) SDL_DestroyWindow(testWindow);
    testContext = nullptr;
    testWindow = nullptr;
}

// Start-up runs with the source folder as the working directory, and then the previous folder is
// restored. On any failure the block stays allocated and only partly set, and an empty string
// comes back.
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
    // The capture covers only the three start-up calls. GetCapturedStdout ends the capture and
    // returns the text.
    testing::internal::CaptureStdout();
    initAssets(&engine->assets);
    initRenderer(&engine->renderer);
    if (withSprites) initSpriteSystem(&engine->sprites);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(chdir(previous), 0);
    return printed;
}

// This returns early without a block, so a second call or a failed start does nothing. Only
// sprites marked inUse are destroyed.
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

// This reads through the renderer's framebuffer with the texture attached, and leaves that
// framebuffer bound. w and h must not exceed the texture's size.
std::vector<Rgba> readTexture(uint32 texture, int32 w, int32 h) {
    std::vector<Rgba> out((size_t)w * h);
    bindFramebuffer(renderer->framebuffer);
    setFramebufferTexture(texture);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    return out;
}

// A missing file and an empty file both give an empty vector.
std::vector<unsigned char> readFileBytes(const std::string& path) {
    std::vector<unsigned char> bytes;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return bytes;
    int c;
    while ((c = fgetc(f)) != EOF) bytes.push_back((unsigned char)c);
    fclose(f);
    return bytes;
}

std::vector<unsigned char> readFixtureFile(const char* folder, const char* name) {
    const char* root = getenv("PELLORA_SOURCE_DIR");
    // When the variable is unset, the path is taken relative to the working directory.
    return readFileBytes(std::string(root ? root : ".") + "/tests/fixtures/" + folder + "/" + name);
}

std::vector<unsigned char> readFixture(const char* name) { return readFixtureFile("sound", name); }

// Only the soft limit is lowered, and the hard limit stays put, so the old soft limit can always
// be raised back. The limit is lifted before the old SIGXFSZ handler returns. The body never runs
// when setting the limit fails.
bool underFileSizeLimit(long bytes, const std::function<void()>& body) {
    struct rlimit before;
    if (getrlimit(RLIMIT_FSIZE, &before) != 0) return false;
    struct rlimit limited = before;
    limited.rlim_cur = (rlim_t)bytes;
    void (*handler)(int) = signal(SIGXFSZ, SIG_IGN);
    bool set = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    if (set) body();
    bool lifted = setrlimit(RLIMIT_FSIZE, &before) == 0;
    signal(SIGXFSZ, handler);
    return set && lifted;
}

void registerBytes(const char* path, const std::vector<unsigned char>& bytes) {
    char* data = (char*)TRACKED_MALLOC(bytes.size() + 1);
    if (!bytes.empty()) memcpy(data, bytes.data(), bytes.size());
    data[bytes.size()] = 0;
    registerAsset(path, data, (int32)bytes.size());
}

// This adds each channel's active flag.
int32 activeChannels() {
    int32 n = 0;
    for (int32 i = 0; i < SOUND_CHANNELS_MAX; i++) n += engine->sound.channels[i].active;
    return n;
}

// Ogg pages carry a CRC over the whole page with the CRC field read as zero.
uint32 oggPageCrc(const unsigned char* page, size_t length) {
    // The CRC is MSB-first with polynomial 0x04c11db7, initial value 0 and no final XOR. Bytes 22
    // to 25 are read as zero, so a page's stored CRC does not feed into its own check. An all-zero
    // page gives 0.
    uint32 crc = 0;
    for (size_t i = 0; i < length; i++) {
        unsigned char b = (i >= 22 && i < 26) ? 0 : page[i];
        crc ^= (uint32)b << 24;
        for (int k = 0; k < 8; k++) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    return crc;
}

// The file's pages again links times, each copy a logical stream of its own serial number with
// its CRC made anew: a chained file, each link a whole sound.
std::vector<unsigned char> chainedOgg(const std::vector<unsigned char>& bytes, int32 links) {
    std::vector<unsigned char> out;
    out.reserve(bytes.size() * (size_t)links);
    for (int32 link = 0; link < links; link++) {
        size_t at = 0;
        // Byte 26 counts the lacing values, and their sum is the body length. Example: lacing 255,
        // 255, 10 gives 27 + 3 + 520 = 550 bytes. The walk stops at fewer than 27 bytes left or at
        // missing "OggS".
        while (at + 27 <= bytes.size() && memcmp(&bytes[at], "OggS", 4) == 0) {
            size_t length = 27 + bytes[at + 26];
            for (int s = 0; s < bytes[at + 26]; s++) length += bytes[at + 27 + s];
            size_t start = out.size();
            out.insert(out.end(), bytes.begin() + (long)at, bytes.begin() + (long)(at + length));
            unsigned char* page = &out[start];
            // Each link gets serial 0x5eed0000 + link, written little-endian at bytes 14 to 17.
            // The CRC is recomputed last because the serial is inside it.
            uint32 serial = 0x5eed0000u + (uint32)link;
            for (int b = 0; b < 4; b++) page[14 + b] = (unsigned char)(serial >> (8 * b));
            uint32 crc = oggPageCrc(page, length);
            for (int b = 0; b < 4; b++) page[22 + b] = (unsigned char)(crc >> (8 * b));
            at += length;
        }
    }
    return out;
}

// Header layout: magic, version 0 and flags, then little-endian fields. The granule is at 6, the
// serial at 14, the sequence at 18, the CRC at 22 and the segment count at 26.
void appendOggPage(std::vector<unsigned char>& out, unsigned char flags, uint64_t granule, uint32 serial,
                          uint32 sequence, const std::vector<std::vector<unsigned char>>& packets) {
    size_t start = out.size();
    const unsigned char capture[] = {'O', 'g', 'g', 'S', 0, flags};
    out.insert(out.end(), capture, capture + sizeof capture);
    for (int b = 0; b < 8; b++) out.push_back((unsigned char)(granule >> (8 * b)));
    for (int b = 0; b < 4; b++) out.push_back((unsigned char)(serial >> (8 * b)));
    for (int b = 0; b < 4; b++) out.push_back((unsigned char)(sequence >> (8 * b)));
    for (int b = 0; b < 4; b++) out.push_back(0);   // the CRC, made below
    size_t lacingAt = out.size();
    out.push_back(0);
    // A packet of n bytes takes n / 255 lacing values of 255 and then n % 255. So 600 bytes gives
    // 255, 255, 90, and exactly 255 bytes gives 255, 0, where the 0 ends the packet.
    for (const std::vector<unsigned char>& packet : packets) {
        out.insert(out.end(), packet.size() / 255, 255);
        out.push_back((unsigned char)(packet.size() % 255));
    }
    // The count is written once all lacing is known. It must fit in one byte.
    out[lacingAt] = (unsigned char)(out.size() - lacingAt - 1);
    for (const std::vector<unsigned char>& packet : packets) out.insert(out.end(), packet.begin(), packet.end());
    uint32 crc = oggPageCrc(&out[start], out.size() - start);
    for (int b = 0; b < 4; b++) out[start + 22 + b] = (unsigned char)(crc >> (8 * b));
}

// Bits go in from the lowest up, and a new byte starts whenever used is a multiple of 8. Example:
// put(5, 3) on a fresh packer gives 0x05 with used 3, and then put(1, 1) makes it 0x0D.
void HeaderPacker::put(uint64_t value, int32 bits) {
    for (int32 k = 0; k < bits; k++, used++) {
        if (used % 8 == 0) bytes.push_back(0);
        if (value >> k & 1) bytes.back() |= (unsigned char)(1 << (used % 8));
    }
}

void HeaderPacker::putText(const char* text) {
    // Each character takes 8 bits, with no terminator.
    for (const char* c = text; *c; c++) put((unsigned char)*c, 8);
}

std::vector<std::vector<unsigned char>> vorbisHeadersWithBooks(int32 books,
                                                                const std::function<void(HeaderPacker&)>& putBooks) {
    HeaderPacker id;
    // Identification header: type 1, "vorbis", version 0, one channel and 44100 Hz. Then come
    // three zero bitrates, both block-size exponents 8 and the framing bit.
    id.put(1, 8), id.putText("vorbis"), id.put(0, 32), id.put(1, 8), id.put(44100, 32);
    id.put(0, 32), id.put(0, 32), id.put(0, 32), id.put(8, 4), id.put(8, 4), id.put(1, 8);
    HeaderPacker comment;
    comment.put(3, 8), comment.putText("vorbis"), comment.put(0, 32), comment.put(0, 32), comment.put(1, 8);
    HeaderPacker setup;
    // The codebook count is stored minus one in 8 bits, so books runs from 1 to 256.
    setup.put(5, 8), setup.putText("vorbis"), setup.put((uint64_t)(books - 1), 8);
    putBooks(setup);
    setup.put(0, 6), setup.put(0, 16);                                                      // time: one, unused
    setup.put(0, 6), setup.put(1, 16), setup.put(0, 5), setup.put(0, 2), setup.put(0, 4);   // floor 1, no partitions
    setup.put(0, 6), setup.put(0, 16), setup.put(0, 24), setup.put(0, 24), setup.put(0, 24);   // residue 0, empty
    setup.put(0, 6), setup.put(0, 8), setup.put(0, 3), setup.put(0, 1);
    setup.put(0, 6), setup.put(0, 16), setup.put(0, 1), setup.put(0, 1), setup.put(0, 2);   // mapping 0, one submap
    setup.put(0, 8), setup.put(0, 8), setup.put(0, 8);
    setup.put(0, 6), setup.put(0, 1), setup.put(0, 16), setup.put(0, 16), setup.put(0, 8);   // one mode
    setup.put(1, 1);                                                                        // framing
    return {id.bytes, comment.bytes, setup.bytes};
}

std::vector<unsigned char> oggWithBooks(int32 books, int32 entryBits, int32 dimensions) {
    const uint64_t entries = 1ull << entryBits;
    std::vector<std::vector<unsigned char>> headers = vorbisHeadersWithBooks(books, [&](HeaderPacker& setup) {
        for (int32 book = 0; book < books; book++) {
            // Each codebook: the sync pattern, dimensions and the entry count, then the ordered
            // flag and the first length minus one. One run covers every entry in entryBits + 1
            // bits. Example: entryBits 3 gives 8 entries of 3-bit codewords, with the run count in
            // 4 bits.
            setup.put(0x564342, 24), setup.put((uint64_t)dimensions, 16), setup.put(entries, 24);
            setup.put(1, 1), setup.put((uint64_t)(entryBits - 1), 5), setup.put(entries, entryBits + 1);   // one run
            if (dimensions > 1) {   // one value, the same in every dimension
                // Lookup type 1 with minimum and delta 0 and 1-bit values, not sequential, then
                // one multiplicand.
                setup.put(1, 4), setup.put(0, 32), setup.put(0, 32), setup.put(0, 4), setup.put(0, 1), setup.put(0, 1);
            } else {
                setup.put(0, 4);
            }
        }
    });
    std::vector<unsigned char> out;
    // Flag 2 starts the stream on the identification page. Flag 4 ends it on the page that holds
    // the comment and setup headers.
    appendOggPage(out, 2, 0, 0xb00c0000u, 0, {headers[0]});
    appendOggPage(out, 4, 0, 0xb00c0000u, 1, {headers[1], headers[2]});
    return out;
}

std::vector<unsigned char> oggOfTinyPackets(const std::vector<unsigned char>& bytes, int32 pages) {
    std::vector<unsigned char> out;
    size_t at = 0;
    // At most the first two pages are copied, and fewer when the input runs out. The serial is
    // then read little-endian from the input's bytes 14 to 17, which must exist.
    for (int32 page = 0; page < 2 && at + 27 <= bytes.size(); page++) {
        size_t length = 27 + bytes[at + 26];
        for (int s = 0; s < bytes[at + 26]; s++) length += bytes[at + 27 + s];
        out.insert(out.end(), bytes.begin() + (long)at, bytes.begin() + (long)(at + length));
        at += length;
    }
    uint32 serial = 0;
    for (int b = 3; b >= 0; b--) serial = serial << 8 | bytes[14 + b];
    // 255 packets of one zero byte each make 255 lacing values of 1, the most one page holds.
    const std::vector<std::vector<unsigned char>> packets(255, std::vector<unsigned char>(1, 0));
    for (int32 page = 0; page < pages; page++) {
        // The granule is all ones. Sequence numbers continue from 2, after the two copied pages.
        appendOggPage(out, page == pages - 1 ? 4 : 0, ~0ull, serial, (uint32)(2 + page), packets);
    }
    return out;
}

// This adds each clip's used flag.
int32 usedClips() {
    int32 n = 0;
    for (int32 i = 0; i < SOUND_CLIPS_MAX; i++) n += engine->sound.clips[i].used;
    return n;
}

void openStoryHeap() {
    initJs();
    jsErrorHook = onJsError;
    registerStoryNatives();
    // Game comes from the tracked allocator, so stopStoryHeap frees it with TRACKED_FREE.
    game = (Game*)trackedCalloc((int32)sizeof(Game));
}

void startStoryHeap() {
    // The capture covers the start-up and the msg definition. Its text is discarded.
    testing::internal::CaptureStdout();
    openStoryHeap();
    evalJs("var shown = []; function msg(text) { shown.push(text); }");
    testing::internal::GetCapturedStdout();
}

void stopStoryHeap() {
    shutdownJs();
    // jsContext and the hook are cleared after shutdown, so nothing keeps the released heap.
    jsContext = nullptr;
    jsErrorHook = nullptr;
    TRACKED_FREE(game);
    game = nullptr;
}

// GL counts rows from the bottom. With a height of 720, y = 0 reads row 719. The window's
// framebuffer is left bound.
Rgba readWindowPixel(int32 x, int32 y) {
    Rgba c;
    bindFramebuffer(0);
    glReadPixels(x, WINDOW_HEIGHT - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &c);
    return c;
}

std::vector<Rgba> readWindow() {
    std::vector<Rgba> px((size_t)WINDOW_WIDTH * WINDOW_HEIGHT);
    bindFramebuffer(0);
    glReadPixels(0, 0, WINDOW_WIDTH, WINDOW_HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
}

// Every in-use sprite updates before the draw list is built, so the list reflects this frame's
// state.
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

// peval leaves either the value or the error on the stack top. Both paths pop it, so the stack
// stays balanced.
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
    // Converting with safe_to_string never throws. On failure the returned text is the error
    // message.
    bool failed = duk_peval_string(ctx, source) != 0;
    std::string out = duk_safe_to_string(ctx, -1);
    duk_pop(ctx);
    if (failed) ADD_FAILURE() << source << ": " << out;
    return out;
}

// No assets and no renderer are set up. calloc zeroes everything else.
void startBareEngine() {
    engine = (Engine*)calloc(1, sizeof(Engine));
    engine->gameWidth = WINDOW_WIDTH;
    engine->gameHeight = WINDOW_HEIGHT;
    engine->viewWidth = (f32)WINDOW_WIDTH;
    engine->viewHeight = (f32)WINDOW_HEIGHT;
    for (int32 k = 0; k < KEYS_MAX; k++) engine->keyStates[k] = KEY_RELEASED;
    initSpriteSystem(&engine->sprites);
    spriteSetCanvasOps(&CANVAS_STAND_INS);
}

// Files made in memory

std::string utf16(const std::string& ascii, bool bigEndian, bool mark) {
    // Each character becomes one code unit with a zero high byte. Example: "A" is 00 41 big-endian
    // and 41 00 little-endian.
    std::string out = mark ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
    for (char c : ascii) out += bigEndian ? std::string(1, '\0') + c : std::string(1, c) + '\0';
    return out;
}

std::vector<unsigned char> pngOfColours(int32 w, int32 h, uint32 (*colour)(int32 x, int32 y)) {
    std::vector<unsigned char> pixels;
    for (int32 y = 0; y < h; y++) {
        for (int32 x = 0; x < w; x++) {
            uint32 c = colour(x, y);
            // The colour's highest byte goes first, so the bytes lie R, G, B, A in memory.
            // Example: 0xFF000080 gives FF 00 00 80.
            for (int k = 3; k >= 0; k--) pixels.push_back((unsigned char)(c >> (8 * k)));
        }
    }
    std::vector<unsigned char> out;
    stbi_write_png_to_func(
        [](void* ctx, void* data, int size) {
            auto* o = (std::vector<unsigned char>*)ctx;
            o->insert(o->end(), (unsigned char*)data, (unsigned char*)data + size);
        },
        &out, w, h, 4, pixels.data(), w * 4);
    return out;
}

void appendZipMember(std::vector<unsigned char>& zip, const std::string& name, const std::vector<unsigned char>& data,
                     uint16_t method, uint32 declared) {
    // This writes v little-endian over `bytes` bytes that already exist at at.
    auto put = [&zip](size_t at, uint32 v, int bytes) {
        for (int i = 0; i < bytes; i++) zip[at + i] = (unsigned char)(v >> (8 * i));
    };
    size_t at = zip.size();
    // The 30 header bytes start as zero, so time, date, flags and the extra-field length stay
    // zero.
    zip.resize(at + 30);
    put(at, 0x04034B50, 4);   // local file header
    put(at + 4, 20, 2);
    put(at + 8, method, 2);
    // The CRC is filled in only for stored data, and the data goes in unchanged whatever the
    // method. No central directory is written.
    if (method == 0) put(at + 14, (uint32)crc32(0L, data.data(), (uInt)data.size()), 4);
    put(at + 18, (uint32)data.size(), 4);
    put(at + 22, declared == 0xFFFFFFFF ? (uint32)data.size() : declared, 4);
    put(at + 26, (uint32)name.size(), 2);
    zip.insert(zip.end(), name.begin(), name.end());
    zip.insert(zip.end(), data.begin(), data.end());
}
