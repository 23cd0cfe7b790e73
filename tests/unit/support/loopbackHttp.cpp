// The loopback HTTP server of the download tests: POSIX sockets on 127.0.0.1 and one thread.
#include "support/loopbackHttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int POLL_STEP_MS       = 50;            // how often the thread looks at its stop flag
constexpr int REQUEST_WAIT_MS    = 5000;          // longest wait for a request's headers
constexpr int HANG_WAIT_MS       = 60000;         // longest a hanging reply holds its connection
constexpr size_t REQUEST_MAX     = 64 * 1024;     // bytes of request headers read at most

const char* reasonOf(int status) {
    switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

int loopbackSocket(sockaddr_in* address) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    memset(address, 0, sizeof *address);
    address->sin_family = AF_INET;
    address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address->sin_port = 0;
    return fd;
}

int boundPort(int fd) {
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    getsockname(fd, (sockaddr*)&bound, &length);
    return ntohs(bound.sin_port);
}

// Waits up to ms for the socket to be readable; false on timeout or when stop is set.
bool waitReadable(int fd, int ms, const std::atomic<bool>& stop) {
    for (int waited = 0; waited < ms && !stop; waited += POLL_STEP_MS) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, POLL_STEP_MS) > 0) return true;
    }
    return false;
}

}   // namespace

LoopbackHttpServer::LoopbackHttpServer(LoopbackHandler handler) : handler_(std::move(handler)) {
    // Clients of this process reach it directly, whatever proxy the environment names.
    setenv("no_proxy", "127.0.0.1", 1);
    setenv("NO_PROXY", "127.0.0.1", 1);
    sockaddr_in address;
    listener_ = loopbackSocket(&address);
    int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(listener_, (sockaddr*)&address, sizeof address) != 0 || listen(listener_, 16) != 0) {
        perror("loopback server");
        return;
    }
    port_ = boundPort(listener_);
    thread_ = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
}

std::string LoopbackHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> LoopbackHttpServer::paths() {
    std::lock_guard<std::mutex> guard(lock_);
    return paths_;
}

void LoopbackHttpServer::serve() {
    while (!stop_) {
        pollfd p{listener_, POLLIN, 0};
        if (poll(&p, 1, POLL_STEP_MS) <= 0) continue;
        int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        answer(client);
        close(client);
    }
}

void LoopbackHttpServer::answer(int client) {
    std::string request;
    char chunk[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < REQUEST_MAX) {
        if (!waitReadable(client, REQUEST_WAIT_MS, stop_)) return;
        ssize_t got = recv(client, chunk, sizeof chunk, 0);
        if (got <= 0) return;
        request.append(chunk, (size_t)got);
    }
    size_t start = request.find(' ');
    size_t end = start == std::string::npos ? start : request.find(' ', start + 1);
    std::string path = end == std::string::npos ? "" : request.substr(start + 1, end - start - 1);
    {
        std::lock_guard<std::mutex> guard(lock_);
        paths_.push_back(path);
    }
    LoopbackReply reply = handler_(path);
    size_t sent = 0;
    while (sent < reply.bytes.size() && !stop_) {
        ssize_t n = send(client, reply.bytes.data() + sent, reply.bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;   // the client gave up (a refused body, a time limit)
        sent += (size_t)n;
    }
    if (!reply.hang) return;
    // Held open until the client closes its end (recv gives 0) or the bound passes.
    while (waitReadable(client, HANG_WAIT_MS, stop_)) {
        if (recv(client, chunk, sizeof chunk, 0) <= 0) return;
    }
}

std::string httpReply(int status, const std::string& body, const std::string& headers) {
    return "HTTP/1.1 " + std::to_string(status) + " " + reasonOf(status) + "\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n" + headers + "\r\n" + body;
}

std::string httpRedirect(const std::string& location) { return httpReply(302, "", "Location: " + location + "\r\n"); }

std::string httpChunked(const std::vector<std::string>& chunks) {
    std::string out = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    char size[32];
    for (const std::string& c : chunks) {
        snprintf(size, sizeof size, "%zx\r\n", c.size());
        out += size + c + "\r\n";
    }
    return out + "0\r\n\r\n";
}

int closedLoopbackPort() {
    sockaddr_in address;
    int fd = loopbackSocket(&address);
    bind(fd, (sockaddr*)&address, sizeof address);
    int port = boundPort(fd);
    close(fd);
    return port;
}
