// Track logs from GPS devices: gpsbabel copies the device's tracks into a GPX
// file, which the GPX reader then loads.
//
// gpsbabel runs from an argument vector (never a shell), so a port or a save
// path reaches it unchanged as one argument. Its standard error comes back
// through a pipe; its first line is the reason of a failed read. The output
// goes to the user's save file, or to "track.gpx" in a private folder made
// for this one read and removed on every way out.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <strings.h>
#include <system_error>

#include "share/FVP/gps/gpx.h"
#include "share/FVP/gps/gpxtag.h"
#include "share/util/childproc.h"
#include "share/util/strutil.h"

namespace {

constexpr const char* kImproperEnd = "GPS device reader (gpsbabel) failed to run or terminated improperly";

// The reason of the last failed device read; kept until the next one.
char deviceMessage[100];

const char* keepMessage(const std::string& text) {
    std::size_t n = utf8CutLength(text, sizeof deviceMessage - 1);
    std::memcpy(deviceMessage, text.data(), n);
    deviceMessage[n] = '\0';
    return deviceMessage;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// A serial device named by its path ("/dev/ttyUSB0").
bool isDevicePath(std::string_view port) { return startsWith(port, "/dev/"); }

// gpsbabel opens a device path as it is; with a ":" after it the name would
// be taken for a file. Its Magellan reader knows USB only as "usb:" (the
// Garmin reader takes that form too); other names get the ":" that ends a
// port name.
std::string portArgument(const char* port) {
    std::string_view p = port ? port : "";
    if (isDevicePath(p)) return std::string(p);
    if (strcasecmp(std::string(p).c_str(), "USB") == 0) return "usb:";
    return std::string(p) + ":";
}

// The first line of gpsbabel's standard error that says anything, without
// its line end; empty when there is none.
std::string firstMessageLine(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        if (line.find_first_not_of(" \t") != std::string::npos) return line;
        start = end + 1;
    }
    return {};
}

// A folder of this process's own (mkdtemp, mode 0700) under $TMPDIR or
// /tmp, removed with what it holds when the object goes.
class PrivateFolder {
public:
    PrivateFolder() = default;
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    ~PrivateFolder() {
        if (path_.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    bool make() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = (base && *base) ? base : "/tmp";
        if (pattern.back() != '/') pattern += '/';
        pattern += "fv-gps-XXXXXX";
        if (!mkdtemp(pattern.data())) return false;
        path_ = pattern;
        return true;
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace

bool GPX::readGarmin(const char* port, const char** msg, const char* saveFile) {
    return runGPSBabel("Garmin", port, msg, saveFile);
}

bool GPX::readMagellan(const char* port, const char** msg, const char* saveFile) {
    std::string_view p = port ? port : "";
    std::string type = "Magellan";
    if (startsWith(p, "COM") || isDevicePath(p)) type += ",baud=115200";
    return runGPSBabel(type.c_str(), port, msg, saveFile);
}

bool GPX::runGPSBabel(const char* deviceType, const char* port, const char** msg, const char* saveFile) {
    *msg = "";
    PrivateFolder folder;
    std::string output;
    if (saveFile && *saveFile) {
        output = saveFile;
    } else {
        if (!folder.make()) {
            *msg = "Can't get temporary file names for GPS data";
            return false;
        }
        output = folder.path() + "/track.gpx";
    }

    const std::string program = GPXpathGPSBabel();
    fv::ChildOptions run;
    run.argv = {program, "-t", "-i", deviceType ? deviceType : "", "-f", portArgument(port),
                "-o", "gpx", "-F", output};
    fv::ChildResult r = fv::runChild(run);

    std::string line = firstMessageLine(r.stderrText);
    if (r.end == fv::ChildEnd::NotStarted && line.empty()) {
        line = "Can't execute " + (program.empty() ? std::string("gpsbabel") : program) + ": " +
               (r.errorNumber != 0 ? std::strerror(r.errorNumber) : r.error);
    }
    if (!line.empty()) {
        *msg = keepMessage(line);
        return false;
    }
    // Killed, or failed without a word: whatever it left in the output file
    // is not a finished read.
    if (r.end != fv::ChildEnd::Exited || r.exitCode != 0) {
        *msg = kImproperEnd;
        return false;
    }
    if (!readDataFile(output.c_str(), msg)) return false;
    sortPoints();
    return true;
}
