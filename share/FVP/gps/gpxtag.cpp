/*
 * Works out where each listed image was taken from the loaded GPS tracks and has ExifTool write
 * that position into it. For each file, GPXtagImageFiles takes an absolute path, the interpolated
 * position and then the tool's outcome, which decides the counter that grows. Settings live in one
 * GpsState shared by these functions, so tool paths and clock adjustment must be set before
 * tagging starts. A separate static pointer owns the data set, while the tagging and status
 * functions reach it through currentGPX.
 */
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

#include "share/FVP/gps/gpxexiftool.h"
#include "share/FVP/gps/gpxnum.h"
#include "share/FVP/macro/macro.h"
#include "share/shell/shell.h"
#include "share/util/StringArray.h"
#include "share/util/logfmt.h"

namespace {

constexpr std::size_t kToolPathSize = 300;
constexpr const char* kDefaultExifToolAddress = "https://exiftool.org/";

constexpr std::chrono::milliseconds kDefaultStopGrace{10000};

struct GpsState {
    std::chrono::milliseconds stopGrace = kDefaultStopGrace;
    int adjustment = 0;
    char exiftoolPath[kToolPathSize] = "";
    char gpsbabelPath[kToolPathSize] = "";
    // Cleared by the first complaint about a missing tool, so the user is told once and not at
    // each call.
    bool reportMissingExifTool = true;
    char status[200] = "";
};

GpsState& state() {
    static GpsState s;
    return s;
}

// Taking the array by reference keeps its real size for sizeof; a path over 299 characters is cut,
// and null becomes an empty string.
void copyPath(char (&to)[kToolPathSize], const char* from) {
    std::snprintf(to, sizeof to, "%s", from ? from : "");
}

// Gives the time in UTC, so 0 reads "Thu Jan  1 00:00:00 1970"; a time gmtime_r cannot convert
// leaves "?".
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
    // Even without a working directory the prefix hides a leading dash: "-a.jpg" becomes
    // "./-a.jpg".
    if (!getcwd(cwd, sizeof cwd)) return "./" + path;
    std::string base = cwd;
    if (base.empty() || base.back() != '/') base += '/';
    return base + path;
}

// Names the file in the results view; returns the line written.
std::string reportFile(const char* kind, const std::string& path, std::string message) {
    if (message.size() > 498) message.resize(498);
    char buf[1000];
    std::snprintf(buf, sizeof buf, "%s processing %s: %s\n", kind, path.c_str(), message.c_str());
    writeLog(buf);
    return buf;
}

}  // namespace

bool GPX::interpolate(const char* path, float* latitude, float* longitude, std::optional<float>* elevation,
                      bool& outOfRange) {
    return interpolateDateTime(path ? read_EXIF_datetime(path) : nullptr, path, latitude, longitude, elevation,
                               outOfRange);
}

bool GPX::interpolateDateTime(const char* datetime, const char* path, float* latitude, float* longitude,
                              std::optional<float>* elevation, bool& outOfRange) {
    // Cleared before any check, so a false return with the flag unset means no readable time or no
    // track, which the tagging loop counts as an error.
    outOfRange = false;
    std::int64_t t = 0;
    if (!datetime || tracks_.empty() || !gpxnum::parseCaptureTime(datetime, &t)) {
        logfmt("error in GPX::interpolate -- datetime=0x%x  m_tracks=0x%x path=%s\n", datetime ? 1u : 0u,
               tracks_.empty() ? 0u : 1u, path ? path : "");
        return false;
    }
    // Both shifts add up before any track is searched: a capture time of 1000 with a correction of
    // 3600 and an adjustment of -5 is looked up as 4595.
    t += correction_;
    t += state().adjustment;
    // The first track that holds the time; a time in a long gap of one
    // track is outside it, as a time before or after it is.
    for (const auto& track : tracks_) {
        std::uint32_t n = track->count();
        // Both ends of a track count as inside, and a track with fewer than two points is passed
        // over. When interpolateInTrack refuses, the search goes on with the next track.
        if (n > 1 && track->point(0).time <= t && t <= track->point(n - 1).time &&
            interpolateInTrack(track.get(), static_cast<long>(t), latitude, longitude, elevation, outOfRange))
            return true;
    }
    const GPXtrack& last = *tracks_.back();
    // This search only feeds the log line. In a last track with times 10, 20 and 30, a time of 25
    // gives 2 and a time of 40 gives 3, the point count.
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
                      const std::function<bool()>& cancelled,
                      const std::function<void(const std::string& line)>& erred) {
    GPX* gpx = currentGPX;
    if (!gpx || !files) return true;
    GpsState& s = state();
    // Once the message has been given, a call with the tool still missing goes on into the loop
    // and fails file by file.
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
        // Files finished before the stop keep their place in the counters; the rest are dropped
        // with the list.
        if (cancelled && cancelled()) {
            files->reset();
            return false;
        }
        // A backslash is part of a name here, never a folder separator.
        const std::string path = absolutePath(files->at(k));

        GpsTagValues values;
        bool out = false;
        if (!gpx->interpolate(path.c_str(), &values.latitude, &values.longitude, &values.elevation, out)) {
            if (out) {
                // Images outside the tracks are only counted: no line names them and `erred` is
                // not called.
                ++*outOfRange;
                continue;
            }
            // Not out of range: the image has no capture time that can be
            // read, or the data set holds no track at all.
            ++*errors;
            const std::string line =
                reportFile("ERROR", path, gpx->trackCount() == 0 ? "no GPS track loaded" : "no capture time");
            if (erred) erred(line);
            continue;
        }

        // SIGINT lets the tool end as it chooses; whatever it wrote by then
        // never reaches the image.
        const ExifToolOutcome outcome =
            tagImageWithExifTool(s.exiftoolPath, path, values, ExifToolStop{cancelled, SIGINT, s.stopGrace});
        // The interrupted image enters none of the counters.
        if (outcome.cancelled) {
            files->reset();
            return false;
        }
        // Warnings are logged whether or not the image was tagged, and do not reach `erred`.
        for (const std::string& warning : outcome.warnings) reportFile("WARNING", path, warning);
        if (outcome.tagged) {
            ++*tagged;
        } else {
            const std::string line = reportFile("ERROR", path, outcome.error);
            ++*errors;
            if (erred) erred(line);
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
        // "points" has six letters, so p[6] is the character right after it: "120 points, 2
        // tracks" becomes "120 points". Without that word the text stays whole.
        if (char* p = std::strstr(s.status, "points")) p[6] = '\0';
    }
    return s.status;
}

void GPXsetpathGPSBabel(const char* path) { copyPath(state().gpsbabelPath, path); }
void GPXsetpathExifTool(const char* path) { copyPath(state().exiftoolPath, path); }
// The pointer leads into the shared state, so a later call of the setter changes the text it
// shows.
const char* GPXpathGPSBabel() { return state().gpsbabelPath; }
const char* GPXpathExifTool() { return state().exiftoolPath; }

// A row ending in " -3.5" gives -12600.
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
    // The old set is destroyed before the new one is built, so two never share memory, and a
    // failed allocation leaves none owned.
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
    // The owner's reset does not touch this raw pointer; left set, it would make GPXactive report
    // data that is gone.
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
