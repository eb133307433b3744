// The loaded GPS data: tracks of timed positions read from GPX files and
// Magellan and Sony NMEA logs, and the rule that gives a position inside a
// track for a moment in time.
//
// All times are seconds since 1970 UTC. The correction is the number of
// seconds to add to a camera time (the image's local time read as if it were
// UTC) to get UTC; it is kept only to show times "local to camera" again.
//
// At most one data set exists in the process (`currentGPX`): every GPX made
// becomes the current one, and destroying it clears the current set.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct TrackPoint {
    std::int64_t time = 0;
    float latitude = 0;   // degrees, north positive
    float longitude = 0;  // degrees, east positive
    // Metres; none when the file gives none (no elevation, an empty or
    // unreadable one): an unknown height is never taken for sea level.
    std::optional<float> elevation;
};

class GPXtrack {
public:
    static constexpr std::size_t kNameSize = 100;

    GPXtrack();
    ~GPXtrack();
    GPXtrack(const GPXtrack&) = delete;
    GPXtrack& operator=(const GPXtrack&) = delete;

    // Keeps at most 99 characters (cut on a character boundary).
    void setName(const char* name);
    const char* name() const { return name_; }
    const char* source() const { return source_ && !source_->empty() ? source_->c_str() : nullptr; }
    void setSource(const char* source);
    // The tracks of one file all name it through one shared copy.
    void setSource(std::shared_ptr<const std::string> source) { source_ = std::move(source); }

    // NMEA sentences of this track's file dropped because their checksum
    // did not match their text.
    std::uint32_t droppedSentences() const { return droppedSentences_; }
    void countDroppedSentence() { ++droppedSentences_; }

    std::uint32_t count() const { return static_cast<std::uint32_t>(points_.size()); }
    const TrackPoint* points() const { return points_.data(); }
    const TrackPoint& point(std::uint32_t i) const { return points_[i]; }

    void sortPoints();
    // A new point slot at the end, or null with "Can't allocate memory for track points".
    TrackPoint* nextPoint(const char** msg);
    // Stores one GPX point from its attribute text (lat and lon), elevation
    // text and time text. A point without a readable position or time is
    // dropped (true: nothing is wrong with the file); false only when memory
    // runs out.
    bool saveTrkpt(const char* attributes, const char* elevation, const char* time, const char** msg);

private:
    std::vector<TrackPoint> points_;
    char name_[kNameSize];
    std::uint32_t droppedSentences_ = 0;
    std::shared_ptr<const std::string> source_;
};

class GPX {
public:
    explicit GPX(int correction);
    ~GPX();
    GPX(const GPX&) = delete;
    GPX& operator=(const GPX&) = delete;

    int correction() const { return correction_; }
    // Gives the loaded times a new camera correction (the camera's daylight
    // saving was switched): the positions are UTC and stay; only the times
    // of images matched against them and the times shown move. A running
    // Details is stopped first.
    void setCorrection(int correction);
    std::uint32_t trackCount() const { return static_cast<std::uint32_t>(tracks_.size()); }
    GPXtrack* track(std::uint32_t i) const { return tracks_[i].get(); }

    // A new empty track named "[unnamed]" that keeps a copy of the source
    // path; null with "Can't allocate memory for tracks". The readers hand
    // every track of one file the same shared copy.
    GPXtrack* nextTrack(const char* source, const char** msg);
    GPXtrack* nextTrack(std::shared_ptr<const std::string> source, const char** msg);

    // Reads one file (by its extension ".gpx" or ".log") into new tracks.
    bool readDataFile(const char* path, const char** msg);
    // The three readers; each takes over the open file and closes it. A GPX
    // file is read by its elements wherever its lines break; an NMEA log
    // holds one sentence a line.
    bool readDataFileGPX(const char* path, const char** msg, FILE* file);
    bool readDataFileLogMagellan(const char* path, const char** msg, FILE* file);
    bool readDataFileLogSony(const char* path, const char** msg, FILE* file);
    // Reads the files in order, stopping at the first failure (the tracks
    // read so far stay); then sorts every track.
    bool readGPX(const char** paths, unsigned long count, const char** msg);
    void sortPoints();

    // Track logs read straight from a GPS device by gpsbabel (the program
    // GPXsetpathGPSBabel named) into a GPX file, which is then read into new
    // tracks whose source is that file. The port is the device pop-up's text:
    // "USB", a serial device path such as "/dev/ttyUSB0", or another port
    // name. `saveFile` null or empty reads into a private temporary file that
    // is removed afterwards; a save file stays. `msg` is set to an empty text
    // on entry and holds the reason of a false result: gpsbabel's first line
    // of standard error (kept until the next device read), a start failure,
    // or the GPX reader's message.
    bool readGarmin(const char* port, const char** msg, const char* saveFile);
    bool readMagellan(const char* port, const char** msg, const char* saveFile);
    // The common run for a gpsbabel device type ("Garmin", "Magellan" with
    // its options) and a port as the pop-up shows it.
    bool runGPSBabel(const char* deviceType, const char* port, const char** msg, const char* saveFile);

    // Degrees from an NMEA coordinate: `degreeDigits` characters of whole
    // degrees, then minutes. Read without the locale.
    static float Magellan_encoding(const char* text, int degreeDigits);

    // Two fixes of a track further apart than this in time say nothing of
    // where the track went between them (the logger was off, or the track
    // jumps to another trip): no position is interpolated across them.
    static constexpr std::int64_t kLongestInterpolatedGap = 30 * 60;

    // The position at `time` inside one track. False with `outOfRange` set
    // when the time lies before the first or after the last point, or
    // strictly between two fixes more than kLongestInterpolatedGap apart.
    // The elevation is known only when both fixes it is taken from have one.
    static bool interpolateInTrack(const GPXtrack* track, long time, float* latitude, float* longitude,
                                   std::optional<float>* elevation, bool& outOfRange);

    // Matches an image to the tracks by its capture time (see gpxtag.h).
    bool interpolate(const char* path, float* latitude, float* longitude, std::optional<float>* elevation,
                     bool& outOfRange);
    // The same for a capture time text "%Y%m%d_%H%M%S" (null when the image
    // has none); `path` only names the image in the log.
    bool interpolateDateTime(const char* datetime, const char* path, float* latitude, float* longitude,
                             std::optional<float>* elevation, bool& outOfRange);

    // "No data loaded.", "Loaded %d points from %s to %s (times local to
    // camera)", or for tracks without a point "Loaded 0 points: the tracks
    // hold no points."; either of the last two followed by how many NMEA
    // sentences were dropped for a wrong checksum, when any were. The text
    // is overwritten by the next call.
    const char* status();

    // The comparison lists one line a minute while both tracks run, for at
    // most this many minutes (a week); one closing line then says how many
    // minutes were left out.
    static constexpr int kComparisonLines = 7 * 24 * 60;
    // Tracks without a point kept from one GPX file at most; the ones past
    // that are not kept (a real logger's file holds a handful).
    static constexpr std::size_t kEmptyTracksKept = 1000;

    // The analysis (and, with `compare`, the comparison of two tracks) line
    // by line, each with its line feed, handed to `line` as it is made, so
    // that no more than one line is held whatever the number of tracks.
    void forEachAnalysisLine(bool compare, const std::function<void(const std::string&)>& line) const;
    void forEachComparisonLine(const std::function<void(const std::string&)>& line) const;
    // The same lines gathered.
    std::vector<std::string> analysisLines(bool compare) const;
    std::vector<std::string> comparisonLines() const;
    // Writes those lines to the results view.
    void analyze(bool compare) const;
    void compareTracks() const;

    // The same as analyze, made on a thread of this set's own and handed to
    // the results view (which takes text from any thread) in pieces as it is
    // made, so the window that asks stays free however large the data.
    // False, doing nothing, while an earlier run of this set still goes.
    // Destroying the set stops its run first (within one track's work).
    // A run stopped before its end writes one last line, "Details stopped
    // before the end: " and the reason, after the whole lines it made.
    bool analyzeInBackground(bool compare);
    // True from analyzeInBackground until the run's last piece is written.
    bool detailsRunning() const { return detailsRunning_.load(); }
    // Stops a running Details, `why` naming the reason in its last line
    // (a text that outlives the call); false when none was running.
    bool stopDetails(const char* why);

private:
    using LineSink = std::function<void(const std::string&)>;
    // The lines of analyze; stops early once `cancel` is set (false then).
    bool writeAnalysis(bool compare, const LineSink& out, const std::atomic<bool>* cancel) const;
    bool writeComparison(const LineSink& out, const std::atomic<bool>* cancel) const;

    std::vector<std::unique_ptr<GPXtrack>> tracks_;
    int correction_;
    char status_[200];
    std::thread details_;
    std::atomic<bool> detailsStop_{false};
    std::atomic<bool> detailsRunning_{false};
    std::atomic<const char*> detailsStopReason_{""};
};

// The current data set, or null.
extern GPX* currentGPX;

// "1 NMEA sentence dropped (wrong checksum)", with the count given.
std::string droppedSentencesText(std::uint64_t count);
