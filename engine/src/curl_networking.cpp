// HTTP downloads: one blocking GET per call through the libcurl easy interface.
// Plain C on purpose: the callback runs script code, so nothing with a destructor is alive
// across it, and no curl state outlives the transfer. Leans on libcurl and memoryTools.
#include "curl_networking.h"

#include <curl/curl.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "memoryTools.h"

static const char* const FAILURE_FORMAT = "curl_easy_perform() failed: %s(%d)\n";

int32 lastDownloadSize;
int32 lastDownloadStatus;

static int32 connectTimeoutMs  = HTTP_CONNECT_TIMEOUT_MS;
static int32 transferTimeoutMs = HTTP_TRANSFER_TIMEOUT_MS;
static int32 bodyMax           = HTTP_BODY_MAX;

// The empty text: a one-byte tracked block holding only the zero.
static char* emptyText() {
    char* text = (char*)TRACKED_MALLOC(1);
    text[0] = 0;
    return text;
}

// Every option of a download; the first refusal ends the list (no transfer then runs).
static CURLcode setDownloadOptions(CURL* curl, const char* url, HttpBuffer* buffer) {
    CURLcode code = curl_easy_setopt(curl, CURLOPT_URL, url);
    if (code == CURLE_OK) code = curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, HTTP_PROTOCOLS);
    if (code == CURLE_OK) code = curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, HTTP_PROTOCOLS);
    if (code == CURLE_OK) code = curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    if (code == CURLE_OK) code = curl_easy_setopt(curl, CURLOPT_MAXREDIRS, (long)HTTP_REDIRECTS_MAX);
    if (code == CURLE_OK) code = curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, (long)connectTimeoutMs);
    if (code == CURLE_OK) code = curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, (long)transferTimeoutMs);
    if (code == CURLE_OK) code = curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t)bodyMax);
    if (code == CURLE_OK) code = curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, httpWriteCallback);
    if (code == CURLE_OK) code = curl_easy_setopt(curl, CURLOPT_WRITEDATA, (void*)buffer);
    return code;
}

// Downloading

void httpGet(const char* url, DataCallback done) {
    CURL* curl = curl_easy_init();
    ENGINE_ASSERT(curl != nullptr);
    HttpBuffer buffer = {emptyText(), 0, 1};
    long status = 0;
    CURLcode code = setDownloadOptions(curl, url, &buffer);
    if (code == CURLE_OK) code = curl_easy_perform(curl);
    if (code != CURLE_OK) printf(FAILURE_FORMAT, curl_easy_strerror(code), (int)code);
    else curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    if (code != CURLE_OK) {
        // Never a partial body: a cut-off script or picture must not pass for the file.
        TRACKED_FREE(buffer.data);
        buffer.data = emptyText();
        buffer.size = 0;
        status = 0;
    } else if (buffer.capacity > buffer.size + 1) {
        char* exact = (char*)TRACKED_MALLOC((size_t)buffer.size + 1);   // the catalogue keeps it for good
        memcpy(exact, buffer.data, (size_t)buffer.size + 1);
        TRACKED_FREE(buffer.data);
        buffer.data = exact;
    }
    lastDownloadSize = buffer.size;
    lastDownloadStatus = (int32)status;
    done(buffer.data, buffer.size);   // url may be released by now: not touched again
}

size_t httpWriteCallback(char* chunk, size_t itemSize, size_t itemCount, void* userData) {
    HttpBuffer* b = (HttpBuffer*)userData;
    if (itemSize != 0 && itemCount > SIZE_MAX / itemSize) return CURL_WRITEFUNC_ERROR;
    size_t n = itemSize * itemCount;
    size_t held = (size_t)b->size;
    if (n > (size_t)bodyMax - held) return CURL_WRITEFUNC_ERROR;
    size_t needed = held + n + 1;   // at most bodyMax + 1: fits the tracked allocator's int32
    if (needed > (size_t)b->capacity) {
        size_t capacity = (size_t)b->capacity * 2;
        if (capacity < needed) capacity = needed;
        if (capacity > (size_t)bodyMax + 1) capacity = (size_t)bodyMax + 1;
        char* grown = (char*)TRACKED_MALLOC(capacity);
        memcpy(grown, b->data, held);
        TRACKED_FREE(b->data);
        b->data = grown;
        b->capacity = (int32)capacity;
    }
    memcpy(b->data + held, chunk, n);
    b->size = (int32)(held + n);
    b->data[b->size] = 0;
    return n;
}

// Test seam

void setHttpLimits(int32 connectTimeoutMsIn, int32 transferTimeoutMsIn, int32 bodyMaxIn) {
    connectTimeoutMs = connectTimeoutMsIn > 0 ? connectTimeoutMsIn : HTTP_CONNECT_TIMEOUT_MS;
    transferTimeoutMs = transferTimeoutMsIn > 0 ? transferTimeoutMsIn : HTTP_TRANSFER_TIMEOUT_MS;
    bodyMax = bodyMaxIn > 0 && bodyMaxIn < HTTP_BODY_MAX ? bodyMaxIn : HTTP_BODY_MAX;
}
