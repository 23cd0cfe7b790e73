// HTTP downloads against a loopback server inside the test process: bodies whole whatever the
// chunking, redirects followed and bounded, other protocols refused, failures delivering the
// empty text with libcurl's line, the body cap and the time limit (lowered through the test seam).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <unistd.h>

#include <curl/curl.h>

#include "curl_networking.h"
#include "memoryTools.h"
#include "support/loopbackHttp.h"

namespace {

// At 2 MiB, or 2097152 bytes, it sets the sizes of the /at-cap, /declared-over and /chunked-over
// routes, which sit exactly at the cap and one byte over it.
constexpr int32 TEST_BODY_MAX = 2 * 1024 * 1024;   // the cap the table runs with
constexpr int32 TEST_TIMEOUT_MS = 15000;     // the whole-transfer limit of the table: slack for a loaded machine
constexpr int32 SHORT_TIMEOUT_MS = 300;      // the limit of the row that waits it out

// What the callback was given.
int32 calls;
std::string body;
int32 deliveredSize;
bool terminated;

// The callback owns the block. It copies size bytes, checks that the byte at index size is zero,
// and frees the block, so each row's allocation count can return to its baseline.
void record(char* data, int32 size) {
    calls++;
    deliveredSize = size;
    body.assign(data, (size_t)size);
    terminated = data[size] == 0;
    TRACKED_FREE(data);
}

// The letter is (i*7 + i/251) % 26, so i=0 gives 'a', i=1 gives 'h' and i=251 gives 1758 % 26 =
// 16, which is 'q'. The i/251 term shifts the 26-letter cycle, so a misplaced chunk shows up as a
// mismatch.
std::string pattern(size_t n) {
    std::string s(n, 0);
    for (size_t i = 0; i < n; i++) s[i] = (char)('a' + (i * 7 + i / 251) % 26);
    return s;
}

// The last piece may be shorter, and an empty string gives no pieces. The cap split by 1000 gives
// 2098 pieces, the last one 152 bytes long.
std::vector<std::string> split(const std::string& s, size_t piece) {
    std::vector<std::string> out;
    for (size_t at = 0; at < s.size(); at += piece) out.push_back(s.substr(at, piece));
    return out;
}

LoopbackReply route(const std::string& path) {
    if (path == "/hello") return {httpReply(200, "hello")};
    if (path == "/missing") return {httpReply(404, "not here")};
    if (path == "/moved") return {httpRedirect("/hello")};
    if (path == "/chunked") return {httpChunked({"ab", "cde", "f"})};
    // These function-local statics are built on the first request that reaches this line and are
    // reused after that.
    static const std::string megabyte = httpChunked(split(pattern(1 << 20), 16 * 1024));
    static const std::string atCap = httpChunked(split(pattern((size_t)TEST_BODY_MAX), 1000));
    if (path == "/megabyte") return {megabyte};
    if (path == "/empty") return {httpReply(200, "")};
    if (path == "/short") {
        // The reply declares 100 bytes but sends 10 and closes, which is the cut-short row.
        return {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n0123456789"};
    }
    // The route reads the number after the five characters "/loop" and redirects one further, so
    // /loop0 goes to /loop1. The loop never ends on the server side; only the client's redirect
    // bound stops it.
    if (path.rfind("/loop", 0) == 0) return {httpRedirect("/loop" + std::to_string(atoi(path.c_str() + 5) + 1))};
    if (path == "/to-ftp") return {httpRedirect("ftp://127.0.0.1:1/x")};
    if (path == "/declared-over") {
        // Content-Length already declares one byte over the cap, which the table expects to fail
        // with error 63.
        return {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(TEST_BODY_MAX + 1) +
                "\r\nConnection: close\r\n\r\n" + std::string((size_t)TEST_BODY_MAX + 1, 'x')};
    }
    // With no declared length, the cap is only reached while writing, which gives error 23
    // instead.
    if (path == "/chunked-over") return {httpChunked(split(std::string((size_t)TEST_BODY_MAX + 1, 'x'), 1000))};
    if (path == "/at-cap") return {atCap};
    // The table's row that waits out the short time limit uses this route.
    if (path == "/silent") return {"", true};
    return {httpReply(500, "no route")};
}

class HttpTest : public testing::Test {
protected:
    // Each test starts with the table's limits, and TearDown puts zeros back afterwards.
    void SetUp() override { setHttpLimits(0, TEST_TIMEOUT_MS, TEST_BODY_MAX); }
    void TearDown() override { setHttpLimits(0, 0, 0); }

    // One download; returns what it printed.
    std::string get(const std::string& url) {
        // These are sentinels. "?" matches no expected body, including the empty one, and -1
        // matches no size or status, so a missing callback or an unset global fails the row.
        calls = 0;
        body = "?";
        deliveredSize = -1;
        terminated = false;
        lastDownloadSize = -1;
        lastDownloadStatus = -1;
        // Captured because failures print libcurl's line to stdout.
        testing::internal::CaptureStdout();
        httpGet(url.c_str(), record);
        return testing::internal::GetCapturedStdout();
    }

    LoopbackHttpServer server{route};
};

std::string failure(const char* text) { return std::string("curl_easy_perform() failed: ") + text + "\n"; }

TEST_F(HttpTest, EveryAnswerReachesTheCallbackOnceAsAZeroTerminatedBlock) {
    char file[] = "/tmp/pellora_http_XXXXXX";
    int fd = mkstemp(file);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "print('leaked')", 15), 15);
    close(fd);
    struct Case {
        const char* name;
        std::string url;
        std::string printed;   // the failure line, or nothing
        std::string body;
        int32 status;
        int32 transferMs = TEST_TIMEOUT_MS;
    } cases[] = {
        {"plain body", server.url("/hello"), "", "hello", 200},
        {"error status delivers its body", server.url("/missing"), "", "not here", 404},
        {"redirect followed", server.url("/moved"), "", "hello", 200},
        {"chunked", server.url("/chunked"), "", "abcdef", 200},
        {"a megabyte in chunks", server.url("/megabyte"), "", pattern(1 << 20), 200},
        {"empty body", server.url("/empty"), "", "", 200},
        {"a body exactly at the cap", server.url("/at-cap"), "", pattern((size_t)TEST_BODY_MAX), 200},
        {"cut short: nothing of it", server.url("/short"), failure("Transferred a partial file(18)"), "", 0},
        {"redirect loop ends", server.url("/loop0"), failure("Number of redirects hit maximum amount(47)"), "", 0},
        {"closed port", "http://127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/x",
         failure("Couldn't connect to server(7)"), "", 0},
        {"malformed", "http://", failure("URL using bad/illegal format or missing URL(3)"), "", 0},
        {"local file refused", std::string("file://") + file, failure("Unsupported protocol(1)"), "", 0},
        {"ftp refused", "ftp://127.0.0.1:1/x", failure("Unsupported protocol(1)"), "", 0},
        {"redirect to ftp refused", server.url("/to-ftp"), failure("Unsupported protocol(1)"), "", 0},
        {"declared over the cap", server.url("/declared-over"), failure("Maximum file size exceeded(63)"), "", 0},
        {"chunked over the cap", server.url("/chunked-over"),
         failure("Failed writing received data to disk/application(23)"), "", 0},
        {"no answer ends at the time limit", server.url("/silent"), failure("Timeout was reached(28)"), "", 0,
         SHORT_TIMEOUT_MS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes a per-row baseline, so the comparison at the end only sees what this download left
        // behind.
        int32 live = countLiveAllocations();
        // Each row sets its own limit. Only the last row lowers it to 300 ms.
        setHttpLimits(0, c.transferMs, TEST_BODY_MAX);
        std::string printed = get(c.url);
        EXPECT_EQ(printed, c.printed);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(deliveredSize, (int32)c.body.size());
        EXPECT_EQ(lastDownloadSize, deliveredSize);
        // Failure rows expect status 0 together with an empty body.
        EXPECT_EQ(lastDownloadStatus, c.status);
        EXPECT_TRUE(terminated);
        EXPECT_TRUE(body == c.body) << "got " << body.size() << " bytes: " << body.substr(0, 40);
        EXPECT_EQ(countLiveAllocations(), live);   // no buffer left behind on any path
    }
    unlink(file);
}

TEST_F(HttpTest, RedirectsStopAtTheBound) {
    get(server.url("/loop0"));
    std::vector<std::string> seen = server.paths();
    ASSERT_EQ((int32)seen.size(), HTTP_REDIRECTS_MAX + 1);   // the request and ten redirects, no more
    EXPECT_EQ(seen.back(), "/loop" + std::to_string(HTTP_REDIRECTS_MAX));
}

// Growth is geometric: a thousand one-byte chunks move the body a handful of times, not a thousand.
TEST(HttpBuffer, GrowsGeometricallyAndStaysTerminated) {
    // The buffer starts as a one-byte block that holds only the terminator, with size 0 and
    // capacity 1.
    char* start = (char*)TRACKED_MALLOC(1);
    start[0] = 0;
    HttpBuffer b = {start, 0, 1};
    std::set<char*> blocks;
    for (int i = 0; i < 1000; i++) {
        char c = (char)('0' + i % 10);
        // The arguments follow libcurl's write callback: item size, item count and user pointer.
        // The return value is the number of bytes taken.
        ASSERT_EQ(httpWriteCallback(&c, 1, 1, &b), (size_t)1);
        blocks.insert(b.data);
        ASSERT_EQ(b.data[b.size], 0);
        ASSERT_GE(b.capacity, b.size + 1);
    }
    EXPECT_EQ(b.size, 1000);
    // If capacity doubles from 1, reaching 1001 bytes takes blocks of 1, 2, 4 and so on up to
    // 1024, which is 11 distinct blocks.
    EXPECT_LE(blocks.size(), (size_t)11);
    EXPECT_EQ(std::string(b.data, 10), "0123456789");
    // Past the cap nothing is taken (nor read) and the body is left as it was.
    char c = 'x';
    // The 1000 bytes held plus HTTP_BODY_MAX minus 999 gives HTTP_BODY_MAX plus 1, exactly one
    // byte over.
    EXPECT_EQ(httpWriteCallback(&c, 1, (size_t)HTTP_BODY_MAX - 999, &b), (size_t)CURL_WRITEFUNC_ERROR);
    // SIZE_MAX/2 times 3 overflows size_t, and that call must be refused as well.
    EXPECT_EQ(httpWriteCallback(&c, SIZE_MAX / 2, 3, &b), (size_t)CURL_WRITEFUNC_ERROR);
    EXPECT_EQ(b.size, 1000);
    TRACKED_FREE(b.data);
}

}   // namespace
