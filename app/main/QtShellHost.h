// The application's ShellHost: it carries the shell services to the main
// window. Results text written on the main thread is shown at once; text
// from a worker is queued to the main thread in call order, and the worker
// never waits. A worker's alert and eject request are queued to the main
// thread; a worker's question is logged and answered No at once, since a
// worker must never wait for the main thread.
#pragma once

#include <QString>

#include <atomic>

#include "share/shell/shellhost.h"

class FVTop;

class QtShellHost : public ShellHost {
public:
    explicit QtShellHost(FVTop &top);
    ~QtShellHost() override;
    QtShellHost(const QtShellHost &) = delete;
    QtShellHost &operator=(const QtShellHost &) = delete;

    void resultsWaiting() override;
    void appendResults(const std::string &text) override;
    void clearResults() override;
    void showAlert(const std::string &message) override;
    bool showConfirm(const std::string &message) override;
    bool showConfirmDefaultNo(const std::string &message) override;
    bool askPresetName(std::string &name) override;
    void showMetadataEditor(MetadataKind kind) override;
    void setStatusMain(const std::string &text, bool ok) override;
    void requestEject() override;
    PROPSET *masterPropSet() override;
    PROPSET *metadataPropSet(MetadataKind kind) override;
    bool windowNotes(std::string &notes) override;

    // Main thread: hands every waiting text to the view (what a queued
    // delivery runs).
    void deliverNow();

    static bool onMainThread();

private:
    // A question with "Yes" and "No"; true for Yes. `defaultButton` counts
    // from 1 as the alert's answers do.
    bool askYesNo(const std::string &message, int defaultButton);
    void flushBatch();

    FVTop &top_;
    std::atomic<bool> deliveryPosted_{false};
    QString batch_;  // texts delivered but not yet in the view (main thread only)
};
