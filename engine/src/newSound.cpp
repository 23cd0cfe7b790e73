// Sound output, mixer, playback and sound memory.
// OpenAL only plays one stream of two 16-bit stereo buffers; every channel is mixed here in
// float. Ogg Vorbis is decoded by libvorbisfile, reading the catalogued bytes in place and front
// to back only.
#include "newSound.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "asset.h"
#include "easing.h"
#include "engine.h"
#include "memoryTools.h"
#include "strings.h"

#include <vorbis/vorbisfile.h>

constexpr int32 INT32_LIMIT = 2147483647;
constexpr int32 DECODE_FAILED = -1;             // frames reported by a whole decode that fails
constexpr int32 DECODE_STEP_FRAMES = 4096;      // frames asked of the decoder at a time
constexpr int32 DECODE_FIRST_FRAMES = 65536;    // first room of a whole decode; doubles as it fills
constexpr int32 LINK_SCAN_BYTES = 65536;        // bytes handed to the page reader at a time while walking the pages
constexpr int64 HEADER_PAGE_REACH = 65536;      // bytes the decoder passes over, short of this, looking for the
                                                // next page of a link's opening; at this many it gives the link up
constexpr int   TOO_MANY_LINKS = OV_EIMPL;      // the error a file of more than SOUND_LINKS_MAX links opens with
constexpr int32 VORBIS_HEADER_PACKETS = 3;      // identification, comment and setup, ahead of the audio packets
constexpr int   SOUND_REFUSED = 1;              // openOgg: the walk refused the file, its line printed

// The codebooks a link's setup header holds, bounded before the decoder sets any of them up.
// Its set-up takes stack in proportion to a book's entries, time in proportion to the entries
// in use (those given a length) and to the values it unpacks for them (one a dimension), and
// room for all of these: a book of 2^20 entries in a file of 200 bytes overflows the stack,
// and 255 books of 2^19 take a gigabyte and seconds. The room is counted as the decoder's
// set-up takes it: per entry its length (a byte); per entry in use its codeword, index,
// decode-table entry and place in the sort (21 bytes) and, in a book with values, 4 bytes a
// dimension; per value stored, 8 bytes.
// Measured on the encoder the sounds are made with (oggenc, qualities -1 to 10, mono and
// stereo, 8,000 to 48,000 Hz, noise and tones; the shipped sounds are among them): at most 44
// books a link; the largest book has 6,561 entries (81 in use), the most a book uses is 625,
// and the roomiest takes 23,790 bytes; a link's books take at most 140,250 bytes, with 4,891
// entries in use and 9,276 values unpacked for them, so 64 such links hold 313,024 entries in
// use and unpack 593,664 values. The bounds leave room above that: ten times a book's entries,
// fifteen times a link's room, a quarter more for a file of 64 such links. A real file is never
// refused, and a crafted one of a few KB costs the walk some 30 ms and a whole decode some 60.
constexpr int64 BOOK_ENTRIES_MAX = 65536;        // entries of one codebook
constexpr int64 LINK_BOOK_ROOM_MAX = 2097152;    // bytes the books of one link take at once (2 MB)
constexpr int64 FILE_BOOK_CODES_MAX = 393216;    // entries in use in the books of all links together
constexpr int64 FILE_BOOK_VALUES_MAX = 786432;   // values unpacked for them
constexpr int64 BOOK_ENTRY_ROOM = 1;             // bytes an entry takes in set-up
constexpr int64 BOOK_CODE_ROOM = 21;             // bytes an entry in use takes besides
constexpr int64 BOOK_STORED_ROOM = 8;            // bytes a value stored in the header takes
constexpr int64 BOOK_VALUE_ROOM = 4;             // bytes a value unpacked for an entry in use takes
constexpr int64 BOOK_SYNC = 0x564342;            // the pattern that opens each codebook
constexpr f64   REFUSAL_MEGABYTE = 1048576.0;

// A file's bytes as the decoder reads them: the catalogued data, never copied.
struct OggMemory {
    const unsigned char* data;
    int64                size;
    int64                at;   // next byte to read
};

struct SoundStream {
    OggVorbis_File file;     // the open decoder; it reads through memory
    OggMemory      memory;   // must not move while file is open
};

static ALCdevice*  alDevice;                          // the default OpenAL device
static ALCcontext* alContext;                         // its one context, current while sound runs
static ALuint      alBuffers[SOUND_OUTPUT_BUFFERS];   // the stream buffers
static ALuint      alSource;                          // the one source playing them

// Ogg decoding from memory

static size_t oggRead(void* out, size_t size, size_t count, void* source) {
    OggMemory* m = (OggMemory*)source;
    if (size == 0 || m->at >= m->size) return 0;
    size_t items = (size_t)(m->size - m->at) / size;
    if (items > count) items = count;
    memcpy(out, m->data + m->at, items * size);
    m->at += (int64)(items * size);
    return items;
}

// Reading only: with no seek callback the decoder takes the file as a stream, front to back as
// the page walk reads it. A seekable open would bisect the file to find its links, resync
// inside the body of a larger page on links the walk never sees, and walk them one nested
// call each. So the length comes from the walk, and nothing seeks, which nothing here needs.
static const ov_callbacks OGG_FROM_MEMORY = {oggRead, nullptr, nullptr, nullptr};

// Why the walk refused a file before the decoder sees it.
enum OggRefusal : byte {
    REFUSED_NOT,           // nothing refused
    REFUSED_BOOK,          // a codebook of more entries than BOOK_ENTRIES_MAX
    REFUSED_LINK_BOOKS,    // a link's codebooks take more than LINK_BOOK_ROOM_MAX
    REFUSED_FILE_CODES,    // all the links' codebooks have more than FILE_BOOK_CODES_MAX entries in use
    REFUSED_FILE_VALUES,   // all the links' codebooks unpack more than FILE_BOOK_VALUES_MAX values
};

// What the page walk finds in front of the decoder.
struct OggScan {
    int32      links;       // logical streams begun (BOS pages), counted no further than the limit + 1
    int64      frames;      // frames the decoder will give for the whole file, when they were asked for
    byte       pastBudget;  // 1: the count passed what the sound memory holds and the walk stopped there
    OggRefusal refused;     // the walk stopped at a setup header with books too large
    int64      figure;      // what was too large: a book's entries, or the room counted when it stopped
    int32      link;        // the link of that setup header, from 1
    int64      bookCodes;   // entries in use in the codebooks of the links set up so far
    int64      bookValues;  // values unpacked for them
};

// Bits of a header packet, read from the lowest up as Vorbis packs them.
struct HeaderBits {
    const unsigned char* data;
    int64                bits;   // bits the packet holds
    int64                at;     // next bit to read
};

// The next n bits (at most 32), or -1 when the packet ends first.
static int64 readBits(HeaderBits* b, int32 n) {
    if (b->at + n > b->bits) {
        b->at = b->bits;
        return -1;
    }
    int64 value = 0;
    for (int32 k = 0; k < n; k++, b->at++) value |= (int64)(b->data[b->at >> 3] >> (b->at & 7) & 1) << k;
    return value;
}

static int32 bitsOf(int64 value) {
    int32 n = 0;
    for (; value > 0; value >>= 1) n++;
    return n;
}

// Values a lookup of the first kind stores: the largest r with r to the dimensions at most entries.
static int64 lookupValues(int64 entries, int64 dimensions) {
    if (dimensions == 0) return 0;
    if (dimensions == 1) return entries;
    int64 r = 1;
    for (;;) {
        int64 power = 1;
        for (int64 d = 0; d < dimensions && power <= entries; d++) power *= r + 1;
        if (power > entries) return r;
        r++;
    }
}

// Reads the codebooks of a setup header packet ahead of the decoder, counting what their set-up
// takes into scan; 0 and scan->refused set as soon as they are larger than a sound's may be
// (scan->figure is then what was counted so far, or the entries of the book). A packet the
// decoder will refuse itself (no setup header, a book it cannot read) passes: nothing of it is
// set up. Each step reads a bit or more, so the reading is bounded by the packet.
static byte checkCodebooks(const ogg_packet* op, OggScan* scan) {
    HeaderBits b = {op->packet, op->bytes > 0 ? 8 * (int64)op->bytes : 0, 0};
    if (readBits(&b, 8) != 5) return 1;
    b.at += 48;   // "vorbis"
    int64 books = readBits(&b, 8) + 1;
    int64 room = 0;     // the link's
    int64 codes = scan->bookCodes;
    int64 values = scan->bookValues;
    for (int64 i = 0; i < books; i++) {
        if (readBits(&b, 24) != BOOK_SYNC) return 1;
        int64 dimensions = readBits(&b, 16);
        int64 entries = readBits(&b, 24);
        if (entries < 0) return 1;
        if (entries > BOOK_ENTRIES_MAX) {
            scan->refused = REFUSED_BOOK;
            scan->figure = entries;
            return 0;
        }
        int64 used = entries;
        if (readBits(&b, 1) == 1) {   // ordered: runs of entries, each run one length longer
            readBits(&b, 5);
            for (int64 entry = 0; entry < entries;) {
                int64 run = readBits(&b, bitsOf(entries - entry));
                if (run < 0) return 1;
                entry += run;
            }
        } else {
            int64 sparse = readBits(&b, 1);
            for (int64 entry = 0; entry < entries; entry++) {
                if (sparse == 1 && readBits(&b, 1) != 1) {
                    used--;
                    continue;
                }
                if (readBits(&b, 5) < 0) return 1;
            }
        }
        room += BOOK_ENTRY_ROOM * entries + BOOK_CODE_ROOM * used;
        codes += used;
        int64 lookup = readBits(&b, 4);
        if (lookup == 1 || lookup == 2) {
            readBits(&b, 32), readBits(&b, 32);   // the least value and the step
            int64 valueBits = readBits(&b, 4) + 1;
            readBits(&b, 1);
            int64 stored = lookup == 1 ? lookupValues(entries, dimensions) : entries * dimensions;
            room += BOOK_STORED_ROOM * stored + BOOK_VALUE_ROOM * used * dimensions;
            values += used * dimensions;
            if (room <= LINK_BOOK_ROOM_MAX && b.at + stored * valueBits > b.bits) return 1;
            b.at += stored * valueBits;
        } else if (lookup != 0) {
            return 1;
        }
        if (room > LINK_BOOK_ROOM_MAX) {
            scan->refused = REFUSED_LINK_BOOKS;
            scan->figure = room;
            return 0;
        }
        if (codes > FILE_BOOK_CODES_MAX) {
            scan->refused = REFUSED_FILE_CODES;
            scan->figure = codes;
            return 0;
        }
        if (values > FILE_BOOK_VALUES_MAX) {
            scan->refused = REFUSED_FILE_VALUES;
            scan->figure = values;
            return 0;
        }
    }
    scan->bookCodes = codes;
    scan->bookValues = values;
    return 1;
}

// Where the decoder stands in a link, as the walk follows it.
enum OggLinkState : byte {
    LINK_OPENING,   // in the link's opening BOS pages, its Vorbis stream not found yet
    LINK_FOUND,     // the Vorbis stream found (its identification header read), more BOS pages may follow
    LINK_HEADERS,   // past the opening pages, the comment and setup headers still awaited
    LINK_AUDIO,     // decoding: each audio packet gives the frames its block and the one before it overlap in
    LINK_ENDED,     // the decoder stops here: no Vorbis stream, or headers or a set-up it refuses
};

// One link of the file as libvorbisfile reads it front to back, and libvorbis' own count of the
// frames its audio packets give: the first packet none, each later one a quarter of its block and
// of the block before it; a granule position at the start or the end of the stream cuts frames
// away, never more than the packet it comes with gives. The count is the decoder's own, so the
// length reserved for a stream is what decoding the file whole gives, whatever its pages claim.
// The decoder's counters are ints and 64-bit integers that wrap; so do these.
struct OggLink {
    OggLinkState     state;
    byte             strayBos;      // a BOS page of another stream came while the headers were awaited
    byte             again;         // the page that completes the headers is read again (every link after the first)
    int32            pages;         // pages met
    int32            serial;        // the Vorbis stream's serial number
    int32            headers;       // header packets read
    vorbis_info      info;          // set up at the link's first page, cleared at its end
    vorbis_comment   comment;
    vorbis_dsp_state dsp;           // set up in LINK_AUDIO: tells audio packets and their blocks
    vorbis_block     block;
    int64            frames;        // frames given so far
    long             blockFlag;     // the last audio packet's block: 0 short, 1 long
    int64            sequence;      // packet number of the last audio packet, -1 before the first
    int64            granule;       // the decoder's granule position, -1 while it has none
    int64            sampleCount;   // frames since the first packet or the last break in the numbers, -1 before
    int32            centre;        // where the next block's centre falls in the decoder's buffer
    int32            current;       // end of the frames in that buffer
    int32            returned;      // frames of it handed out; -1 before the first packet
};

static int32 wrap32(int64 value) { return (int32)(uint32)(uint64_t)value; }
static int64 wrapAdd(int64 a, int64 b) { return (int64)((uint64_t)a + (uint64_t)b); }
static int64 wrapSub(int64 a, int64 b) { return (int64)((uint64_t)a - (uint64_t)b); }

static void beginLink(OggLink* link, byte again) {
    memset(link, 0, sizeof(*link));
    link->state = LINK_OPENING;
    link->again = again;
    vorbis_info_init(&link->info);
    vorbis_comment_init(&link->comment);
}

// The frames the link gave, its decoder state released.
static int64 endLink(OggLink* link) {
    if (link->state == LINK_AUDIO) {
        vorbis_block_clear(&link->block);
        vorbis_dsp_clear(&link->dsp);
    }
    vorbis_comment_clear(&link->comment);
    vorbis_info_clear(&link->info);
    return link->frames;
}

// An audio packet the decoder takes, in its block bookkeeping (vorbis_synthesis_blockin, then
// every frame it holds handed out, as the reader takes them all before the next packet).
static void countBlock(OggLink* link, const ogg_packet* op) {
    if (link->current > link->returned && link->returned != -1) return;   // refused: frames not handed out
    long lastFlag = link->blockFlag;
    link->blockFlag = link->block.W;
    int64 overlap = vorbis_info_blocksize(&link->info, (int)lastFlag) / 4 +
                    vorbis_info_blocksize(&link->info, (int)link->blockFlag) / 4;
    if (link->sequence == -1 || link->sequence + 1 != op->packetno) {   // a break: the position is lost
        link->granule = -1;
        link->sampleCount = -1;
    }
    link->sequence = op->packetno;

    int32 half = vorbis_info_blocksize(&link->info, 1) / 2;
    int32 thisCentre = link->centre ? half : 0;
    int32 lastCentre = link->centre ? 0 : half;
    link->centre = link->centre ? 0 : half;
    if (link->returned == -1) {
        link->returned = thisCentre;
        link->current = thisCentre;
    } else {
        link->returned = lastCentre;
        link->current = wrap32((int64)lastCentre + overlap);
    }
    link->sampleCount = link->sampleCount == -1 ? 0 : wrapAdd(link->sampleCount, overlap);

    if (link->granule == -1) {
        if (op->granulepos != -1) {
            link->granule = op->granulepos;
            if (link->sampleCount > link->granule) {   // fewer frames than the packets gave: a cut
                int64 extra = wrapSub(link->sampleCount, link->granule);
                if (extra < 0) extra = 0;
                if (op->e_o_s) {   // the first page with a position is also the last: the end is cut
                    int32 held = wrap32((int64)link->current - link->returned);
                    if (extra > held) extra = held;
                    link->current = wrap32(link->current - extra);
                } else {           // else the start
                    link->returned = wrap32(wrapAdd(link->returned, extra));
                    if (link->returned > link->current) link->returned = link->current;
                }
            }
        }
    } else {
        link->granule = wrapAdd(link->granule, overlap);
        if (op->granulepos != -1 && link->granule != op->granulepos) {
            if (link->granule > op->granulepos) {
                int64 extra = wrapSub(link->granule, op->granulepos);
                if (extra && op->e_o_s) {   // the last packet ends short of its block
                    int32 held = wrap32((int64)link->current - link->returned);
                    if (extra > held) extra = held;
                    if (extra < 0) extra = 0;
                    link->current = wrap32(link->current - extra);
                }
            }
            link->granule = op->granulepos;   // otherwise the page is believed
        }
    }
    if (link->returned > -1 && link->returned < link->current) {
        link->frames += link->current - link->returned;
        link->returned = link->current;
    }
}

// The packets the link's stream holds now: headers while they are awaited, then audio. The
// setup header's codebooks are read first: books too large end the link before the decoder
// sets up any of them (scan->refused says why).
static void takePackets(OggLink* link, ogg_stream_state* stream, const ogg_page* page, OggScan* scan) {
    ogg_packet op;
    while (link->state == LINK_HEADERS) {
        int got = ogg_stream_packetout(stream, &op);
        if (got == 0) return;
        if (got > 0 && link->headers == VORBIS_HEADER_PACKETS - 1 && !checkCodebooks(&op, scan)) {
            link->state = LINK_ENDED;
            return;
        }
        if (got < 0 || vorbis_synthesis_headerin(&link->info, &link->comment, &op) != 0) {
            link->state = LINK_ENDED;
            return;
        }
        if (++link->headers < VORBIS_HEADER_PACKETS) continue;
        if (vorbis_synthesis_init(&link->dsp, &link->info) != 0) {   // it has released what it set up
            link->state = LINK_ENDED;
            return;
        }
        vorbis_block_init(&link->dsp, &link->block);
        link->state = LINK_AUDIO;
        link->blockFlag = 0;
        link->sequence = -1;
        link->granule = -1;
        link->sampleCount = -1;
        link->centre = vorbis_info_blocksize(&link->info, 1) / 2;
        link->current = link->centre;
        link->returned = -1;
        if (link->again && page) ogg_stream_pagein(stream, (ogg_page*)page);   // read again, as a gap and its packets
    }
    while (link->state == LINK_AUDIO) {
        int got = ogg_stream_packetout(stream, &op);
        if (got == 0) return;
        if (got < 0) continue;   // a gap: the decoder goes on after it
        if (vorbis_synthesis_trackonly(&link->block, &op) == 0) countBlock(link, &op);
    }
}

// One page, as the decoder meets it in the link, after skipped bytes that were no page; 1 when
// the page begins the next link instead.
static byte linkPage(OggLink* link, ogg_stream_state* stream, ogg_page* page, int64 skipped, OggScan* scan) {
    int32 serial = ogg_page_serialno(page);
    byte bos = ogg_page_bos(page) ? 1 : 0;
    byte first = link->pages++ == 0 && link->again;   // the BOS page that began a later link, read without a reach
    if (link->state < LINK_AUDIO && !first && skipped >= HEADER_PAGE_REACH) link->state = LINK_ENDED;
    switch (link->state) {
    case LINK_OPENING: {
        if (!bos) {
            link->state = LINK_ENDED;
            return 0;
        }
        ogg_stream_reset_serialno(stream, serial);
        ogg_stream_pagein(stream, page);
        ogg_packet op;
        if (ogg_stream_packetout(stream, &op) > 0 && vorbis_synthesis_idheader(&op)) {
            if (vorbis_synthesis_headerin(&link->info, &link->comment, &op) != 0) {
                link->state = LINK_ENDED;
                return 0;
            }
            link->state = LINK_FOUND;
            link->serial = serial;
            link->headers = 1;
        }
        return 0;
    }
    case LINK_FOUND:
        if (serial == link->serial) {
            ogg_stream_pagein(stream, page);
            link->state = LINK_HEADERS;
            takePackets(link, stream, page, scan);
        } else if (!bos) {   // the opening pages are over; this page is passed by
            link->state = LINK_HEADERS;
            takePackets(link, stream, page, scan);
        }
        return 0;
    case LINK_HEADERS:
        if (serial == link->serial) {
            ogg_stream_pagein(stream, page);
            takePackets(link, stream, page, scan);
        } else if (bos) {
            if (link->strayBos) link->state = LINK_ENDED;   // the link ended before its headers did
            link->strayBos = 1;
        }
        return 0;
    case LINK_AUDIO:
        if (serial != link->serial) return bos;   // another stream's page, or the next link's first
        ogg_stream_pagein(stream, page);
        takePackets(link, stream, nullptr, scan);
        return 0;
    case LINK_ENDED:
        return 0;
    }
    return 0;
}

// Walks the pages as the decoder will read them (a page that fails its check is skipped, as
// the decoder skips it): the links begun, no further than limit + 1, and the frames decoding
// gives. A BOS page after other pages begins a new link for the count; the decoder itself
// moves on to a new link at a BOS page of another stream than the one it decodes, and stops at
// a link it cannot decode. The walk stops at a link whose codebooks are too large, and once
// the frames counted pass what the sound memory could ever hold.
static OggScan scanOgg(const unsigned char* data, int64 size, int32 limit) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 0);
    OggScan scan = {};
    OggLink link;
    beginLink(&link, 0);
    byte ended = 0;       // the decoder has stopped: nothing after counts
    int64 skipped = 0;    // bytes since the last page that were no page
    int64 at = 0;
    int32 linkNumber = 1;
    while (scan.links <= limit && !scan.refused && !scan.pastBudget) {
        ogg_page page;
        long found = ogg_sync_pageseek(&sync, &page);
        if (found > 0) {
            if (ogg_page_bos(&page)) scan.links++;
            if (!ended && linkPage(&link, &stream, &page, skipped, &scan)) {
                scan.frames += endLink(&link);
                beginLink(&link, 1);
                linkNumber++;
                linkPage(&link, &stream, &page, skipped, &scan);
            }
            if (link.state == LINK_ENDED) ended = 1;
            if (scan.refused) scan.link = linkNumber;
            // frames only grow: past the budget here, the file never fits
            if (8 * (scan.frames + link.frames) >= SOUND_MEMORY_BUDGET) scan.pastBudget = 1;
            skipped = 0;
            continue;
        }
        if (found < 0) {   // bytes skipped up to the next page
            skipped -= found;
            continue;
        }
        if (at >= size) break;
        int64 n = size - at < LINK_SCAN_BYTES ? size - at : LINK_SCAN_BYTES;
        char* buffer = ogg_sync_buffer(&sync, (long)n);
        if (!buffer) break;
        memcpy(buffer, data + at, (size_t)n);
        ogg_sync_wrote(&sync, (long)n);
        at += n;
    }
    if (scan.pastBudget && at >= size) {   // stopped at the last page: the count is the whole file's
        ogg_page page;
        long found;
        while ((found = ogg_sync_pageseek(&sync, &page)) < 0) {}
        if (found == 0) scan.pastBudget = 0;
    }
    scan.frames += endLink(&link);
    ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    return scan;
}

// The line for a file whose codebooks the walk refused, kept in refusal and printed.
static void refuseBooks(const AssetEntry* entry, const OggScan* scan) {
    SoundSystem* sound = &engine->sound;
    sound->refusedSound = entry->path;
    long long figure = (long long)scan->figure;
    int link = (int)scan->link;
    if (scan->refused == REFUSED_BOOK) {
        snprintf(sound->refusal, sizeof sound->refusal,
                 "has a codebook of %lld entries (link %d), and a sound's codebooks hold at most %lld entries each",
                 figure, link, (long long)BOOK_ENTRIES_MAX);
    } else if (scan->refused == REFUSED_LINK_BOOKS) {
        snprintf(sound->refusal, sizeof sound->refusal,
                 "has codebooks that take at least %.1f MB to set up in one link (link %d), and a link's may take "
                 "%.0f MB",
                 (f64)figure / REFUSAL_MEGABYTE, link, (f64)LINK_BOOK_ROOM_MAX / REFUSAL_MEGABYTE);
    } else if (scan->refused == REFUSED_FILE_CODES) {
        snprintf(sound->refusal, sizeof sound->refusal,
                 "has codebooks of at least %lld entries in use over its links (up to link %d), and a sound's may "
                 "have %lld",
                 figure, link, (long long)FILE_BOOK_CODES_MAX);
    } else {
        snprintf(sound->refusal, sizeof sound->refusal,
                 "has codebooks that unpack at least %lld values over its links (up to link %d), and a sound's may "
                 "unpack %lld",
                 figure, link, (long long)FILE_BOOK_VALUES_MAX);
    }
    printf("Sound %s %s\n", entry->path, sound->refusal);
}

// Opens the decoder on a catalogued file (m is filled here and must outlive file); 0, the
// decoder's negative error code, or SOUND_REFUSED (its line printed). The page walk runs
// first and fills scan, and the decoder never sees a file it refuses: one chained from more
// links than a sound has, one whose codebooks are too large (refusal set), and one whose
// frames need the whole sound memory or more (refused for room: refusedBytes is the walk's
// count, or where it stopped past the budget).
static int openOgg(OggVorbis_File* file, OggMemory* m, const AssetEntry* entry, OggScan* scan) {
    m->data = (const unsigned char*)entry->data;
    m->size = entry->data && entry->size > 0 ? entry->size : 0;
    m->at = 0;
    *scan = scanOgg(m->data, m->size, SOUND_LINKS_MAX);
    memset(file, 0, sizeof(*file));
    if (scan->links > SOUND_LINKS_MAX) return TOO_MANY_LINKS;
    if (scan->refused) {
        refuseBooks(entry, scan);
        return SOUND_REFUSED;
    }
    if (8 * scan->frames >= SOUND_MEMORY_BUDGET) {   // never fits, however much is free
        SoundSystem* sound = &engine->sound;
        printf("Not enough sound memory\n");
        sound->refusedSound = entry->path;
        sound->refusedBytes = 8 * scan->frames;
        sound->refusedAtLeast = scan->pastBudget;
        return SOUND_REFUSED;
    }
    return ov_open_callbacks(m, file, nullptr, 0, OGG_FROM_MEMORY);   // a failed open has cleared file itself
}

// Reads up to frames frames as left/right floats into out (a mono file's right is 0, a third
// channel onwards is left out); returns the frames written, fewer only at the end or on an error.
static int32 readFrames(OggVorbis_File* file, f32* out, int32 frames) {
    int32 written = 0;
    while (written < frames) {
        float** pcm = nullptr;
        int link = 0;
        long got = ov_read_float(file, &pcm, frames - written, &link);
        if (got == OV_HOLE) continue;   // a gap in the data: the decoder goes on after it
        if (got <= 0) break;
        vorbis_info* info = ov_info(file, link);
        int32 channels = info ? info->channels : 1;
        for (long k = 0; k < got; k++) {
            out[2 * (written + k)] = clampf(pcm[0][k], -1.0f, 1.0f);
            out[2 * (written + k) + 1] = channels > 1 ? clampf(pcm[1][k], -1.0f, 1.0f) : 0.0f;
        }
        written += (int32)got;
    }
    return written;
}

// Clip records

// The first clip whose open stream decoder reads these file bytes, or null.
static SoundClip* streamReading(const char* bytes) {
    SoundSystem* sound = &engine->sound;
    for (int32 i = 0; i < SOUND_CLIPS_MAX; i++) {
        SoundClip* clip = &sound->clips[i];
        if (clip->used && clip->decoder && clip->decoder->memory.data == (const unsigned char*)bytes) return clip;
    }
    return nullptr;
}

// Closes a clip's stream decoder, when it has one. File bytes it owns go to the next stream
// still reading them, and are released only when none is left.
static void closeDecoder(SoundClip* clip) {
    if (clip->decoder) {
        ov_clear(&clip->decoder->file);
        TRACKED_FREE(clip->decoder);
        clip->decoder = nullptr;
    }
    if (clip->ownedFile) {
        SoundClip* heir = streamReading(clip->ownedFile);
        if (heir) {
            heir->ownedFile = clip->ownedFile;
            heir->ownedFileFromCHeap = clip->ownedFileFromCHeap;
        } else if (clip->ownedFileFromCHeap) {
            free(clip->ownedFile);
        } else {
            TRACKED_FREE(clip->ownedFile);
        }
        clip->ownedFile = nullptr;
    }
}

// Releases everything a clip owns and frees the record; memoryUsed is the caller's business.
static void releaseClip(SoundClip* clip) {
    if (clip->samples) {
        TRACKED_FREE(clip->samples);
        clip->samples = nullptr;
    }
    closeDecoder(clip);
    clip->used = 0;
}

static byte clipIsPlayed(const SoundClip* clip) {
    SoundSystem* sound = &engine->sound;
    for (int32 i = 0; i < SOUND_CHANNELS_MAX; i++) {
        if (sound->channels[i].active && sound->channels[i].clip == clip) return 1;
    }
    return 0;
}

// Counts size more bytes of clip samples, evicting clips that no active channel plays in record
// order until it fits below the budget; 0 when it cannot. The clip of a play being started is
// never taken: its channel is already active.
static byte reserveSoundMemory(int64 size) {
    SoundSystem* sound = &engine->sound;
    if ((int64)sound->memoryUsed + size >= SOUND_MEMORY_BUDGET) {
        for (int32 i = 0; i < SOUND_CLIPS_MAX; i++) {
            if ((int64)sound->memoryUsed + size < SOUND_MEMORY_BUDGET) break;
            SoundClip* clip = &sound->clips[i];
            if (!clip->used || clipIsPlayed(clip)) continue;
            sound->memoryUsed -= 4 * clip->total;
            releaseClip(clip);
        }
    }
    if ((int64)sound->memoryUsed + size >= SOUND_MEMORY_BUDGET) return 0;
    sound->memoryUsed += (int32)size;
    return 1;
}

// A stream decoded to its end: the decoder closed and, should it have ended short of the room
// the page walk counted, the room it did not fill given back, so total is the sound's length
// from now on.
static void endStream(SoundClip* clip) {
    clip->streaming = 0;
    closeDecoder(clip);
    if (clip->decoded < clip->total) {
        engine->sound.memoryUsed -= 4 * (clip->total - clip->decoded);
        clip->samples = (f32*)TRACKED_REALLOC(clip->samples, 4 * (int64)clip->decoded);
        clip->total = clip->decoded;
        if (clip->sampleRate) clip->seconds = (f32)((f64)(clip->decoded / 2) / (f64)clip->sampleRate);
    }
}

// The tweak entry of a sound's identity (null: the first empty entry), or null.
static SoundTweak* findTweak(const char* identity) {
    for (int32 i = 0; i < SOUND_TWEAKS_MAX; i++) {
        if (engine->sound.tweaks[i].assetName == identity) return &engine->sound.tweaks[i];
    }
    return nullptr;
}

static void uploadMix(ALuint buffer) {
    int16_t pcm[SOUND_MIX_FLOATS];
    convertMix(pcm);
    alBufferData(buffer, AL_FORMAT_STEREO16, pcm, SOUND_BUFFER_BYTES, SOUND_RATE);
}

void initSound() {
    SoundSystem* sound = &engine->sound;
    sound->masterVolume = 1.0f;
    printf("Openal initing\n");

    alDevice = alcOpenDevice(nullptr);
    if (!alDevice) {
        printf("No sound device could be opened. To run without sound, use openal-soft's null driver: "
               "start the program with ALSOFT_DRIVERS=null in its environment\n");
    }
    ENGINE_ASSERT(alDevice != nullptr);
    if (!alcIsExtensionPresent(nullptr, "ALC_ENUMERATION_EXT")) printf("Openal device enum isn't supported\n");

    alContext = alcCreateContext(alDevice, nullptr);
    ENGINE_ASSERT(alContext != nullptr);
    ENGINE_ASSERT(alcMakeContextCurrent(alContext) == ALC_TRUE);

    alGenSources(1, &alSource);
    alGenBuffers(SOUND_OUTPUT_BUFFERS, alBuffers);

    const ALfloat listenerPosition[3] = {0.0f, 0.0f, 1.0f};
    const ALfloat listenerVelocity[3] = {0.0f, 0.0f, 0.0f};
    const ALfloat listenerOrientation[6] = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f};
    alListenerfv(AL_POSITION, listenerPosition);
    alListenerfv(AL_VELOCITY, listenerVelocity);
    alListenerfv(AL_ORIENTATION, listenerOrientation);
    alSourcef(alSource, AL_PITCH, 1.0f);
    alSourcef(alSource, AL_GAIN, 1.0f);
    alSourcei(alSource, AL_LOOPING, AL_FALSE);

    static const byte silence[SOUND_BUFFER_BYTES] = {};
    for (int32 b = 0; b < SOUND_OUTPUT_BUFFERS; b++) {
        alBufferData(alBuffers[b], AL_FORMAT_STEREO16, silence, SOUND_BUFFER_BYTES, SOUND_RATE);
    }
    checkAlError(__LINE__);

    alSourceQueueBuffers(alSource, SOUND_OUTPUT_BUFFERS, alBuffers);
    alSourcePlay(alSource);
    checkAlError(__LINE__);
}

void updateSound() {
    streamClips();

    ALint processed = 0;
    alGetSourcei(alSource, AL_BUFFERS_PROCESSED, &processed);
    int32 refilled = 0;
    for (int32 b = 0; b < processed && b < SOUND_OUTPUT_BUFFERS; b++) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(alSource, 1, &buffer);
        mixChannels();
        uploadMix(buffer);
        checkAlError(__LINE__);
        alSourceQueueBuffers(alSource, 1, &buffer);
        refilled++;
    }
    if (refilled > 0) {
        ALint state = 0;
        alGetSourcei(alSource, AL_SOURCE_STATE, &state);
        if (state == AL_STOPPED) alSourcePlay(alSource);
    }
    checkAlError(__LINE__);
}

void shutdownSound() {
    SoundSystem* sound = &engine->sound;
    for (int32 i = 0; i < SOUND_CLIPS_MAX; i++) {
        if (sound->clips[i].used) releaseClip(&sound->clips[i]);
    }
    if (!alDevice) return;   // never started (tests of the mixer alone)
    alDeleteSources(1, &alSource);
    alDeleteBuffers(SOUND_OUTPUT_BUFFERS, alBuffers);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(alContext);
    alcCloseDevice(alDevice);
    alContext = nullptr;
    alDevice = nullptr;
    alSource = 0;
}

void checkAlError(int32 site) {
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        printf("Openal is in error state %d (line: %d)\n", (int)error, (int)site);
        ENGINE_ASSERT(0);
    }
}

byte soundOutputPlaying() {
    if (!alDevice) return 0;
    ALint state = 0;
    alGetSourcei(alSource, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING ? 1 : 0;
}

// Four floats of the mixer's inner loop; each lane is an ordinary float operation, so a lane
// gives the bits the one-at-a-time loop gives.
typedef f32   MixLanes __attribute__((vector_size(16)));
typedef int32 MixIndexLanes __attribute__((vector_size(16)));
constexpr int32 MIX_LANES = 4;

// mix[k] += from[k] * g for k below n, with g = (f32)((first + k) & ~1) * step + start: the gain
// of float first + k's frame.
static void mixRun(f32* __restrict mix, const f32* __restrict from, int32 n, int32 first, f32 start, f32 step) {
    int32 k = 0;
    if (step == 0.0f) {
        // A steady gain: (f32)index * 0 + start is start (a zero of either sign adds nothing to a mix that starts at +0).
        for (; k + MIX_LANES <= n; k += MIX_LANES) {
            MixLanes in, out;
            memcpy(&in, from + k, sizeof in);
            memcpy(&out, mix + k, sizeof out);
            out += in * start;
            memcpy(mix + k, &out, sizeof out);
        }
    }
    const MixIndexLanes offsets = {0, 1, 2, 3};
    for (; k + MIX_LANES <= n; k += MIX_LANES) {
        MixIndexLanes index = (first + k + offsets) & ~1;
        MixLanes g = __builtin_convertvector(index, MixLanes) * step + start;
        MixLanes in, out;
        memcpy(&in, from + k, sizeof in);
        memcpy(&out, mix + k, sizeof out);
        out += in * g;
        memcpy(mix + k, &out, sizeof out);
    }
    for (; k < n; k++) {
        f32 g = (f32)((first + k) & ~1) * step + start;
        mix[k] += from[k] * g;
    }
}

void mixChannels() {
    SoundSystem* sound = &engine->sound;
    f32* mix = sound->mix;
    for (int32 i = 0; i < SOUND_MIX_FLOATS; i++) mix[i] = 0.0f;

    for (int32 c = 0; c < SOUND_CHANNELS_MAX; c++) {
        SoundChannel* channel = &sound->channels[c];
        if (!channel->active || !channel->playing) continue;
        SoundClip* clip = channel->clip;
        if (!clip) continue;
        if (clip->streaming && clip->decoded - channel->position < SOUND_MIX_FLOATS) continue;

        channel->volume = clampf(channel->volume, 0.0f, 1.0f);
        f32 gain = channelGain(channel);
        f32 start = gain;
        f32 step = 0.0f;
        if (gain != channel->lastGain) {
            start = channel->lastGain;
            step = (gain - channel->lastGain) / (f32)SOUND_MIX_FLOATS;
        }
        channel->lastGain = gain;

        // Each float goes straight into the mix with its frame's gain; a frame that the
        // channel does not reach adds nothing, as a zeroed buffer would.
        byte ended = 0;
        int32 filled = 0;
        while (filled < SOUND_MIX_FLOATS && !ended) {
            int32 n = SOUND_MIX_FLOATS - filled;
            int32 left = clip->total - channel->position;
            if (left < n) n = left;
            if (n < 0) n = 0;
            mixRun(mix + filled, clip->samples + channel->position, n, filled, start, step);
            channel->position += n;
            filled += n;
            // A stream may still end shorter than its room: the gate above keeps it ahead
            if (!clip->streaming && channel->position >= clip->total - 1) {
                if (channel->looping && clip->total > 0) {
                    channel->position = 0;
                } else {
                    ended = 1;
                }
            }
        }
        if (ended) stopChannel(channel);
    }

    for (int32 i = 0; i < SOUND_MIX_FLOATS; i++) mix[i] = clampf(mix[i], -1.0f, 1.0f);
}

void streamClips() {
    SoundSystem* sound = &engine->sound;
    for (int32 i = 0; i < SOUND_CLIPS_MAX; i++) {
        SoundClip* clip = &sound->clips[i];
        if (!clip->used || !clip->streaming) continue;
        // Never past the room reserved: a file that gives more than the walk counted ends there
        int32 left = clip->total - clip->decoded;
        int32 asked = (left < SOUND_STREAM_STEP_FLOATS ? left : SOUND_STREAM_STEP_FLOATS) / 2;
        int32 frames = 0;
        if (clip->decoder && asked > 0) frames = readFrames(&clip->decoder->file, clip->samples + clip->decoded, asked);
        clip->decoded += 2 * frames;
        if (frames < asked || clip->decoded >= clip->total) endStream(clip);   // the end of the file or of its room
    }
}

int16_t mixToSample(f32 f) {
    if (std::isnan(f)) return 0;
    f32 v = f * 32768.0f;
    if (v >= 32767.0f) return 32767;
    if (v <= -32768.0f) return -32768;
    return (int16_t)(int32)v;
}

void convertMix(int16_t* out) {
    const f32* mix = engine->sound.mix;
    for (int32 i = 0; i < SOUND_MIX_FLOATS; i++) out[i] = mixToSample(mix[i]);
}

// Fails a play: the channel is stopped and a clip made by this call released.
static SoundChannel* failPlay(SoundChannel* channel, SoundClip* madeClip) {
    if (madeClip) {
        releaseClip(madeClip);
        channel->clip = nullptr;
    }
    stopChannel(channel);
    return nullptr;
}

// Opens the stream and reserves room for the whole sound, as long as decoding it gives; 0 when
// that fails (message printed; a refusal for room is noted for the caller to tell). A file that
// gives no audio at all is refused: a music of it would end before it is heard.
static byte startStream(SoundClip* clip, const AssetEntry* file) {
    SoundSystem* sound = &engine->sound;
    clip->decoder = (SoundStream*)TRACKED_CALLOC(sizeof(SoundStream));
    OggScan scan;
    int error = openOgg(&clip->decoder->file, &clip->decoder->memory, file, &scan);
    int64 frames = scan.frames;
    if (error != 0) {
        TRACKED_FREE(clip->decoder);   // a failed open has cleared the decoder already
        clip->decoder = nullptr;
        if (error != SOUND_REFUSED) printf("Stb vorbis failed to start stream with error %d\n", error);
        return 0;
    }
    vorbis_info* info = ov_info(&clip->decoder->file, -1);
    clip->sampleRate = info ? (uint32)info->rate : 0;
    if (frames == 0) {
        printf("Sound %s holds no audio to play\n", file->path);
        return 0;   // the caller's release closes the decoder
    }
    int64 bytes = 8 * frames;   // two channels of 32-bit floats
    clip->samples = soundAlloc(bytes);
    if (!clip->samples) {
        sound->refusedSound = file->path;
        sound->refusedBytes = bytes;
        return 0;
    }
    clip->total = (int32)(2 * frames);   // below the budget's floats once soundAlloc took it
    clip->decoded = 0;
    clip->seconds = clip->sampleRate ? (f32)((f64)frames / (f64)clip->sampleRate) : 0.0f;
    return 1;
}

// Decodes the whole file into two channels of floats; 0 when that fails (message printed).
static byte decodeWhole(SoundClip* clip, const AssetEntry* file) {
    SoundSystem* sound = &engine->sound;
    OggVorbis_File vf;
    OggMemory memory;
    OggScan scan;
    int error = openOgg(&vf, &memory, file, &scan);
    if (error != 0) {
        if (error != SOUND_REFUSED) printf("Stb vorbis failed to decode with sample count %d\n", 2 * DECODE_FAILED);
        return 0;
    }
    vorbis_info* info = ov_info(&vf, -1);   // the first link's: a stream is read past it
    uint32 rate = info ? (uint32)info->rate : 0;
    // Decoded into a growing C-heap block, never past the sound memory: the length a file
    // announces is not trusted.
    const int64 roomMax = SOUND_MEMORY_BUDGET / 8 + DECODE_STEP_FRAMES;
    int64 room = DECODE_FIRST_FRAMES;
    int64 frames = 0;
    f32* pcm = (f32*)malloc((size_t)(8 * room));
    byte tooLong = 0;
    while (pcm) {
        if (8 * frames >= SOUND_MEMORY_BUDGET) {
            tooLong = 1;
            break;
        }
        if (frames + DECODE_STEP_FRAMES > room) {
            room = 2 * room < roomMax ? 2 * room : roomMax;
            f32* grown = (f32*)realloc(pcm, (size_t)(8 * room));
            if (!grown) break;
            pcm = grown;
        }
        int32 got = readFrames(&vf, pcm + 2 * frames, DECODE_STEP_FRAMES);
        frames += got;
        if (got < DECODE_STEP_FRAMES) break;
    }
    ov_clear(&vf);
    int64 total = 2 * frames;
    int64 bytes = 4 * total;
    if (!pcm || tooLong || bytes >= SOUND_MEMORY_BUDGET || (int64)sound->memoryUsed + bytes > INT32_LIMIT) {
        printf("Not enough sound memory\n");
        sound->refusedSound = file->path;
        // The size the walk counted: a decode cut at the budget tells only where it stopped
        sound->refusedBytes = 8 * scan.frames > bytes ? 8 * scan.frames : bytes;
        free(pcm);
        return 0;
    }
    clip->sampleRate = rate;
    clip->total = (int32)total;
    clip->samples = (f32*)TRACKED_MALLOC(bytes > 0 ? bytes : 1);
    sound->memoryUsed += (int32)bytes;
    if (bytes > 0) memcpy(clip->samples, pcm, (size_t)bytes);
    free(pcm);
    return 1;
}

SoundChannel* playSound(const char* name, const char* tag, byte streamed, byte looping) {
    SoundSystem* sound = &engine->sound;
    SoundChannel* channel = nullptr;
    for (int32 i = 0; i < SOUND_CHANNELS_MAX; i++) {
        if (!sound->channels[i].active) {
            channel = &sound->channels[i];
            break;
        }
    }
    if (!channel) {
        printf("There are no more sound channels\n");
        ENGINE_ASSERT(0);
        return nullptr;
    }
    sound->refusedSound = nullptr;
    sound->refusedBytes = 0;
    sound->refusedAtLeast = 0;
    sound->refusal[0] = 0;
    memset(channel, 0, sizeof(SoundChannel));
    channel->volume = 1.0f;
    channel->playing = 1;
    channel->active = 1;
    channel->looping = looping ? 1 : 0;
    if (tag) channel->tag = COPY_STRING(tag);

    AssetEntry* candidates[ASSETS_MAX];
    int32 count = 0;
    if (name) findAllAssets(name, ASSET_OGG, candidates, &count);
    if (count == 0) {
        printf("No sounds match name %s\n", name ? name : "(null)");
        return failPlay(channel, nullptr);
    }
    AssetEntry* picked = candidates[randInt(0, count - 1)];
    const char* identity = picked->path;
    AssetEntry* file = findAsset(identity, ASSET_OGG);
    if (!file) file = picked;

    SoundTweak* tweak = findTweak(identity);
    channel->assetVolume = tweak ? tweak->volume : 1.0f;
    channel->lastGain = channelGain(channel);

    for (int32 i = 0; i < SOUND_CLIPS_MAX; i++) {
        SoundClip* shared = &sound->clips[i];
        if (!shared->used || shared->name != identity) continue;
        if (streamed && !shared->streaming && shared->total == 0) {   // as when the music decodes the file itself
            printf("Sound %s holds no audio to play\n", file->path);
            return failPlay(channel, nullptr);
        }
        channel->clip = shared;
        channel->position = 0;
        return channel;
    }

    SoundClip* clip = nullptr;
    for (int32 i = 0; i < SOUND_CLIPS_MAX; i++) {
        if (!sound->clips[i].used) {
            clip = &sound->clips[i];
            break;
        }
    }
    if (!clip) {
        printf("There are no more sounds\n");
        return failPlay(channel, nullptr);
    }
    memset(clip, 0, sizeof(SoundClip));
    clip->used = 1;
    clip->streaming = streamed ? 1 : 0;
    clip->name = identity;
    channel->clip = clip;

    byte ok = streamed ? startStream(clip, file) : decodeWhole(clip, file);
    if (!ok) return failPlay(channel, clip);
    if (clip->sampleRate != (uint32)SOUND_RATE) {
        // Played as it is, never resampled: said once, when the clip is made
        f64 speed = clip->sampleRate ? (f64)SOUND_RATE / (f64)clip->sampleRate : 0.0;
        printf("Sound %s is written at %u Hz and plays at %d Hz, at %.2f times its speed and pitch: "
               "write sounds at %d Hz\n",
               file->path, clip->sampleRate, SOUND_RATE, speed, SOUND_RATE);
    }
    return channel;
}

SoundChannel* playEffect(const char* name, const char* tag) { return playSound(name, tag, 0, 0); }

SoundChannel* playMusic(const char* name, const char* tag) { return playSound(name, tag, 1, 1); }

void stopChannel(SoundChannel* channel) {
    channel->active = 0;
    if (channel->tag) {
        TRACKED_FREE(channel->tag);
        channel->tag = nullptr;
    }
}

void stopChannelsByTag(const char* tag) {
    SoundSystem* sound = &engine->sound;
    for (int32 i = 0; i < SOUND_CHANNELS_MAX; i++) {
        SoundChannel* channel = &sound->channels[i];
        if (channel->active && stringsEqual(channel->tag, tag)) stopChannel(channel);
    }
}

f32 channelGain(const SoundChannel* channel) {
    return channel->assetVolume * channel->volume * engine->sound.masterVolume;
}

f32* soundAlloc(int64 size) {
    if (!reserveSoundMemory(size)) {
        printf("Not enough sound memory\n");
        return nullptr;
    }
    return (f32*)TRACKED_CALLOC(size);
}

void setSoundTweak(const char* name, f32 volume) {
    if (!name) return;
    AssetEntry* entry = findAsset(name, ASSET_OGG);
    if (!entry) return;
    const char* identity = entry->path;
    SoundTweak* chosen = findTweak(identity);
    if (!chosen) chosen = findTweak(nullptr);   // the first empty entry
    ENGINE_ASSERT(chosen != nullptr);
    chosen->assetName = identity;
    chosen->volume = volume;
}

void soundReleaseFile(const char* path) {
    SoundSystem* sound = &engine->sound;
    // The bytes first: a stream decodes the first entry in use with its path, whichever entry
    // of the path it was picked through, so several streams may read one entry's bytes. The
    // first of them owns the bytes from now on; the others read them under that one owner.
    AssetEntry* files[ASSETS_MAX];
    int32 count = 0;
    findAllAssets(path, ASSET_OGG, files, &count);
    for (int32 i = 0; i < count; i++) {
        AssetEntry* file = files[i];
        if (!file->data || strcmp(file->path, path) != 0) continue;
        SoundClip* owner = streamReading(file->data);
        if (!owner) continue;
        owner->ownedFile = file->data;
        owner->ownedFileFromCHeap = file->dataFromCHeap;
        file->data = nullptr;
    }
    // Then the clips of the path, compared as text: each entry of the path is about to go
    for (int32 i = 0; i < SOUND_CLIPS_MAX; i++) {
        SoundClip* clip = &sound->clips[i];
        if (!clip->used || !clip->name || strcmp(clip->name, path) != 0) continue;
        if (clipIsPlayed(clip)) {
            clip->name = nullptr;
            continue;
        }
        sound->memoryUsed -= 4 * clip->total;
        releaseClip(clip);   // bytes it owned pass to another stream that reads them
    }
}

void soundBatchBegin() {}

void soundBatchEnd() {}

void soundReserved() {}
