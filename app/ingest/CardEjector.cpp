/*
 * Builds a /dev path from the given name, finds udisksctl and runs it twice, unmount first and
 * power-off second. Each run is a child process with at most 4096 as its capture limit, and its
 * output is kept so that a failure can be explained in one log line. Only the unmount decides the
 * result.
 */
#include "app/ingest/CardEjector.h"

#include "app/ingest/ProgramPath.h"
#include "share/util/childproc.h"
#include "share/util/logfmt.h"

namespace {

// The first line of what the program said, or how it ended.
std::string whyItFailed(const fv::ChildResult& result) {
    if (result.end == fv::ChildEnd::NotStarted) return result.error;
    // Error output is preferred to normal output, and only its first line is kept: "busy\nmore"
    // gives "busy". If that line is empty, the signal or exit status is reported.
    std::string text = result.stderrText.empty() ? result.stdoutText : result.stderrText;
    const size_t newline = text.find('\n');
    if (newline != std::string::npos) text.resize(newline);
    if (!text.empty()) return text;
    if (result.end == fv::ChildEnd::Signalled) return "ended by signal " + std::to_string(result.termSignal);
    return "exit status " + std::to_string(result.exitCode);
}

fv::ChildResult runUdisks(const std::string& program, const char* verb, const std::string& devicePath) {
    fv::ChildOptions options;
    options.argv = {program, verb, "-b", devicePath};
    options.captureStdout = true;
    options.maxCapture = 4096;
    return fv::runChild(options);
}

}  // namespace

bool CardEjector::eject(const std::string& device) {
    if (device.empty() || device == "?" || device.front() == '-') {
        logfmt("Can't eject card: its device is not known");
        return false;
    }
    // rfind with position 0 tests only the start: "sdb1" becomes "/dev/sdb1", while "/dev/sdb1"
    // stays as it is.
    const std::string devicePath = device.rfind("/dev/", 0) == 0 ? device : "/dev/" + device;
    const std::string program = fv::findProgram("udisksctl");
    if (program.empty()) {
        logfmt("Can't eject %s: udisksctl not found", devicePath.c_str());
        return false;
    }
    const fv::ChildResult unmount = runUdisks(program, "unmount", devicePath);
    if (!unmount.succeeded()) {
        logfmt("Can't eject %s: %s", devicePath.c_str(), whyItFailed(unmount).c_str());
        return false;
    }
    const fv::ChildResult powerOff = runUdisks(program, "power-off", devicePath);
    if (!powerOff.succeeded()) {
        // The file system is off the card already; only the reader stays on.
        logfmt("Unmounted %s but could not power it off: %s", devicePath.c_str(), whyItFailed(powerOff).c_str());
    }
    return true;
}
