// The track readers: GPX files and the NMEA logs of Magellan and Sony units.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <strings.h>
#include <vector>

#include "share/FVP/gps/gpx.h"
#include "share/FVP/gps/gpxmarkup.h"
#include "share/FVP/gps/gpxnum.h"
#include "share/FVP/gps/gpxresults.h"
#include "share/util/readfile.h"

namespace {

struct FileCloser {
    void operator()(FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// NMEA lines are read 499 characters at a time; a longer line reads as
// several.
constexpr int kLineBuffer = 500;

// The longest elevation and time texts of a GPX point that are read.
constexpr std::size_t kElevationTextSize = 199;
constexpr std::size_t kTimeTextSize = 197;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// A name as one line: every run of blanks (line breaks of an element written
// over several lines among them) becomes one space.
std::string oneLine(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (!isBlank(c))
            out.push_back(c);
        else if (out.empty() || out.back() != ' ')
            out.push_back(' ');
    }
    return out;
}

// The value of attribute `name` in an XML attribute text (either quote, any
// order, blanks around "="); false when it is not there.
bool findAttribute(std::string_view attrs, std::string_view name, std::string_view* value) {
    std::size_t i = 0;
    while (i < attrs.size()) {
        while (i < attrs.size() && isBlank(attrs[i])) ++i;
        std::size_t start = i;
        while (i < attrs.size() && !isBlank(attrs[i]) && attrs[i] != '=' && attrs[i] != '>' && attrs[i] != '/') ++i;
        std::string_view attrName = attrs.substr(start, i - start);
        if (attrName.empty()) return false;
        while (i < attrs.size() && isBlank(attrs[i])) ++i;
        if (i >= attrs.size() || attrs[i] != '=') return false;
        ++i;
        while (i < attrs.size() && isBlank(attrs[i])) ++i;
        if (i >= attrs.size() || (attrs[i] != '"' && attrs[i] != '\'')) return false;
        char quote = attrs[i++];
        std::size_t end = attrs.find(quote, i);
        if (end == std::string_view::npos) return false;
        if (attrName == name) {
            *value = attrs.substr(i, end - i);
            return true;
        }
        i = end + 1;
    }
    return false;
}

// Splits an NMEA sentence at commas, keeping empty fields as empty texts so
// every field keeps its position; the last one keeps the checksum.
std::vector<std::string_view> nmeaFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = line.find(',', start);
        fields.push_back(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return fields;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// False for an NMEA sentence ("$...*hh") whose checksum, the exclusive or
// of the characters between "$" and "*", is not the one it carries: a
// damaged sentence may still read as a position, only a wrong one. A line
// that carries no checksum has nothing to check.
bool checksumMatches(std::string_view line) {
    if (line.empty() || line.front() != '$') return true;
    const std::size_t star = line.find('*');
    if (star == std::string_view::npos) return true;
    const int high = star + 1 < line.size() ? hexDigit(line[star + 1]) : -1;
    const int low = star + 2 < line.size() ? hexDigit(line[star + 2]) : -1;
    if (high < 0 || low < 0) return false;
    unsigned char sum = 0;
    for (std::size_t i = 1; i < star; ++i) sum ^= static_cast<unsigned char>(line[i]);
    return sum == high * 16 + low;
}

// The fields of one line of an NMEA log; false, counting the sentence on
// the track, when its checksum does not hold.
bool checkedFields(const char* line, GPXtrack* track, std::vector<std::string_view>* fields) {
    const std::string_view text = trim(line);
    if (!checksumMatches(text)) {
        track->countDroppedSentence();
        return false;
    }
    *fields = nmeaFields(text);
    return true;
}

// The path every track of one file names, shared by them; false with the
// tracks' memory message when not even that can be had.
bool sharedPath(const char* path, std::shared_ptr<const std::string>* out, const char** msg) {
    try {
        *out = path && *path ? std::make_shared<const std::string>(path) : nullptr;
    } catch (const std::bad_alloc&) {
        *msg = "Can't allocate memory for tracks";
        return false;
    }
    return true;
}

std::string_view field(const std::vector<std::string_view>& f, std::size_t i) {
    return i < f.size() ? f[i] : std::string_view();
}

// An NMEA coordinate with its hemisphere; false when the coordinate is absent
// or unreadable, so a point is never placed at 0,0 by mistake.
bool coordinate(std::string_view text, int degreeDigits, std::string_view hemisphere, char negative, float* out) {
    if (text.size() <= static_cast<std::size_t>(degreeDigits)) return false;
    int degrees = 0;
    if (!gpxnum::digits(text, static_cast<std::size_t>(degreeDigits), &degrees)) return false;
    double minutes = 0;
    if (!gpxnum::parseDouble(text.substr(static_cast<std::size_t>(degreeDigits)), &minutes) || minutes < 0 ||
        minutes >= 60)
        return false;
    double value = degrees + minutes / 60.0;
    if (!hemisphere.empty() && hemisphere[0] == negative) value = -value;
    *out = static_cast<float>(value);
    return true;
}

// Seconds since 1970 UTC from an NMEA date "ddmmyy" and time "hhmmss[.ss]";
// a fraction above one half rounds up. False when either does not parse.
bool nmeaTime(std::string_view date, std::string_view time, std::int64_t* out) {
    int day, month, year, hour, minute, second;
    if (!gpxnum::digits(date, 2, &day) || !gpxnum::digits(date.substr(2), 2, &month) ||
        !gpxnum::digits(date.substr(4), 2, &year) || !gpxnum::digits(time, 2, &hour) ||
        !gpxnum::digits(time.substr(2), 2, &minute) || !gpxnum::digits(time.substr(4), 2, &second))
        return false;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return false;
    year += year < 69 ? 2000 : 1900;
    std::int64_t t = gpxnum::utcSeconds(year, month, day, hour, minute, second);
    if (time.size() > 7) {
        double fraction = 0;
        if (gpxnum::parseDouble(time.substr(6), &fraction, true) && fraction > 0.5) ++t;
    }
    *out = t;
    return true;
}

bool addPoint(GPXtrack* track, std::int64_t time, float latitude, float longitude,
              std::optional<float> elevation, const char** msg) {
    TrackPoint* p = track->nextPoint(msg);
    if (!p) return false;
    p->time = time;
    p->latitude = latitude;
    p->longitude = longitude;
    p->elevation = elevation;
    return true;
}

// The file for reading, or null when it cannot be opened or is no regular
// file: a name that leads to a device never ends, and one that leads to a
// pipe would not even open until something writes to it.
FILE* openTrackFile(const char* path) {
    std::string refused;
    const int fd = ::openRegularFile(path, refused);
    if (fd < 0) return nullptr;
    // A regular file never blocks; stdio reads it in the ordinary mode.
    if (fcntl(fd, F_SETFL, 0) != 0) {
        close(fd);
        return nullptr;
    }
    FILE* f = fdopen(fd, "r");
    if (!f) close(fd);
    return f;
}

bool readLine(FILE* f, char (&buf)[kLineBuffer]) { return std::fgets(buf, kLineBuffer, f) != nullptr; }

}  // namespace

float GPX::Magellan_encoding(const char* text, int degreeDigits) {
    float value = 0;
    if (!text || !coordinate(text, degreeDigits, {}, 'S', &value)) return 0;
    return value;
}

bool GPXtrack::saveTrkpt(const char* attributes, const char* elevation, const char* time, const char** msg) {
    std::string_view lat, lon;
    float latitude = 0, longitude = 0;
    std::int64_t seconds = 0;
    if (!attributes || !findAttribute(attributes, "lat", &lat) || !findAttribute(attributes, "lon", &lon) ||
        !gpxnum::parseFloat(lat, &latitude) || !gpxnum::parseFloat(lon, &longitude) || latitude < -90 ||
        latitude > 90 || longitude < -180 || longitude > 180 || !time || !gpxnum::parseIsoTime(time, &seconds))
        return true;  // an unreadable point is dropped; the rest of the file is still good
    float value = 0;
    std::optional<float> ele;
    if (elevation && gpxnum::parseFloat(elevation, &value, true)) ele = value;
    return addPoint(this, seconds, latitude, longitude, ele, msg);
}

bool GPX::readDataFile(const char* path, const char** msg) {
    const char* dot = path ? std::strrchr(path, '.') : nullptr;
    bool gpx = dot && strcasecmp(dot, ".gpx") == 0;
    bool log = dot && strcasecmp(dot, ".log") == 0;
    if (!gpx && !log) {
        *msg = "File extension must be GPX or LOG";
        gpxResults(std::string("[") + (path ? path : "") + "]\n");
        return false;
    }
    FILE* f = openTrackFile(path);
    if (!f) {
        *msg = "Can't read file";
        return false;
    }
    if (gpx) return readDataFileGPX(path, msg, f);
    char first[kLineBuffer];
    if (!readLine(f, first)) {
        std::fclose(f);
        return true;  // an empty log holds no track
    }
    if (std::strncmp(first, "@Sonygps", 8) == 0) return readDataFileLogSony(path, msg, f);
    std::rewind(f);
    return readDataFileLogMagellan(path, msg, f);
}

bool GPX::readDataFileGPX(const char* path, const char** msg, FILE* file) {
    FilePtr f(file);
    std::shared_ptr<const std::string> source;
    if (!sharedPath(path, &source, msg)) return false;
    GPXtrack* track = nullptr;
    bool inPoint = false;
    std::size_t emptyTracks = 0;  // tracks of this file left without a point
    // The point's texts as its elements give them; a text longer than its
    // bound is no value at all, never the part of it that was kept.
    std::string attrs, ele, time;
    bool eleCut = false, timeCut = false;
    // The element whose text the next piece of text is, if any.
    enum class TextOf { Nothing, Name, Ele, Time } textOf = TextOf::Nothing;
    GpxMarkupScanner scanner(f.get());
    for (;;) {
        const GpxMarkupScanner::Piece& piece = scanner.next();
        if (piece.kind == GpxMarkupScanner::Kind::End) break;
        if (piece.kind == GpxMarkupScanner::Kind::Text) {
            switch (textOf) {
            case TextOf::Name:
                track->setName(oneLine(piece.text).c_str());
                break;
            case TextOf::Ele:
                ele = piece.text;
                eleCut = piece.textCut || ele.size() > kElevationTextSize;
                break;
            case TextOf::Time:
                time = piece.text;
                timeCut = piece.textCut || time.size() > kTimeTextSize;
                break;
            case TextOf::Nothing:
                break;
            }
            textOf = TextOf::Nothing;
            continue;
        }
        textOf = TextOf::Nothing;
        const bool start = piece.kind == GpxMarkupScanner::Kind::StartTag;
        const char* n = piece.name.c_str();
        // A point element seen while a point is open begins a new point: the
        // open one was never closed, and its position must not be paired
        // with the next point's time.
        if (start && strcasecmp(n, "trkpt") == 0) inPoint = false;
        if (!inPoint) {
            if (!start) continue;
            if (strcasecmp(n, "trk") == 0) {
                // Loggers may begin a track at each power-up without a fix,
                // and the analysis lists each empty track; past
                // kEmptyTracksKept of them in one file, an empty track is
                // taken over by the next, so that a file of nothing but
                // empty tracks costs a bounded number of track objects.
                if (track && track->count() == 0 && emptyTracks >= kEmptyTracksKept) {
                    track->setName("[unnamed]");
                } else {
                    if (track && track->count() == 0) ++emptyTracks;
                    if (!(track = nextTrack(source, msg))) return false;
                }
            } else if (strcasecmp(n, "name") == 0 && track) {
                track->setName("");
                if (!piece.selfClosing) textOf = TextOf::Name;
            } else if (strcasecmp(n, "trkpt") == 0) {
                if (piece.selfClosing) continue;  // "<trkpt .../>": no time
                inPoint = true;
                // A tag cut short or never closed gives no position.
                attrs = piece.damaged ? std::string() : piece.attributes;
                ele.clear();
                time.clear();
                eleCut = timeCut = false;
            }
            continue;
        }
        if (start && strcasecmp(n, "ele") == 0) {
            ele.clear();
            eleCut = false;
            if (!piece.selfClosing) textOf = TextOf::Ele;
        } else if (start && strcasecmp(n, "time") == 0) {
            time.clear();
            timeCut = false;
            if (!piece.selfClosing) textOf = TextOf::Time;
        } else if (!start && strcasecmp(n, "trkpt") == 0) {
            inPoint = false;
            if (time.empty()) continue;
            if (!track) {
                *msg = "Invalid GPX file -- missing <trk>";
                return false;
            }
            if (!track->saveTrkpt(attrs.c_str(), eleCut ? nullptr : ele.c_str(), timeCut ? "" : time.c_str(), msg))
                return false;
        }
    }
    return true;
}

bool GPX::readDataFileLogMagellan(const char* path, const char** msg, FILE* file) {
    FilePtr f(file);
    std::shared_ptr<const std::string> source;
    if (!sharedPath(path, &source, msg)) return false;
    GPXtrack* track = nullptr;
    char buf[kLineBuffer];
    while (readLine(f.get(), buf)) {
        if (!track && !(track = nextTrack(source, msg))) return false;
        std::vector<std::string_view> t;
        if (!checkedFields(buf, track, &t)) continue;
        if (field(t, 0) != "$PMGNTRK") continue;
        float latitude, longitude;
        if (!coordinate(field(t, 1), 2, field(t, 2), 'S', &latitude) ||
            !coordinate(field(t, 3), 3, field(t, 4), 'W', &longitude))
            continue;
        // An empty or unreadable altitude field is no altitude.
        float value = 0;
        std::optional<float> altitude;
        if (gpxnum::parseFloat(field(t, 5), &value, true))
            altitude = !field(t, 6).empty() && field(t, 6)[0] == 'F' ? value * 0.3048f : value;
        std::string_view time = field(t, 7).empty() ? std::string_view("010101") : field(t, 7);
        bool valid = !field(t, 8).empty() && field(t, 8)[0] == 'A';
        std::string_view date = "010107";
        if (valid) {
            // The date follows the (possibly empty) name field; some units
            // leave the name field out altogether.
            if (!field(t, 10).empty())
                date = field(t, 10);
            else if (!field(t, 9).empty() && field(t, 9)[0] != ' ')
                date = field(t, 9);
            else
                date = {};
        }
        std::int64_t seconds;
        if (!nmeaTime(date, time, &seconds)) continue;
        if (!addPoint(track, seconds, latitude, longitude, altitude, msg)) return false;
    }
    return true;
}

bool GPX::readDataFileLogSony(const char* path, const char** msg, FILE* file) {
    FilePtr f(file);
    std::shared_ptr<const std::string> source;
    if (!sharedPath(path, &source, msg)) return false;
    GPXtrack* track = nullptr;
    // The altitude of the last altitude sentence; none before the first.
    std::optional<float> altitude;
    char buf[kLineBuffer];
    while (readLine(f.get(), buf)) {
        if (!track && !(track = nextTrack(source, msg))) return false;
        std::vector<std::string_view> t;
        if (!checkedFields(buf, track, &t)) continue;
        if (field(t, 0) == "$GPGGA") {
            float a;
            if (gpxnum::parseFloat(field(t, 9), &a, true)) {
                if (!field(t, 10).empty() && field(t, 10)[0] == 'F') a *= 0.3048f;
                altitude = a;
            }
            continue;
        }
        if (field(t, 0) != "$GPRMC") continue;
        if (field(t, 2).empty() || field(t, 2)[0] != 'A') continue;
        float latitude, longitude;
        std::int64_t seconds;
        if (!coordinate(field(t, 3), 2, field(t, 4), 'S', &latitude) ||
            !coordinate(field(t, 5), 3, field(t, 6), 'W', &longitude) ||
            !nmeaTime(field(t, 9), field(t, 1), &seconds))
            continue;
        if (!addPoint(track, seconds, latitude, longitude, altitude, msg)) return false;
    }
    return true;
}
