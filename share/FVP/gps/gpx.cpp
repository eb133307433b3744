#include "share/FVP/gps/gpx.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <new>

#include "share/FVP/gps/gpxnum.h"
#include "share/util/strutil.h"

GPX* currentGPX = nullptr;

namespace {

// Distance in miles between two positions, by the flat-earth rule the
// analysis has always used (single precision, cosine of the first latitude).
float flatMiles(float lat1, float lon1, float lat2, float lon2) {
    float dy = (lat2 - lat1) * 69.1f;
    float dx = (lon2 - lon1) * 69.1f * std::cos(lat1 / 57.3f);
    return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

std::string droppedSentencesText(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " NMEA sentence" : " NMEA sentences") + " dropped (wrong checksum)";
}

GPXtrack::GPXtrack() { setName("[unnamed]"); }

GPXtrack::~GPXtrack() = default;

void GPXtrack::setSource(const char* source) {
    source_ = source && *source ? std::make_shared<const std::string>(source) : nullptr;
}

void GPXtrack::setName(const char* name) {
    if (!name) name = "";
    std::size_t n = utf8CutLength(name, kNameSize - 1);
    std::memcpy(name_, name, n);
    name_[n] = '\0';
}

void GPXtrack::sortPoints() {
    std::sort(points_.begin(), points_.end(),
              [](const TrackPoint& a, const TrackPoint& b) { return a.time < b.time; });
}

TrackPoint* GPXtrack::nextPoint(const char** msg) {
    try {
        points_.emplace_back();
    } catch (const std::bad_alloc&) {
        if (msg) *msg = "Can't allocate memory for track points";
        return nullptr;
    }
    return &points_.back();
}

GPX::GPX(int correction) : correction_(correction) {
    status_[0] = '\0';
    currentGPX = this;
}

GPX::~GPX() {
    stopDetails("the GPS data was unloaded");
    if (currentGPX == this) currentGPX = nullptr;
}

bool GPX::stopDetails(const char* why) {
    if (!details_.joinable()) return false;
    detailsStopReason_.store(why ? why : "");
    detailsStop_.store(true);
    details_.join();
    detailsStop_.store(false);
    return true;
}

void GPX::setCorrection(int correction) {
    stopDetails("the camera time zone changed");
    correction_ = correction;
}

GPXtrack* GPX::nextTrack(const char* source, const char** msg) {
    try {
        return nextTrack(source && *source ? std::make_shared<const std::string>(source) : nullptr, msg);
    } catch (const std::bad_alloc&) {
        if (msg) *msg = "Can't allocate memory for tracks";
        return nullptr;
    }
}

GPXtrack* GPX::nextTrack(std::shared_ptr<const std::string> source, const char** msg) {
    try {
        auto track = std::make_unique<GPXtrack>();
        track->setSource(std::move(source));
        tracks_.push_back(std::move(track));
    } catch (const std::bad_alloc&) {
        if (msg) *msg = "Can't allocate memory for tracks";
        return nullptr;
    }
    return tracks_.back().get();
}

void GPX::sortPoints() {
    for (auto& t : tracks_) t->sortPoints();
}

bool GPX::readGPX(const char** paths, unsigned long count, const char** msg) {
    for (unsigned long i = 0; i < count; ++i)
        if (!readDataFile(paths[i], msg)) return false;
    sortPoints();
    return true;
}

namespace {

// The position at `time` inside one track, searching from `*cursor` (1 for a
// fresh search). Times asked in ascending order may keep the cursor between
// calls: the index found for a time is never below the one found for an
// earlier time, so a walk over many times stays linear in the track. A time
// strictly between two fixes more than `longestGap` seconds apart has no
// position.
bool positionAt(const GPXtrack* track, std::int64_t time, std::uint32_t* cursor, std::int64_t longestGap,
                float* latitude, float* longitude, std::optional<float>* elevation, bool& outOfRange) {
    outOfRange = true;
    if (!track) return false;
    std::uint32_t n = track->count();
    if (n < 2 || time < track->point(0).time) return false;
    std::uint32_t i = std::max<std::uint32_t>(*cursor, 1);
    while (i < n && time > track->point(i).time) ++i;
    *cursor = i;
    if (i == n) return false;
    const TrackPoint& a = track->point(i - 1);
    const TrackPoint& b = track->point(i);
    if (time > a.time && time < b.time && b.time - a.time > longestGap) return false;
    outOfRange = false;
    if (b.time == a.time) {
        // Two fixes at the same second (only possible at the first point):
        // the time is that point's, and there is nothing to interpolate.
        *latitude = a.latitude;
        *longitude = a.longitude;
        *elevation = a.elevation;
        return true;
    }
    float f = static_cast<float>(time - a.time) / static_cast<float>(b.time - a.time);
    *latitude = a.latitude + (b.latitude - a.latitude) * f;
    *longitude = a.longitude + (b.longitude - a.longitude) * f;
    // A height is known only from two fixes that both give one.
    if (a.elevation && b.elevation)
        *elevation = *a.elevation + (*b.elevation - *a.elevation) * f;
    else
        elevation->reset();
    return true;
}

}  // namespace

bool GPX::interpolateInTrack(const GPXtrack* track, long time, float* latitude, float* longitude,
                             std::optional<float>* elevation, bool& outOfRange) {
    // Between two fixes far apart the track says nothing of the way taken;
    // a time at either fix is still that fix's.
    std::uint32_t cursor = 1;
    return positionAt(track, time, &cursor, kLongestInterpolatedGap, latitude, longitude, elevation, outOfRange);
}

const char* GPX::status() {
    if (tracks_.empty()) {
        std::snprintf(status_, sizeof status_, "No data loaded.");
        return status_;
    }
    long total = 0;
    std::uint64_t dropped = 0;
    // The track's own first and last times, whatever today's date: a track
    // dated after today (a logger's clock set ahead) starts where it starts.
    std::int64_t earliest = std::numeric_limits<std::int64_t>::max();
    std::int64_t latest = std::numeric_limits<std::int64_t>::min();
    for (const auto& t : tracks_) {
        total += t->count();
        dropped += t->droppedSentences();
        if (t->count() == 0) continue;
        earliest = std::min(earliest, t->point(0).time);
        latest = std::max(latest, t->point(t->count() - 1).time);
    }
    std::string line;
    if (total == 0) {
        // No point, so no first or last time to show.
        line = "Loaded 0 points: the tracks hold no points.";
    } else {
        line = "Loaded " + std::to_string(total) + " points from " + gpxnum::isoUtc(earliest - correction_) + " to " +
               gpxnum::isoUtc(latest - correction_) + " (times local to camera)";
    }
    if (dropped > 0) line += "; " + droppedSentencesText(dropped);
    std::snprintf(status_, sizeof status_, "%s", line.c_str());
    return status_;
}

void GPX::forEachAnalysisLine(bool compare, const std::function<void(const std::string&)>& out) const {
    writeAnalysis(compare, out, nullptr);
}

void GPX::forEachComparisonLine(const std::function<void(const std::string&)>& out) const {
    writeComparison(out, nullptr);
}

bool GPX::writeAnalysis(bool compare, const LineSink& out, const std::atomic<bool>* cancel) const {
    using gpxnum::fixed;
    out("\nAnalysis of stored GPS data (all times local to camera):\n");
    int number = 0;
    for (const auto& t : tracks_) {
        if (cancel && cancel->load(std::memory_order_relaxed)) return false;
        ++number;
        out("\tTrack " + std::to_string(number) + ": " + t->name() + "\n");
        out(std::string("\t\tFile: ") + (t->source() ? t->source() : "[unknown]") + "\n");
        out("\t\tTrack points: " + std::to_string(t->count()) + "\n");
        if (t->droppedSentences() > 0) out("\t\t" + droppedSentencesText(t->droppedSentences()) + "\n");
        if (t->count() == 0) continue;
        const TrackPoint& first = t->point(0);
        const TrackPoint& last = t->point(t->count() - 1);
        out("\t\tStart time: " + gpxnum::isoUtc(first.time - correction_) + "\n");
        out("\t\tStop time: " + gpxnum::isoUtc(last.time - correction_) + "\n");

        // The elevation lines come from the points that have an elevation.
        float miles = 0;
        float highest = -1000000.0f;
        float lowest = 1000000.0f;
        std::optional<float> starting, ending;
        for (std::uint32_t i = 0; i < t->count(); ++i) {
            const TrackPoint& p = t->point(i);
            if (p.elevation) {
                if (!starting) starting = p.elevation;
                ending = p.elevation;
                highest = std::max(highest, *p.elevation);
                lowest = std::min(lowest, *p.elevation);
            }
            if (i + 1 < t->count()) {
                const TrackPoint& q = t->point(i + 1);
                miles += flatMiles(p.latitude, p.longitude, q.latitude, q.longitude);
            }
        }
        std::int64_t total = last.time - first.time;
        if (total < 86400)
            out("\t\tTotal time: " + gpxnum::clockUtc(total) + "\n");
        else
            out("\t\tTotal time is more than 24 hours.\n");
        double km = miles * 1.609344;
        out("\t\tDistance: " + fixed(km, 2) + " km (" + fixed(miles, 2) + " miles)\n");
        if (total > 0) {
            double hours = total / 3600.0;
            out("\t\tAvg. speed: " + fixed(km / hours, 2) + " kph (" + fixed(miles / hours, 2) + " mph)\n");
        } else {
            out("\t\tCan't compute avg. speed\n");
        }
        auto metresFeet = [&](const char* label, double m) {
            out(std::string("\t\t") + label + ": " + fixed(m, 2) + " m (" + fixed(m * 3.2808399, 2) + " ft)\n");
        };
        if (!starting) {
            out("\t\tNo point of this track has an elevation.\n");
            continue;
        }
        metresFeet("Starting elevation", *starting);
        metresFeet("Ending elevation", *ending);
        metresFeet("Highest elevation", highest);
        metresFeet("Lowest elevation", lowest);
        metresFeet("Highest - Lowest", highest - lowest);
    }
    return !compare || writeComparison(out, cancel);
}

bool GPX::writeComparison(const LineSink& out, const std::atomic<bool>* cancel) const {
    using gpxnum::fixed;
    if (tracks_.size() != 2 || tracks_[0]->count() == 0 || tracks_[1]->count() == 0) {
        out("\n\nCan compare only exactly 2 tracks with at least 1 point each.\n");
        return true;
    }
    out("\nTrack comparison:\n");
    const GPXtrack* a = tracks_[0].get();
    const GPXtrack* b = tracks_[1].get();
    std::int64_t start = std::max(a->point(0).time, b->point(0).time);
    std::int64_t stop = std::min(a->point(a->count() - 1).time, b->point(b->count() - 1).time);
    // One line a minute while both tracks run; tracks that overlap for
    // years (a logger whose clock fell back to 1970) would give millions.
    const std::int64_t minutes = stop > start ? (stop - start - 1) / 60 + 1 : 0;
    const std::int64_t listed = std::min<std::int64_t>(minutes, kComparisonLines);
    // The comparison sets the two tracks side by side over their whole
    // common span, gaps included, as it always has.
    constexpr std::int64_t kAnyGap = std::numeric_limits<std::int64_t>::max();
    std::uint32_t cursorA = 1, cursorB = 1;
    for (std::int64_t m = 0; m < listed; ++m) {
        if (cancel && cancel->load(std::memory_order_relaxed)) return false;
        const std::int64_t t = start + m * 60;
        float lat1, lon1, lat2, lon2;
        std::optional<float> ele1, ele2;
        bool out1, out2;
        if (!positionAt(a, t, &cursorA, kAnyGap, &lat1, &lon1, &ele1, out1) ||
            !positionAt(b, t, &cursorB, kAnyGap, &lat2, &lon2, &ele2, out2))
            continue;
        double feet = flatMiles(lat1, lon1, lat2, lon2) * 5280.0;
        // A height one of the tracks does not know is written as such.
        const auto height = [](const std::optional<float>& e) { return e ? fixed(*e, 6) : std::string("unknown"); };
        const std::string vert = ele1 && ele2 ? fixed((*ele2 - *ele1) * 3.2808399, 6) + " ft." : "unknown";
        out(fixed(feet, 6) + ", Time " + fixed((t - start) / 60.0, 6) + " min.: (" + fixed(lat1, 6) + " " +
            fixed(lon1, 6) + " " + height(ele1) + ") vs. (" + fixed(lat2, 6) + " " + fixed(lon2, 6) + " " +
            height(ele2) + ") dist=" + fixed(feet, 6) + " ft. vert=" + vert + "\n");
    }
    if (minutes > listed)
        out("The comparison stops after " + std::to_string(kComparisonLines) + " minutes (one week); " +
            std::to_string(minutes - listed) + " more minutes of the two tracks were left out.\n");
    return true;
}

std::vector<std::string> GPX::analysisLines(bool compare) const {
    std::vector<std::string> lines;
    forEachAnalysisLine(compare, [&](const std::string& line) { lines.push_back(line); });
    return lines;
}

std::vector<std::string> GPX::comparisonLines() const {
    std::vector<std::string> lines;
    forEachComparisonLine([&](const std::string& line) { lines.push_back(line); });
    return lines;
}
