// A loopback HTTP server for the download tests: one thread listening on 127.0.0.1 at a port the
// system picks, one connection at a time, each answered from its request path by a handler and
// then closed. Only loopback traffic, no name lookups; every wait is bounded.
#pragma once
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// What the server sends for one request.
struct LoopbackReply {
    std::string bytes;   // sent as they are: status line, headers and body
    bool hang = false;   // after sending, hold the connection until the client gives up
};

typedef std::function<LoopbackReply(const std::string& path)> LoopbackHandler;   // runs on the server's thread

class LoopbackHttpServer {
public:
    explicit LoopbackHttpServer(LoopbackHandler handler);   // listening once constructed; sets no_proxy for 127.0.0.1
    ~LoopbackHttpServer();                                  // stops the thread and closes the socket
    int port() const { return port_; }
    std::string url(const std::string& path) const;         // "http://127.0.0.1:<port><path>"
    std::vector<std::string> paths();                       // request paths seen, in order

private:
    void serve();
    void answer(int client);

    LoopbackHandler handler_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::vector<std::string> paths_;
    std::thread thread_;
};

// Replies
std::string httpReply(int status, const std::string& body, const std::string& headers = "");   // Content-Length and Connection: close
std::string httpRedirect(const std::string& location);                                          // 302 to location, empty body
std::string httpChunked(const std::vector<std::string>& chunks);                                // 200, Transfer-Encoding: chunked

int closedLoopbackPort();   // a loopback port just released: nothing listens there
