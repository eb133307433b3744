// A home folder of its own for a window test: HOME points at a fresh
// temporary folder (the XDG variables are unset, so ~/.config and
// ~/.local/share are used), and every process-wide part the application
// touches (settings, property store, catalog, log, GPS data, shell services)
// starts from nothing and is reset again afterwards.
//
//     AppHome home;
//     home.setDefault("LogV3", "0");       // settings before the start
//     ScriptedUi ui;
//     auto top = home.start();             // FVTop shown and launched
#pragma once

#include <memory>
#include <string>

#include "tests/support/temp_folder.h"

class FVTop;

class AppHome {
public:
    AppHome();
    ~AppHome();
    AppHome(const AppHome &) = delete;
    AppHome &operator=(const AppHome &) = delete;

    const std::string &path() const { return home_.path(); }
    std::string file(const std::string &relative) const { return home_.file(relative); }
    std::string supportFolder() const { return file(".local/share/FerrovalePro"); }
    std::string logPath() const { return supportFolder() + "/fv_log.txt"; }
    std::string logText() const;

    // Stores a setting as an earlier run would have.
    void setDefault(const std::string &key, const std::string &value) const;

    // Makes the one FVTop, installs its shell host, shows the window and runs
    // the start-up sequence.
    std::unique_ptr<FVTop> start() const;
    // The same without the start-up sequence.
    std::unique_ptr<FVTop> make() const;

private:
    void resetProcessState() const;

    TempFolder home_;
    std::string savedHome_;
    std::string savedConfig_;
    std::string savedData_;
    bool hadConfig_ = false;
    bool hadData_ = false;
};
