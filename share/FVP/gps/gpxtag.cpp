#include "share/FVP/gps/gpxtag.h"

#include <chrono>
#include <csignal>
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

std::string firstLine(const std::string& text) {
    std::size_t nl = text.find('\n');
    std::string line = text.substr(0, nl == std::string::npos ? std::string::npos : nl + 1);
    if (line.size() > 499) line.resize(499);
    return line;
}

void reportFileError(const std::string& path, const std::string& message) {
    char buf[1000];
    std::snprintf(buf, sizeof buf, "ERROR processing %s: %s", path.c_str(), message.c_str());
    writeLog(buf);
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
        std::string path = files->at(k);
        for (char& c : path)
            if (c == '\\') c = '/';
        path = absolutePath(path);

        float latitude = 0, longitude = 0, elevation = 0;
        bool out = false;
        if (!gpx->interpolate(path.c_str(), &latitude, &longitude, &elevation, out)) {
            ++*(out ? outOfRange : errors);
            continue;
        }

        fv::ChildOptions run;
        run.argv = exiftoolArguments(s.exiftoolPath, latitude, longitude, elevation, path);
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
        std::string message = firstLine(r.stderrText);
        if (r.end == fv::ChildEnd::NotStarted && message.empty())
            message = std::string("Can't execute ") + s.exiftoolPath + "\n";
        if (message.empty() && r.end == fv::ChildEnd::Exited && r.exitCode != 0)
            message = "ExifTool exited with status " + std::to_string(r.exitCode) + "\n";
        if (message.empty() && r.end == fv::ChildEnd::Signalled)
            message = "ExifTool terminated abnormally (signal " + std::to_string(r.termSignal) + ")\n";
        if (!message.empty()) {
            reportFileError(path, message);
            ++*errors;
        } else {
            ++*tagged;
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

void GPXresetForTests() {
    GPXcleanup();
    GpsState& s = state();
    s.adjustment = 0;
    s.exiftoolPath[0] = '\0';
    s.gpsbabelPath[0] = '\0';
    s.reportMissingExifTool = true;
    s.stopGrace = kDefaultStopGrace;
}
