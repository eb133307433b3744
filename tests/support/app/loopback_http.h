// A tiny HTTP server on 127.0.0.1 for tests: it answers every request with
// one configured reply (or holds the connection without answering) and
// records the request lines it saw.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LoopbackHttp {
public:
    struct Reply {
        int status = 200;
        std::string body;
        bool answer = true;  // false: read the request, never answer
    };

    explicit LoopbackHttp(Reply reply);
    ~LoopbackHttp();
    LoopbackHttp(const LoopbackHttp &) = delete;
    LoopbackHttp &operator=(const LoopbackHttp &) = delete;

    // "http://127.0.0.1:PORT" + path.
    std::string url(const std::string &path) const;
    // The request lines ("GET /x?y HTTP/1.1"), in order.
    std::vector<std::string> requests() const;

private:
    void serve();

    Reply reply_;
    int listenFd_ = -1;
    int stopPipe_[2] = {-1, -1};
    int port_ = 0;
    mutable std::mutex lock_;
    std::vector<std::string> requests_;
    std::thread thread_;
};
