// One engine run of the benchmark, made in a process of its own so that its
// peak memory is the engine's alone: the application's presets with their
// defaults, the argument vector FVParams builds from them, and one worker per
// card running at once.
#pragma once

#include <string>

namespace bench {

struct EngineSettings {
    int cards = 1;
    bool backup = true;      // the Master's default
    bool verify = false;     // "WantJPEGVerify"
    bool bare = false;       // the old vector: modification-time names, no sidecars
    std::string gpsTrack;    // a GPX file loaded before the run, so copies are tagged
};

struct EngineOutcome {
    bool ok = false;
    double seconds = 0;      // from the first worker's start to the last one's end
    long peakKb = 0;         // VmHWM of the engine process
    std::string failure;     // the job logs of a failed run
};

// Destinations of a run below `root`.
std::string primaryRoot(const std::string& root);
std::string backupRoot(const std::string& root);
// Card `index` below `root`.
std::string cardRoot(const std::string& root, int index);

// In the engine process: runs the ingestion of every card and writes the
// outcome to `resultPath`. Returns the process's exit status.
int engineProcessMain(const std::string& root, const EngineSettings& settings, const std::string& resultPath);

// In the benchmark: starts `self` as the engine process and waits for it.
EngineOutcome runEngineProcess(const std::string& self, const std::string& root, const EngineSettings& settings);

}  // namespace bench
