// Shared pieces of the unit tests: a hidden window with a GL 3.3 core context for
// pixel tests, the engine block started on the repository's shipped assets, colours
// read back from textures, and evaluation helpers for tests that drive the interpreter.
#pragma once
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "standIns.h"
#include "types.h"

// A colour as glReadPixels returns it
struct Rgba {
    byte r, g, b, a;
    bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};
std::ostream& operator<<(std::ostream& os, const Rgba& c);

// GL test window (call from a test environment's SetUp / TearDown, under an X display)
void openGlTestWindow(const char* title);   // hidden 1280 x 720 window, 3.3 core context, GL entry points; adds a fatal failure when it can't
void closeGlTestWindow();                   // context and window; SDL stays loaded so the driver's own leaks still match the suppressions

// Engine block on the shipped assets
std::string startEngineOnShippedAssets(bool withSprites);   // zeroed Engine (game size, dt, platform), assets catalogued from the
                                                            // source folder, renderer (and sprite system); returns what start-up printed
void stopEngine();                                          // sprites destroyed, font tags and assets released, the block freed

// Reading back
std::vector<Rgba> readTexture(uint32 texture, int32 w, int32 h);   // every texel, row 0 first
Rgba readWindowPixel(int32 x, int32 y);                            // one window pixel, y counted from the top
std::vector<Rgba> readWindow();                                    // every window pixel, bottom row first

// One frame's sprite work, as the frame loop does it
void stepAndDrawSprites();   // spriteUpdate on every sprite in use, then the screen pass of the draw list (identity camera and scale)

// Catalogue fixtures (tests that fill the catalogue in memory)
std::vector<unsigned char> readFileBytes(const std::string& path);                // the file's bytes; empty when missing
std::vector<unsigned char> readFixtureFile(const char* folder, const char* name);   // tests/fixtures/<folder>/<name>; empty when missing
std::vector<unsigned char> readFixture(const char* name);   // bytes of the sound fixture tests/fixtures/sound/<name>; empty when missing
void registerBytes(const char* path, const std::vector<unsigned char>& bytes);   // catalogued as start-up does: a tracked copy and a zero byte

// Runs the body with files limited to `bytes` (SIGXFSZ ignored, so a write past it fails with
// EFBIG, as on a full disk), then puts both back; false when the limit could not be set or lifted.
bool underFileSizeLimit(long bytes, const std::function<void()>& body);
int32 activeChannels();                     // mixer channels taken
int32 usedClips();                          // sound clips held
uint32 oggPageCrc(const unsigned char* page, size_t length);   // an Ogg page's CRC, its CRC field read as zero
// One Ogg page of whole packets (at most 255 lacing values in all) appended to out, its CRC made
void appendOggPage(std::vector<unsigned char>& out, unsigned char flags, uint64_t granule, uint32 serial,
                   uint32 sequence, const std::vector<std::vector<unsigned char>>& packets);
// Bits packed from the lowest up, as Vorbis headers are
struct HeaderPacker {
    std::vector<unsigned char> bytes;
    int64_t used = 0;   // bits written
    void put(uint64_t value, int32 bits);
    void putText(const char* text);
};
// The three headers of a mono 44,100 Hz stream whose setup header holds the books putBooks writes
// (books of them), then one unused time, a floor with no partitions, an empty residue, one
// mapping and one mode
std::vector<std::vector<unsigned char>> vorbisHeadersWithBooks(int32 books,
                                                                const std::function<void(HeaderPacker&)>& putBooks);
// The file's pages links times, each copy a link of its own serial: a chained file, each link a whole sound
std::vector<unsigned char> chainedOgg(const std::vector<unsigned char>& bytes, int32 links);
// A one-link Vorbis file of headers only, mono at 44,100 Hz, its setup header holding `books` codebooks of
// 2^entryBits entries each, all of one length; with dimensions > 1 each stores one value for that many
// dimensions. Crafted as a mod could: a few hundred bytes whose set-up takes as much as the books claim.
std::vector<unsigned char> oggWithBooks(int32 books, int32 entryBits, int32 dimensions);
// The first two pages of a file (its headers), then pages of 255 one-byte audio packets each: packets
// enough to claim hours of sound in little more than a byte a packet. The last page ends the stream.
std::vector<unsigned char> oggOfTinyPackets(const std::vector<unsigned char>& bytes, int32 pages);

// A story heap: the interpreter with the story natives and a zeroed Game (no window)
void openStoryHeap();                       // initJs, the story's error hook, the story natives and Game; no scripts, stdout as it is
void startStoryHeap();                      // openStoryHeap with its output swallowed, then a msg that collects into `shown`
void stopStoryHeap();                       // interpreter and Game released, jsContext and the hook cleared

// The interpreter (a heap made with initJs)
double      jsNumber(const char* source);   // the source's value as a number; NaN and a test failure when it throws
std::string jsText(const char* source);     // the source's value as text; a test failure when it throws

// Engine block without a window
void startBareEngine();                          // zeroed Engine with the game and view size, every key released,
                                                 // the sprite system and CANVAS_STAND_INS; release with free(engine)

// Files made in memory
std::string utf16(const std::string& ascii, bool bigEndian, bool mark);   // the ASCII text as UTF-16 in that byte order,
                                                                          // with its byte-order mark or none
std::vector<unsigned char> pngOfColours(int32 w, int32 h, uint32 (*colour)(int32 x, int32 y));   // RGBA PNG; colour(x, y) is 0xRRGGBBAA
void appendZipMember(std::vector<unsigned char>& zip, const std::string& name, const std::vector<unsigned char>& data,
                     uint16_t method = 0, uint32 declared = 0xFFFFFFFF);   // one local header and its data (the CRC-32 of stored
                                                                             // data, else 0); declared: the uncompressed size, all
                                                                             // ones = the data's size
