// The in-memory zip reader of zip mods: a walk over the local file headers of an archive
// held in memory (the central directory is never read), stored members copied and deflated
// ones inflated by zlib's raw inflate. The archive is outside data: every field is checked
// against what remains of it, and only members whose content came out whole and matches its
// CRC-32 are listed.
// Leans on zlib and tracked memory.
#pragma once
#include "types.h"

constexpr int32    ZIP_ENTRIES_MAX          = 2048;       // members listed from one archive; the rest is left out with a message
constexpr uint32   ZIP_LOCAL_SIGNATURE      = 0x04034B50; // a local file header: a member follows
constexpr uint32   ZIP_DESCRIPTOR_SIGNATURE = 0x08074B50; // a data descriptor (not parsed)
constexpr uint32   ZIP_CENTRAL_SIGNATURE    = 0x02014B50; // the central directory: the members are over
constexpr uint32   ZIP_EXTRA_SIGNATURE      = 0x08064B50; // an archive extra data record: the members are over
constexpr uint32   ZIP_END_SIGNATURE        = 0x06054B50; // the end of central directory record
constexpr int64    ZIP_DESCRIPTOR_SIZE      = 16;         // a data descriptor with its signature and 32-bit sizes
constexpr int64    ZIP_DESCRIPTOR64_SIZE    = 24;         // one with 64-bit sizes
constexpr int32    ZIP_HEADER_SIZE          = 30;         // bytes of a local header before the name
constexpr uint16_t ZIP_METHOD_STORED        = 0;          // member data is the content
constexpr uint16_t ZIP_METHOD_DEFLATED      = 8;          // member data is raw deflate
constexpr uint16_t ZIP_FLAG_ENCRYPTED       = 1;          // general purpose bit 0
constexpr uint16_t ZIP_FLAG_SIZES_AFTER     = 8;          // general purpose bit 3: sizes and CRC in a data descriptor after the data
constexpr int64    ZIP_MEMBER_MAX           = 100 << 20;  // declared uncompressed bytes of one member, at most
constexpr int64    ZIP_TOTAL_MAX            = 256 << 20;  // declared uncompressed bytes of all listed members, at most
constexpr int32    ZIP_BLOCKS_PER_MEMBER    = 3;          // tracked blocks a listed member comes to (name, content, catalogue path)
constexpr int32    ZIP_TRACKED_HEADROOM     = 1024;       // tracked-table slots a listing leaves free for the rest of the program
constexpr int32    ZIP_REPORT_SIZE          = 512;        // bytes kept of the reader's first message, NUL included

// One listed member: its local header and the tracked buffers it owns.
struct ZipEntry {
    uint32   signature;          // ZIP_LOCAL_SIGNATURE
    uint16_t version;            // version needed to extract
    uint16_t flags;              // general purpose bits
    uint16_t method;             // ZIP_METHOD_STORED or ZIP_METHOD_DEFLATED
    uint16_t modTime;            // last modification time
    uint16_t modDate;            // last modification date
    uint32   crc32;              // CRC-32 of the content as the header gives it; a member that fails it is skipped
    uint32   compressedSize;     // bytes of member data in the archive
    uint32   uncompressedSize;   // bytes of the member's content
    uint16_t nameLength;         // bytes of the name
    uint16_t extraLength;        // bytes of the extra field (skipped, not kept)
    char*    name;               // tracked, nameLength + 1 bytes, NUL-terminated
    byte*    uncompressed;       // tracked, uncompressedSize + 1 bytes: the whole content and a NUL; null once taken over
};

// The listing of one archive.
struct ZipFile {
    ZipEntry entries[ZIP_ENTRIES_MAX];   // members in archive order
    uint32   count;                      // members listed
    char     report[ZIP_REPORT_SIZE];    // for the screen: why the listing stopped, else the first member skipped
                                         // or the first thing amiss that lost nothing (a data descriptor after
                                         // the last member); empty when it printed nothing
    byte     stopped;                    // 1 when the listing ended, with a message, before the archive's members
                                         // did: what follows in the archive was not read
};

// Reading and releasing
void unzipMemory(const char* data, int32 size, ZipFile* zip);   // releases what zip held, then lists the archive's members; stops at the
                                                                 // first header that is not a member, at damage or at a member written
                                                                 // by a streaming tool (sizes after its data), with a message (a data
                                                                 // descriptor after the last member has one too, and is no stop); skips,
                                                                 // with a message, a member it cannot take or whose CRC-32 fails
void freeZipFile(ZipFile* zip);                                  // releases every listed member's buffers; count 0, no report, not stopped
