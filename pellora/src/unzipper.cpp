// The zip reader: local headers walked in 64-bit arithmetic against what remains of the
// archive, stored members copied, deflated ones inflated straight from the archive bytes into
// the member's buffer (zlib raw inflate, window bits -15), each content checked against its
// CRC-32 (zlib's). Leans on zlib and tracked memory.
#include "unzipper.h"

#include <zlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "memoryTools.h"

constexpr int32 ZIP_NAME_SHOWN = 64;  // characters of a member's name that a message gives

// What became of one member's content.
enum MemberResult {
    MEMBER_WHOLE,     // exactly the declared bytes came out
    MEMBER_SKIPPED,   // dropped with a message; the listing goes on
    MEMBER_FATAL,     // dropped with a message; the listing ends (the inflater failed)
};

static uint16_t read16(const byte* p) { return (uint16_t)(p[0] | p[1] << 8); }

static uint32 read32(const byte* p) {
    return (uint32)p[0] | (uint32)p[1] << 8 | (uint32)p[2] << 16 | (uint32)p[3] << 24;
}

// The header fields of the 30 bytes at p.
static void readLocalHeader(const byte* p, ZipEntry* e) {
    e->signature = read32(p);
    e->version = read16(p + 4);
    e->flags = read16(p + 6);
    e->method = read16(p + 8);
    e->modTime = read16(p + 10);
    e->modDate = read16(p + 12);
    e->crc32 = read32(p + 14);
    e->compressedSize = read32(p + 18);
    e->uncompressedSize = read32(p + 22);
    e->nameLength = read16(p + 26);
    e->extraLength = read16(p + 28);
}

// Prints one of the reader's messages (a format of this file, ending in a line feed) and keeps
// it in zip->report, without its line feed, for the screen: the first member skipped, unless
// the listing then stops, whose reason takes its place.
__attribute__((format(printf, 3, 0))) static void keepReport(ZipFile* zip, bool stops, const char* format,
                                                             va_list args) {
    char line[ZIP_REPORT_SIZE];
    vsnprintf(line, sizeof line, format, args);
    fputs(line, stdout);
    if (zip->report[0] && !stops) return;
    size_t length = strlen(line);
    if (length > 0 && line[length - 1] == '\n') line[length - 1] = 0;
    memcpy(zip->report, line, strlen(line) + 1);
}

// A member skipped; the listing goes on.
__attribute__((format(printf, 2, 3))) static void zipReport(ZipFile* zip, const char* format, ...) {
    va_list args;
    va_start(args, format);
    keepReport(zip, false, format, args);
    va_end(args);
}

// Why the listing ends before the members' end.
__attribute__((format(printf, 2, 3))) static void zipStop(ZipFile* zip, const char* format, ...) {
    va_list args;
    va_start(args, format);
    keepReport(zip, true, format, args);
    va_end(args);
}

// After a data descriptor with its signature, at `at` with `left` bytes from there: whether
// the archive's members end with it (the central directory, its end record or nothing follows
// the descriptor, of 32-bit or of 64-bit sizes). Anything else may be members not read.
static bool membersEndAfterDescriptor(const byte* at, int64 left) {
    const int64 sizes[] = {ZIP_DESCRIPTOR_SIZE, ZIP_DESCRIPTOR64_SIZE};
    for (int64 size : sizes) {
        if (left == size) return true;
        if (left < size + 4) continue;
        uint32 next = read32(at + size);
        if (next == ZIP_LOCAL_SIGNATURE) return false;
        if (next == ZIP_CENTRAL_SIGNATURE || next == ZIP_END_SIGNATURE) return true;
    }
    return false;
}

// Prints why a header that is not a member ends the listing, at `at` with `left` bytes from
// there; false when it ends it early (the central directory and an archive extra record come
// where the members end). previous names the member read last ("" before the first).
static bool reportListingEnd(ZipFile* zip, const byte* at, int64 left, const char* previous) {
    uint32 signature = read32(at);
    if (signature == ZIP_CENTRAL_SIGNATURE || signature == ZIP_EXTRA_SIGNATURE) return true;
    if (signature == ZIP_DESCRIPTOR_SIGNATURE) {
        // A tool writing to a pipe puts one after each member's data, its stored members' sizes
        // given in their headers too: the writer is told what to do, as for its deflated members.
        // Where nothing but the central directory follows, every member has been read.
        fputs("We don't parse data descriptors! (Unsupported zip file)\n", stdout);
        if (!*previous) {
            zipStop(zip,
                    "The zip was written by a streaming tool (a data descriptor where a member should be): "
                    "write the zip to a file, not to a pipe\n");
        } else if (membersEndAfterDescriptor(at, left)) {
            zipReport(zip,
                      "Zip member %s was written by a streaming tool (a data descriptor follows its data): "
                      "write the zip to a file, not to a pipe\n",
                      previous);
            return true;
        } else {
            zipStop(zip,
                    "Zip member %s was written by a streaming tool (a data descriptor follows its data): "
                    "write the zip to a file, not to a pipe; the rest of the archive is not read\n",
                    previous);
        }
    } else {
        zipStop(zip, "Unknown signature %x (Unsupported zip file)\n", signature);
    }
    return false;
}

// Inflates a member's raw deflate data into out, never past its declared size; bytes beyond
// it are dropped and inflation stops there.
static MemberResult inflateMember(ZipFile* zip, const ZipEntry* e, const byte* in, byte* out) {
    z_stream s;
    memset(&s, 0, sizeof s);   // zalloc, zfree, opaque, next_in and avail_in zero
    if (inflateInit2(&s, -MAX_WBITS) != Z_OK) {
        zipStop(zip, "inflateInit() failed!\n");
        return MEMBER_FATAL;
    }
    s.next_in = (Bytef*)in;
    s.avail_in = e->compressedSize;
    s.next_out = out;
    s.avail_out = e->uncompressedSize;
    int status = Z_OK;
    for (;;) {
        status = inflate(&s, Z_SYNC_FLUSH);
        if (status == Z_STREAM_END) break;
        if (status != Z_OK) break;
        if (s.avail_out == 0) break;   // the declared size is reached
    }
    uint32 produced = e->uncompressedSize - s.avail_out;
    if (inflateEnd(&s) != Z_OK) {
        zipStop(zip, "inflateEnd() failed!\n");
        return MEMBER_FATAL;
    }
    if (status != Z_OK && status != Z_STREAM_END) {
        zipStop(zip, "inflate() failed with status %i!\n", status);
        return MEMBER_FATAL;
    }
    if (produced != e->uncompressedSize) {
        zipReport(zip, "Zip member %.64s: inflated to %u of %u declared bytes, skipped\n", e->name, produced,
                  e->uncompressedSize);
        return MEMBER_SKIPPED;
    }
    return MEMBER_WHOLE;
}

// The CRC-32 the archive gives for a member: its header's, or for a member whose header leaves it
// 0 with its sizes after its data, the data descriptor's that follows the data (its signature
// optional); 0 when the archive ends before it.
static uint32 declaredCrc(const ZipEntry* e, const byte* after, int64 left) {
    if (!(e->flags & ZIP_FLAG_SIZES_AFTER) || e->crc32 != 0) return e->crc32;
    if (left >= 8 && read32(after) == ZIP_DESCRIPTOR_SIGNATURE) return read32(after + 4);
    return left >= 4 ? read32(after) : 0;
}

// A member's content against the CRC-32 the archive gives for it.
static MemberResult checkCrc(ZipFile* zip, const ZipEntry* e, uint32 declared) {
    uint32 crc = (uint32)crc32(0L, e->uncompressed, (uInt)e->uncompressedSize);
    if (crc == declared) return MEMBER_WHOLE;
    zipReport(zip,
              "Zip member %.64s is damaged: its content has CRC-32 %08x, not the %08x the archive gives; skipped\n",
              e->name, crc, declared);
    return MEMBER_SKIPPED;
}

// Checks a member against the caps and its method before anything is allocated for its content.
static MemberResult acceptMember(ZipFile* zip, const ZipEntry* e, int64 listedBytes) {
    if (e->flags & ZIP_FLAG_ENCRYPTED) {
        zipReport(zip, "Zip member %.64s is encrypted, skipped\n", e->name);
        return MEMBER_SKIPPED;
    }
    if (e->method != ZIP_METHOD_STORED && e->method != ZIP_METHOD_DEFLATED) {
        zipReport(zip, "Zip member %.64s has compression method %d, which is not supported, skipped\n", e->name,
                  (int)e->method);
        return MEMBER_SKIPPED;
    }
    if ((int64)e->uncompressedSize > ZIP_MEMBER_MAX) {
        zipReport(zip, "Zip member %.64s declares %u bytes, more than %lld, skipped\n", e->name, e->uncompressedSize,
                  (long long)ZIP_MEMBER_MAX);
        return MEMBER_SKIPPED;
    }
    if (listedBytes + (int64)e->uncompressedSize > ZIP_TOTAL_MAX) {
        zipReport(zip, "Zip member %.64s would take the archive past %lld unpacked bytes, skipped\n", e->name,
                  (long long)ZIP_TOTAL_MAX);
        return MEMBER_SKIPPED;
    }
    if (e->method == ZIP_METHOD_STORED && e->compressedSize != e->uncompressedSize) {
        zipReport(zip, "Zip member %.64s is stored with sizes %u and %u that differ, skipped\n", e->name,
                  e->compressedSize, e->uncompressedSize);
        return MEMBER_SKIPPED;
    }
    return MEMBER_WHOLE;
}

// Lists the members into zip, which is empty; false when the listing ended early, with its
// message, true when it reached the members' end (or the data's).
static bool listMembers(const char* data, int32 size, ZipFile* zip) {
    const byte* archive = (const byte*)data;
    int64 length = data && size > 0 ? size : 0;
    int64 cursor = 0;
    int64 listedBytes = 0;
    char previous[ZIP_NAME_SHOWN + 1] = "";  // the member read last, listed or skipped, for the messages after it
    while (length - cursor >= 4) {
        const byte* at = archive + cursor;
        uint32 signature = read32(at);
        if (signature != ZIP_LOCAL_SIGNATURE) {
            return reportListingEnd(zip, at, length - cursor, previous);
        }
        if (zip->count >= (uint32)ZIP_ENTRIES_MAX) {
            zipStop(zip, "More than %d zip members: the rest is left out\n", ZIP_ENTRIES_MAX);
            return false;
        }
        if (countLiveAllocations() + ZIP_BLOCKS_PER_MEMBER > TRACKED_ALLOCS_MAX - ZIP_TRACKED_HEADROOM) {
            zipStop(zip, "Zip listing stopped after %u members: the memory table is nearly full\n", zip->count);
            return false;
        }
        int64 left = length - cursor;
        if (left < ZIP_HEADER_SIZE) {
            zipStop(zip, "Zip member header cut short at byte %lld (Damaged zip file)\n", (long long)cursor);
            return false;
        }
        ZipEntry header;
        memset(&header, 0, sizeof header);
        readLocalHeader(at, &header);
        int64 dataStart = (int64)ZIP_HEADER_SIZE + header.nameLength + header.extraLength;
        if (left < (int64)ZIP_HEADER_SIZE + header.nameLength) {
            zipStop(zip, "Zip member name cut short at byte %lld (Damaged zip file)\n", (long long)cursor);
            return false;
        }
        if (left < dataStart) {
            zipStop(zip,
                    "Zip member %.*s: extra field cut short at byte %lld, %u bytes declared, %lld there (Damaged zip "
                    "file); the rest of the archive is not read\n",
                    header.nameLength < ZIP_NAME_SHOWN ? (int)header.nameLength : ZIP_NAME_SHOWN,
                    (const char*)at + ZIP_HEADER_SIZE, (long long)cursor, (unsigned)header.extraLength,
                    (long long)(left - ZIP_HEADER_SIZE - header.nameLength));
            return false;
        }
        if (left - dataStart < (int64)header.compressedSize) {
            // Its declared size runs past the end: where a next member would start is not known
            zipStop(zip,
                    "Zip member %.*s: data cut short at byte %lld, %u bytes declared, %lld there (Damaged zip file); "
                    "the rest of the archive is not read\n",
                    header.nameLength < ZIP_NAME_SHOWN ? (int)header.nameLength : ZIP_NAME_SHOWN,
                    (const char*)at + ZIP_HEADER_SIZE, (long long)cursor, header.compressedSize,
                    (long long)(left - dataStart));
            return false;
        }
        const byte* member = at + dataStart;
        cursor += dataStart + header.compressedSize;

        ZipEntry* e = &zip->entries[zip->count];
        *e = header;
        e->name = (char*)TRACKED_CALLOC(header.nameLength + 1);
        memcpy(e->name, at + ZIP_HEADER_SIZE, header.nameLength);
        snprintf(previous, sizeof previous, "%s", e->name);
        if ((header.flags & ZIP_FLAG_SIZES_AFTER) && header.compressedSize == 0) {
            // Its sizes stand in a descriptor after the data, so the data's end, and with it the
            // next header, cannot be found: the listing ends here.
            zipStop(zip, "Zip member %.64s was written by a streaming tool (its sizes come after its data): "
                           "write the zip to a file, not to a pipe\n", e->name);
            TRACKED_FREE(e->name);
            memset(e, 0, sizeof *e);
            return false;
        }
        MemberResult result = acceptMember(zip, e, listedBytes);
        if (result == MEMBER_WHOLE) {
            e->uncompressed = (byte*)TRACKED_MALLOC((int64)header.uncompressedSize + 1);
            e->uncompressed[header.uncompressedSize] = 0;
            if (header.method == ZIP_METHOD_STORED) memcpy(e->uncompressed, member, header.uncompressedSize);
            else result = inflateMember(zip, e, member, e->uncompressed);
        }
        if (result == MEMBER_WHOLE) result = checkCrc(zip, e, declaredCrc(e, archive + cursor, length - cursor));
        if (result != MEMBER_WHOLE) {
            TRACKED_FREE(e->name);
            if (e->uncompressed) TRACKED_FREE(e->uncompressed);
            memset(e, 0, sizeof *e);
            if (result == MEMBER_FATAL) return false;
            continue;
        }
        listedBytes += header.uncompressedSize;
        zip->count++;
    }
    return true;
}

// Reading and releasing

void unzipMemory(const char* data, int32 size, ZipFile* zip) {
    freeZipFile(zip);
    zip->stopped = listMembers(data, size, zip) ? 0 : 1;
}

void freeZipFile(ZipFile* zip) {
    for (uint32 i = 0; i < zip->count && i < (uint32)ZIP_ENTRIES_MAX; i++) {
        ZipEntry* e = &zip->entries[i];
        if (e->name) TRACKED_FREE(e->name);
        if (e->uncompressed) TRACKED_FREE(e->uncompressed);
        memset(e, 0, sizeof *e);
    }
    zip->count = 0;
    zip->report[0] = 0;
    zip->stopped = 0;
}
