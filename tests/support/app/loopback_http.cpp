/*
 * Runs a one-thread HTTP server that takes connections one after another. The constructor opens
 * the listening socket and the stop pipe, then starts serve on its own thread; the destructor
 * writes to the pipe to end it. serve and requests share requests_, which lock_ guards; the
 * sockets and the reply are set before the thread starts, so it reads them without the lock.
 */
#include "tests/support/app/loopback_http.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

LoopbackHttp::LoopbackHttp(Reply reply) : reply_(std::move(reply)) {
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the system picks a free one and getsockname reads it back for url().
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(listenFd_, 8) != 0 || getsockname(listenFd_, reinterpret_cast<sockaddr *>(&address), &size) != 0 ||
        pipe2(stopPipe_, O_CLOEXEC) != 0)
        throw std::runtime_error("loopback server cannot start");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

LoopbackHttp::~LoopbackHttp() {
    const char byte = 1;
    [[maybe_unused]] ssize_t written = write(stopPipe_[1], &byte, 1);
    // The descriptors may be closed only after the join, since serve goes on polling them until it
    // leaves its loop.
    thread_.join();
    close(listenFd_);
    close(stopPipe_[0]);
    close(stopPipe_[1]);
}

std::string LoopbackHttp::url(const std::string &path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> LoopbackHttp::requests() const {
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
}

void LoopbackHttp::serve() {
    std::vector<int> held;
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        // The stop pipe is checked first, so a pending connection cannot delay the end.
        if (fds[1].revents != 0) break;
        const int client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = read(client, buffer, sizeof buffer);
            if (got <= 0) break;
            request.append(buffer, static_cast<std::size_t>(got));
        }
        {
            std::lock_guard<std::mutex> guard(lock_);
            requests_.push_back(request.substr(0, request.find("\r\n")));
        }
        if (!reply_.answer) {
            // Kept open so the client waits for a reply instead of seeing the connection close;
            // closed when the loop ends.
            held.push_back(client);
            continue;
        }
        const std::string head = "HTTP/1.1 " + std::to_string(reply_.status) +
                                 " X\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: " +
                                 std::to_string(reply_.body.size()) + "\r\n\r\n";
        const std::string whole = head + reply_.body;
        // send may take only part of the data, so the loop goes on from where it stopped.
        std::size_t sent = 0;
        while (sent < whole.size()) {
            const ssize_t put = send(client, whole.data() + sent, whole.size() - sent, MSG_NOSIGNAL);
            if (put <= 0) break;  // the client went away (a capped reply)
            sent += static_cast<std::size_t>(put);
        }
        close(client);
    }
    for (int fd : held) close(fd);
}
