// A headless shell host whose results view holds back text written off the
// test's own thread until the test lets it through, and notes whether any
// text came on the test's thread. A test can so stop a writer thread at its
// first piece of text and look at what it left free meanwhile.
//
//     HeldResultsHost host;   // installed, replacing any other host
//     startWriter();          // blocks at its first results text
//     ...                     // the test's thread is free here
//     host.open();            // the writer goes on
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/fake_shell_host.h"

class HeldResultsHost : public FakeShellHost {
public:
    // Lets a held writer go before the host is removed.
    ~HeldResultsHost() override { open(); }

    void appendResults(const std::string &text) override {
        if (std::this_thread::get_id() == testThread_) {
            onTestThread_ = true;
        } else {
            std::unique_lock<std::mutex> hold(gate_);
            opened_.wait(hold, [this] { return open_; });
        }
        FakeShellHost::appendResults(text);
    }
    void open() {
        {
            std::lock_guard<std::mutex> guard(gate_);
            open_ = true;
        }
        opened_.notify_all();
    }
    // True when some text was written on the thread that made the host.
    bool textOnTestThread() const { return onTestThread_; }

private:
    const std::thread::id testThread_ = std::this_thread::get_id();
    std::mutex gate_;
    std::condition_variable opened_;
    bool open_ = false;
    std::atomic<bool> onTestThread_{false};
};
