// What the ingestion window tests share: a catalog in a temporary folder, a
// Master property set handed out by a headless shell host, stand-in scripts
// first on PATH, a burn step that records what it is given, and the C form
// of an argument vector.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "share/FVP/burn/burner.h"
#include "share/FVP/catalog/dbif.h"
#include "share/FVP/ingest/ingestion_args.h"
#include "share/util/proper.h"
#include "tests/support/fake_shell_host.h"
#include "tests/support/temp_folder.h"
#include "tests/support/volume_fixture.h"

namespace fvtest {

// The C vector of an argument list; entry 24 points at the file list.
class CArgv {
public:
    explicit CArgv(const IngestionArgs& args) : args_(args) {
        for (const std::string& f : args_.fileArray) files_.push_back(f.c_str());
        files_.push_back(nullptr);
        for (size_t i = 0; i < args_.text.size(); ++i)
            argv_.push_back(i == kArgFileArray ? (args_.hasFileArray ? reinterpret_cast<const char*>(files_.data())
                                                                     : nullptr)
                                               : args_.text[i].c_str());
    }
    const char* const* argv() const { return argv_.data(); }
    int argc() const { return static_cast<int>(argv_.size()); }

private:
    IngestionArgs args_;
    std::vector<const char*> files_;
    std::vector<const char*> argv_;
};

// A fresh catalog for one test; the catalog layer is reset afterwards.
class CatalogScope {
public:
    CatalogScope() {
        DbResetForTests();
        ok_ = DbInit(folder_.file("fv_main.sqlite3").c_str()) && DbInstallAddDefaultEntities();
    }
    ~CatalogScope() { DbResetForTests(); }
    bool ok() const { return ok_; }
    std::string path() const { return folder_.file("fv_main.sqlite3"); }

private:
    TempFolder folder_;
    bool ok_ = false;
};

// The shell host with a Master set the test fills.
class ShellScope {
public:
    ShellScope() : master_(PropRead("Master", nullptr)) { host.setMasterPropSet(master_.get()); }
    ~ShellScope() { host.setMasterPropSet(nullptr); }
    void set(const char* key, const std::string& value) { PropPutStr(master_.get(), key, 0, value.c_str()); }
    void set(const char* key, int value) { PropPutInt(master_.get(), key, 0, value); }
    PROPSET* master() const { return master_.get(); }

    FakeShellHost host;

private:
    PropSetPtr master_;
};

// Puts a folder first on PATH for the life of the object.
class PathFirst {
public:
    explicit PathFirst(const std::string& folder) {
        const char* old = std::getenv("PATH");
        saved_ = old ? old : "";
        setenv("PATH", (folder + ":" + saved_).c_str(), 1);
    }
    ~PathFirst() { setenv("PATH", saved_.c_str(), 1); }

private:
    std::string saved_;
};

// Writes an executable shell script.
inline bool writeScript(const std::string& path, const std::string& body) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    std::fputs(("#!/bin/sh\n" + body).c_str(), f);
    std::fclose(f);
    return chmod(path.c_str(), 0755) == 0;
}

// Keeps the label, root and folders of every burn it is handed.
class RecordingBurnStep : public DiscBurnStep {
public:
    RecordingBurnStep() { setDiscBurnStep(this); }
    ~RecordingBurnStep() override { setDiscBurnStep(nullptr); }
    bool burn(const char* label, const char*, const char* root, int numDiscs, const Disc* discs, bool,
              const char**) override {
        std::string text = std::string(label) + " @ " + root + ":";
        for (int i = 0; i < numDiscs; ++i)
            for (const auto& folder : discs[i].folders) text += " " + folder->name;
        burns.push_back(text);
        return true;
    }
    std::vector<std::string> burns;
};

// Mounts two cards named `first` and `second`, in readers "Generic Reader
// One" and "Generic Reader Two", listed in that order; their mount folders.
inline std::pair<std::string, std::string> mountTwoCards(VolumeFixture& volumes, const std::string& first,
                                                         const std::string& second) {
    volumes.addDisk({"sdb", 8, 16, "Generic", "Reader One", "", true, true}, 1);
    volumes.addDisk({"sdc", 8, 32, "Generic", "Reader Two", "", true, true}, 1);
    std::pair<std::string, std::string> folders{volumes.folder(first), volumes.folder(second)};
    volumes.addMount(8, 17, "/", folders.first, "vfat", "/dev/sdb1");
    volumes.addMount(8, 33, "/", folders.second, "vfat", "/dev/sdc1");
    volumes.install();
    return folders;
}

// Runs the event loop until `done` answers true or `ms` have passed.
inline bool pumpUntil(const std::function<bool()>& done, int ms = 20000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// Waits without the event loop (for files a detached child writes).
inline bool waitFor(const std::function<bool()>& done, int ms = 10000) {
    for (int waited = 0; waited < ms; waited += 10) {
        if (done()) return true;
        QThread::msleep(10);
    }
    return done();
}

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace fvtest
