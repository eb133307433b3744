/*
 * Puts together GPS track texts in memory and can write one to disk and load it. GpxBuilder
 * collects lines in call order and keeps one flag for an open track, so that the next track or
 * text() closes it. gpxInLayout writes the same fixes in different shapes from shared point
 * helpers, with the CrLf layout going through GpxBuilder. The NMEA functions join their fields and
 * leave the checksum and line end to nmeaSentence.
 */
#include "tests/support/gpx_builder.h"

#include <cstdio>
#include <fstream>

#include "share/FVP/gps/gpx.h"
#include "share/FVP/gps/gpxtag.h"

namespace fvtest {

GpxBuilder& GpxBuilder::track(const std::string& name) {
    if (trackOpen_) lines_.push_back("  </trkseg></trk>");
    lines_.push_back("  <trk>");
    // The name goes in without XML escaping, so callers pass text that is already valid there.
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

// Does not look at trackOpen_: the caller must have started a track for the point to lie inside a
// segment.
GpxBuilder& GpxBuilder::rawPoint(const std::string& attributes, const std::vector<std::string>& innerLines) {
    lines_.push_back("      <trkpt " + attributes + ">");
    for (const std::string& l : innerLines) lines_.push_back("        " + l);
    lines_.push_back("      </trkpt>");
    return *this;
}

GpxBuilder& GpxBuilder::emptyTrack(const std::string& name) {
    if (trackOpen_) lines_.push_back("  </trkseg></trk>");
    // The empty track closes itself below, so text() must not close it again. Points that follow
    // need a new track() first.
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
    // Closes the last track in the returned copy only; lines_ is unchanged, so more points can be
    // added and text() called again.
    if (trackOpen_) out += "    </trkseg>\n  </trk>\n";
    out += "</gpx>\n";
    return out;
}

namespace {

// `format` must hold exactly one conversion for a double.
std::string number(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Six decimals in either order: a lat of 45 and a lon of 7.002 give lat="45.000000"
// lon="7.002000", and lonFirst swaps the two.
std::string latLon(const GpxFix& f, char quote = '"', bool lonFirst = false) {
    const std::string lat = "lat=" + std::string(1, quote) + number("%.6f", f.lat) + quote;
    const std::string lon = "lon=" + std::string(1, quote) + number("%.6f", f.lon) + quote;
    return lonFirst ? lon + " " + lat : lat + " " + lon;
}

// Tests for presence, not value: a height of 0 still gets an element, with the text 0.00.
std::string eleElement(const GpxFix& f) { return f.ele ? "<ele>" + number("%.2f", *f.ele) + "</ele>" : ""; }

// "<trkpt ...><ele>..</ele><time>..</time>" + inner + "</trkpt>" on one line.
std::string pointOnOneLine(const GpxFix& f, const std::string& inner = "") {
    return "<trkpt " + latLon(f) + ">" + eleElement(f) + "<time>" + f.time + "</time>" + inner + "</trkpt>";
}

// Pads `text` with an element of blanks so that it ends at `length`.
void padTo(std::string& text, std::size_t length, const std::string& open, const std::string& close) {
    // With 60 characters of text and the 13 of the desc tags, reaching 499 takes 426 blanks. Text
    // that is already too long gets no blanks and ends past `length`, which the caller has to
    // check.
    const std::size_t fixed = text.size() + open.size() + close.size();
    text += open + std::string(length > fixed ? length - fixed : 0, ' ') + close;
}

const char* kGpxHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
const char* kGpxOpen =
    "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\" xmlns:gpxtpx=\"http://www.garmin.com/xmlschemas/"
    "TrackPointExtension/v1\" version=\"1.1\" creator=\"fixture\">";

}  // namespace

std::string gpxInLayout(const std::string& name, const std::vector<GpxFix>& fixes, GpxLayout layout) {
    std::string out;
    switch (layout) {
    case GpxLayout::OneLine:
        // The metadata has a name and a time of its own ahead of the track, which a reader must
        // not take for the track's name or a fix's time.
        out = std::string(kGpxHead) + kGpxOpen +
              "<metadata><name>Export</name><time>2001-01-01T00:00:00Z</time></metadata><trk><name>" + name +
              "</name><extensions><gpxx:TrackExtension><gpxx:DisplayColor>Cyan</gpxx:DisplayColor>"
              "</gpxx:TrackExtension></extensions><trkseg>";
        for (const GpxFix& f : fixes) out += pointOnOneLine(f);
        return out + "</trkseg></trk></gpx>";
    case GpxLayout::PointPerLine:
        out = std::string(kGpxHead) + "\n" + kGpxOpen + "\n<trk>\n<name>" + name + "</name>\n<trkseg>\n";
        for (const GpxFix& f : fixes) out += pointOnOneLine(f, "<extensions><speed>1.2</speed></extensions>") + "\n";
        return out + "</trkseg>\n</trk>\n</gpx>\n";
    case GpxLayout::ElementsOverLines: {
        // Line breaks fall inside tags and also inside the name, elevation and time texts, so a
        // reader has to join lines and trim the values.
        out = std::string(kGpxHead) + "\n" + kGpxOpen + "\n<trk\n>\n<name>" + name + "\n</name>\n<trkseg>\n";
        for (const GpxFix& f : fixes) {
            out += "<trkpt\n  lat=\"" + number("%.6f", f.lat) + "\"\n  lon=\"" + number("%.6f", f.lon) + "\">\n";
            if (f.ele) out += "<ele>\n  " + number("%.2f", *f.ele) + "\n</ele>\n";
            out += "<time>" + f.time + "\n</time\n>\n</trkpt\n>\n";
        }
        return out + "</trkseg>\n</trk>\n</gpx>\n";
    }
    case GpxLayout::CrLf: {
        GpxBuilder b;
        b.track(name);
        for (const GpxFix& f : fixes) {
            std::vector<std::string> inner;
            if (f.ele) inner.push_back(eleElement(f));
            inner.push_back("<time>" + f.time + "</time>");
            b.rawPoint(latLon(f), inner);
        }
        // GpxBuilder ends lines with a bare LF, so a CR is put before each one.
        for (char c : b.text()) {
            if (c == '\n') out += '\r';
            out += c;
        }
        return out;
    }
    case GpxLayout::LongLines: {
        out = std::string(kGpxHead) + "\n" + kGpxOpen + "\n<trk><name>" + name + "</name><trkseg>\n";
        std::string line;
        for (const GpxFix& f : fixes) {
            line += pointOnOneLine(f, "<extensions><gpxtpx:TrackPointExtension><gpxtpx:hr>121</gpxtpx:hr>"
                                      "<gpxtpx:cad>80</gpxtpx:cad></gpxtpx:TrackPointExtension></extensions>");
            // Lines break only between points, once 600 characters are reached: points of 250
            // characters would go three to a line, 750 in all.
            if (line.size() >= 600) {
                out += line + "\n";
                line.clear();
            }
        }
        // The points left over since the last break share their line with the closing tags.
        return out + line + "</trkseg></trk>\n</gpx>\n";
    }
    case GpxLayout::LonFirst:
        out = std::string(kGpxHead) + "\n" + kGpxOpen + "\n  <trk>\n    <name>" + name + "</name>\n    <trkseg>\n";
        for (const GpxFix& f : fixes) {
            out += "      <trkpt " + latLon(f, '\'', true) + ">\n";
            if (f.ele) out += "        " + eleElement(f) + "\n";
            out += "        <time>" + f.time + "</time>\n";
            out += "        <extensions><gpxtpx:TrackPointExtension><gpxtpx:hr>98</gpxtpx:hr>"
                   "</gpxtpx:TrackPointExtension></extensions>\n      </trkpt>\n";
        }
        return out + "    </trkseg>\n  </trk>\n</gpx>\n";
    case GpxLayout::Commented: {
        // The decoy's position of 9.5, 9.5 and its 2001 date make it easy to spot if a reader
        // takes it for a fix.
        const std::string fake = R"(<trkpt lat="9.5" lon="9.5"><ele>9</ele><time>2001-01-01T00:00:00Z</time></trkpt>)";
        out = std::string(kGpxHead) + "\n<!DOCTYPE gpx [ <!ENTITY fake \"<trkpt>\"> ]>\n" + kGpxOpen +
              "\n<trk><name>" + name + "</name>\n<desc><![CDATA[" + fake + "]]></desc>\n<trkseg>\n";
        for (const GpxFix& f : fixes) {
            out += "<!-- " + fake + " -->\n<?fixture " + fake + " ?>\n";
            // The CDATA holds a closing trkpt tag that would end the point early, and the comment
            // after the real time holds a second time that could replace it.
            out += "<trkpt " + latLon(f) + "><cmt><![CDATA[<time>2001-01-01T00:00:00Z</time></trkpt>]]></cmt>" +
                   eleElement(f) + "<time>" + f.time + "</time><!-- <time>2001-01-01T00:00:00Z</time> --></trkpt>\n";
        }
        return out + "</trkseg></trk>\n</gpx>\n";
    }
    case GpxLayout::OneLineCutAcrossFixes: {
        // Read 499 characters at a time, the track's line begins pieces with
        // "<trk>", the first fix's "<trkpt", the second fix's "<time>" and
        // its "</trkpt>".
        const GpxFix& first = fixes.at(0);
        // at() throws when there are fewer than two fixes; fixes after the second are ignored.
        const GpxFix& second = fixes.at(1);
        const std::string head = std::string(kGpxHead) + "\n" + kGpxOpen + "\n";
        out = "<trk><name>" + name + "</name><trkseg>";
        // Offsets count from the start of the track's line, as `head` is put in front only at the
        // end. The pieces begin at 0, 499, 998 and 1497, and each padding ends where the next
        // piece begins.
        padTo(out, 499, "<desc>", "</desc>");
        out += pointOnOneLine(first);
        out += "<trkpt " + latLon(second) + ">" + eleElement(second);
        padTo(out, 998, "<desc>", "</desc>");
        out += "<time>" + second.time + "</time>";
        padTo(out, 1497, "<desc>", "</desc>");
        out += "</trkpt></trkseg></trk></gpx>";
        const bool cut = out.compare(499, 6, "<trkpt") == 0 && out.compare(998, 6, "<time>") == 0 &&
                         out.compare(1497, 8, "</trkpt>") == 0;
        return cut ? head + out : std::string();  // fixes too long for the pieces: no fixture
    }
    }
    // Every case returns, so only a value outside the enumerators gets here, and it yields an
    // empty string.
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
    // The checksum is the XOR of the body's characters as two uppercase hex digits: "AB" gives 41
    // xor 42 = 03, so the sentence is $AB*03.
    unsigned char sum = 0;
    for (char c : body) sum ^= static_cast<unsigned char>(c);
    char cs[8];
    std::snprintf(cs, sizeof cs, "*%02X", sum);
    return "$" + body + cs + "\r\n";
}

std::string magellanTrackLine(const std::string& lat, char ns, const std::string& lon, char ew,
                              const std::string& altitude, char unit, const std::string& time, char status,
                              const std::string& name, const std::string& date) {
    // Fields are joined unchecked, so an empty or malformed one still ends up in a sentence with a
    // matching checksum.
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
    // The position is fixed at 35 degrees 39.1234 minutes north, whatever the RMC sentences say;
    // only time, altitude and unit vary.
    return nmeaSentence("GPGGA," + time + ",3539.1234,N,13945.6789,E,1,08,1.0," + altitude + "," + unit +
                        ",39.0,M,,");
}

std::string sonyLog(const std::vector<std::string>& sentences) {
    std::string out = "@Sonygps/ver1.0/wgs-84\r\n";
    // Adds no separators: each sentence must bring its own line end, as those from nmeaSentence
    // do.
    for (const std::string& s : sentences) out += s;
    return out;
}

bool writeTextFile(const std::string& path, const std::string& text) {
    // Binary mode keeps CR and LF exactly as the builders wrote them.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
    // Flushing first lets a failed write show in the result; a failed open shows there as well.
    return static_cast<bool>(f.flush());
}

std::string gpxOfTheShoot() {
    GpxBuilder gpx;
    gpx.track("shoot");
    // Both ends count, giving 11 fixes. Minute 7 becomes 45.007, 7.014 at 307 m, stamped 10:07:00.
    for (int minute = 0; minute <= 10; ++minute) {
        const std::string mm = (minute < 10 ? "0" : "") + std::to_string(minute);
        gpx.point(45.0 + minute * 0.001, 7.0 + minute * 0.002, 300 + minute, "2024-03-15T10:" + mm + ":00Z");
    }
    return gpx.text();
}

bool loadTheShootsTrack(const std::string& folder, std::string& message) {
    const std::string path = folder + "/shoot.gpx";
    if (!writeTextFile(path, gpxOfTheShoot())) {
        message = "can't write " + path;
        return false;
    }
    GPX* data = GPXcreate(0);
    if (!data) {
        message = "no GPS data";
        return false;
    }
    const char* paths[] = {path.c_str()};
    const char* said = nullptr;
    const bool read = data->readGPX(paths, 1, &said);
    // A std::string can't be made from a null pointer, so a reader that leaves `said` unset gives
    // an empty message. The message is replaced on success too.
    message = said ? said : "";
    return read;
}

}  // namespace fvtest
