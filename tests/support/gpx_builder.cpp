#include "tests/support/gpx_builder.h"

#include <cstdio>
#include <fstream>

namespace fvtest {

GpxBuilder& GpxBuilder::track(const std::string& name) {
    if (trackOpen_) lines_.push_back("  </trkseg></trk>");
    lines_.push_back("  <trk>");
    if (!name.empty()) lines_.push_back("    <name>" + name + "</name>");
    lines_.push_back("    <trkseg>");
    trackOpen_ = true;
    return *this;
}

GpxBuilder& GpxBuilder::point(double lat, double lon, double ele, const std::string& time) {
    char attrs[128];
    std::snprintf(attrs, sizeof attrs, "lat=\"%.6f\" lon=\"%.6f\"", lat, lon);
    char eleText[64];
    std::snprintf(eleText, sizeof eleText, "<ele>%.2f</ele>", ele);
    return rawPoint(attrs, {eleText, "<time>" + time + "</time>"});
}

GpxBuilder& GpxBuilder::rawPoint(const std::string& attributes, const std::vector<std::string>& innerLines) {
    lines_.push_back("      <trkpt " + attributes + ">");
    for (const std::string& l : innerLines) lines_.push_back("        " + l);
    lines_.push_back("      </trkpt>");
    return *this;
}

GpxBuilder& GpxBuilder::emptyTrack(const std::string& name) {
    if (trackOpen_) lines_.push_back("  </trkseg></trk>");
    trackOpen_ = false;
    lines_.push_back("  <trk>");
    if (!name.empty()) lines_.push_back("    <name>" + name + "</name>");
    lines_.push_back("    <trkseg>");
    lines_.push_back("    </trkseg>");
    lines_.push_back("  </trk>");
    return *this;
}

GpxBuilder& GpxBuilder::line(const std::string& text) {
    lines_.push_back(text);
    return *this;
}

std::string GpxBuilder::text() const {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<gpx version=\"1.1\" creator=\"fixture\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
    for (const std::string& l : lines_) out += l + "\n";
    if (trackOpen_) out += "    </trkseg>\n  </trk>\n";
    out += "</gpx>\n";
    return out;
}

std::string gpxTwoLoggers(const std::string& from, const std::string& to) {
    return GpxBuilder()
        .track("Logger")
        .point(48.85, 2.35, 35, from)
        .point(48.86, 2.36, 40, to)
        .track("Phone")
        .point(48.851, 2.351, 36, from)
        .point(48.861, 2.361, 41, to)
        .text();
}

std::string nmeaSentence(const std::string& body) {
    unsigned char sum = 0;
    for (char c : body) sum ^= static_cast<unsigned char>(c);
    char cs[8];
    std::snprintf(cs, sizeof cs, "*%02X", sum);
    return "$" + body + cs + "\r\n";
}

std::string magellanTrackLine(const std::string& lat, char ns, const std::string& lon, char ew,
                              const std::string& altitude, char unit, const std::string& time, char status,
                              const std::string& name, const std::string& date) {
    return nmeaSentence("PMGNTRK," + lat + "," + ns + "," + lon + "," + ew + "," + altitude + "," + unit + "," +
                        time + "," + status + "," + name + "," + date);
}

std::string sonyRmcLine(const std::string& time, char status, const std::string& lat, char ns,
                        const std::string& lon, char ew, const std::string& speed, const std::string& course,
                        const std::string& date) {
    return nmeaSentence("GPRMC," + time + "," + status + "," + lat + "," + ns + "," + lon + "," + ew + "," + speed +
                        "," + course + "," + date + ",,,A");
}

std::string sonyGgaLine(const std::string& time, const std::string& altitude, char unit) {
    return nmeaSentence("GPGGA," + time + ",3539.1234,N,13945.6789,E,1,08,1.0," + altitude + "," + unit +
                        ",39.0,M,,");
}

std::string sonyLog(const std::vector<std::string>& sentences) {
    std::string out = "@Sonygps/ver1.0/wgs-84\r\n";
    for (const std::string& s : sentences) out += s;
    return out;
}

bool writeTextFile(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
    return static_cast<bool>(f.flush());
}

}  // namespace fvtest
