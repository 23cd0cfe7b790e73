// Ogg Vorbis decoding as playback and streaming call it: the input is an ".ogg" asset played
// as an effect (decoded whole) and as music (streamed to its end), then mixed. A stream stays
// within the room its start reserved, whatever its pages claim, and the count of sound memory
// follows its samples. Music and effect of one file are one length: the room a stream reserves
// is what decoding the file whole gives, and a file that gives no audio is no music.
//
// Every page carries a CRC, so a change to raw bytes makes its page one the reader skips, and
// the headers behind it are never read. The mutator works on packets instead: it reads the
// input's pages into packets (libogg), changes them (the headers among them: their bytes, a
// packet duplicated, dropped or spliced, a codebook's entry count, a granule position) and lays
// them out again in pages with their CRCs made. An input that holds no packet, and one in
// sixteen of the others, is mutated as raw bytes.
#include <ogg/ogg.h>

#include <vector>

#include "fuzzSupport.h"
#include "newSound.h"

constexpr int32 STREAM_STEPS_MAX = 2000;       // more than a budget-sized stream needs
constexpr int32 MUTATOR_STREAMS_MAX = 256;     // logical streams read from one input; pages of more are left out
constexpr int32 MUTATOR_PACKETS_MAX = 65536;   // packets read from one input; the rest are left out
constexpr int32 MUTATOR_CHANGES_MAX = 3;       // changes made to the packets of one input
constexpr int32 VORBIS_CODEBOOKS_MAX = 256;    // the setup header's count is 8 bits, plus one
constexpr int32 CODEBOOK_SYNC = 0x564342;      // the pattern each codebook begins with
constexpr int32 ENTRIES_BITS = 24;             // width of a codebook's entry count
constexpr int32 PAGE_BODY_MAX = 255 * 255;     // the most a page holds: 255 lacing values

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzStartEngine(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (size_t)INT32_MAX) return 0;
    fuzzSetAsset("assets/fuzz.ogg", data, size);
    int32 wholeTotal = -1;   // floats of the effect; -1 when it did not play
    for (byte streamed : {0, 1}) {
        SoundChannel* channel = playSound("assets/fuzz.ogg", "fuzz", streamed, 0);
        if (streamed && (channel != nullptr) != (wholeTotal > 0)) __builtin_trap();
        if (channel) {
            SoundClip* clip = channel->clip;
            const int32 room = clip->total;
            if (engine->sound.memoryUsed != 4 * room) __builtin_trap();
            if (streamed && room != wholeTotal) __builtin_trap();
            for (int32 step = 0; step < STREAM_STEPS_MAX && clip->streaming; step++) {
                streamClips();
                if (clip->decoded > room || clip->total > room) __builtin_trap();
            }
            if (streamed && (clip->streaming || clip->decoded != clip->total)) __builtin_trap();
            if (streamed && clip->total != wholeTotal) __builtin_trap();
            if (engine->sound.memoryUsed != 4 * clip->total) __builtin_trap();
            if (!streamed) wholeTotal = clip->total;
            mixChannels();
            mixChannels();
            if (channel->active) stopChannel(channel);
        }
        shutdownSound();   // every clip released: the next input decodes afresh
        engine->sound.memoryUsed = 0;
    }
    return 0;
}

// The mutator's own choices, from the seed libFuzzer gives it: one seed, one result.
struct MutatorRandom {
    uint64_t state;
    uint32 next() {   // xorshift64*
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return (uint32)((state * 0x2545F4914F6CDD1Dull) >> 32);
    }
    uint32 below(uint32 n) { return n ? next() % n : 0; }
};

// One packet of the input, in the order the pages give them.
struct OggPacket {
    int32                      stream;    // index of its logical stream, in the order their BOS pages came
    std::vector<unsigned char> bytes;
    int64                      granule;   // the position its page gave it; -1 when none
    byte                       endsPage;  // the last packet that ended on its page
};

struct OggPackets {
    std::vector<uint32>    serials;   // each logical stream's serial number
    std::vector<OggPacket> packets;
};

// The packets of every page that passes its check: a BOS page begins a stream (a later one of
// the same serial number is a new stream, as in a chain), a page of a stream not begun is left
// out. False when no packet was found.
static bool readPackets(const uint8_t* data, size_t size, OggPackets* out) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, (long)size);
    if (buffer && size) memcpy(buffer, data, size);
    ogg_sync_wrote(&sync, (long)size);
    std::vector<ogg_stream_state> streams;
    ogg_page page;
    int got;
    while ((got = ogg_sync_pageout(&sync, &page)) != 0 && out->packets.size() < (size_t)MUTATOR_PACKETS_MAX) {
        if (got < 0) continue;   // bytes that hold no page
        uint32 serial = (uint32)ogg_page_serialno(&page);
        int32 stream = -1;
        if (ogg_page_bos(&page)) {
            if (streams.size() >= (size_t)MUTATOR_STREAMS_MAX) continue;
            streams.emplace_back();
            ogg_stream_init(&streams.back(), (int)serial);
            out->serials.push_back(serial);
            stream = (int32)streams.size() - 1;
        } else {
            for (int32 s = (int32)streams.size() - 1; s >= 0 && stream < 0; s--) {
                if (out->serials[s] == serial) stream = s;
            }
            if (stream < 0) continue;
        }
        ogg_stream_pagein(&streams[stream], &page);
        ogg_packet op;
        int taken;
        size_t before = out->packets.size();
        while ((taken = ogg_stream_packetout(&streams[stream], &op)) != 0) {
            if (taken < 0) continue;   // a gap in the stream
            OggPacket packet;
            packet.stream = stream;
            packet.bytes.assign(op.packet, op.packet + op.bytes);
            packet.granule = op.granulepos;
            packet.endsPage = 0;
            out->packets.push_back(packet);
        }
        if (out->packets.size() > before) out->packets.back().endsPage = 1;
    }
    for (ogg_stream_state& stream : streams) ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    return !out->packets.empty();
}

static void appendPage(std::vector<unsigned char>* out, const ogg_page* page) {
    out->insert(out->end(), page->header, page->header + page->header_len);
    out->insert(out->end(), page->body, page->body + page->body_len);
}

// The packets laid out in pages again, each stream's last page ending with its last packet. The
// pages end where the input's did, so that a file left as it was comes out as it went in; or,
// anew, as an encoder lays them out: the identification header alone on its stream's first
// page, the comment and setup headers ending the next, audio in pages of about 4 KB, some of
// them ended early.
static std::vector<unsigned char> layOut(const OggPackets& in, MutatorRandom* random, byte anew) {
    std::vector<unsigned char> out;
    size_t streamCount = in.serials.size();
    std::vector<ogg_stream_state> streams(streamCount);
    std::vector<int64> numbers(streamCount, 0);   // packets given to each stream
    std::vector<size_t> last(streamCount, 0);     // index of each stream's last packet
    for (size_t s = 0; s < streamCount; s++) ogg_stream_init(&streams[s], (int)in.serials[s]);
    for (size_t i = 0; i < in.packets.size(); i++) last[in.packets[i].stream] = i;
    for (size_t i = 0; i < in.packets.size(); i++) {
        const OggPacket& packet = in.packets[i];
        ogg_stream_state* stream = &streams[packet.stream];
        ogg_packet op;
        op.packet = (unsigned char*)packet.bytes.data();
        op.bytes = (long)packet.bytes.size();
        op.b_o_s = numbers[packet.stream] == 0;
        op.e_o_s = last[packet.stream] == i;
        op.granulepos = packet.granule;
        op.packetno = numbers[packet.stream]++;
        ogg_stream_packetin(stream, &op);
        ogg_page page;
        if (!anew) {   // pages as full as the input's, ended where its were
            if (!op.e_o_s && !packet.endsPage) continue;
            while (ogg_stream_flush_fill(stream, &page, PAGE_BODY_MAX)) appendPage(&out, &page);
        } else {
            byte flush = op.e_o_s || op.packetno == 0 || op.packetno == 2 || random->below(8) == 0;
            while (flush ? ogg_stream_flush(stream, &page) : ogg_stream_pageout(stream, &page)) appendPage(&out, &page);
        }
    }
    for (size_t s = 0; s < streamCount; s++) {
        ogg_page page;
        while (ogg_stream_flush(&streams[s], &page)) appendPage(&out, &page);
        ogg_stream_clear(&streams[s]);
    }
    return out;
}

// Codebooks of a setup header, read as the decoder reads them, bits from the lowest up.

struct CodebookSpan {
    long  start, end;   // bits of the packet the codebook takes
    int32 dimensions;
    int32 entries;
    int32 lookup;       // 0: no value mapping, 1 or 2: one that follows the lengths
};

static int32 bitsFor(uint32 value) {   // bits to write value in: 0 for 0
    int32 bits = 0;
    for (; value; value >>= 1) bits++;
    return bits;
}

// The values a lookup of type 1 holds: the largest v with v^dimensions <= entries.
static int64 lookupValues(int64 entries, int64 dimensions) {
    if (dimensions == 1) return entries;
    int64 v = 1;
    for (;; v++) {
        int64 power = 1;
        for (int64 d = 0; d < dimensions && power <= entries; d++) power *= v + 1;
        if (power > entries) return v;
    }
}

// Reads one codebook at the reader's bit; false when it does not parse.
static bool readCodebook(oggpack_buffer* reader, long totalBits, CodebookSpan* book) {
    book->start = oggpack_bits(reader);
    if (oggpack_read(reader, 24) != CODEBOOK_SYNC) return false;
    long dimensions = oggpack_read(reader, 16);
    long entries = oggpack_read(reader, ENTRIES_BITS);
    if (dimensions <= 0 || entries <= 0) return false;
    long ordered = oggpack_read(reader, 1);
    if (ordered == 0) {
        long sparse = oggpack_read(reader, 1);
        for (long e = 0; e < entries; e++) {   // each read takes a bit at least: bounded by the packet
            if (sparse == 1) {
                long used = oggpack_read(reader, 1);
                if (used < 0) return false;
                if (!used) continue;
            }
            if (oggpack_read(reader, 5) < 0) return false;
        }
    } else if (ordered == 1) {
        long length = oggpack_read(reader, 5) + 1;
        for (long e = 0; e < entries; length++) {
            long number = oggpack_read(reader, bitsFor((uint32)(entries - e)));
            if (number < 0 || number > entries - e || length > 32) return false;
            e += number;
        }
    } else {
        return false;
    }
    long lookup = oggpack_read(reader, 4);
    if (lookup == 1 || lookup == 2) {
        oggpack_read(reader, 32);   // minimum and delta
        oggpack_read(reader, 32);
        long valueBits = oggpack_read(reader, 4) + 1;
        if (oggpack_read(reader, 1) < 0) return false;
        int64 values = lookup == 1 ? lookupValues(entries, dimensions) : (int64)entries * dimensions;
        int64 bits = values * valueBits;
        if (bits > totalBits - oggpack_bits(reader)) return false;
        oggpack_adv(reader, (int)bits);
    } else if (lookup != 0) {
        return false;
    }
    book->end = oggpack_bits(reader);
    book->dimensions = (int32)dimensions;
    book->entries = (int32)entries;
    book->lookup = (int32)lookup;
    return true;
}

// The codebooks of a setup header, as far as they parse; declared is the count the header gives.
static int32 readCodebooks(std::vector<unsigned char>& setup, CodebookSpan* books, int32* declared) {
    *declared = 0;
    if (setup.size() < 8 || setup[0] != 5 || memcmp(&setup[1], "vorbis", 6) != 0) return 0;
    oggpack_buffer reader;
    oggpack_readinit(&reader, setup.data(), (int)setup.size());
    oggpack_adv(&reader, 7 * 8);
    *declared = (int32)oggpack_read(&reader, 8) + 1;
    int32 read = 0;
    while (read < *declared && readCodebook(&reader, 8 * (long)setup.size(), &books[read])) read++;
    return read;
}

// Bits [from, to) of the packet written on.
static void copyBits(oggpack_buffer* writer, std::vector<unsigned char>& packet, long from, long to) {
    oggpack_buffer reader;
    oggpack_readinit(&reader, packet.data(), (int)packet.size());
    oggpack_adv(&reader, (int)from);
    for (long at = from; at < to;) {
        int bits = to - at < 32 ? (int)(to - at) : 32;
        oggpack_write(writer, (unsigned long)oggpack_read(&reader, bits), bits);
        at += bits;
    }
}

// A codebook of no value mapping with entries entries whose code lengths fill the whole tree,
// written in the ordered form: two runs of lengths, however many entries.
static void writeFullCodebook(oggpack_buffer* writer, int32 dimensions, uint32 entries) {
    oggpack_write(writer, CODEBOOK_SYNC, 24);
    oggpack_write(writer, (unsigned long)dimensions, 16);
    oggpack_write(writer, entries, ENTRIES_BITS);
    oggpack_write(writer, 1, 1);   // ordered
    int32 longest = entries > 1 ? bitsFor(entries - 1) : 1;
    uint32 shorter = entries > 1 ? (1u << longest) - entries : 0;   // entries one bit shorter
    if (shorter == 0) {
        oggpack_write(writer, (unsigned long)(longest - 1), 5);
        oggpack_write(writer, entries, bitsFor(entries));
    } else {
        oggpack_write(writer, (unsigned long)(longest - 2), 5);
        oggpack_write(writer, shorter, bitsFor(entries));
        oggpack_write(writer, entries - shorter, bitsFor(entries - shorter));
    }
    oggpack_write(writer, 0, 4);   // no lookup
}

// An entry count for a codebook: mostly a power of two, up to what the field holds.
static uint32 entryCount(MutatorRandom* random, int32 was) {
    const uint32 most = (1u << ENTRIES_BITS) - 1;
    switch (random->below(4)) {
    case 0:
        return 1u + random->below(most);
    case 1:
        return (uint32)was < most - 16 ? (uint32)was + 1 + random->below(16) : most;
    default:
        return 1u << random->below(ENTRIES_BITS);
    }
}

// Changes the codebooks of a setup header: a book of no value mapping rewritten with another
// entry count (its code lengths filling the tree, so that the header still parses), or every
// such book with one count, a book's count field alone changed, or a book copied onto the end
// of the list. False when the packet is no setup header with a book to change.
static bool changeCodebooks(std::vector<unsigned char>& setup, MutatorRandom* random) {
    CodebookSpan books[VORBIS_CODEBOOKS_MAX];
    int32 declared = 0;
    int32 count = readCodebooks(setup, books, &declared);
    if (count == 0) return false;
    const long total = 8 * (long)setup.size();
    oggpack_buffer writer;
    oggpack_writeinit(&writer);
    uint32 choice = random->below(5);
    CodebookSpan* book = &books[random->below((uint32)count)];
    if (choice == 3 && count == declared && count < VORBIS_CODEBOOKS_MAX) {   // no book the header names moves
        copyBits(&writer, setup, 0, 7 * 8);
        oggpack_write(&writer, (unsigned long)count, 8);   // count + 1 books, less one
        copyBits(&writer, setup, 8 * 8, books[count - 1].end);
        copyBits(&writer, setup, book->start, book->end);
        copyBits(&writer, setup, books[count - 1].end, total);
    } else if (choice == 4) {   // every book of no value mapping, with one count
        uint32 entries = entryCount(random, book->entries);
        long at = 0;
        for (int32 b = 0; b < count; b++) {
            if (books[b].lookup != 0) continue;
            copyBits(&writer, setup, at, books[b].start);
            writeFullCodebook(&writer, books[b].dimensions, entries);
            at = books[b].end;
        }
        copyBits(&writer, setup, at, total);
    } else if (choice == 2) {   // the count field alone
        copyBits(&writer, setup, 0, book->start + 40);
        oggpack_write(&writer, entryCount(random, book->entries), ENTRIES_BITS);
        copyBits(&writer, setup, book->start + 40 + ENTRIES_BITS, total);
    } else {
        int32 plain = 0;   // books without a value mapping, of which one is picked
        for (int32 b = 0; b < count; b++) plain += books[b].lookup == 0;
        if (plain == 0) {
            oggpack_writeclear(&writer);
            return false;
        }
        int32 pick = (int32)random->below((uint32)plain);
        for (int32 b = 0; b < count; b++) {
            if (books[b].lookup == 0 && pick-- == 0) book = &books[b];
        }
        copyBits(&writer, setup, 0, book->start);
        writeFullCodebook(&writer, book->dimensions, entryCount(random, book->entries));
        copyBits(&writer, setup, book->end, total);
    }
    setup.assign(oggpack_get_buffer(&writer), oggpack_get_buffer(&writer) + oggpack_bytes(&writer));
    oggpack_writeclear(&writer);
    return true;
}

// A packet to change: often a header (one of a stream's first three), else any.
static size_t pickPacket(const OggPackets& in, MutatorRandom* random) {
    size_t n = in.packets.size();
    if (random->below(2) == 0) {
        std::vector<size_t> headers;
        std::vector<int32> seen(in.serials.size(), 0);
        for (size_t i = 0; i < n; i++) {
            if (seen[in.packets[i].stream]++ < 3) headers.push_back(i);
        }
        if (!headers.empty()) return headers[random->below((uint32)headers.size())];
    }
    return random->below((uint32)n);
}

// A granule position for a packet's page: none, 0, a power of two, near the one it had, or any.
static int64 granuleFor(MutatorRandom* random, int64 was) {
    switch (random->below(5)) {
    case 0:
        return -1;
    case 1:
        return 0;
    case 2:
        return (int64)1 << random->below(63);
    case 3:
        return was + (int64)random->below(8192) - 4096;
    default:
        return (int64)((uint64_t)random->next() << 32 | random->next());
    }
}

// One change to the packets; room is how many bytes the input may grow by.
static void changePackets(OggPackets* in, MutatorRandom* random, size_t room) {
    std::vector<OggPacket>& packets = in->packets;
    size_t at = pickPacket(*in, random);
    switch (random->below(7)) {
    case 0:
    case 1: {   // the packet's bytes, by libFuzzer's own mutations
        std::vector<unsigned char>& bytes = packets[at].bytes;
        if (bytes.empty()) {
            bytes.push_back((unsigned char)random->next());
            break;
        }
        size_t size = bytes.size();
        size_t grown = size + (room < 256 ? room : 256);
        bytes.resize(grown);
        bytes.resize(LLVMFuzzerMutate(bytes.data(), size, bytes.size()));
        break;
    }
    case 2:   // duplicated, next to itself or elsewhere in the file
        if (packets[at].bytes.size() <= room && packets.size() < (size_t)MUTATOR_PACKETS_MAX) {
            OggPacket copy = packets[at];
            size_t to = random->below(2) ? at + 1 : random->below((uint32)packets.size() + 1);
            packets.insert(packets.begin() + (long)to, copy);
        }
        break;
    case 3:   // dropped
        if (packets.size() > 1) packets.erase(packets.begin() + (long)at);
        break;
    case 4: {   // part of another packet spliced in
        const std::vector<unsigned char> from = packets[random->below((uint32)packets.size())].bytes;
        std::vector<unsigned char>& bytes = packets[at].bytes;
        size_t start = random->below((uint32)from.size() + 1);
        size_t length = random->below((uint32)(from.size() - start) + 1);
        if (length > room) length = room;
        size_t into = random->below((uint32)bytes.size() + 1);
        size_t replaced = random->below(2) ? random->below((uint32)(bytes.size() - into) + 1) : 0;
        bytes.erase(bytes.begin() + (long)into, bytes.begin() + (long)(into + replaced));
        bytes.insert(bytes.begin() + (long)into, from.begin() + (long)start, from.begin() + (long)(start + length));
        break;
    }
    case 5: {   // a codebook of a setup header
        std::vector<size_t> setups;
        for (size_t i = 0; i < packets.size(); i++) {
            if (packets[i].bytes.size() >= 8 && packets[i].bytes[0] == 5) setups.push_back(i);
        }
        if (!setups.empty()) changeCodebooks(packets[setups[random->below((uint32)setups.size())]].bytes, random);
        break;
    }
    default:   // the position the packet's page tells
        packets[at].granule = granuleFor(random, packets[at].granule);
        break;
    }
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
    MutatorRandom random = {(uint64_t)seed * 0x9E3779B97F4A7C15ull + 1};
    OggPackets packets;
    if (random.below(16) == 0 || !readPackets(data, size, &packets)) return LLVMFuzzerMutate(data, size, maxSize);
    int32 changes = 1 + (int32)random.below(MUTATOR_CHANGES_MAX);
    for (int32 c = 0; c < changes; c++) changePackets(&packets, &random, maxSize > size ? maxSize - size : 0);
    std::vector<unsigned char> out = layOut(packets, &random, random.below(4) == 0);
    if (out.empty() || out.size() > maxSize) return LLVMFuzzerMutate(data, size, maxSize);
    memcpy(data, out.data(), out.size());
    return out.size();
}
