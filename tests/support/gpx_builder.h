// Builders for GPS track texts used as test fixtures: GPX files and the NMEA
// logs of Magellan and Sony units.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace fvtest {

// A GPX document, one element per line as GPS programs write it.
class GpxBuilder {
public:
    GpxBuilder& track(const std::string& name = "");
    // A point with lat before lon in double quotes; `time` is the element text.
    GpxBuilder& point(double lat, double lon, double ele, const std::string& time);
    // A point with its attribute text and inner lines given as they are.
    GpxBuilder& rawPoint(const std::string& attributes, const std::vector<std::string>& innerLines);
    // A track without points, opened and closed at once, as loggers write
    // one on every power-up; any open track is closed first.
    GpxBuilder& emptyTrack(const std::string& name = "");
    GpxBuilder& line(const std::string& text);
    std::string text() const;

private:
    std::vector<std::string> lines_;
    bool trackOpen_ = false;
};

// One fix of a track as a file states it: `time` is the GPX time text, and a
// fix without `ele` has no elevation element.
struct GpxFix {
    double lat = 0;
    double lon = 0;
    std::optional<double> ele;
    std::string time;
};

// The ways real GPX writers lay out the same track.
enum class GpxLayout {
    OneLine,             // the whole document on one line (GPX libraries, some units)
    PointPerLine,        // each point on a line of its own (phone loggers)
    ElementsOverLines,   // tags and texts broken over two lines
    CrLf,                // one element per line, CR LF line ends
    LongLines,           // several points on each line of about 600 characters
    LonFirst,            // lon before lat, single quotes, extensions in every point
    Commented,           // comments, CDATA and a processing instruction holding point-like text
    OneLineCutAcrossFixes,  // the track on one line on which 499-character pieces begin with
                            // the first fix's "<trkpt", the second fix's "<time>" and its "</trkpt>"
};

// A GPX document of one track named `name` holding `fixes` in `layout`
// (OneLineCutAcrossFixes takes exactly two fixes).
std::string gpxInLayout(const std::string& name, const std::vector<GpxFix>& fixes, GpxLayout layout);

// One track, "shoot", from 10:00 to 10:10 UTC on 15 March 2024, a fix a
// minute, at heights of 300 m and up: the track of an engine test's shoot.
std::string gpxOfTheShoot();
// Writes that track to `folder`/shoot.gpx and makes it the loaded GPS data, as
// the GPS window loads a file; false with the reader's words in `message`.
bool loadTheShootsTrack(const std::string& folder, std::string& message);

// Two tracks, "Logger" and "Phone", of two points each from `from` to `to`
// (GPX time texts) a few metres apart: two loggers carried together.
std::string gpxTwoLoggers(const std::string& from, const std::string& to);

// NMEA sentences with their checksum; `body` is the text between "$" and "*".
std::string nmeaSentence(const std::string& body);

// "$PMGNTRK,lat,N|S,lon,E|W,alt,F|M,hhmmss.ss,A|V,name,ddmmyy*CS".
std::string magellanTrackLine(const std::string& lat, char ns, const std::string& lon, char ew,
                              const std::string& altitude, char unit, const std::string& time, char status,
                              const std::string& name, const std::string& date);

// "$GPRMC,hhmmss.sss,A|V,lat,N|S,lon,E|W,speed,course,ddmmyy,,,A*CS".
std::string sonyRmcLine(const std::string& time, char status, const std::string& lat, char ns,
                        const std::string& lon, char ew, const std::string& speed, const std::string& course,
                        const std::string& date);
// "$GPGGA,hhmmss.sss,lat,N,lon,E,1,08,1.0,altitude,M|F,..." (the altitude sentence).
std::string sonyGgaLine(const std::string& time, const std::string& altitude, char unit);

// A Sony log: the "@Sonygps" header line, then the sentences.
std::string sonyLog(const std::vector<std::string>& sentences);

// Writes `text` to `path`; false when that fails.
bool writeTextFile(const std::string& path, const std::string& text);

}  // namespace fvtest
