#pragma once

// The interface the application (or a test) implements so that the shell
// services can reach windows, dialogs and the presets. Install one with
// shell_set_host(); the shell never owns it.
//
// Threads: members marked "any thread" are called from ingestion workers as
// well as the main thread and must not wait for the main thread. Every other
// member is called on the main thread only.

#include <string>

struct PROPSET;

enum class MetadataKind { Photographer, Content, Rights };

class ShellHost {
public:
    virtual ~ShellHost() = default;

    // Any thread, with no shell lock held: results text is waiting. The host
    // arranges for shell_deliver_results() to run on its main thread soon (a
    // headless host may call it at once).
    virtual void resultsWaiting() = 0;

    // Called by shell_deliver_results(), in the order of the writeLog calls.
    // The text is valid UTF-8.
    virtual void appendResults(const std::string &text) = 0;
    virtual void clearResults() = 0;

    // Modal alert with one "OK" button.
    virtual void showAlert(const std::string &message) = 0;
    // Modal question with "Yes" (default) and "No"; true for Yes.
    virtual bool showConfirm(const std::string &message) = 0;
    // The same question with "No" as the default, for a step that replaces
    // or destroys what the user saved. A host without default buttons asks
    // as showConfirm does.
    virtual bool showConfirmDefaultNo(const std::string &message) { return showConfirm(message); }
    // The name dialog for a preset name; true with the name on OK.
    virtual bool askPresetName(std::string &name) = 0;
    // Runs the metadata-template editor of that kind modally.
    virtual void showMetadataEditor(MetadataKind kind) = 0;
    // The main window's status line: blue when ok, red otherwise.
    virtual void setStatusMain(const std::string &text, bool ok) = 0;

    // Any thread: eject the current card. The host carries the eject out on
    // its main thread and returns without waiting for it.
    virtual void requestEject() = 0;

    // Any thread, no lock (the presets do not change while an ingestion runs):
    // the Master preset's set, and the metadata presets' sets; null when missing.
    virtual PROPSET *masterPropSet() = 0;
    virtual PROPSET *metadataPropSet(MetadataKind kind) = 0;

    // Any thread: the main window's notes field as it stands, into `notes`;
    // false (and `notes` untouched) where the field cannot be read from the
    // calling thread or there is none.
    virtual bool windowNotes(std::string &notes) { (void)notes; return false; }
};
