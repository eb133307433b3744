#pragma once

// A test environment for presets: a fresh property store and user-defaults
// file under a temporary folder, and a headless shell host that records
// alerts and answers questions from a script. Every preset test starts from
// nothing on disk.

#include "tests/support/fake_shell_host.h"
#include "tests/support/temp_folder.h"

#include <string>

class PresetEnvironment {
public:
    PresetEnvironment();
    ~PresetEnvironment();
    PresetEnvironment(const PresetEnvironment &) = delete;
    PresetEnvironment &operator=(const PresetEnvironment &) = delete;

    // The property store's root folder.
    std::string root() const { return temp.file("prefs"); }
    std::string setPath(const std::string &category, const std::string &setname) const {
        return root() + "/" + category + "/" + setname;
    }
    bool setExists(const std::string &category, const std::string &setname) const;
    // Reads the user-defaults file again, as the next start of the application would.
    void restart() const;

    TempFolder temp;
    FakeShellHost host;
};
