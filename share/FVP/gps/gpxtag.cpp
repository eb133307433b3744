#include "share/FVP/gps/gpxtag.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

#include "share/FVP/gps/gpxnum.h"
#include "share/FVP/macro/macro.h"
#include "share/shell/shell.h"
#include "share/util/StringArray.h"
#include "share/util/childproc.h"
#include "share/util/logfmt.h"

namespace {

constexpr std::size_t kToolPathSize = 300;
constexpr const char* kDefaultExifToolAddress = "https://exiftool.org/";

constexpr std::chrono::milliseconds kDefaultStopGrace{10000};

// ExifTool writes the tagged image under this name beside it, then copies it
// over the image.
constexpr const char* kExifToolTemporarySuffix = "_exiftool_tmp";

struct GpsState {
    std::chrono::milliseconds stopGrace = kDefaultStopGrace;
    int adjustment = 0;
    char exiftoolPath[kToolPathSize] = "";
    char gpsbabelPath[kToolPathSize] = "";
    bool reportMissingExifTool = true;
    char status[200] = "";
};

GpsState& state() {
    static GpsState s;
    return s;
}

void copyPath(char (&to)[kToolPathSize], const char* from) {
    std::snprintf(to, sizeof to, "%s", from ? from : "");
}

std::string calendarText(std::int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    char buf[64] = "?";
    if (gmtime_r(&t, &tm)) std::strftime(buf, sizeof buf, "%a %b %e %H:%M:%S %Y", &tm);
    return buf;
}

// ExifTool must never read an image path as an option, so it always gets an
// absolute path.
std::string absolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return "./" + path;
    std::string base = cwd;
    if (base.empty() || base.back() != '/') base += '/';
    return base + path;
}

// The lines of a tool's output, each without its line end; blank lines left out.
std::vector<std::string> outputLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(start, nl - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") != std::string::npos) lines.push_back(line);
        start = nl + 1;
    }
    return lines;
}

void reportFile(const char* kind, const std::string& path, std::string message) {
    if (message.size() > 498) message.resize(498);
    char buf[1000];
    std::snprintf(buf, sizeof buf, "%s processing %s: %s\n", kind, path.c_str(), message.c_str());
    writeLog(buf);
}

// The number ExifTool's summary gives before `what` ("image files updated"),
// or -1 when the summary has no such line.
long summaryCount(const std::string& stdoutText, const std::string& what) {
    for (const std::string& line : outputLines(stdoutText)) {
        std::size_t at = line.find(what);
        if (at == std::string::npos || line.find_first_not_of(" \t", at + what.size()) != std::string::npos) continue;
        const char* number = line.c_str() + line.find_first_not_of(" \t");
        char* end = nullptr;
        const long n = std::strtol(number, &end, 10);
        if (end != number && line.find_first_not_of(" \t", static_cast<std::size_t>(end - line.c_str())) == at)
            return n;
    }
    return -1;
}

// What ExifTool did with one image, judged by how it ended and by its own
// count of the files it wrote: a file counts as tagged only when the tool
// ended well and says it updated it. Text on standard error beside a written
// file is a warning, not a failure.
struct ExifToolOutcome {
    bool tagged = false;
    std::string error;                  // why the file is not tagged
    std::vector<std::string> warnings;  // what the tool said about a file it wrote
};

ExifToolOutcome judgeExifTool(const fv::ChildResult& r, const std::string& tool) {
    ExifToolOutcome o;
    const std::vector<std::string> said = outputLines(r.stderrText);
    const std::string firstSaid = said.empty() ? std::string() : said.front();
    switch (r.end) {
    case fv::ChildEnd::NotStarted:
        o.error = firstSaid.empty() ? "Can't execute " + tool : firstSaid;
        return o;
    case fv::ChildEnd::Signalled:
        o.error = "ExifTool terminated abnormally (signal " + std::to_string(r.termSignal) + ")";
        return o;
    case fv::ChildEnd::Exited:
        break;
    }
    if (r.exitCode != 0) {
        o.error = firstSaid.empty() ? "ExifTool exited with status " + std::to_string(r.exitCode) : firstSaid;
        return o;
    }
    if (summaryCount(r.stdoutText, "image files updated") != 1) {
        o.error = "ExifTool left the file unchanged";
        if (summaryCount(r.stdoutText, "image files unchanged") < 0)
            o.error = "ExifTool did not report the file as updated";
        if (!firstSaid.empty()) o.error += " (" + firstSaid + ")";
        return o;
    }
    o.tagged = true;
    o.warnings = said;
    return o;
}

std::vector<std::string> exiftoolArguments(const std::string& tool, float latitude, float longitude,
                                           float elevation, const std::string& image) {
    auto magnitude = [](float v) { return gpxnum::fixed(v < 0 ? -static_cast<double>(v) : v, 6); };
    return {
        tool,
        "-m",
        "-overwrite_original_in_place",
        std::string("-gps:GPSLatitudeRef=") + (latitude < 0 ? "S" : "N"),
        "-gps:GPSLatitude=" + magnitude(latitude),
        std::string("-gps:GPSLongitudeRef=") + (longitude < 0 ? "W" : "E"),
        "-gps:GPSLongitude=" + magnitude(longitude),
        std::string("-gps:GPSAltitudeRef=") + (elevation < 0 ? "below" : "above"),
        "-gps:GPSAltitude=" + magnitude(elevation),
        image,
    };
}

}  // namespace

bool GPX::interpolate(const char* path, float* latitude, float* longitude, float* elevation, bool& outOfRange) {
    return interpolateDateTime(path ? read_EXIF_datetime(path) : nullptr, path, latitude, longitude, elevation,
                               outOfRange);
}

bool GPX::interpolateDateTime(const char* datetime, const char* path, float* latitude, float* longitude,
                              float* elevation, bool& outOfRange) {
    outOfRange = false;
    std::int64_t t = 0;
    if (!datetime || tracks_.empty() || !gpxnum::parseCaptureTime(datetime, &t)) {
        logfmt("error in GPX::interpolate -- datetime=0x%x  m_tracks=0x%x path=%s\n", datetime ? 1u : 0u,
               tracks_.empty() ? 0u : 1u, path ? path : "");
        return false;
    }
    t += correction_;
    t += state().adjustment;
    for (const auto& track : tracks_) {
        std::uint32_t n = track->count();
        if (n > 1 && track->point(0).time <= t && t <= track->point(n - 1).time)
            return interpolateInTrack(track.get(), static_cast<long>(t), latitude, longitude, elevation, outOfRange);
    }
    const GPXtrack& last = *tracks_.back();
    std::uint32_t i = 1;
    while (i < last.count() && t > last.point(i).time) ++i;
    logfmt("GPX::interpolate -- out of range (i = %d) -- can't find interval -- corrected image time = %s",
           static_cast<int>(i), calendarText(t).c_str());
    outOfRange = true;
    return false;
}

void GPXregisterImageFile(const char* path, StringArray* files) {
    if (currentGPX && files && path) files->add(path);
}

bool GPXtagImageFiles(int* errors, int* tagged, int* outOfRange, bool /*wantBackup*/, StringArray* files,
                      const std::function<bool()>& cancelled) {
    GPX* gpx = currentGPX;
    if (!gpx || !files) return true;
    GpsState& s = state();
    if (access(s.exiftoolPath, F_OK) != 0 && s.reportMissingExifTool) {
        s.reportMissingExifTool = false;
        char address[1000];
        getGlobalPropStr("ExifToolDownloadURL", address, sizeof address);
        std::string text = std::string("\nERROR: ExifTool must be installed as ") + s.exiftoolPath +
                           ". You can download it from " + (address[0] ? address : kDefaultExifToolAddress) + ".\n";
        if (text.size() > 299) text.resize(299);
        writeLog(text.c_str());
        files->reset();
        return false;
    }

    for (int k = 0; k < files->count; ++k) {
        if (cancelled && cancelled()) {
            files->reset();
            return false;
        }
        // A backslash is part of a name here, never a folder separator.
        const std::string path = absolutePath(files->at(k));

        float latitude = 0, longitude = 0, elevation = 0;
        bool out = false;
        if (!gpx->interpolate(path.c_str(), &latitude, &longitude, &elevation, out)) {
            ++*(out ? outOfRange : errors);
            continue;
        }

        fv::ChildOptions run;
        run.argv = exiftoolArguments(s.exiftoolPath, latitude, longitude, elevation, path);
        run.captureStdout = true;  // the tool's count of files updated
        // The file being rewritten is finished; SIGINT is the one signal the
        // tool defers past its copy over the image and cleans up after.
        run.cancelRequested = cancelled;
        run.stopSignal = SIGINT;
        run.stopDelay = s.stopGrace;
        run.killAfterGrace = false;
        std::string joined;
        for (const std::string& a : run.argv) joined += (joined.empty() ? "" : " ") + a;
        logfmt("ExifTool command line: %s", joined.c_str());

        const std::string temporary = path + kExifToolTemporarySuffix;
        const bool temporaryBefore = access(temporary.c_str(), F_OK) == 0;
        fv::ChildResult r = fv::runChild(run);
        // A temporary file the tool left (it was stopped from outside, or
        // failed) is never the image; one that was there before is not ours.
        if (!temporaryBefore && access(temporary.c_str(), F_OK) == 0) {
            logfmt("Removing %s left by ExifTool", temporary.c_str());
            unlink(temporary.c_str());
        }
        if (r.cancelled) {
            files->reset();
            return false;
        }
        const ExifToolOutcome outcome = judgeExifTool(r, s.exiftoolPath);
        for (const std::string& warning : outcome.warnings) reportFile("WARNING", path, warning);
        if (outcome.tagged) {
            ++*tagged;
        } else {
            reportFile("ERROR", path, outcome.error);
            ++*errors;
        }
    }
    files->reset();
    return true;
}

bool GPXactive() { return currentGPX != nullptr; }

const char* GPXstatus(bool shortForm) {
    GpsState& s = state();
    if (!currentGPX) {
        std::snprintf(s.status, sizeof s.status, "no data loaded");
        return s.status;
    }
    std::snprintf(s.status, sizeof s.status, "%s", currentGPX->status());
    if (shortForm) {
        if (char* p = std::strstr(s.status, "points")) p[6] = '\0';
    }
    return s.status;
}

void GPXsetpathGPSBabel(const char* path) { copyPath(state().gpsbabelPath, path); }
void GPXsetpathExifTool(const char* path) { copyPath(state().exiftoolPath, path); }
const char* GPXpathGPSBabel() { return state().gpsbabelPath; }
const char* GPXpathExifTool() { return state().exiftoolPath; }

int GPXTimeZoneOffset(const char* zone) {
    if (!zone) return 0;
    const char* blank = std::strrchr(zone, ' ');
    double hours = 0;
    if (!blank || !gpxnum::parseDouble(blank + 1, &hours)) return 0;
    // Checked before the conversion: seconds beyond an int's range have no
    // int to become.
    if (!(hours >= -24 && hours <= 24)) return 0;
    return static_cast<int>(hours * 3600);
}

void GPXsetStopGraceForTests(std::chrono::milliseconds grace) { state().stopGrace = grace; }

void GPXSetAdjustment(int seconds) { state().adjustment = seconds; }
int GPXAdjustment() { return state().adjustment; }

namespace {
std::unique_ptr<GPX>& ownedGPX() {
    static std::unique_ptr<GPX> owned;
    return owned;
}
}  // namespace

GPX* GPXcreate(int correction) {
    ownedGPX().reset();
    try {
        ownedGPX() = std::make_unique<GPX>(correction);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return ownedGPX().get();
}

void GPXcleanup() {
    ownedGPX().reset();
    currentGPX = nullptr;
}

void GPXstopDetails(const char* why) {
    if (currentGPX) currentGPX->stopDetails(why);
}

void GPXresetForTests() {
    GPXcleanup();
    GpsState& s = state();
    s.adjustment = 0;
    s.exiftoolPath[0] = '\0';
    s.gpsbabelPath[0] = '\0';
    s.reportMissingExifTool = true;
    s.stopGrace = kDefaultStopGrace;
}
