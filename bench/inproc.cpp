// In-process measures: text layout on the shipped OpenSans-Regular_40 font (characters per
// second), the mixer at 512 playing channels (seconds of audio per CPU second), the start of a
// crafted sound file as effect and music (milliseconds each), the shipped story converter on a
// large generated story (passages per second) and a pure-script workload run by the script host,
// on its run clock (runs per second).
// Needs no window: the font page upload is a stand-in and the mixer runs without a device.
// Run from anywhere with PELLORA_SOURCE_DIR naming the repository (the shipped assets).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <duktape.h>
#include <ogg/ogg.h>

#include "asset.h"
#include "engine.h"
#include "js.h"
#include "memoryTools.h"
#include "newSound.h"
#include "text.h"

constexpr int32 LAYOUT_CHARACTERS = 10000;   // characters of the laid-out text
constexpr int32 LAYOUT_WRAP = 1152;          // wrap width of the main text
constexpr int32 MIX_CLIP_FRAMES = 44100;     // one second per clip
constexpr int32 MIX_CLIPS = 8;               // distinct clips the channels share
constexpr int32 CONVERTED_PASSAGES = 100000;   // passages of the generated story, far beyond the 4,096 kept

static std::string sourceDir() {
    const char* d = getenv("PELLORA_SOURCE_DIR");
    return d ? d : ".";
}

static std::string readFile(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        fprintf(stderr, "bench: cannot read %s\n", path.c_str());
        exit(1);
    }
    std::string data;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) data.append(buffer, n);
    fclose(f);
    return data;
}

static void addFile(const char* path, const std::string& bytes) {
    char* data = (char*)TRACKED_MALLOC(bytes.size() + 1);
    memcpy(data, bytes.data(), bytes.size());
    data[bytes.size()] = 0;
    registerAsset(path, data, (int32)bytes.size());
}

static void fakeUpload(byte* pixels, AssetEntry* entry, byte) {
    entry->texture = 1;
    free(pixels);
}
static void fakeDelete(AssetEntry*) {}
static uint32 fakeClock() { return 0; }

// The shipped story's prose (no directives, no markup), repeated to the wanted length.
static std::string storyProse(int32 length) {
    std::string story = readFile(sourceDir() + "/assets/info/main.yonde"), prose;
    size_t at = 0;
    while (at < story.size()) {
        size_t end = story.find('\n', at);
        if (end == std::string::npos) end = story.size();
        std::string line = story.substr(at, end - at);
        at = end + 1;
        if (line.empty() || line[0] == '@' || line[0] == '#') continue;
        for (size_t i = 0; i < line.size(); i++) {
            if (line[i] == '<') {
                size_t close = line.find('>', i);
                if (close != std::string::npos) i = close;
                continue;
            }
            prose += line[i];
        }
        prose += ' ';
    }
    std::string text;
    while ((int32)text.size() < length) text += prose;
    text.resize((size_t)length);
    return text;
}

static void BM_TextLayout(benchmark::State& state) {
    engine = (Engine*)calloc(1, sizeof(Engine));
    assetSystem = &engine->assets;
    setAssetGpuHooks(fakeUpload, fakeDelete, fakeClock);
    std::string fonts = sourceDir() + "/assets/fonts/";
    addFile("assets/fonts/OpenSans-Regular_40.fnt", readFile(fonts + "OpenSans-Regular_40.fnt"));
    addFile("assets/fonts/OpenSans-Regular_40_0.png", readFile(fonts + "OpenSans-Regular_40_0.png"));
    std::string text = storyProse(LAYOUT_CHARACTERS);
    std::vector<GlyphQuad> quads(GLYPH_QUADS_MAX);
    int32 count = 0, width = 0, height = 0;
    for (auto _ : state) {
        layoutText(text.c_str(), LAYOUT_WRAP, "OpenSans-Regular_40", nullptr, 0, quads.data(), &count, &width, &height);
        benchmark::DoNotOptimize(height);
    }
    state.counters["chars_per_s"] =
        benchmark::Counter((double)LAYOUT_CHARACTERS * (double)state.iterations(), benchmark::Counter::kIsRate);
    releaseAllAssets();
    setAssetGpuHooks(nullptr, nullptr, nullptr);
    free(engine);
    engine = nullptr;
    assetSystem = nullptr;
}
BENCHMARK(BM_TextLayout)->Unit(benchmark::kMillisecond);

// 512 looping channels over a few shared clips, each at its own position; steady gains (the
// first buffer, which ramps from silence, is mixed before the measure).
static void BM_Mixer512(benchmark::State& state) {
    engine = (Engine*)calloc(1, sizeof(Engine));
    engine->sound.masterVolume = 1.0f;
    std::vector<std::vector<f32>> samples(MIX_CLIPS, std::vector<f32>((size_t)MIX_CLIP_FRAMES * 2));
    uint32 seed = 12345u;
    for (int32 c = 0; c < MIX_CLIPS; c++) {
        for (f32& v : samples[(size_t)c]) {
            seed = seed * 1664525u + 1013904223u;
            v = ((f32)(seed >> 8) / 16777216.0f - 0.5f) * 0.01f;
        }
        SoundClip* clip = &engine->sound.clips[c];
        clip->used = 1;
        clip->samples = samples[(size_t)c].data();
        clip->total = MIX_CLIP_FRAMES * 2;
    }
    for (int32 i = 0; i < SOUND_CHANNELS_MAX; i++) {
        SoundChannel* ch = &engine->sound.channels[i];
        ch->active = ch->playing = ch->looping = 1;
        ch->clip = &engine->sound.clips[i % MIX_CLIPS];
        ch->position = (i * 2 * 977) % (MIX_CLIP_FRAMES * 2);
        ch->volume = 0.5f + (f32)(i % 7) * 0.05f;
        ch->assetVolume = 1.0f;
    }
    mixChannels();
    for (auto _ : state) {
        mixChannels();
        benchmark::DoNotOptimize(engine->sound.mix[0]);
    }
    // Audio seconds per CPU second: each call mixes 4096 frames.
    state.counters["audio_s_per_s"] = benchmark::Counter(
        (double)(SOUND_MIX_FLOATS / 2) / (double)SOUND_RATE * (double)state.iterations(), benchmark::Counter::kIsRate);
    for (SoundClip& clip : engine->sound.clips) clip = SoundClip{};
    free(engine);
    engine = nullptr;
}
BENCHMARK(BM_Mixer512)->Unit(benchmark::kMillisecond);

// A Vorbis file of headers only, crafted as a mod could: `links` links, each a setup header of
// `books` codebooks of 2^entryBits entries (one run of one length); then, when tinyPages is set,
// that many pages of 255 one-byte audio packets.
static std::string craftedOgg(int32 links, int32 books, int32 entryBits, int32 tinyPages) {
    std::string out;
    for (int32 link = 0; link < links; link++) {
        oggpack_buffer id, comment, setup;
        oggpack_writeinit(&id), oggpack_writeinit(&comment), oggpack_writeinit(&setup);
        auto text = [](oggpack_buffer* b, const char* t) { for (; *t; t++) oggpack_write(b, (unsigned char)*t, 8); };
        oggpack_write(&id, 1, 8), text(&id, "vorbis"), oggpack_write(&id, 0, 32), oggpack_write(&id, 1, 8);
        oggpack_write(&id, 44100, 32), oggpack_write(&id, 0, 32), oggpack_write(&id, 0, 32);
        oggpack_write(&id, 0, 32), oggpack_write(&id, 8, 4), oggpack_write(&id, 8, 4), oggpack_write(&id, 1, 8);
        oggpack_write(&comment, 3, 8), text(&comment, "vorbis"), oggpack_write(&comment, 0, 32);
        oggpack_write(&comment, 0, 32), oggpack_write(&comment, 1, 8);
        oggpack_write(&setup, 5, 8), text(&setup, "vorbis"), oggpack_write(&setup, (unsigned long)(books - 1), 8);
        for (int32 book = 0; book < books; book++) {
            oggpack_write(&setup, 0x564342, 24), oggpack_write(&setup, 1, 16);
            oggpack_write(&setup, 1ul << entryBits, 24), oggpack_write(&setup, 1, 1);
            oggpack_write(&setup, (unsigned long)(entryBits - 1), 5);
            oggpack_write(&setup, 1ul << entryBits, entryBits + 1), oggpack_write(&setup, 0, 4);
        }
        const int widths[] = {6, 16, 6, 16, 5, 2, 4, 6, 16, 24, 24, 24, 6, 8, 3, 1, 6, 16, 1, 1, 2, 8, 8, 8,
                              6, 1, 16, 16, 8};   // time, floor, residue, mapping and mode, all empty
        const unsigned long values[] = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                        0, 0, 0, 0, 0};
        for (size_t k = 0; k < sizeof widths / sizeof widths[0]; k++) oggpack_write(&setup, values[k], widths[k]);
        oggpack_write(&setup, 1, 1);
        ogg_stream_state stream;
        ogg_stream_init(&stream, 0x0b00c000 + link);
        oggpack_buffer* headers[] = {&id, &comment, &setup};
        for (int32 h = 0; h < 3; h++) {
            ogg_packet op = {};
            op.packet = oggpack_get_buffer(headers[h]);
            op.bytes = oggpack_bytes(headers[h]);
            op.b_o_s = h == 0;
            op.packetno = h;
            ogg_stream_packetin(&stream, &op);
        }
        unsigned char tiny = 0;
        for (int32 p = 0; p < 255 * tinyPages; p++) {
            ogg_packet op = {&tiny, 1, 0, p == 255 * tinyPages - 1, -1, 3 + p};
            ogg_stream_packetin(&stream, &op);
        }
        ogg_page page;
        while (ogg_stream_flush(&stream, &page)) {
            out.append((const char*)page.header, (size_t)page.header_len);
            out.append((const char*)page.body, (size_t)page.body_len);
        }
        ogg_stream_clear(&stream);
        oggpack_writeclear(&id), oggpack_writeclear(&comment), oggpack_writeclear(&setup);
    }
    return out;
}

// A crafted file played as effect and as music, refused or, at the bounds, set up: what its
// start costs the frame that plays it. The files: a book of 2^20 entries, 255 books of 2^19
// (3 KB), six links of one book of 65,536 entries (the most a sound may take), and 306,000
// one-byte packets claiming three times the sound memory.
static void BM_CraftedSoundStart(benchmark::State& state) {
    engine = (Engine*)calloc(1, sizeof(Engine));
    assetSystem = &engine->assets;
    engine->sound.masterVolume = 1.0f;
    const int32 kind = (int32)state.range(0);
    std::string bytes = kind == 0   ? craftedOgg(1, 1, 20, 0)
                        : kind == 1 ? craftedOgg(1, 255, 19, 0)
                        : kind == 2 ? craftedOgg(6, 1, 16, 0)
                                    : craftedOgg(1, 1, 1, 1200);
    addFile("assets/sfx/crafted.ogg", bytes);
    for (auto _ : state) {
        for (byte streamed : {0, 1}) {
            SoundChannel* channel = playSound("crafted", nullptr, streamed, 0);
            if (channel) stopChannel(channel);
            shutdownSound();
            engine->sound.memoryUsed = 0;
        }
    }
    releaseAllAssets();
    free(engine);
    engine = nullptr;
    assetSystem = nullptr;
}
BENCHMARK(BM_CraftedSoundStart)->Unit(benchmark::kMillisecond)->DenseRange(0, 3)->Iterations(3);

// A generated story: each passage a title, a line of text, a choice of the next and a @script line,
// inside the try block whose catch shows the error, as the runtime hands a plain-text mod over.
static std::string generatedStory(int32 passages) {
    std::string story = "try {\n";
    char passage[256];
    for (int32 i = 0; i < passages; i++) {
        snprintf(passage, sizeof passage,
                 "@passage p%d\n<big>Passage %d</big>\n\nThe lamp burns low in room %d, and the wind keeps on.\n"
                 "@choice p%d Go on\n@script var seen%d = true;\n\n",
                 i, i, i, i + 1, i % 50);
        story += passage;
    }
    return story + "\n} catch (e) { msg(String(e.stack), {smallFont: true, hugeTexture: true, extraTime: 20}); }\n";
}

// The converter's runMod on the story, then the source it returns evaluated, with stand-ins for
// the passage screen: the work of a story's load on the script side.
static void BM_StoryConverter(benchmark::State& state) {
    duk_context* ctx = duk_create_heap_default();
    std::string parser = readFile(sourceDir() + "/assets/info/passageParser.js");
    std::string story = generatedStory(CONVERTED_PASSAGES);
    if (duk_peval_lstring(ctx, parser.data(), parser.size()) != 0) {
        fprintf(stderr, "bench: passageParser.js: %s\n", duk_safe_to_string(ctx, -1));
        exit(1);
    }
    duk_pop(ctx);
    duk_eval_string_noresult(ctx, "var stored = 0; function addPassage() { stored++; } function msg() {}"
                                  "function openStory() {}");
    for (auto _ : state) {
        duk_eval_string_noresult(ctx, "knownPassages = {}; knownPassageCount = 0; stored = 0;");
        duk_get_global_string(ctx, "runMod");
        duk_push_lstring(ctx, story.data(), story.size());
        if (duk_pcall(ctx, 1) != 0 || duk_peval(ctx) != 0) {
            fprintf(stderr, "bench: the story did not convert: %s\n", duk_safe_to_string(ctx, -1));
            exit(1);
        }
        duk_pop(ctx);
    }
    state.counters["passages_per_s"] =
        benchmark::Counter((double)CONVERTED_PASSAGES * (double)state.iterations(), benchmark::Counter::kIsRate);
    duk_destroy_heap(ctx);
}
BENCHMARK(BM_StoryConverter)->Unit(benchmark::kMillisecond)->Iterations(2);

// Script work without natives of the story (bench/scriptWorkload.js), as one run of the script
// host: what the run clock's checks cost the interpreter, against the script floor's bare runs.
static void BM_ScriptRun(benchmark::State& state) {
    engine = (Engine*)calloc(1, sizeof(Engine));
    engine->gameWidth = 1280;
    engine->gameHeight = 720;
    initJs();
    std::string workload = readFile(sourceDir() + "/bench/scriptWorkload.js");
    for (auto _ : state) {
        if (!evalJs(workload.c_str())) exit(1);
    }
    state.counters["runs_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    shutdownJs();
    free(engine);
    engine = nullptr;
}
BENCHMARK(BM_ScriptRun)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
