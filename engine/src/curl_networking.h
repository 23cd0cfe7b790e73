// HTTP downloads: one blocking GET through the libcurl easy interface, the body handed to a
// DataCallback as a tracked block. Only http and https, redirects followed up to a bound, time
// limits and a body cap; any transfer failure delivers the empty text. Leans on libcurl and memoryTools.
#pragma once
#include <cstddef>

#include "sdl2_platform.h"   // DataCallback
#include "types.h"

constexpr int32 HTTP_REDIRECTS_MAX        = 10;                  // redirects followed; one more ends the transfer
constexpr int32 HTTP_CONNECT_TIMEOUT_MS   = 5000;                // bound on reaching the server
constexpr int32 HTTP_TRANSFER_TIMEOUT_MS  = 20000;               // bound on the whole transfer, redirects included
constexpr int32 HTTP_BODY_MAX             = 64 * 1024 * 1024;    // bytes of the largest body taken
static const char* const HTTP_PROTOCOLS   = "http,https";        // for the URL and for every redirect

// The growing body of one download. After every write capacity >= size + 1 and data[size] == 0.
struct HttpBuffer {
    char* data;       // tracked block: the bytes received so far and a zero byte
    int32 size;       // bytes received so far
    int32 capacity;   // bytes of data; doubles as the body grows
};

extern int32 lastDownloadSize;     // size of the last delivered body, set just before the callback
extern int32 lastDownloadStatus;   // HTTP status of the last download; 0 when its transfer failed

// Downloading
void   httpGet(const char* url, DataCallback done);   // blocks until the transfer ends, then calls done exactly once with the
                                                      // body (a tracked block done owns); after a failed transfer it prints
                                                      // "curl_easy_perform() failed: %s(%d)" and delivers the empty text;
                                                      // an HTTP error status is no failure: its body is delivered
size_t httpWriteCallback(char* chunk, size_t itemSize, size_t itemCount, void* buffer);   // appends to the HttpBuffer; CURL_WRITEFUNC_ERROR past its limit

// Test seam: smaller bounds, so tests need not wait out the real ones
void setHttpLimits(int32 connectTimeoutMs, int32 transferTimeoutMs, int32 bodyMax);   // 0 (or a body bound above HTTP_BODY_MAX) restores that default
