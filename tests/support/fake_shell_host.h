#pragma once

// A headless ShellHost for tests. It installs itself on construction and
// removes itself (resetting the shell services) on destruction:
//
//     FakeShellHost host;                  // now installed
//     host.confirmAnswers.push_back(true); // the next question is answered Yes
//     writeLog("hello\n");
//     EXPECT_EQ(host.resultsText(), "hello\n");
//
// Results text is delivered at once on the writing thread, so resultsText()
// holds every text written before it was called, in call order. Questions
// take their answers from the front of `confirmAnswers` (No when empty) and
// preset names from `presetNames` (Cancel when empty). All members may be
// used from any thread.

#include "share/shell/shellhost.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class FakeShellHost : public ShellHost {
public:
    FakeShellHost();
    ~FakeShellHost() override;
    FakeShellHost(const FakeShellHost &) = delete;
    FakeShellHost &operator=(const FakeShellHost &) = delete;

    // What the host has seen.
    std::string resultsText() const;             // everything appended since the last clear
    int resultsClears() const;                   // how many times the view was cleared
    std::vector<std::string> alerts() const;     // alert messages, in order
    std::vector<std::string> questions() const;  // confirmation messages, in order
    std::vector<std::pair<std::string, bool>> statuses() const;  // status lines with their ok flag
    std::vector<MetadataKind> editorsShown() const;
    int ejectRequests() const;

    // While held, results text waits in the shell's queue, as it does for a
    // window whose main thread is busy, until deliverHeldResults takes it
    // on the calling thread.
    void holdResults(bool held);
    void deliverHeldResults();

    // Scripted answers; set them before the code under test asks.
    void answerConfirm(bool yes);
    void answerPresetName(const std::string &nameOrEmptyForCancel);

    // Property sets handed out by getPropSet / getMetadataPropsets.
    void setMasterPropSet(PROPSET *set);
    void setMetadataPropSet(MetadataKind kind, PROPSET *set);

    // ShellHost
    void resultsWaiting() override;
    void appendResults(const std::string &text) override;
    void clearResults() override;
    void showAlert(const std::string &message) override;
    bool showConfirm(const std::string &message) override;
    bool askPresetName(std::string &name) override;
    void showMetadataEditor(MetadataKind kind) override;
    void setStatusMain(const std::string &text, bool ok) override;
    void requestEject() override;
    PROPSET *masterPropSet() override;
    PROPSET *metadataPropSet(MetadataKind kind) override;

private:
    mutable std::mutex lock_;
    std::string results_;
    int clears_ = 0;
    std::vector<std::string> alerts_;
    std::vector<std::string> questions_;
    std::deque<bool> confirmAnswers_;
    std::deque<std::string> presetNames_;
    std::vector<std::pair<std::string, bool>> statuses_;
    std::vector<MetadataKind> editors_;
    int ejects_ = 0;
    std::atomic<bool> held_{false};
    PROPSET *master_ = nullptr;
    PROPSET *metadata_[3] = {nullptr, nullptr, nullptr};
};
