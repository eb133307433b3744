// Results text: appended and logged in call order from any thread, shown by
// the host on its main thread without the caller ever waiting for it.

#include "share/shell/shell.h"
#include "share/shell/shell_state.h"

#include "share/util/logfmt.h"
#include "share/util/strutil.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace {

std::atomic<ShellHost *> installedHost{nullptr};

struct ResultsState {
    std::mutex lock;                               // guards the two members below
    std::string pendingLine;                       // text of a line not yet ended
    std::deque<std::optional<std::string>> queue;  // nullopt = clear the view
    std::mutex deliveryLock;                       // keeps deliveries in order
};

ResultsState &results()
{
    static ResultsState state;
    return state;
}

// Logs the pending line once a text ends it: line feeds at both ends of the
// buffer are dropped, an empty line makes no entry.
void logCompletedLineLocked(ResultsState &state, const std::string &text)
{
    state.pendingLine += text;
    if (text.empty() || text.back() != '\n') {
        return;
    }
    const size_t first = state.pendingLine.find_first_not_of('\n');
    if (first != std::string::npos) {
        const size_t last = state.pendingLine.find_last_not_of('\n');
        logfmt("%s", state.pendingLine.substr(first, last - first + 1).c_str());
    }
    state.pendingLine.clear();
}

}  // namespace

void shell_set_host(ShellHost *host) { installedHost.store(host); }

ShellHost *shell_host() { return installedHost.load(); }

void writeLog(const char *text)
{
    ResultsState &state = results();
    {
        std::lock_guard<std::mutex> guard(state.lock);
        if (text == nullptr) {
            state.queue.emplace_back(std::nullopt);
        } else {
            std::string shown = utf8OrLatin1(text, std::strlen(text));
            logCompletedLineLocked(state, shown);
            if (shell_host() != nullptr) {
                state.queue.emplace_back(std::move(shown));
            }
        }
        if (shell_host() == nullptr) {
            state.queue.clear();
        }
    }
    if (ShellHost *host = shell_host()) {
        host->resultsWaiting();
    }
}

size_t shell_results_waiting()
{
    ResultsState &state = results();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.queue.size();
}

void shell_deliver_results()
{
    // A host that writes results text while showing some (directly or through
    // code it calls) lands here again on the same thread: the delivery already
    // running picks the new text up, in order.
    static thread_local bool delivering = false;
    if (delivering) {
        return;
    }
    ResultsState &state = results();
    std::lock_guard<std::mutex> delivery(state.deliveryLock);
    delivering = true;
    struct Done {
        ~Done() { delivering = false; }
    } done;
    for (;;) {
        std::optional<std::string> item;
        {
            std::lock_guard<std::mutex> guard(state.lock);
            if (state.queue.empty()) {
                return;
            }
            item = std::move(state.queue.front());
            state.queue.pop_front();
        }
        ShellHost *host = shell_host();
        if (host == nullptr) {
            continue;
        }
        if (item) {
            host->appendResults(*item);
        } else {
            host->clearResults();
        }
    }
}

void writeLogFmt(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = vformatCut(3000, format, args);
    va_end(args);
    writeLog(text.c_str());
}

void display(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = vformatCut(1000, format, args);
    va_end(args);
    writeLog(text.c_str());
    writeLog("\n");
}

void shell_reset_results_for_tests()
{
    ResultsState &state = results();
    std::lock_guard<std::mutex> guard(state.lock);
    state.queue.clear();
    state.pendingLine.clear();
}
