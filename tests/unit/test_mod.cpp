// Saves, mods and the zip reader without a window: the save natives through a real save file,
// the zip walk over archives made by Python's zipfile and Info-ZIP and over damaged copies of
// them, the mod file loaded one member a frame with the catalogue replacing assets in place,
// and a sound still streaming from a file that a mod replaces. The GPU upload is faked.
#include <gtest/gtest.h>

#include <duktape.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "asset.h"
#include "engine.h"
#include "game.h"
#include "js.h"
#include "map.h"
#include "memoryTools.h"
#include "newSound.h"
#include "sdl2_platform.h"
#include "story.h"
#include "strings.h"
#include "stringTools.h"
#include "support/standIns.h"
#include "support/testSupport.h"
#include "unzipper.h"
#include "zellSprite.h"

namespace {

typedef std::vector<unsigned char> Bytes;

Bytes zipFixture(const char* name) { return readFixtureFile("zip", name); }

// An empty vector writes nothing, which leaves an empty file. If fopen fails, the ASSERT returns
// from this helper with the failure recorded.
void writeFile(const char* path, const Bytes& bytes) {
    FILE* f = fopen(path, "wb");
    ASSERT_NE(f, nullptr) << path;
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

void writeText(const char* path, const std::string& text) { writeFile(path, Bytes(text.begin(), text.end())); }

// Writes little-endian, the byte order of zip header fields. put16 and put32 patch headers in
// place to damage them.
void put16(Bytes& b, size_t at, uint32 v) {
    b[at] = (unsigned char)v;
    b[at + 1] = (unsigned char)(v >> 8);
}

void put32(Bytes& b, size_t at, uint32 v) {
    for (int i = 0; i < 4; i++) b[at + i] = (unsigned char)(v >> (8 * i));
}

void appendMember(Bytes& zip, const std::string& name, const Bytes& data, uint16_t method = ZIP_METHOD_STORED,
                  uint32 declared = 0xFFFFFFFF) {
    appendZipMember(zip, name, data, method, declared);
}

Bytes textBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Uses the stored size, so content containing zero bytes comes out whole.
std::string entryText(const ZipEntry& e) { return std::string((const char*)e.uncompressed, e.uncompressedSize); }

// The archive in a block of exactly its length, so AddressSanitizer sees any read past it.
struct Listing {
    ZipFile* zip = (ZipFile*)calloc(1, sizeof(ZipFile));
    std::string output;
    explicit Listing(const Bytes& bytes) {
        // An empty archive still gets a one-byte block, so the pointer passed is never null, and a
        // length of 0 tells the reader there is nothing to read.
        char* block = (char*)malloc(bytes.empty() ? 1 : bytes.size());
        if (!bytes.empty()) memcpy(block, bytes.data(), bytes.size());
        testing::internal::CaptureStdout();
        unzipMemory(block, (int32)bytes.size(), zip);
        output = testing::internal::GetCapturedStdout();
        // The block is freed before any entry is read, so listed entries must hold their own
        // copies of names and contents.
        free(block);
    }
    ~Listing() {
        freeZipFile(zip);
        free(zip);
    }
};

// The search resumes one past each match, so overlapping occurrences are counted: "aa" in "aaa"
// counts 2.
int countOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

// ---- the zip reader ----

TEST(ZipReader, PythonArchiveListsEveryMemberSilently) {
    // base.zip holds a folder entry, img/a.txt deflated, and main.yonde. Listing the whole archive
    // prints nothing.
    Bytes a = zipFixture("base.zip");
    ASSERT_EQ(a.size(), 341u);
    Listing l(a);
    EXPECT_EQ(l.output, "");
    ASSERT_EQ(l.zip->count, 3u);
    EXPECT_STREQ(l.zip->entries[0].name, "img/");
    EXPECT_EQ(l.zip->entries[0].uncompressedSize, 0u);
    EXPECT_STREQ(l.zip->entries[1].name, "img/a.txt");
    EXPECT_EQ(l.zip->entries[1].method, ZIP_METHOD_DEFLATED);
    std::string hello;
    // img/a.txt is "hello" a thousand times, 5000 bytes, and the byte after it must be zero.
    for (int i = 0; i < 1000; i++) hello += "hello";
    EXPECT_EQ(entryText(l.zip->entries[1]), hello);
    EXPECT_EQ(l.zip->entries[1].uncompressed[5000], 0) << "the content is followed by a NUL";
    EXPECT_STREQ(l.zip->entries[2].name, "main.yonde");
    EXPECT_EQ(entryText(l.zip->entries[2]), "@passage m\nHi\n");
}

// Offsets in base.zip: member 1 "img/" at 0 (data at 34), member 2 "img/a.txt" at 34 (data 73..104),
// member 3 "main.yonde" at 104 (data 144..158), the central directory at 158.
struct DamageCase {
    const char* name;
    // Edits a fresh copy of base.zip in place before it is listed.
    void (*damage)(Bytes& a);
    uint32 members;            // listed
    const char* message;       // a part of the output; "" = nothing printed
};

// Offsets follow the local header layout: flags +6, method +8, CRC-32 +14, sizes +18 and +22, name
// and extra lengths +26 and +28, name at +30. So 40, 42, 48 and 56 are member 2's flags, method,
// CRC and uncompressed size. 122, 126 and 132 are member 3's compressed size, uncompressed size
// and extra length. Cutting at 100 leaves 27 of member 2's 31 data bytes from 73. An extra field
// of 65535 finds 341 - 144 = 197 bytes after member 3's name.
const DamageCase DAMAGE_CASES[] = {
    {"a tail of 3 bytes ends silently", [](Bytes& a) { a.resize(3); }, 0, ""},
    {"a header cut at 29", [](Bytes& a) { a.resize(29); }, 0, "header cut short at byte 0"},
    {"a name cut at 33", [](Bytes& a) { a.resize(33); }, 0, "name cut short at byte 0"},
    {"an end right after member 1", [](Bytes& a) { a.resize(34); }, 1, ""},
    {"member 2's header cut", [](Bytes& a) { a.resize(60); }, 1, "header cut short at byte 34"},
    {"member 2's data cut", [](Bytes& a) { a.resize(100); }, 1,
     "Zip member img/a.txt: data cut short at byte 34, 31 bytes declared, 27 there (Damaged zip file); the rest of "
     "the archive is not read\n"},
    {"an end right after member 2", [](Bytes& a) { a.resize(104); }, 2, ""},
    {"member 3's data cut", [](Bytes& a) { a.resize(150); }, 2, "Zip member main.yonde: data cut short at byte 104"},
    {"a stored member with lying sizes", [](Bytes& a) { put32(a, 126, 114); }, 2, "sizes 14 and 114 that differ"},
    {"data declared past the end", [](Bytes& a) { put32(a, 122, 0xFFFFFFF0); }, 2,
     "Zip member main.yonde: data cut short at byte 104, 4294967280 bytes declared"},
    {"a huge declared size", [](Bytes& a) { put32(a, 56, 0xFFFFFFFF); }, 2, "declares 4294967295 bytes"},
    {"declared larger than the stream", [](Bytes& a) { put32(a, 56, 6000); }, 2, "inflated to 5000 of 6000"},
    {"another method", [](Bytes& a) { put16(a, 42, 12); }, 2, "compression method 12"},
    {"an encrypted member", [](Bytes& a) { put16(a, 40, ZIP_FLAG_ENCRYPTED); }, 2, "is encrypted"},
    {"bad deflate data", [](Bytes& a) { memset(&a[73], 0xFF, 31); }, 1, "inflate() failed with status -3!\n"},
    {"a name length past the end", [](Bytes& a) { put16(a, 26, 0xFFFF); }, 0, "name cut short"},
    {"an extra field past the end, after a whole name", [](Bytes& a) { put16(a, 132, 0xFFFF); }, 2,
     "Zip member main.yonde: extra field cut short at byte 104, 65535 bytes declared, 197 there (Damaged zip file); "
     "the rest of the archive is not read\n"},
    {"a data descriptor", [](Bytes& a) { put32(a, 104, ZIP_DESCRIPTOR_SIGNATURE); }, 2,
     "We don't parse data descriptors! (Unsupported zip file)\nZip member img/a.txt was written by a streaming tool "
     "(a data descriptor follows its data): write the zip to a file, not to a pipe; the rest of the archive is not "
     "read\n"},
    {"an unknown signature", [](Bytes& a) { put32(a, 104, 0x12345678); }, 2,
     "Unknown signature 12345678 (Unsupported zip file)\n"},
    {"an archive extra record ends silently", [](Bytes& a) { put32(a, 104, ZIP_EXTRA_SIGNATURE); }, 2, ""},
    {"a byte of a stored member changed", [](Bytes& a) { a[150] ^= 0x20; }, 2,
     "Zip member main.yonde is damaged: its content has CRC-32 "},
    {"a deflated member's CRC changed", [](Bytes& a) { a[48] ^= 1; }, 2, "Zip member img/a.txt is damaged"},
    {"declared smaller than the stream", [](Bytes& a) { put32(a, 56, 10); }, 2, "Zip member img/a.txt is damaged"},
};

TEST(ZipReader, DamagedArchivesStopOrSkipWithTheirMessage) {
    // Each case starts from a fresh copy. It checks the listed count and the message, then checks
    // that the report kept on the zip is the last line printed.
    for (const DamageCase& c : DAMAGE_CASES) {
        Bytes a = zipFixture("base.zip");
        ASSERT_EQ(a.size(), 341u);
        c.damage(a);
        Listing l(a);
        EXPECT_EQ(l.zip->count, c.members) << c.name << "\n" << l.output;
        if (*c.message) {
            EXPECT_NE(l.output.find(c.message), std::string::npos) << c.name << "\n" << l.output;
        } else {
            EXPECT_EQ(l.output, "") << c.name;
        }
        // report lacks the line feed that ends the printed message, so one is added when a message
        // is expected. With no message, both sides are empty.
        std::string report = std::string(l.zip->report) + (*c.message ? "\n" : "");
        EXPECT_EQ(l.output.substr(l.output.size() - std::min(l.output.size(), report.size())), report)
            << c.name << ": its message, the last line printed, is kept for the screen";
        // No damaged size may lead to an allocation that fails.
        EXPECT_EQ(l.output.find("Failed to malloc"), std::string::npos) << c.name;
        for (uint32 i = 0; i < l.zip->count; i++) {   // only whole members are listed
            ASSERT_NE(l.zip->entries[i].uncompressed, nullptr) << c.name;
            EXPECT_EQ(l.zip->entries[i].uncompressed[l.zip->entries[i].uncompressedSize], 0) << c.name;
        }
    }
}

// A member whose header leaves its CRC-32 0 and says its sizes follow the data, but gives them
// too, is checked against the CRC of the data descriptor after it; the listing ends there.
TEST(ZipReader, DescribedMembersAreCheckedAgainstTheirDescriptor) {
    // The member is built stored, then patched: offset 6 gets the sizes-after flag and the CRC-32
    // at 14 becomes 0. The sizes stay in the header.
    const std::string content = "described";
    const uint32 crc = (uint32)crc32(0L, (const Bytef*)content.data(), (uInt)content.size());
    char unknown[64], damaged[128];
    const std::string descriptor =   // the archive's last bytes: nothing is left out
        "We don't parse data descriptors! (Unsupported zip file)\nZip member d.txt was "
        "written by a streaming tool (a data descriptor follows its data): write the zip "
        "to a file, not to a pipe\n";
    // Without a signature, the descriptor's first word, the CRC, sits where the next header's
    // signature would be. The unknown-signature message therefore shows the CRC in hex.
    snprintf(unknown, sizeof unknown, "Unknown signature %x (Unsupported zip file)\n", crc);
    snprintf(damaged, sizeof damaged,
             "Zip member d.txt is damaged: its content has CRC-32 %08x, not the %08x the archive gives; skipped\n", crc,
             crc ^ 1);
    const struct {
        const char* name;
        bool signature;      // the descriptor starts with its signature
        uint32 crc;          // the descriptor's CRC-32
        uint32 members;      // listed
        std::string output;  // the whole output
    } cases[] = {
        {"with its signature", true, crc, 1, descriptor},
        {"without its signature", false, crc, 1, unknown},
        {"a wrong CRC", true, crc ^ 1, 0, std::string(damaged) + descriptor},
    };
    for (const auto& c : cases) {
        Bytes a;
        appendMember(a, "d.txt", textBytes(content));
        put16(a, 6, ZIP_FLAG_SIZES_AFTER);
        put32(a, 14, 0);
        size_t at = a.size();
        // The descriptor is the CRC-32 and both sizes, 12 bytes, plus 4 more for its signature.
        a.resize(at + (c.signature ? 16 : 12));
        if (c.signature) put32(a, at, ZIP_DESCRIPTOR_SIGNATURE), at += 4;
        put32(a, at, c.crc);
        put32(a, at + 4, (uint32)content.size());
        put32(a, at + 8, (uint32)content.size());
        Listing l(a);
        EXPECT_EQ(l.zip->count, c.members) << c.name;
        EXPECT_EQ(l.output, c.output) << c.name;
        // Kept for the screen: the last message, but a member skipped before a descriptor that lost nothing
        std::string kept = c.crc != crc ? std::string(damaged)
                                        : c.output.substr(c.output.rfind('\n', c.output.size() - 2) + 1);
        EXPECT_EQ(l.zip->report + std::string("\n"), kept) << c.name;
    }
}

struct ArchiveCase {
    const char* file;
    uint32 members;
    const char* output;   // the whole output
    byte stopped;         // the listing stopped before the members' end
};

// Members whose sizes come in a data descriptor after their data: refused, in words a writer can act on.
#define STREAMED(member) \
    "Zip member " member " was written by a streaming tool (its sizes come after its data): "                     \
    "write the zip to a file, not to a pipe\n"

// Each fixture is an archive as an archiver wrote it. The first three were written unseekable,
// with sizes only after the data, so the listing stops at the first member with the STREAMED
// advice.
TEST(ZipReader, RealArchiversWithAndWithoutDataDescriptors) {
    const ArchiveCase cases[] = {
        {"unseekable_stored.zip", 0, STREAMED("a.txt"), 1},
        {"unseekable_empty.zip", 0, STREAMED("e.txt"), 1},
        {"unseekable_deflated.zip", 0, STREAMED("b.txt"), 1},
        {"infozip_pipe.zip", 1, STREAMED("img/noise.bin"), 1},
        // stored members to a pipe: the sizes are in the headers too, but a descriptor follows each
        {"infozip_pipe_stored.zip", 1,
         "We don't parse data descriptors! (Unsupported zip file)\nZip member main.yonde was written by a streaming "
         "tool (a data descriptor follows its data): write the zip to a file, not to a pipe; the rest of the archive "
         "is not read\n",
         1},
        // one stored member to a pipe: only its descriptor and the central directory follow, nothing is left out
        {"infozip_pipe_single.zip", 1,
         "We don't parse data descriptors! (Unsupported zip file)\nZip member main.yonde was written by a streaming "
         "tool (a data descriptor follows its data): write the zip to a file, not to a pipe\n",
         0},
        {"infozip.zip", 4, "", 0},
        {"infozip_stored.zip", 4, "", 0},
    };
    std::string text;
    // This is the third member of the four-member archives: 200 lines of 28 bytes, 5600 in all.
    for (int i = 0; i < 200; i++) text += "a compressible line of text\n";
    for (const ArchiveCase& c : cases) {
        Listing l(zipFixture(c.file));
        EXPECT_EQ(l.zip->count, c.members) << c.file;
        EXPECT_EQ(l.output, c.output) << c.file;
        // For "a\nb\n", the final line feed is dropped and the text after the remaining one, "b",
        // is the expected report. An empty output gives an empty report.
        std::string report = c.output;  // the last message is kept for the screen, without its line feed
        if (!report.empty()) report.pop_back();
        report = report.substr(report.rfind('\n') == std::string::npos ? 0 : report.rfind('\n') + 1);
        EXPECT_EQ(std::string(l.zip->report), report) << c.file;
        EXPECT_EQ(l.zip->stopped, c.stopped) << c.file << ": the listing stopped before the members' end";
        // The two whole archives hold the folder, a 2000-byte member, the text above and the
        // story.
        if (c.members == 4) {
            EXPECT_STREQ(l.zip->entries[0].name, "img/") << c.file;
            EXPECT_EQ(l.zip->entries[1].uncompressedSize, 2000u) << c.file;
            EXPECT_EQ(entryText(l.zip->entries[2]), text) << c.file;
            EXPECT_EQ(entryText(l.zip->entries[3]), "@passage m\nHi\n") << c.file;
        }
        if (c.file == std::string("infozip_pipe.zip")) {
            EXPECT_STREQ(l.zip->entries[0].name, "img/") << "the folder entry before the failing member stays";
        }
        if (c.file == std::string("infozip_pipe_stored.zip") || c.file == std::string("infozip_pipe_single.zip")) {
            EXPECT_EQ(entryText(l.zip->entries[0]), "@passage m\nHi\n") << "the member before the descriptor stays";
        }
    }
}

TEST(ZipReader, TwelveMebibyteMemberComesOutWhole) {
    Listing l(zipFixture("big.zip"));
    ASSERT_EQ(l.zip->count, 1u) << l.output;
    const ZipEntry& e = l.zip->entries[0];
    ASSERT_EQ(e.uncompressedSize, 12u * 1024 * 1024);
    uint32 wrong = 0;
    // The expected byte at i is ((i % 251) ^ (i >> 16)) & 0xFF. Mismatches are counted, so a
    // failure prints one line rather than millions.
    for (uint32 i = 0; i < e.uncompressedSize; i++) wrong += e.uncompressed[i] != (((i % 251) ^ (i >> 16)) & 0xFF);
    EXPECT_EQ(wrong, 0u);
}

TEST(ZipReader, BombsAndMemberCountsAreRefusedBeforeAllocating) {
    Bytes bomb;
    // A two-byte deflate stream declaring 1 GiB (1073741824) is over the 104857600 limit. It is
    // skipped without allocating, and the stored member after it is still listed.
    appendMember(bomb, "zeros.bin", Bytes{0x03, 0x00}, ZIP_METHOD_DEFLATED, 1u << 30);
    appendMember(bomb, "after.txt", textBytes("still read"));
    int32 before = countLiveAllocations();
    {
        Listing l(bomb);
        EXPECT_NE(l.output.find("Zip member zeros.bin declares 1073741824 bytes, more than 104857600, skipped"),
                  std::string::npos)
            << l.output;
        ASSERT_EQ(l.zip->count, 1u);
        EXPECT_STREQ(l.zip->entries[0].name, "after.txt");
    }
    // Once the Listing is destroyed the live count is back where it was, so the refusal left no
    // block behind.
    EXPECT_EQ(countLiveAllocations(), before);

    Bytes many;
    // i runs up to ZIP_ENTRIES_MAX inclusive, one member more than the listing takes. The extra
    // member is dropped with a single message.
    for (int i = 0; i <= ZIP_ENTRIES_MAX; i++) appendMember(many, "e" + std::to_string(i), Bytes());
    Listing l(many);
    EXPECT_EQ(l.zip->count, (uint32)ZIP_ENTRIES_MAX);
    EXPECT_EQ(l.output, "More than 2048 zip members: the rest is left out\n");
}

// ---- saves and mods through the natives ----

void fakeUpload(byte* pixels, AssetEntry* entry, byte flags) {
    (void)flags;
    // Stands in for the GPU upload: frees the pixels it is handed and sets texture to 1 so the
    // entry looks uploaded. fakeDelete clears it, and fakeClock always reads 0.
    free(pixels);
    entry->texture = 1;
}
void fakeDelete(AssetEntry* entry) { entry->texture = 0; }
uint32 fakeClock() { return 0; }

// Catalogues bytes under a path as start-up does: a block with a zero byte after the data.
AssetEntry* catalogue(const char* path, const Bytes& bytes) {
    // size excludes the zero byte after the data, which lets text assets be read as C strings.
    char* data = (char*)TRACKED_MALLOC(bytes.size() + 1);
    if (!bytes.empty()) memcpy(data, bytes.data(), bytes.size());
    data[bytes.size()] = 0;
    registerAsset(path, data, (int32)bytes.size());
    return findAsset(path, ASSET_ANY);
}

// A story heap in a temporary working folder, with scripts that record msg, runMod and the
// progress lines; runMod hands the text back as code when `runModRuns` is set.
class SaveModTest : public testing::Test {
protected:
    void SetUp() override {
        // Each test runs in its own temporary folder, so save and mod files named by relative path
        // never mix between tests. The GPU hooks are set before initAssets, and setup output is
        // captured and dropped.
        ASSERT_NE(getcwd(oldDir, sizeof oldDir), nullptr);
        snprintf(dir, sizeof dir, "/tmp/pellora_mod_XXXXXX");
        ASSERT_NE(mkdtemp(dir), nullptr);
        ASSERT_EQ(chdir(dir), 0);
        copyStringCut(savePath, SAVE_PATH_MAX, "tempSave");
        engine = (Engine*)calloc(1, sizeof(Engine));
        engine->gameWidth = 1280;
        engine->gameHeight = 720;
        engine->platform = 1;
        setAssetGpuHooks(fakeUpload, fakeDelete, fakeClock);
        testing::internal::CaptureStdout();
        initAssets(&engine->assets);
        openStoryHeap();
        modFilePath = COPY_STRING("currentMod.yonde");
        evalJs("var shown = []; function msg(text, options) { shown.push(String(text)); }"
               "var received = []; var runModRuns = false;"
               "function runMod(t) { received.push(t); return runModRuns ? t : ''; }"
               "var progress = []; function clear() { progress.push('clear'); setMainText(''); }"
               "function append(t) { progress.push(t); append_internal(t); }");
        testing::internal::GetCapturedStdout();
    }

    void TearDown() override {
        // The mod queue, passages and story heap are released first, then sound and assets. The
        // hooks are reset so no later test reaches the fakes, and the folder is removed only after
        // leaving it.
        releaseModQueue();
        freeAllPassages();
        stopStoryHeap();
        TRACKED_FREE(modFilePath);
        modFilePath = nullptr;
        shutdownSound();
        releaseAllAssets();
        setAssetGpuHooks(nullptr, nullptr, nullptr);
        free(engine);
        engine = nullptr;
        std::string cleanup = std::string("rm -rf '") + dir + "'";
        ASSERT_EQ(chdir(oldDir), 0);
        ASSERT_EQ(system(cleanup.c_str()), 0);
    }

    std::string run(const char* source) {
        testing::internal::CaptureStdout();
        evalJs(source);
        return testing::internal::GetCapturedStdout();
    }

    // Pushes raw bytes as the script global `t`.
    void setText(const std::string& bytes) {
        // duk_push_lstring takes the length, so zero bytes inside the text reach the script whole.
        duk_push_lstring(jsContext, bytes.data(), bytes.size());
        duk_put_global_string(jsContext, "t");
    }

    // Runs the mod step until the queue is empty (at most `frames` frames); returns the output.
    std::string drainMod(int frames = 100) {
        testing::internal::CaptureStdout();
        // Stops as soon as the queue is empty, after at most frames calls.
        for (int i = 0; i < frames && game->modQueue.count > 0; i++) updateModAssets();
        return testing::internal::GetCapturedStdout();
    }

    char oldDir[4096];
    char dir[64];
};

TEST_F(SaveModTest, SaveTextsComeBackByteForByte) {
    // Each text is saved, checkpointStr is overwritten, then the text is loaded back. The file
    // must hold the exact bytes and checkpointStr must equal them. JSON texts must parse into
    // data, and none of the crafted ones may set injected.
    std::string bigJson = "{\"list\":[";
    for (int i = 0; i < 10000; i++) bigJson += (i ? "," : "") + std::to_string(i * 7);
    bigJson += "]}";
    struct Case {
        const char* name;
        std::string text;
        bool json;
    } cases[] = {
        {"a quote", "{\"a\":\"it's\"}", true},
        {"a backslash and an n", "back\\slash \\n", false},
        {"line feeds and a CR", "two\nlines\r\n", false},
        {"line and paragraph separators", "a\xE2\x80\xA8" "b\xE2\x80\xA9", false},
        {"a character beyond the BMP", "\xF0\x9F\x98\x80", false},
        {"an overlong quote stays text", "x\xC0\xA7; injected = 1; //", false},
        {"a JSON text of about 100 KB", bigJson, true},
        {"a U+0000 inside, written whole", std::string("before\0after", 12), false},
        {"none and more past a U+0000", std::string("none\0more state", 15), false},
        {"(null) and more past a U+0000", std::string("(null)\0x", 8), false},
    };
    for (const Case& c : cases) {
        setText(c.text);
        // checkpointStr is overwritten between save and load, so matching t afterwards proves the
        // load set it.
        std::string out = run("saveGame_internal(t); checkpointStr = 'unset'; loadGame_internal();");
        EXPECT_EQ(out.find("msg: Game saved!\nmsg: Game loaded!\n"), 0u) << c.name << "\n" << out;
        Bytes file = readFileBytes("tempSave");
        EXPECT_EQ(std::string(file.begin(), file.end()), c.text) << c.name;
        EXPECT_EQ(jsText("checkpointStr === t"), "true") << c.name;
        if (c.json) {
            EXPECT_EQ(jsText("JSON.stringify(data) === t"), "true") << c.name;
        }
        EXPECT_EQ(jsText("typeof injected"), "undefined") << c.name;
    }
}

TEST_F(SaveModTest, NoSaveTextsAndAnEmptySave) {
    struct Case {
        const char* name;
        const char* file;   // null: no save file
        const char* output;
    } cases[] = {
        {"no file", nullptr, "Save file doesn't exist\nmsg: No save game found\n"},
        {"the text none", "none", "msg: No save game found\n"},
        {"the text (null)", "(null)", "msg: No save game found\n"},
    };
    for (const Case& c : cases) {
        // An absent file prints its own line. The texts none and (null) count as no save, and a
        // load that finds no save leaves checkpointStr and data untouched.
        remove("tempSave");
        if (c.file) writeText("tempSave", c.file);
        EXPECT_EQ(run("checkpointStr = 'kept'; data = 7; loadGame_internal();"), c.output) << c.name;
        EXPECT_EQ(jsText("checkpointStr + ' ' + data"), "kept 7") << c.name;
    }
    // A save given no argument writes (null), which the next load treats as no save.
    for (const char* save : {"saveGame_internal();", "saveGame_internal(undefined);"}) {
        EXPECT_EQ(run(save), "msg: Game saved!\n") << save;
        Bytes file = readFileBytes("tempSave");
        EXPECT_EQ(std::string(file.begin(), file.end()), "(null)") << save;
        EXPECT_EQ(run("loadGame_internal();"), "msg: No save game found\n") << save;
    }
    // A save that is no JSON is a save: loaded, then named on screen as unreadable, data kept
    struct NoJsonCase {
        const char* name;
        const char* save;     // the run that makes the save file
        const char* text;     // checkpointStr after the load
        const char* offset;   // where the parser stopped
    } noJsonCases[] = {
        {"an empty save file", "saveGame_internal('');", "", "1"},
        {"a save cut short", "saveGame_internal('{\"where\":\"hall\",\"n\":');", "{\"where\":\"hall\",\"n\":", "21"},
    };
    for (const NoJsonCase& c : noJsonCases) {
        SCOPED_TRACE(c.name);
        run(c.save);
        std::string out = run("shown = []; checkpointStr = 'kept'; data = 7; loadGame_internal();");
        // The offset is one past the text's length: 0 characters give 1, and the cut save's 20
        // characters give 21. checkpointStr still takes the raw text, while data keeps 7.
        const std::string told = std::string("The save in tempSave could not be read: SyntaxError: invalid json (at "
                                             "offset ") + c.offset + "); the story goes on without it";
        EXPECT_EQ(out, "msg: Game loaded!\nmsg: " + told + "\n");
        EXPECT_EQ(jsText("shown.join('|')"), told);
        setText(c.text);
        EXPECT_EQ(jsText("checkpointStr === t && data === 7"), "true");
    }
}

TEST_F(SaveModTest, ASaveGivenNoTextIsRefusedOnScreenAndTheLastSaveStays) {
    // Each argument that is not a string is refused on screen with a name for its kind. The file
    // keeps the dock save, which the final load still reads.
    EXPECT_EQ(run("saveGame_internal('{\"at\":\"dock\"}');"), "msg: Game saved!\n");
    struct Case {
        const char* argument;
        const char* given;
    } cases[] = {
        {"{at: 'quay', food: 2}", "an object"},
        {"42", "the number 42"},
        {"null", "null"},
        {"true", "true"},
        {"['quay']", "an array"},
        {"Symbol('quay')", "a Symbol"},   // kept as a string inside the interpreter, yet no text
    };
    for (const Case& c : cases) {
        std::string call = std::string("shown = []; saveGame_internal(") + c.argument + ");";
        std::string line = std::string("saveGame_internal needs the save as text, for example JSON.stringify(state); "
                                       "it was given ") + c.given + ": the last save stays";
        EXPECT_EQ(run(call.c_str()), "msg: " + line + "\n") << c.argument;
        EXPECT_EQ(jsText("shown.join('|')"), line) << c.argument;
        Bytes file = readFileBytes("tempSave");
        EXPECT_EQ(std::string(file.begin(), file.end()), "{\"at\":\"dock\"}") << c.argument;
    }
    EXPECT_EQ(run("loadGame_internal();"), "msg: Game loaded!\n");
    EXPECT_EQ(jsText("data.at"), "dock");
}

TEST_F(SaveModTest, CraftedSaveNeverRunsAsCode) {
    for (const char* bytes : {"x\xC0\xA7; injected = 1; //", "x\xE0\x80\xA7; injected = 1; //", "'; injected = 1; //"}) {
        writeText("tempSave", bytes);
        std::string out = run("shown = []; loadGame_internal();");
        // Each saved text is loaded back as data only. injected stays undefined, checkpointStr
        // holds the exact bytes, and the one message shown is the JSON SyntaxError.
        EXPECT_EQ(out.find("msg: Game loaded!\n"), 0u) << out;
        EXPECT_EQ(jsText("typeof injected"), "undefined") << bytes;
        setText(bytes);
        EXPECT_EQ(jsText("checkpointStr === t"), "true") << bytes;
        EXPECT_EQ(jsText("shown.length + ' ' + /SyntaxError/.test(shown[0])"), "1 true") << bytes;
    }
}

TEST_F(SaveModTest, FailedWriteKeepsTheOldSaveAndSaysNothingSaved) {
    EXPECT_EQ(run("saveGame_internal('first');"), "msg: Game saved!\n");
    // A folder at tempSave.tmp makes opening that file fail. The message and the unchanged first
    // save show that the save goes through the .tmp file and leaves tempSave alone when it cannot.
    ASSERT_EQ(mkdir("tempSave.tmp", 0755), 0);
    std::string out = run("shown = []; saveGame_internal('second');");
    const char* line = "Game not saved! The save file tempSave cannot be written: the last save stays";
    EXPECT_EQ(out, std::string("Failed to open file tempSave.tmp to write\nmsg: ") + line + "\n");
    EXPECT_EQ(jsText("shown.join('|')"), line);
    Bytes file = readFileBytes("tempSave");
    EXPECT_EQ(std::string(file.begin(), file.end()), "first");
    struct stat st;
    EXPECT_TRUE(stat("tempSave.tmp", &st) == 0 && S_ISDIR(st.st_mode));   // not the save's to remove
}

TEST_F(SaveModTest, NoModAndPlainTextMods) {
    // With no file, the disk message prints before the one on screen. The text none counts as no
    // mod.
    EXPECT_EQ(run("loadMod_internal();"), "Disk file doesn't exist\nmsg: No mod found\n");
    writeText("currentMod.yonde", "none");
    EXPECT_EQ(run("loadMod_internal();"), "msg: No mod found\n");

    // A NUL inside the text: the wrapper still closes; a nested load from the mod is refused.
    writeFile("currentMod.yonde", textBytes(std::string("loadMod_internal();\0tail", 24)));
    // The 24 bytes hold a zero after the call. The text handed to runMod ends there, without tail,
    // and is wrapped in try/catch. runModRuns makes the wrapped text run, so the file's own
    // loadMod_internal is the nested load that is refused.
    std::string out = run("runModRuns = true; received = []; loadMod_internal();");
    EXPECT_EQ(out, "msg: Mod loaded!\nmsg: A mod is loading already: this load is refused\n");
    EXPECT_EQ(jsText("received.length"), "1");
    EXPECT_EQ(jsText("received[0]"),
              "try {\nloadMod_internal();\n} catch (e) { msg(String(e.stack), {smallFont: true, hugeTexture: true, "
              "extraTime: 20}); }\n");

    writeText("currentMod.yonde", "throw new Error('from the mod');");
    run("shown = []; loadMod_internal();");
    // An error thrown by the mod is caught by the wrapper and reaches msg once, with its stack
    // holding the message.
    EXPECT_EQ(jsText("shown.length + ' ' + /from the mod/.test(shown[0])"), "1 true");

    // A mod file saved as UTF-16 is said once, naming the file, and none of it runs: the per-byte
    // warnings of the filter, which stop at its first zero byte, would not tell the writer why.
    struct Utf16Case {
        const char* name;
        bool bigEndian, mark;
    } utf16Cases[] = {
        {"little-endian with a mark", false, true},
        {"big-endian with a mark", true, true},
        {"little-endian without a mark", false, false},
        {"big-endian without a mark", true, false},
    };
    // All four combinations of byte order and mark give the same single message naming the order,
    // and nothing is passed to runMod.
    for (const Utf16Case& c : utf16Cases) {
        SCOPED_TRACE(c.name);
        writeFile("currentMod.yonde", textBytes(utf16("@passage m\nHi\n", c.bigEndian, c.mark)));
        const std::string told = std::string("The story file currentMod.yonde is saved as UTF-16 (") +
                                 (c.bigEndian ? "big" : "little") +
                                 "-endian): stories are read as UTF-8, so save it as UTF-8; none of it runs";
        EXPECT_EQ(run("shown = []; received = []; loadMod_internal();"), "msg: Mod loaded!\nmsg: " + told + "\n");
        EXPECT_EQ(jsText("shown.join('|')"), told);
        EXPECT_EQ(jsText("received.length"), "0");
    }
}

TEST_F(SaveModTest, ZipModTakesOneMemberAFrameThenRunsItsStory) {
    writeFile("currentMod.yonde", zipFixture("base.zip"));
    // 341 bytes is 341 / 1024 = 0.33 kb in the message.
    EXPECT_EQ(run("loadMod_internal();"), "msg: Mod loaded!\nIs zip file that's 0.33kb (341 bytes)\n");
    ASSERT_EQ(game->modQueue.count, 3);
    EXPECT_EQ(game->modQueue.names[0], nullptr) << "the folder entry leaves an empty slot";

    testing::internal::CaptureStdout();
    // One slot per frame. The first is the empty folder slot, so nothing is filed yet; the second
    // files img/a.txt under assets/.
    updateModAssets();
    EXPECT_EQ(findAsset("assets/img/a.txt", ASSET_ANY), nullptr);
    updateModAssets();
    AssetEntry* text = findAsset("assets/img/a.txt", ASSET_ANY);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->size, 5000) << "the terminating zero is not counted";
    EXPECT_EQ(text->data[5000], 0);
    EXPECT_EQ(jsText("received.length"), "0");
    // The third frame files main.yonde and hands its text to runMod. The queue, names, listing and
    // story copy are all released after it.
    updateModAssets();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(jsText("progress.join('|')"),
              "clear|Loading mod asset 0/3|clear|Loading mod asset 1/3|clear|Loading mod asset 2/3");
    EXPECT_EQ(jsText("received.join('|')"), "@passage m\nHi\n");
    EXPECT_EQ(game->modQueue.count, 0);
    EXPECT_EQ(game->modQueue.names, nullptr);
    EXPECT_EQ(game->modZip.count, 0u);
    EXPECT_EQ(game->modMainScript, nullptr);
}

TEST_F(SaveModTest, RepeatedAndOverlappingLoadsKeepTheTablesFlat) {
    writeFile("currentMod.yonde", zipFixture("infozip.zip"));
    run("loadMod_internal();");
    drainMod();
    // The entry and allocation counts after one full load are the baseline. Ten more loads of the
    // same archive must replace each asset in its own entry and leave no block behind.
    int32 entries = engine->assets.count;
    int32 live = countLiveAllocations();
    AssetEntry* story = findAsset("assets/main.yonde", ASSET_ANY);
    for (int i = 0; i < 10; i++) {
        run("loadMod_internal();");
        drainMod();
    }
    EXPECT_EQ(engine->assets.count, entries);
    EXPECT_EQ(countLiveAllocations(), live);
    EXPECT_EQ(findAsset("assets/main.yonde", ASSET_ANY), story) << "a replacement keeps its entry";

    // base.zip still pending after one frame, then the Info-ZIP archive over it
    writeFile("currentMod.yonde", zipFixture("base.zip"));
    // After one frame base.zip still has slots queued. A new load drops them, so only the second
    // archive's story reaches runMod.
    run("loadMod_internal();");
    drainMod(1);
    writeFile("currentMod.yonde", zipFixture("infozip.zip"));
    run("received = []; loadMod_internal();");
    drainMod();
    EXPECT_EQ(findAsset("assets/img/a.txt", ASSET_ANY), nullptr) << "members of the first never arrive";
    EXPECT_EQ(jsText("received.length"), "1");
    EXPECT_EQ(engine->assets.count, entries);
    EXPECT_EQ(countLiveAllocations(), live);
}

TEST_F(SaveModTest, NestedLoadsAndShutDownWhilePending) {
    Bytes zip;
    appendMember(zip, "main.yonde", textBytes("loadMod_internal();"));
    writeFile("currentMod.yonde", zip);
    run("runModRuns = true; loadMod_internal();");
    int32 live = countLiveAllocations();
    // The story's own loadMod_internal runs during the drain and is refused, with no block freed
    // twice.
    std::string out = drainMod();
    EXPECT_NE(out.find("msg: A mod is loading already: this load is refused\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Double free"), std::string::npos) << out;
    EXPECT_EQ(game->modQueue.count, 0);
    EXPECT_EQ(countLiveAllocations(), live - 2) << "listing name and queue path released; the content catalogued";

    // A progress text that starts a load does not disturb the slot being taken
    writeFile("currentMod.yonde", zipFixture("base.zip"));
    // append now starts a load on every progress line. Three slots give three progress lines and
    // three refusals, and the slots being filed still arrive.
    run("runModRuns = false; loadMod_internal(); append = function (t) { loadMod_internal(); };");
    out = drainMod();
    EXPECT_EQ(countOf(out, "this load is refused"), 3) << out;
    EXPECT_NE(findAsset("assets/img/a.txt", ASSET_ANY), nullptr);

    // Queue, listing and story copy pending at shut-down are released (LeakSanitizer checks the rest)
    run("loadMod_internal();");
    drainMod(2);
    // After two of three frames the count still reads 3. It is the queue's size, and it drops to 0
    // only when the last slot is taken or the queue is released.
    EXPECT_EQ(game->modQueue.count, 3);
    releaseModQueue();
    EXPECT_EQ(game->modQueue.count, 0);
    EXPECT_EQ(game->modQueue.names, nullptr);
}

// A member whose catalogue path would not fit is refused whole, on screen like the other refused
// members, and the members after it still come.
TEST_F(SaveModTest, MemberNamesThatWouldNotFitAreRefusedNeverCut) {
    Bytes zip;
    // "assets/" plus 248 characters is 255, which fits. 249 makes 256, which is refused, and the
    // member after it still arrives. On screen the name is cut to its first 57 characters followed
    // by "...".
    appendMember(zip, std::string(248, 'n'), textBytes("a"));
    appendMember(zip, std::string(249, 'n'), textBytes("b"));
    appendMember(zip, "after.txt", textBytes("c"));
    writeFile("currentMod.yonde", zip);
    run("shown = []; loadMod_internal();");
    std::string out = drainMod();
    EXPECT_NE(out.find("Asset path of 256 characters refused (at most 255)"), std::string::npos) << out;
    EXPECT_EQ(jsText("shown[0]"), "Mod asset assets/" + std::string(57, 'n') +
                                      "... is refused: its path has 256 characters, at most 255 fit");
    EXPECT_EQ(jsText("shown.length"), "2") << "then the mod has no story";
    AssetEntry* fits = findAsset((std::string("assets/") + std::string(248, 'n')).c_str(), ASSET_ANY);
    ASSERT_NE(fits, nullptr);
    EXPECT_STREQ(fits->data, "a");
    EXPECT_NE(findAsset("assets/after.txt", ASSET_ANY), nullptr);
    EXPECT_EQ(game->modQueue.count, 0);
}

TEST_F(SaveModTest, MemberPathsOutsideTheAssetsFolderAreRefusedOnScreen) {
    Bytes zip;
    // Only whole ".." segments and a leading '/' count as leaving the folder; "..x" and "a..b" are
    // plain names.
    appendMember(zip, "info/replay/../../../up.rpl", textBytes("a"));
    appendMember(zip, "/abs/r.rpl", textBytes("b"));
    appendMember(zip, "net/..x/a..b/ok.txt", textBytes("c"));
    writeFile("currentMod.yonde", zip);
    run("shown = []; loadMod_internal();");
    drainMod();
    const std::string refused = " is refused: its path is absolute or climbs out with \"..\"";
    EXPECT_EQ(jsText("shown[0]"), "Mod asset assets/info/replay/../../../up.rpl" + refused);
    // The absolute name keeps its '/' after the prefix, so the message shows "assets//".
    EXPECT_EQ(jsText("shown[1]"), "Mod asset assets//abs/r.rpl" + refused);
    EXPECT_EQ(findAsset("assets/info/replay/../../../up.rpl", ASSET_ANY), nullptr);
    EXPECT_EQ(findAsset("assets//abs/r.rpl", ASSET_ANY), nullptr);
    EXPECT_NE(findAsset("assets/net/..x/a..b/ok.txt", ASSET_ANY), nullptr) << "dots inside a name are no climb";
}

TEST_F(SaveModTest, MembersReplacingAStartScriptSayOnScreenTheyChangeNothing) {
    // Only the two exact start-script paths under assets/info get the message. tools.js and the
    // copy in a subfolder are filed without a word.
    catalogue("assets/info/interConfig.js", textBytes("var shipped = 1;"));
    Bytes zip;
    appendMember(zip, "info/interConfig.js", textBytes("var fromMod = 1;"));
    appendMember(zip, "info/passageParser.js", textBytes("var fromMod = 2;"));
    appendMember(zip, "info/tools.js", textBytes("var other = 1;"));         // no start script
    appendMember(zip, "mystory/info/interConfig.js", textBytes("var x;"));   // not the path start-up ran
    appendMember(zip, "main.yonde", textBytes("@passage m\nHi\n"));
    writeFile("currentMod.yonde", zip);
    run("shown = []; loadMod_internal();");
    std::string out = drainMod();
    const std::string nothing =
        " changes nothing: it replaces a start script, and the start scripts ran when the program started, before "
        "the mod loaded";
    EXPECT_EQ(jsText("shown.join('|')"),
              "Mod asset assets/info/interConfig.js" + nothing + "|Mod asset assets/info/passageParser.js" + nothing)
        << out;
    // The terminal line printed by msg appears once.
    EXPECT_EQ(countOf(out, "msg: Mod asset assets/info/interConfig.js changes nothing"), 1) << out;
    // Still filed, as any member: the message says what it does not do, and refuses nothing.
    AssetEntry* replaced = findAsset("assets/info/interConfig.js", ASSET_ANY);
    ASSERT_NE(replaced, nullptr);
    EXPECT_STREQ(replaced->data, "var fromMod = 1;");
    EXPECT_EQ(jsText("typeof fromMod"), "undefined") << "nothing runs it";
    EXPECT_EQ(jsText("received.join('|')"), "@passage m\nHi\n");
}

TEST_F(SaveModTest, ReplacedImagesAreCheckedFirstAndReuseTheirEntry) {
    // A 4 by 4 picture, catalogued and given a texture before the mod arrives.
    AssetEntry* png = catalogue("assets/img/a.png", pngOfColours(4, 4, [](int32, int32) { return 0xFF0000FFu; }));
    AssetEntry* texture = getTexture("assets/img/a.png");
    ASSERT_EQ(texture->width, 4);
    char* oldData = png->data;

    Bytes zip;
    appendMember(zip, "img/a.png", textBytes("this is no picture"));
    writeFile("currentMod.yonde", zip);
    run("loadMod_internal();");
    std::string out = drainMod();
    // Bytes that are no PNG are refused before the entry is touched. It stays used, with the same
    // data pointer and its texture.
    EXPECT_NE(out.find("Mod image assets/img/a.png is refused: it is no PNG picture; the old one stays"),
              std::string::npos)
        << out;
    EXPECT_TRUE(png->used);
    EXPECT_EQ(png->data, oldData);
    EXPECT_TRUE(texture->used && texture->kind == ASSET_TEXTURE);

    zip.clear();
    appendMember(zip, "img/a.png", pngOfColours(8, 4, [](int32, int32) { return 0x0000FFFFu; }));
    writeFile("currentMod.yonde", zip);
    // A valid 8 by 4 replacement reuses the PNG entry, and the next texture request builds from
    // the new bytes without adding an entry.
    int32 entries = engine->assets.count;
    run("loadMod_internal();");
    drainMod();
    EXPECT_EQ(findAsset("assets/img/a.png", ASSET_PNG), png) << "the file entry of the path is reused";
    EXPECT_EQ(getTexture("assets/img/a.png")->width, 8) << "the texture is made from the new image";
    EXPECT_EQ(engine->assets.count, entries);
}

TEST_F(SaveModTest, FullCatalogueSkipsNewPathsButStillReplaces) {
    catalogue("assets/keep.txt", textBytes("old"));
    // Fills up to the entries kept for textures and fonts, so no new path fits while keep.txt can
    // still be replaced in its own entry.
    while (engine->assets.count < ASSETS_MAX - ASSET_REPLACE_HEADROOM) {
        catalogue(("assets/filler/" + std::to_string(engine->assets.count)).c_str(), Bytes());
    }
    Bytes zip;
    appendMember(zip, "new.txt", textBytes("new path"));
    appendMember(zip, "keep.txt", textBytes("replaced"));
    writeFile("currentMod.yonde", zip);
    run("loadMod_internal();");
    std::string out = drainMod();
    EXPECT_NE(out.find("Asset catalogue has no room for assets/new.txt (64 entries are kept for textures and fonts)"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("msg: Mod asset assets/new.txt is refused: the asset catalogue is full"), std::string::npos)
        << out;
    EXPECT_EQ(findAsset("assets/new.txt", ASSET_ANY), nullptr);
    EXPECT_STREQ(findAsset("assets/keep.txt", ASSET_ANY)->data, "replaced");
    EXPECT_EQ(engine->assets.count, ASSETS_MAX - ASSET_REPLACE_HEADROOM);
}

// A mod of many pictures takes the catalogue down to the entries kept for textures; its story
// then shows more pictures than those entries hold, one after another. The pictures past them
// are refused like undecodable ones, -1 and a message, and the story goes on.
TEST_F(SaveModTest, PicturesPastTheCatalogueAreRefusedAndTheStoryGoesOn) {
    initSpriteSystem(&engine->sprites);
    spriteSetCanvasOps(&CANVAS_STAND_INS);
    const Bytes picture = pngOfColours(2, 2, [](int32, int32) { return 0x00FF00FFu; });
    // fillers leaves room for eleven new paths: the story and pic/0 to pic/9. pic/10 to pic/29 are
    // refused, the 20 counted below.
    const int32 fillers = ASSETS_MAX - ASSET_REPLACE_HEADROOM - 11;   // the mod's story and ten of its pictures fit
    for (int32 i = 0; engine->assets.count < fillers; i++) {
        catalogue(("assets/fill/" + std::to_string(i) + ".png").c_str(), picture);
    }
    Bytes zip;
    // The story asks for 30 mod pictures, then 90 shipped ones, destroying each after showing it.
    // addImage_internal returns -1 for a refused one.
    appendMember(zip, "main.yonde",
                 textBytes("var shown = 0, refused = 0;"
                           "function show(name) { var id = addImage_internal(name);"
                           "    if (id < 0) { refused++; return; } shown++; destroyImage(id); }"
                           "for (var i = 0; i < 30; i++) show('assets/pic/' + i + '.png');"
                           "for (var i = 0; i < 90; i++) show('assets/fill/' + i + '.png');"));
    for (int32 i = 0; i < 30; i++) appendMember(zip, "pic/" + std::to_string(i) + ".png", picture);
    writeFile("currentMod.yonde", zip);
    run("runModRuns = true; loadMod_internal();");
    std::string out = drainMod();
    EXPECT_EQ(countOf(out, "Asset catalogue has no room for assets/pic/"), 20)
        << "the pictures past the kept entries are refused\n"
        << out;
    EXPECT_NE(out.find("msg: 20 mod assets are refused, from assets/pic/10.png to assets/pic/29.png: "),
              std::string::npos)
        << out;
    // With 64 entries kept and 16 of them for fonts, as the messages give, 48 pictures show and 20
    // + 52 = 72 are refused.
    EXPECT_EQ(jsText("shown + ' ' + refused"), std::to_string(ASSET_REPLACE_HEADROOM - FONT_ENTRIES_KEPT) + " 72")
        << "ten of the mod's pictures and 38 shipped ones take the kept entries, up to those left for fonts; 20 mod "
           "pictures are missing, 52 pictures find no entry";
    EXPECT_EQ(countOf(out, "msg: addImage_internal: no image named assets/pic/"), 20) << out;
    EXPECT_EQ(countOf(out, "is not shown: the asset catalogue is full (2048 entries)\n"), 52) << out;
    EXPECT_NE(out.find("Asset catalogue full (2048 entries, the last 16 kept for fonts): no texture for assets/fill/89.png\n"
                       "msg: addImage_internal: the image assets/fill/89.png is not shown: the asset catalogue is "
                       "full (2048 entries)\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(findAsset("assets/fill/89.png", ASSET_TEXTURE), nullptr);
    EXPECT_EQ(freeAssetEntries(), FONT_ENTRIES_KEPT) << "the pictures leave the last entries to fonts";
    for (int32 i = 0; i < SPRITES_MAX; i++) EXPECT_FALSE(engine->sprites.sprites[i].inUse) << i;
    // TearDown does not release the sprites' font tag map, so it is destroyed here.
    mapDestroy(engine->sprites.fontTags);
    spriteSetCanvasOps(nullptr);
}

TEST_F(SaveModTest, StreamingSoundKeepsTheBytesOfAReplacedFileAndItsStoryIsTold) {
    // Two sounds come from the same fixture under two paths; only tone.ogg is replaced by the mod.
    catalogue("assets/snd/tone.ogg", readFixtureFile("sound", "tone_stereo.ogg"));
    catalogue("assets/snd/other.ogg", readFixtureFile("sound", "tone_stereo.ogg"));
    // The story's objects: id 0 keeps playing until told; told, it starts its music again
    run("var told = [], again = -1;"
        "function getAudioById(id) { return id !== 0 ? {} : {fileReplaced: function () { told.push(id); } }; }"
        "var music = playMusic_internal('assets/snd/tone.ogg'), other = playMusic_internal('other');");
    // Ids follow play order.
    ASSERT_EQ(jsText("music + ' ' + other"), "0 1");
    SoundChannel* channel = game->audioSlots[0];
    SoundClip* oldClip = channel->clip;
    // One streaming round starts the clip streaming from the catalogued bytes before the mod
    // replaces them.
    streamClips();
    ASSERT_TRUE(oldClip->streaming);

    Bytes zip;
    appendMember(zip, "snd/tone.ogg", readFixtureFile("sound", "tone_mono.ogg"));
    // other.txt is a new path, so the sound of id 1 is not told, even though its object exists.
    appendMember(zip, "snd/other.txt", textBytes("not the sound of id 1"));
    writeFile("currentMod.yonde", zip);
    run("loadMod_internal();");
    std::string out = drainMod();
    EXPECT_EQ(jsText("told.join('|')"), "0") << "only the sound of the replaced file is told, once\n" << out;
    EXPECT_EQ(out.find("Got js Error"), std::string::npos) << "an object without fileReplaced is left alone\n" << out;
    EXPECT_EQ(oldClip->name, nullptr) << "the old clip is forgotten";
    // The old clip finishes from the bytes it had, decoding up to its total, and its channel keeps
    // playing.
    for (int i = 0; i < 20 && oldClip->streaming; i++) streamClips();   // reads on from the old bytes
    EXPECT_FALSE(oldClip->streaming);
    EXPECT_EQ(oldClip->decoded, oldClip->total);
    EXPECT_TRUE(channel->active);

    // Started again, the music plays the new file
    run("destroyAudio(music); again = playMusic_internal('assets/snd/tone.ogg');");
    ASSERT_EQ(jsText("again"), "0");
    SoundChannel* restarted = game->audioSlots[0];
    EXPECT_NE(restarted->clip, oldClip);
    EXPECT_EQ(restarted->clip->name, findAsset("assets/snd/tone.ogg", ASSET_OGG)->path);
    for (int i = 0; i < 20 && restarted->clip->streaming; i++) streamClips();
    int32 rightPeak = 0;
    // Samples are interleaved left then right, so the odd indexes from 1 are the right channel.
    for (int32 i = 1; i < restarted->clip->total; i += 2) rightPeak += restarted->clip->samples[i] != 0.0f;
    EXPECT_EQ(rightPeak, 0) << "the mono file of the mod, silent on the right";
}

// A mod that brings no story to run says so on screen (and in the terminal), and gives the main
// text back as it was before its progress text took its place.
TEST_F(SaveModTest, ModsThatBringNoStorySaySoOnScreen) {
    const std::string folder = "The mod has no main.yonde at its top (found mystory/main.yonde): "
                               "make the zip from inside the story's folder";
    Bytes several;
    // Four stories in folders plus a top-level amain.yonde, which is no main.yonde. The message
    // names three stories and counts the rest.
    for (const char* name : {"a/main.yonde", "b/c/main.yonde", "d/main.yonde", "e/main.yonde", "amain.yonde"}) {
        appendMember(several, name, textBytes("x"));
    }
    Bytes cutShort = zipFixture("base.zip");   // img/, then img/a.txt cut inside its data; main.yonde follows it
    // Cut at 100, inside img/a.txt's data and before main.yonde.
    cutShort.resize(100);
    Bytes emptyStory;
    appendMember(emptyStory, "main.yonde", Bytes());
    appendMember(emptyStory, "pic.txt", textBytes("x"));
    // A story read as text ends at its first zero byte: nothing before it is no story
    const Bytes zeros(1 << 20, 0);
    // A byte-order mark and three white-space bytes make 6 bytes, so the zeros start at byte 6 of
    // 6 + 1048576 = 1048582.
    Bytes blankThenZeros = textBytes("\xEF\xBB\xBF \n\t");
    blankThenZeros.insert(blankThenZeros.end(), zeros.begin(), zeros.end());
    Bytes zeroStory;
    appendMember(zeroStory, "main.yonde", zeros);
    Bytes blankStory;
    appendMember(blankStory, "main.yonde", textBytes(" \r\n\t\n"));
    // one stored member to a pipe, as Info-ZIP writes it: its descriptor, then the central directory
    Bytes pipedNote;
    appendMember(pipedNote, "note.txt", textBytes("x"));
    // Sets the sizes-after flag. The loop then appends the descriptor's signature, the CRC-32 of
    // "x", both sizes of 1, and a central directory signature.
    put16(pipedNote, 6, ZIP_FLAG_SIZES_AFTER);
    for (uint32 word : {ZIP_DESCRIPTOR_SIGNATURE, (uint32)crc32(0L, (const Bytef*)"x", 1), 1u, 1u, ZIP_CENTRAL_SIGNATURE}) {
        pipedNote.resize(pipedNote.size() + 4);
        put32(pipedNote, pipedNote.size() - 4, word);
    }
    struct Case {
        const char* name;
        Bytes file;
        std::string shown;      // what reached msg, joined with '|'
        std::string progress;   // the progress calls, joined with '|'
    } cases[] = {
        {"an empty file", Bytes(), "The mod file currentMod.yonde is empty: it holds no story", ""},
        {"white space after a byte-order mark", textBytes("\xEF\xBB\xBF \r\n\t\n"),
         "The mod file currentMod.yonde is empty: it holds no story", ""},
        {"zip -r story.zip mystory", zipFixture("infozip_folder.zip"), folder,
         "clear|Loading mod asset 0/4|clear|Loading mod asset 1/4|clear|Loading mod asset 2/4|clear|Loading mod asset "
         "3/4"},
        {"several stories in folders", several,
         "The mod has no main.yonde at its top (found a/main.yonde, b/c/main.yonde, d/main.yonde and 1 more): "
         "make the zip from inside the story's folder",
         ""},
        {"an empty main.yonde", emptyStory,
         "The mod's main.yonde is empty or was not read: the mod has no story to run", ""},
        {"zero bytes alone", zeros,
         "The mod file currentMod.yonde holds no story text: its text ends at a zero byte, byte 0 of its 1048576, "
         "before any story",
         ""},
        {"white space after a byte-order mark, then zero bytes", blankThenZeros,
         "The mod file currentMod.yonde holds no story text: its text ends at a zero byte, byte 6 of its 1048582, "
         "before any story",
         ""},
        {"a main.yonde of zero bytes", zeroStory,
         "The mod's main.yonde holds no story text: its text ends at a zero byte, byte 0 of its 1048576, before any "
         "story",
         "clear|Loading mod asset 0/1"},
        {"a main.yonde of white space", blankStory,
         "The mod's main.yonde holds no story text: it has nothing but white space", "clear|Loading mod asset 0/1"},
        // read whole: the advice, then what the mod lacks
        {"zip -0 - note.txt | cat", pipedNote,
         "Zip member note.txt was written by a streaming tool (a data descriptor follows its data): write the zip to "
         "a file, not to a pipe|The mod has no main.yonde at its top: a zip mod needs its story there, as main.yonde",
         "clear|Loading mod asset 0/1"},
        // A listing that stops early says why, and nothing about a story it may not have reached
        {"a zip written to a pipe", zipFixture("unseekable_deflated.zip"),
         "Zip member b.txt was written by a streaming tool (its sizes come after its data): write the zip to a file, "
         "not to a pipe",
         ""},
        {"a zip written to a pipe, its story at the top", zipFixture("infozip_pipe.zip"),
         "Zip member img/noise.bin was written by a streaming tool (its sizes come after its data): write the zip to "
         "a file, not to a pipe",
         "clear|Loading mod asset 0/1"},
        {"an archive cut short before its story", cutShort,
         "Zip member img/a.txt: data cut short at byte 34, 31 bytes declared, 27 there (Damaged zip file); the rest "
         "of the archive is not read",
         "clear|Loading mod asset 0/1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("currentMod.yonde", c.file);
        // The main text is reset for each case, so any progress text left behind would show.
        replaceMainText("The opening passage");
        std::string out = run("shown = []; progress = []; received = []; loadMod_internal();");
        out += drainMod();
        EXPECT_EQ(jsText("shown.join('|')"), c.shown) << out;
        if (!c.progress.empty()) {
            EXPECT_EQ(jsText("progress.join('|')"), c.progress);
        }
        EXPECT_STREQ(game->mainText, "The opening passage") << "no progress text stays";
        EXPECT_EQ(jsText("received.length"), "0") << "nothing ran";
        // Only the empty file and the byte-order mark with white space are under 16 bytes, and
        // only they never print Mod loaded!.
        EXPECT_EQ(out.find("Mod loaded!") == std::string::npos, c.file.size() < 16) << out;
        size_t last = c.shown.rfind('|');
        std::string lastShown = last == std::string::npos ? c.shown : c.shown.substr(last + 1);
        // The last message shown must also appear in the terminal, followed by its line feed.
        EXPECT_NE(out.find(lastShown + "\n"), std::string::npos) << "the terminal has it\n" << out;
        // main.yonde is named in the terminal exactly as often as on screen, so no message repeats
        // it.
        EXPECT_EQ(countOf(out, "main.yonde"), countOf(c.shown, "main.yonde")) << "said once, if at all\n" << out;
        EXPECT_EQ(game->modQueue.count, 0);
    }
}

// Entries the catalogue has free, below its count and past it.
int32 freeCatalogueEntries() {
    // Counts the entries past the count plus the unused ones below it.
    int32 n = ASSETS_MAX - engine->assets.count;
    for (int32 i = 0; i < engine->assets.count; i++) n += engine->assets.entries[i].used ? 0 : 1;
    return n;
}

// The catalogue down to the entries it keeps for textures and fonts: no member of a new path fits.
void fillCatalogue() {
    // Adds empty fillers until only the kept entries are free.
    for (int32 i = 0; freeCatalogueEntries() > ASSET_REPLACE_HEADROOM; i++) {
        catalogue(("assets/filler/" + std::to_string(i)).c_str(), Bytes());
    }
}

// What a mod refuses is said on screen with its reason: a picture's, as the picture natives give
// it, and "the old one stays" only where there is one; members the full catalogue has no room
// for, once; an archive cut short in a member, naming it; stored members written to a pipe, with
// the advice a deflated pipe zip gets.
TEST_F(SaveModTest, RefusedMembersSayWhyOnScreen) {
    const Bytes story = textBytes("@passage m\nHi\n");
    const Bytes door = pngOfColours(2, 2, [](int32, int32) { return 0xFF0000FFu; });
    const Bytes huge = readFixtureFile("hostile", "huge_header.png");
    const Bytes truncated = readFixtureFile("hostile", "truncated.png");
    const Bytes jpeg = readFixtureFile("hostile", "jpeg_named.png");
    ASSERT_FALSE(huge.empty() || truncated.empty() || jpeg.empty());
    // The fixture's header gives 100000 by 100000 pixels. 16777216 is the limit the message gives,
    // both per side and in all.
    const std::string tooLarge =
        "it is 100000 x 100000 pixels, and a picture may have sides to 16777216 and 16777216 pixels in all";
    const std::string full = ": the asset catalogue is full (2048 entries, 64 of them kept for textures and fonts)";
    auto storyAnd = [&](const std::vector<std::pair<std::string, Bytes>>& members) {
        // Every mod here puts its story first, so the story runs however the members after it are
        // treated.
        Bytes zip;
        appendMember(zip, "main.yonde", story);
        for (const auto& m : members) appendMember(zip, m.first, m.second);
        return zip;
    };
    std::vector<std::pair<std::string, Bytes>> notes;
    for (int i = 1; i <= 94; i++) notes.push_back({"notes/n" + std::to_string(i) + ".txt", textBytes("a note")});
    // door.png goes in at position 50 among the notes. Its path already has an entry, so it is
    // still replaced while all 94 notes are refused in one message.
    notes.insert(notes.begin() + 50, {"pictures/door.png", door});  // a replacement among them still comes
    Bytes cutShort = zipFixture("base.zip");  // img/, then img/a.txt cut inside its data; main.yonde follows it
    cutShort.resize(100);
    // Cut at 2190, inside the extra field of img/text.txt, whose header starts at 2133. Later
    // members are not read, so the story never runs.
    Bytes cutInExtra = zipFixture("infozip.zip");  // img/text.txt (at 2133) cut inside its extra field
    cutInExtra.resize(2190);
    auto utf16Story = [&](bool bigEndian, bool mark) {
        Bytes zip;
        appendMember(zip, "main.yonde", textBytes(utf16(std::string(story.begin(), story.end()), bigEndian, mark)));
        return zip;
    };
    auto utf16Told = [](const std::string& order) {
        return "The story file assets/main.yonde is saved as UTF-16 (" + order +
               "): stories are read as UTF-8, so save it as UTF-8; none of it runs";
    };
    struct Case {
        const char* name;
        void (*setup)();  // the catalogue before the mod, or null
        Bytes file;
        std::string shown;  // what reached msg, joined with '|'
        bool storyRuns;
    } cases[] = {
        {"a picture too large, none of its path before", nullptr, storyAnd({{"pictures/enormous.png", huge}}),
         "Mod image assets/pictures/enormous.png is refused: " + tooLarge, true},
        {"a picture too large over a shipped one",
         [] { catalogue("assets/pictures/door.png", pngOfColours(2, 2, [](int32, int32) { return 0xFFu; })); },
         storyAnd({{"pictures/door.png", huge}}),
         "Mod image assets/pictures/door.png is refused: " + tooLarge + "; the old one stays", true},
        {"a damaged body over a shipped one", nullptr, storyAnd({{"pictures/door.png", truncated}}),
         "Mod image assets/pictures/door.png is refused: its picture data is damaged; the old one stays", true},
        {"no picture, none of its path before", nullptr, storyAnd({{"pictures/note.png", textBytes("nope")}}),
         "Mod image assets/pictures/note.png is refused: it is no PNG picture", true},
        {"a JPEG named .png", nullptr, storyAnd({{"pictures/photo.png", jpeg}}),
         "Mod image assets/pictures/photo.png is refused: it is a JPEG picture: only PNG pictures are read", true},
        {"a member cut short, the rest not read", nullptr, cutShort,
         "Zip member img/a.txt: data cut short at byte 34, 31 bytes declared, 27 there (Damaged zip file); the rest "
         "of the archive is not read",
         false},
        {"zip -0 - main.yonde img/text.txt | cat", nullptr, zipFixture("infozip_pipe_stored.zip"),
         "Zip member main.yonde was written by a streaming tool (a data descriptor follows its data): write the zip "
         "to a file, not to a pipe; the rest of the archive is not read",
         true},
        {"zip -0 - main.yonde | cat: nothing is left out", nullptr, zipFixture("infozip_pipe_single.zip"),
         "Zip member main.yonde was written by a streaming tool (a data descriptor follows its data): write the zip "
         "to a file, not to a pipe",
         true},
        {"a member cut inside its extra field, the rest not read", nullptr, cutInExtra,
         "Zip member img/text.txt: extra field cut short at byte 2133, 28 bytes declared, 15 there (Damaged zip "
         "file); the rest of the archive is not read",
         false},
        {"a story saved as UTF-16, little-endian", nullptr, utf16Story(false, true), utf16Told("little-endian"), false},
        {"a story saved as UTF-16, big-endian", nullptr, utf16Story(true, true), utf16Told("big-endian"), false},
        {"a story saved as UTF-16 without a mark, little-endian", nullptr, utf16Story(false, false),
         utf16Told("little-endian"), false},
        {"a story saved as UTF-16 without a mark, big-endian", nullptr, utf16Story(true, false),
         utf16Told("big-endian"), false},
        // from here on the catalogue is full
        {"one member the full catalogue has no room for", fillCatalogue, storyAnd({{"new.txt", textBytes("x")}}),
         "Mod asset assets/new.txt is refused" + full, true},
        {"94 members the full catalogue has no room for", nullptr, storyAnd(notes),
         "94 mod assets are refused, from assets/notes/n1.txt to assets/notes/n94.txt" + full, true},
    };
    // Cases run in order on one catalogue. The door.png catalogued by the second case's setup is
    // the shipped picture the third case replaces. fillCatalogue in the fourteenth case leaves the
    // catalogue full for the last case too.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.setup) {
            testing::internal::CaptureStdout();
            c.setup();
            testing::internal::GetCapturedStdout();
        }
        writeFile("currentMod.yonde", c.file);
        std::string out = run("shown = []; received = []; loadMod_internal();");
        out += drainMod(200);
        EXPECT_EQ(jsText("shown.join('|')"), c.shown) << out;
        EXPECT_NE(out.find(c.shown + "\n"), std::string::npos) << "the terminal has it\n" << out;
        EXPECT_EQ(jsText("received.length"), c.storyRuns ? "1" : "0") << out;
        EXPECT_EQ(game->modQueue.count, 0);
    }
    // After all cases, no note was filed, and door.png holds the exact bytes of the 2 by 2
    // replacement from the notes case.
    EXPECT_EQ(findAsset("assets/notes/n1.txt", ASSET_ANY), nullptr);
    AssetEntry* replaced = findAsset("assets/pictures/door.png", ASSET_PNG);
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(Bytes(replaced->data, replaced->data + replaced->size), door) << "the replacement came";
}

}  // namespace
