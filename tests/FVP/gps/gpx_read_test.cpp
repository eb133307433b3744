#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "share/FVP/gps/gpx.h"
#include "share/FVP/gps/gpxnum.h"
#include "tests/support/fake_shell_host.h"
#include "tests/support/gpx_builder.h"

namespace {

using fvtest::GpxBuilder;

const std::int64_t kMay1At10 = gpxnum::utcSeconds(2008, 5, 1, 10, 0, 0);

std::string joinedLines(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line;
    return all;
}

class GpxFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/fvgpxXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        for (const std::string& f : files_) unlink(f.c_str());
        rmdir(dir_.c_str());
    }
    std::string file(const std::string& name, const std::string& text) {
        std::string path = dir_ + "/" + name;
        EXPECT_TRUE(fvtest::writeTextFile(path, text));
        files_.push_back(path);
        return path;
    }
    std::string dir_;
    std::vector<std::string> files_;
};

TEST_F(GpxFiles, GpxPointsAreReadWhateverTheAttributeFormOrDroppedWhenUnreadable) {
    struct Case {
        const char* attributes;
        const char* time;
        bool stored;
        float lat, lon;
        std::int64_t when;
    } cases[] = {
        {R"(lat="48.5" lon="2.25")", "2008-05-01T10:00:00Z", true, 48.5f, 2.25f, kMay1At10},
        {R"(lon="2.25" lat="48.5")", "2008-05-01T10:00:00Z", true, 48.5f, 2.25f, kMay1At10},
        {R"(lat='-33.5' lon='-70.75')", "2008-05-01T10:00:00Z", true, -33.5f, -70.75f, kMay1At10},
        {R"(lat = "48.5"   lon = "2.25")", "2008-05-01T10:00:00", true, 48.5f, 2.25f, kMay1At10},
        {R"(lat="+48.5" lon="2.25")", "2008-05-01T10:00:00.5+02:00", true, 48.5f, 2.25f, kMay1At10 - 7200},
        {R"(lat="48.5" lon="2.25")", "2008-05-01T10:00:00-05:30", true, 48.5f, 2.25f, kMay1At10 + 19800},
        {R"(lat="48,5" lon="2,25")", "2008-05-01T10:00:00Z", false, 0, 0, 0},
        {R"(lat="abc" lon="2.25")", "2008-05-01T10:00:00Z", false, 0, 0, 0},
        {R"(lon="2.25")", "2008-05-01T10:00:00Z", false, 0, 0, 0},
        {R"(lat="91" lon="2.25")", "2008-05-01T10:00:00Z", false, 0, 0, 0},
        {R"(lat="48.5" lon="2.25")", "yesterday", false, 0, 0, 0},
        {R"(lat="48.5" lon="2.25")", "2008-13-01T10:00:00Z", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.attributes) + " / " + c.time);
        std::string text = GpxBuilder()
                               .track("t")
                               .rawPoint(c.attributes, {"<ele>12.5</ele>", std::string("<time>") + c.time + "</time>"})
                               .text();
        GPX gpx(0);
        const char* msg = nullptr;
        ASSERT_TRUE(gpx.readDataFile(file("p.gpx", text).c_str(), &msg)) << msg;
        ASSERT_EQ(gpx.trackCount(), 1u);
        const GPXtrack* t = gpx.track(0);
        ASSERT_EQ(t->count(), c.stored ? 1u : 0u);
        if (!c.stored) continue;
        EXPECT_FLOAT_EQ(t->point(0).latitude, c.lat);
        EXPECT_FLOAT_EQ(t->point(0).longitude, c.lon);
        EXPECT_EQ(t->point(0).elevation, 12.5f);
        EXPECT_EQ(t->point(0).time, c.when);
    }
}

TEST_F(GpxFiles, GpxTracksKeepTheirNamesSourceAndSortedPoints) {
    std::string text = GpxBuilder()
                           .track("Morning walk")
                           .point(1.0, 2.0, 10, "2008-05-01T10:02:00Z")
                           .point(1.5, 2.5, 11, "2008-05-01T10:01:00Z")
                           .rawPoint(R"(lat="1" lon="2")", {"<ele>5</ele>"})  // no time: dropped
                           .track("")
                           .line("    <name>An afternoon name that is much longer than ninety-nine characters, so it has to be cut somewhere before its end</name>")
                           .point(3.0, 4.0, 0, "2008-05-01T14:00:00Z")
                           .text();
    std::string path = file("walk.GPX", text);
    GPX gpx(0);
    const char* msg = nullptr;
    const char* paths[] = {path.c_str()};
    ASSERT_TRUE(gpx.readGPX(paths, 1, &msg)) << msg;
    ASSERT_EQ(gpx.trackCount(), 2u);
    EXPECT_STREQ(gpx.track(0)->name(), "Morning walk");
    EXPECT_STREQ(gpx.track(0)->source(), path.c_str());
    ASSERT_EQ(gpx.track(0)->count(), 2u);
    EXPECT_EQ(gpx.track(0)->point(0).time, kMay1At10 + 60);
    EXPECT_FLOAT_EQ(gpx.track(0)->point(0).latitude, 1.5f);
    EXPECT_EQ(std::string(gpx.track(1)->name()).size(), 99u);
    EXPECT_EQ(gpx.track(1)->count(), 1u);
}

TEST_F(GpxFiles, GpxStructuralCases) {
    GPX gpx(0);
    const char* msg = nullptr;
    // A point that closes itself has no time; the next point keeps its own position.
    std::string selfClosed = GpxBuilder()
                                 .track("t")
                                 .line(R"(<trkpt lat="1" lon="1"/>)")
                                 .point(5.0, 6.0, 0, "2008-05-01T10:00:00Z")
                                 .line(R"(<trkpt lat="7" lon="7">)")  // never closed
                                 .point(8.0, 9.0, 0, "2008-05-01T10:01:00Z")
                                 .text();
    ASSERT_TRUE(gpx.readDataFile(file("self.gpx", selfClosed).c_str(), &msg));
    ASSERT_EQ(gpx.trackCount(), 1u);
    ASSERT_EQ(gpx.track(0)->count(), 2u);
    EXPECT_FLOAT_EQ(gpx.track(0)->point(0).latitude, 5.0f);
    EXPECT_EQ(gpx.track(0)->point(0).time, kMay1At10);
    EXPECT_FLOAT_EQ(gpx.track(0)->point(1).latitude, 8.0f);
    EXPECT_EQ(gpx.track(0)->point(1).time, kMay1At10 + 60);

    std::string noTrack = "<gpx>\n<trkpt lat=\"1\" lon=\"2\">\n<time>2008-05-01T10:00:00Z</time>\n</trkpt>\n</gpx>\n";
    GPX bare(0);
    EXPECT_FALSE(bare.readDataFile(file("notrk.gpx", noTrack).c_str(), &msg));
    EXPECT_STREQ(msg, "Invalid GPX file -- missing <trk>");
}

// The same track as real writers lay it out: the whole document on one line,
// a point a line, elements broken over lines, CR LF, long lines, lon before
// lat, markup in comments and CDATA. Every layout loads exactly the file's
// fixes, each with its own position, elevation (or none) and time.
TEST_F(GpxFiles, EveryWritersLayoutLoadsExactlyTheFilesFixes) {
    struct Expected {
        fvtest::GpxFix fix;
        std::int64_t when;
    };
    const std::vector<Expected> track = {
        {{45.123456, 7.654321, 512.5, "2008-05-01T10:00:00Z"}, kMay1At10},
        {{45.124, 7.655, std::nullopt, "2008-05-01T10:00:05Z"}, kMay1At10 + 5},
        {{-33.5, -70.25, -10.0, "2008-05-01T12:00:10+02:00"}, kMay1At10 + 10},
        {{45.126, 7.657, 515.25, "2008-05-01T10:00:15.5Z"}, kMay1At10 + 15},
        {{45.127, 7.658, 0.0, "2008-05-01T10:00:20Z"}, kMay1At10 + 20},
        {{45.128, 7.659, std::nullopt, "2008-05-01T10:00:25Z"}, kMay1At10 + 25},
    };
    struct Row {
        const char* what;
        fvtest::GpxLayout layout;
        std::size_t fixes;  // the first this many of the track
    };
    const Row rows[] = {
        {"one line", fvtest::GpxLayout::OneLine, 6},
        {"a point a line", fvtest::GpxLayout::PointPerLine, 6},
        {"elements over two lines", fvtest::GpxLayout::ElementsOverLines, 6},
        {"CR LF", fvtest::GpxLayout::CrLf, 6},
        {"lines of 600 characters and more", fvtest::GpxLayout::LongLines, 6},
        {"lon before lat", fvtest::GpxLayout::LonFirst, 6},
        {"points in comments and CDATA", fvtest::GpxLayout::Commented, 6},
        {"one line cut across two fixes", fvtest::GpxLayout::OneLineCutAcrossFixes, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<fvtest::GpxFix> fixes;
        for (std::size_t i = 0; i < row.fixes; ++i) fixes.push_back(track[i].fix);
        const std::string text = fvtest::gpxInLayout("Morning walk", fixes, row.layout);
        ASSERT_FALSE(text.empty());
        if (row.layout == fvtest::GpxLayout::LongLines) {
            ASSERT_GE(text.find('\n', text.find("<trkpt")) - text.rfind('\n', text.find("<trkpt")), 600u);
        }
        GPX gpx(0);
        const char* msg = nullptr;
        const std::string path = file("layout.gpx", text);
        const char* paths[] = {path.c_str()};
        EXPECT_TRUE(gpx.readGPX(paths, 1, &msg)) << msg;
        EXPECT_EQ(gpx.trackCount(), 1u);
        if (gpx.trackCount() != 1) continue;
        const GPXtrack* t = gpx.track(0);
        EXPECT_STREQ(t->name(), "Morning walk");
        EXPECT_EQ(t->count(), row.fixes);
        for (std::uint32_t i = 0; i < t->count() && i < row.fixes; ++i) {
            SCOPED_TRACE(i);
            const TrackPoint& p = t->point(i);
            const fvtest::GpxFix& want = track[i].fix;
            EXPECT_EQ(p.time, track[i].when);
            EXPECT_FLOAT_EQ(p.latitude, static_cast<float>(want.lat));
            EXPECT_FLOAT_EQ(p.longitude, static_cast<float>(want.lon));
            EXPECT_EQ(p.elevation.has_value(), want.ele.has_value());
            if (want.ele && p.elevation) {
                EXPECT_FLOAT_EQ(*p.elevation, static_cast<float>(*want.ele));
            }
        }
    }
}

// A point's text cut at its bound, or a point tag that never closes, is no
// value: the point gets no elevation, or is dropped, and never a value made
// of part of the text or of another point's.
TEST_F(GpxFiles, PointTextsPastTheirBoundsOrUnclosedTagsGiveNoValue) {
    const std::string longNumber = "1" + std::string(250, '0');
    const std::string time = "<time>2008-05-01T10:00:00Z</time>";
    struct Case {
        const char* what;
        std::string point;  // the text between "<trkseg>" and a last, plain point
        bool kept;
        std::optional<float> ele;
    };
    const Case cases[] = {
        {"an elevation of 251 digits", R"(<trkpt lat="1" lon="2"><ele>)" + longNumber + "</ele>" + time + "</trkpt>",
         true, std::nullopt},
        {"an empty elevation", R"(<trkpt lat="1" lon="2"><ele> </ele>)" + time + "</trkpt>", true, std::nullopt},
        {"an elevation that closes itself", R"(<trkpt lat="1" lon="2"><ele/>)" + time + "</trkpt>", true, std::nullopt},
        {"an elevation that is no number", R"(<trkpt lat="1" lon="2"><ele>high</ele>)" + time + "</trkpt>", true,
         std::nullopt},
        {"an elevation over three lines", "<trkpt lat=\"1\" lon=\"2\"><ele>\r\n 12.5\r\n</ele>" + time + "</trkpt>",
         true, 12.5f},
        {"a time followed by 300 more characters",
         R"(<trkpt lat="1" lon="2"><time>2008-05-01T10:00:00Z )" + std::string(300, 'x') + "</time></trkpt>", false,
         std::nullopt},
        {"a point tag of 600 characters",
         R"(<trkpt lat="1" lon="2" note=")" + std::string(560, 'n') + "\">" + time + "</trkpt>", false, std::nullopt},
        {"a point tag that never closes", R"(<trkpt lat="1" lon="2")" + time + "</trkpt>", false, std::nullopt},
        {"a point never closed, then a point without a time",
         R"(<trkpt lat="1" lon="2"><ele>5</ele>)" + time + R"(<trkpt lat="3" lon="4"><ele>6</ele></trkpt>)", false,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = "<gpx><trk><trkseg>" + c.point +
                                 R"(<trkpt lat="7" lon="8"><time>2008-05-01T11:00:00Z</time></trkpt></trkseg></trk></gpx>)";
        GPX gpx(0);
        const char* msg = nullptr;
        ASSERT_TRUE(gpx.readDataFile(file("bounds.gpx", text).c_str(), &msg)) << msg;
        ASSERT_EQ(gpx.trackCount(), 1u);
        const GPXtrack* t = gpx.track(0);
        ASSERT_EQ(t->count(), c.kept ? 2u : 1u);
        EXPECT_FLOAT_EQ(t->point(t->count() - 1).latitude, 7.0f) << "the plain point after it";
        if (!c.kept) continue;
        EXPECT_FLOAT_EQ(t->point(0).latitude, 1.0f);
        EXPECT_EQ(t->point(0).time, kMay1At10);
        EXPECT_EQ(t->point(0).elevation, c.ele);
    }
}

// Loggers may begin a track at every power-up, some of them empty: a file's
// empty tracks are kept and listed as its others, up to a bound past which
// a file of nothing but empty tracks costs no more track objects.
TEST_F(GpxFiles, EmptyTracksAreKeptUpToABound) {
    GpxBuilder manyEmpty;
    for (int i = 0; i < 5000; ++i) manyEmpty.emptyTrack(i % 2 ? "Power-up" : "");
    GpxBuilder between;
    between.emptyTrack("Empty before").track("Walk").point(1.0, 2.0, 3, "2008-05-01T10:00:00Z");
    for (int i = 0; i < 500; ++i) between.emptyTrack();
    between.track().rawPoint(R"(lat="x" lon="2")", {"<time>2008-05-01T10:00:00Z</time>"})  // dropped point
        .track("Ride")
        .point(4.0, 5.0, 6, "2008-05-01T11:00:00Z")
        .emptyTrack("Empty after");
    std::vector<std::pair<std::string, std::uint32_t>> betweenTracks = {{"Empty before", 0}, {"Walk", 1}};
    for (int i = 0; i < 501; ++i) betweenTracks.emplace_back("[unnamed]", 0);
    betweenTracks.emplace_back("Ride", 1);
    betweenTracks.emplace_back("Empty after", 0);

    // Every track of a file with a few hundred empty ones, in order.
    {
        GPX gpx(0);
        const char* msg = nullptr;
        const std::string path = file("between.gpx", between.text());
        ASSERT_TRUE(gpx.readDataFile(path.c_str(), &msg)) << msg;
        ASSERT_EQ(gpx.trackCount(), betweenTracks.size());
        for (std::uint32_t i = 0; i < gpx.trackCount(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(gpx.track(i)->name(), betweenTracks[i].first);
            EXPECT_EQ(gpx.track(i)->count(), betweenTracks[i].second);
            EXPECT_STREQ(gpx.track(i)->source(), path.c_str());
        }
    }
    // Thousands of empty tracks: no more than the bound, one more for the
    // track the file ends in.
    {
        GPX gpx(0);
        const char* msg = nullptr;
        ASSERT_TRUE(gpx.readDataFile(file("empty.gpx", manyEmpty.text()).c_str(), &msg)) << msg;
        EXPECT_EQ(gpx.trackCount(), GPX::kEmptyTracksKept + 1);
        for (std::uint32_t i = 0; i < gpx.trackCount(); ++i) EXPECT_EQ(gpx.track(i)->count(), 0u);
    }
}

TEST_F(GpxFiles, FileChoiceByExtensionAndFirstLine) {
    FakeShellHost host;
    GPX gpx(0);
    const char* msg = nullptr;
    std::string txt = file("track.txt", "x");
    EXPECT_FALSE(gpx.readDataFile(txt.c_str(), &msg));
    EXPECT_STREQ(msg, "File extension must be GPX or LOG");
    EXPECT_EQ(host.resultsText(), "[" + txt + "]\n");
    msg = nullptr;
    EXPECT_FALSE(gpx.readDataFile((dir_ + "/missing.gpx").c_str(), &msg));
    EXPECT_STREQ(msg, "Can't read file");

    // An empty log, and a Sony log with only its header, add no track.
    EXPECT_TRUE(gpx.readDataFile(file("empty.log", "").c_str(), &msg));
    EXPECT_TRUE(gpx.readDataFile(file("header.log", fvtest::sonyLog({})).c_str(), &msg));
    EXPECT_EQ(gpx.trackCount(), 0u);

    // The same sentence reads as a point only through the reader its first line chooses.
    std::string rmc = fvtest::sonyRmcLine("101500.000", 'A', "3539.1234", 'N', "13945.6789", 'E', "0.5", "90.0", "010508");
    EXPECT_TRUE(gpx.readDataFile(file("track.LOG", fvtest::sonyLog({rmc})).c_str(), &msg));
    ASSERT_EQ(gpx.trackCount(), 1u);
    EXPECT_EQ(gpx.track(0)->count(), 1u);
    EXPECT_TRUE(gpx.readDataFile(file("magellan.log", rmc).c_str(), &msg));
    ASSERT_EQ(gpx.trackCount(), 2u);
    EXPECT_EQ(gpx.track(1)->count(), 0u);
}

TEST_F(GpxFiles, MagellanLogLines) {
    struct Case {
        std::string line;
        bool stored;
        float lat, lon, ele;
        std::int64_t when;
    } cases[] = {
        // Feet, a fraction above one half, an empty name field before the date.
        {fvtest::magellanTrackLine("4914.967", 'N', "12307.605", 'W', "00100", 'F', "033910.75", 'A', "", "020402"),
         true, 49.24945f, -123.12675f, 30.48f, gpxnum::utcSeconds(2002, 4, 2, 3, 39, 11)},
        // A named point keeps its date (the name is a field of its own).
        {fvtest::magellanTrackLine("4914.967", 'N', "12307.605", 'W', "00100", 'M', "033910.5", 'A', "TRK1", "020402"),
         true, 49.24945f, -123.12675f, 100.0f, gpxnum::utcSeconds(2002, 4, 2, 3, 39, 10)},
        // No valid fix: dated 1 January 2007.
        {fvtest::magellanTrackLine("0130.000", 'S', "00030.000", 'E', "5", 'M', "120000", 'V', "", "020402"),
         true, -1.5f, 0.5f, 5.0f, gpxnum::utcSeconds(2007, 1, 1, 12, 0, 0)},
        // No position: never stored at 0,0.
        {fvtest::magellanTrackLine("", 'N', "12307.605", 'W', "0", 'M', "033910", 'A', "", "020402"), false, 0, 0, 0, 0},
        {"$GPGGA,1,2,3\r\n", false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        GPX gpx(0);
        const char* msg = nullptr;
        ASSERT_TRUE(gpx.readDataFile(file("m.log", c.line).c_str(), &msg));
        ASSERT_EQ(gpx.trackCount(), 1u);
        ASSERT_EQ(gpx.track(0)->count(), c.stored ? 1u : 0u);
        if (!c.stored) continue;
        const TrackPoint& p = gpx.track(0)->point(0);
        EXPECT_NEAR(p.latitude, c.lat, 1e-5);
        EXPECT_NEAR(p.longitude, c.lon, 1e-4);
        ASSERT_TRUE(p.elevation.has_value());
        EXPECT_NEAR(*p.elevation, c.ele, 1e-4);
        EXPECT_EQ(p.time, c.when);
    }
}

// A sentence whose checksum does not match its text was damaged on its way
// (a 48 N read as 18 N): it is dropped, and the load says how many went.
TEST_F(GpxFiles, NmeaSentencesWithAWrongChecksumAreDroppedAndCounted) {
    // The same sentence with one digit changed after its checksum was made.
    const auto damaged = [](std::string sentence, const std::string& from, const std::string& to) {
        sentence.replace(sentence.find(from), from.size(), to);
        return sentence;
    };
    const auto lowerCaseChecksum = [](std::string sentence) {
        const std::size_t star = sentence.find('*');
        for (std::size_t i = star + 1; i < star + 3; ++i)
            sentence[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(sentence[i])));
        return sentence;
    };
    const std::string magellanGood =
        fvtest::magellanTrackLine("4812.000", 'N', "00230.000", 'E', "35", 'M', "100000", 'A', "", "010508");
    const std::string magellanLate =
        fvtest::magellanTrackLine("4813.000", 'N', "00231.000", 'E', "36", 'M', "101000", 'A', "", "010508");
    const std::string sonyGood =
        fvtest::sonyRmcLine("100000.000", 'A', "4812.000", 'N', "00230.000", 'E', "", "", "010508");
    const std::string sonyLate =
        fvtest::sonyRmcLine("101000.000", 'A', "4813.000", 'N', "00231.000", 'E', "", "", "010508");
    struct Case {
        const char* what;
        std::string log;
        unsigned kept;
        int dropped;
        float lastElevation = 0;  // of the last point kept
    };
    const Case cases[] = {
        {"Magellan, one damaged", magellanGood + damaged(magellanLate, "4813", "1813"), 1, 1, 35},
        {"Magellan, a checksum of lower-case digits", lowerCaseChecksum(magellanLate), 1, 0, 36},
        {"Magellan, no checksum at all", "$PMGNTRK,4812.000,N,00230.000,E,35,M,100000,A,,010508\r\n", 1, 0, 35},
        {"Magellan, a checksum that is no number", damaged(magellanGood, "*", "*G"), 0, 1},
        {"Sony, two damaged",
         fvtest::sonyLog({damaged(sonyGood, "4812", "1812"), fvtest::sonyGgaLine("100500.000", "9", 'M'),
                          damaged(sonyLate, "00231", "00232")}),
         0, 2},
        {"Sony, a damaged altitude sentence",
         fvtest::sonyLog({fvtest::sonyGgaLine("100500.000", "9", 'M'), sonyGood,
                          damaged(fvtest::sonyGgaLine("100500.000", "9", 'M'), ",9,", ",8,"), sonyLate}),
         2, 1, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GPX gpx(0);
        const char* msg = nullptr;
        ASSERT_TRUE(gpx.readDataFile(file("track.log", c.log).c_str(), &msg));
        ASSERT_EQ(gpx.trackCount(), 1u);
        ASSERT_EQ(gpx.track(0)->count(), c.kept);
        for (std::uint32_t i = 0; i < c.kept; ++i) EXPECT_GT(gpx.track(0)->point(i).latitude, 48.0f);
        if (c.kept > 0) {
            EXPECT_EQ(gpx.track(0)->point(c.kept - 1).elevation, c.lastElevation);
        }
        const std::string status = gpx.status();
        const std::string details = joinedLines(gpx.analysisLines(false));
        if (c.dropped == 0) {
            EXPECT_EQ(status.find("checksum"), std::string::npos) << status;
            EXPECT_EQ(details.find("checksum"), std::string::npos) << details;
        } else {
            const std::string count = std::to_string(c.dropped) + " NMEA sentence" + (c.dropped == 1 ? "" : "s") +
                                      " dropped (wrong checksum)";
            EXPECT_NE(status.find(count), std::string::npos) << status;
            EXPECT_NE(details.find("\t\t" + count + "\n"), std::string::npos) << details;
        }
    }
}

// Every track read from one file names that file; the name is kept once,
// however many tracks the file holds.
TEST_F(GpxFiles, TracksOfOneFileShareItsName) {
    GpxBuilder builder;
    for (int t = 0; t < 3; ++t) builder.track().point(1.0 + t, 2.0, 0, "2008-05-01T10:00:00Z");
    const std::string first = file(std::string(200, 'a') + ".gpx", builder.text());
    const std::string second = file("second.gpx", builder.text());
    GPX gpx(0);
    const char* msg = nullptr;
    const char* paths[] = {first.c_str(), second.c_str()};
    ASSERT_TRUE(gpx.readGPX(paths, 2, &msg)) << msg;
    ASSERT_EQ(gpx.trackCount(), 6u);
    for (std::uint32_t i = 0; i < 6; ++i) EXPECT_STREQ(gpx.track(i)->source(), i < 3 ? first.c_str() : second.c_str());
    EXPECT_EQ(gpx.track(0)->source(), gpx.track(2)->source()) << "one copy of the name per file";
    EXPECT_EQ(gpx.track(3)->source(), gpx.track(5)->source());
}

TEST_F(GpxFiles, SonyLogTakesAltitudeFromTheLastAltitudeSentence) {
    std::string log = fvtest::sonyLog({
        // Before any altitude sentence; speed and course empty.
        fvtest::sonyRmcLine("101500.000", 'A', "3539.1234", 'N', "13945.6789", 'E', "", "", "010508"),
        fvtest::sonyGgaLine("101600.000", "328.084", 'F'),
        fvtest::sonyRmcLine("101600.000", 'V', "3539.1234", 'N', "13945.6789", 'E', "0.0", "0.0", "010508"),
        fvtest::sonyRmcLine("101700.600", 'A', "3539.2000", 'S', "13945.0000", 'W', "1.0", "", "010508"),
        "garbage line\r\n",
    });
    GPX gpx(0);
    const char* msg = nullptr;
    ASSERT_TRUE(gpx.readDataFile(file("sony.log", log).c_str(), &msg));
    ASSERT_EQ(gpx.trackCount(), 1u);
    const GPXtrack* t = gpx.track(0);
    ASSERT_EQ(t->count(), 2u);
    EXPECT_EQ(t->point(0).time, gpxnum::utcSeconds(2008, 5, 1, 10, 15, 0));
    EXPECT_NEAR(t->point(0).latitude, 35 + 39.1234 / 60, 1e-5);
    EXPECT_NEAR(t->point(0).longitude, 139 + 45.6789 / 60, 1e-4);
    EXPECT_FALSE(t->point(0).elevation.has_value()) << "no altitude sentence came before it";
    EXPECT_EQ(t->point(1).time, gpxnum::utcSeconds(2008, 5, 1, 10, 17, 1));
    EXPECT_NEAR(t->point(1).latitude, -(35 + 39.2 / 60), 1e-5);
    EXPECT_NEAR(t->point(1).longitude, -(139 + 45.0 / 60), 1e-4);
    ASSERT_TRUE(t->point(1).elevation.has_value());
    EXPECT_NEAR(*t->point(1).elevation, 100.0f, 1e-3);
}

// A number too large for a point's single-precision field would be stored as
// infinity and reach the analysis and the tags written into images; it is
// read as no number, as any other unreadable elevation.
TEST_F(GpxFiles, ElevationsBeyondWhatAPointHoldsReadAsNone) {
    const std::string huge = "1" + std::string(190, '0');  // 1e190, fits the elevation text
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"huge.gpx", GpxBuilder()
                         .track("t")
                         .rawPoint(R"(lat="1" lon="2")",
                                   {"<ele>" + huge + "</ele>", "<time>2008-05-01T10:00:00Z</time>"})
                         .rawPoint(R"(lat="1" lon="2")",
                                   {"<ele>-" + huge + "</ele>", "<time>2008-05-01T10:01:00Z</time>"})
                         .text()},
        {"huge.log", fvtest::magellanTrackLine("4914.967", 'N', "12307.605", 'W', huge, 'M', "100000", 'A', "",
                                               "010508") +
                         fvtest::magellanTrackLine("4914.967", 'N', "12307.605", 'W', "-" + huge, 'F', "100100", 'A',
                                                   "", "010508")},
        {"sony.log", fvtest::sonyLog({fvtest::sonyGgaLine("100000.000", huge, 'M'),
                                      fvtest::sonyRmcLine("100000.000", 'A', "3539.1234", 'N', "13945.6789", 'E', "",
                                                          "", "010508"),
                                      fvtest::sonyGgaLine("100100.000", "-" + huge, 'F'),
                                      fvtest::sonyRmcLine("100100.000", 'A', "3539.1234", 'N', "13945.6789", 'E', "",
                                                          "", "010508")})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GPX gpx(0);
        const char* msg = nullptr;
        ASSERT_TRUE(gpx.readDataFile(file(c.name, c.text).c_str(), &msg)) << msg;
        ASSERT_EQ(gpx.trackCount(), 1u);
        ASSERT_EQ(gpx.track(0)->count(), 2u);
        for (std::uint32_t i = 0; i < 2; ++i) EXPECT_FALSE(gpx.track(0)->point(i).elevation.has_value()) << i;
    }
    float value = 0;
    EXPECT_FALSE(gpxnum::parseFloat(huge, &value));
    EXPECT_FALSE(gpxnum::parseFloat("-" + huge, &value));
    EXPECT_TRUE(gpxnum::parseFloat("3.4e38", &value, true));  // the text ends at the "e": 3.4
    EXPECT_FLOAT_EQ(value, 3.4f);
}

// A track file name that leads to a device or a pipe would never end (or
// never open) and hold the window: only regular files are read.
TEST_F(GpxFiles, TrackFilesThatAreNotRegularFilesAreRefused) {
    struct Case {
        const char* name;
        bool fifo;  // else a symbolic link to /dev/zero
    };
    const Case cases[] = {{"zero.gpx", false}, {"zero.log", false}, {"pipe.gpx", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_ + "/" + c.name;
        ASSERT_EQ(c.fifo ? mkfifo(path.c_str(), 0600) : symlink("/dev/zero", path.c_str()), 0);
        files_.push_back(path);
        GPX gpx(0);
        const char* msg = nullptr;
        EXPECT_FALSE(gpx.readDataFile(path.c_str(), &msg));
        EXPECT_STREQ(msg, "Can't read file");
        EXPECT_EQ(gpx.trackCount(), 0u);
    }
}

TEST(GpxNumbersTest, CoordinatesAndFixedPointText) {
    struct Case {
        const char* text;
        int digits;
        float degrees;
    } cases[] = {
        {"4914.967", 2, 49.24945f}, {"12307.605", 3, 123.12675f}, {"0000.000", 2, 0.0f},
        {"49", 2, 0.0f},            {"x914.967", 2, 0.0f},        {"4914,967", 2, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_NEAR(GPX::Magellan_encoding(c.text, c.digits), c.degrees, 1e-5);
    }
    EXPECT_EQ(gpxnum::fixed(33.5, 6), "33.500000");
    EXPECT_EQ(gpxnum::fixed(-0.125, 2), "-0.12");
}

}  // namespace
