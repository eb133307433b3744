#include "share/FVP/gps/gpxresults.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <string>
#include <thread>

#include "share/FVP/gps/gpx.h"
#include "share/shell/shell.h"

namespace {

// The analysis reaches the results view in pieces of whole lines of about
// this size: a call per line makes the view take millions of small appends
// for a large data set, one call for everything copies the whole text
// several times over on its way to the view.
constexpr std::size_t kPieceBytes = std::size_t{64} << 10;

// Gathers lines and hands them on a piece at a time. Given a cancel flag
// (a writer off the main thread), it lets the view take each piece before it
// hands on the next: the main thread then shows one piece a turn of its event
// loop, and the text never piles up in the queue however fast it is made.
class PieceWriter {
public:
    explicit PieceWriter(const std::atomic<bool>* cancel = nullptr) : cancel_(cancel) {
        piece_.reserve(kPieceBytes + 4096);
    }
    void add(const std::string& line) {
        piece_ += line;
        if (piece_.size() >= kPieceBytes) flush();
    }
    // False when a cancel came before the piece could be handed on.
    bool flush() {
        if (piece_.empty()) return true;
        if (cancel_) {
            while (shell_results_waiting() > 0) {
                if (cancel_->load()) return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        gpxResults(piece_);
        piece_.clear();
        return true;
    }
    // Hands on what is gathered and `last` at once, whatever waits: the
    // closing words of a stopped run.
    void finish(const std::string& last) {
        piece_ += last;
        gpxResults(piece_);
        piece_.clear();
    }

private:
    const std::atomic<bool>* cancel_;
    std::string piece_;
};

}  // namespace

void gpxResults(const std::string& text) { writeLog(text.c_str()); }

void GPX::analyze(bool compare) const {
    PieceWriter out;
    forEachAnalysisLine(compare, [&](const std::string& line) { out.add(line); });
    out.flush();
}

bool GPX::analyzeInBackground(bool compare) {
    if (detailsRunning_.load()) return false;
    if (details_.joinable()) details_.join();  // the last run has ended; only its thread is left
    detailsRunning_.store(true);
    try {
        details_ = std::thread([this, compare] {
            PieceWriter out(&detailsStop_);
            const bool whole =
                writeAnalysis(compare, [&](const std::string& line) { out.add(line); }, &detailsStop_) &&
                out.flush();
            // Whoever reads the view must not take a cut text for the whole.
            if (!whole) out.finish(std::string("Details stopped before the end: ") + detailsStopReason_.load() + ".\n");
            detailsRunning_.store(false);
        });
    } catch (const std::exception&) {
        // No thread to be had: the details are made here, as analyze does.
        detailsRunning_.store(false);
        analyze(compare);
    }
    return true;
}

void GPX::compareTracks() const {
    PieceWriter out;
    forEachComparisonLine([&](const std::string& line) { out.add(line); });
    out.flush();
}
