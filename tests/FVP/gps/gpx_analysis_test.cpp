#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>

#include "share/FVP/gps/gpx.h"
#include "share/FVP/gps/gpxnum.h"
#include "share/shell/shell.h"
#include "tests/support/fake_shell_host.h"
#include "tests/support/gpx_builder.h"
#include "tests/support/temp_folder.h"

namespace {

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l;
    return out;
}

// A walk due north along the meridian: 0.1 degree (6.91 miles) an hour.
std::string northWalk(const char* lastTime) {
    return fvtest::GpxBuilder()
        .track("North")
        .point(0.0, 0.0, 100, "2008-05-01T10:00:00Z")
        .point(0.1, 0.0, 250, "2008-05-01T10:30:00Z")
        .point(0.2, 0.0, 50, lastTime)
        .text();
}

TEST(GpxAnalysisTest, AnalysisOfAGpxFileIsPinned) {
    TempFolder dir;
    dir.write("walk.gpx", northWalk("2008-05-01T11:00:00Z"));
    GPX gpx(-3600);  // camera one hour ahead of UTC
    const char* msg = nullptr;
    const char* paths[] = {nullptr};
    std::string path = dir.file("walk.gpx");
    paths[0] = path.c_str();
    ASSERT_TRUE(gpx.readGPX(paths, 1, &msg)) << msg;
    std::string expected = "\nAnalysis of stored GPS data (all times local to camera):\n"
                           "\tTrack 1: North\n"
                           "\t\tFile: " + path + "\n"
                           "\t\tTrack points: 3\n"
                           "\t\tStart time: 2008-05-01T11:00:00\n"
                           "\t\tStop time: 2008-05-01T12:00:00\n"
                           "\t\tTotal time: 01:00:00\n"
                           "\t\tDistance: 22.24 km (13.82 miles)\n"
                           "\t\tAvg. speed: 22.24 kph (13.82 mph)\n"
                           "\t\tStarting elevation: 100.00 m (328.08 ft)\n"
                           "\t\tEnding elevation: 50.00 m (164.04 ft)\n"
                           "\t\tHighest elevation: 250.00 m (820.21 ft)\n"
                           "\t\tLowest elevation: 50.00 m (164.04 ft)\n"
                           "\t\tHighest - Lowest: 200.00 m (656.17 ft)\n";
    EXPECT_EQ(joined(gpx.analysisLines(false)), expected);

    // The results view gets the same text.
    FakeShellHost host;
    gpx.analyze(false);
    EXPECT_EQ(host.resultsText(), expected);
}

TEST(GpxAnalysisTest, LongTracksAndEmptyTracks) {
    TempFolder dir;
    dir.write("long.gpx", northWalk("2008-05-02T11:00:00Z"));  // 25 hours
    GPX gpx(0);
    const char* msg = nullptr;
    ASSERT_TRUE(gpx.readDataFile(dir.file("long.gpx").c_str(), &msg));
    gpx.nextTrack(nullptr, &msg);
    std::string text = joined(gpx.analysisLines(false));
    EXPECT_NE(text.find("\t\tTotal time is more than 24 hours.\n\t\tDistance: 22.24 km (13.82 miles)\n"
                        "\t\tAvg. speed: 0.89 kph (0.55 mph)\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\tTrack 2: [unnamed]\n\t\tFile: [unknown]\n\t\tTrack points: 0\n"), std::string::npos);
}

TEST(GpxAnalysisTest, ComparisonOfTwoTracks) {
    TempFolder dir;
    dir.write("pair.gpx", fvtest::GpxBuilder()
                              .track("A")
                              .point(0.0, 0.0, 10, "2008-05-01T10:00:00Z")
                              .point(0.0, 0.0, 10, "2008-05-01T10:03:00Z")
                              .track("B")
                              .point(0.001, 0.0, 20, "2008-05-01T09:59:00Z")
                              .point(0.001, 0.0, 20, "2008-05-01T10:03:30Z")
                              .text());
    GPX gpx(0);
    const char* msg = nullptr;
    ASSERT_TRUE(gpx.readDataFile(dir.file("pair.gpx").c_str(), &msg));
    std::vector<std::string> lines = gpx.comparisonLines();
    // From the later start (10:00) in minutes while before the earlier end (10:03).
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "\nTrack comparison:\n");
    for (int i = 1; i <= 3; ++i) {
        double dist, minutes, lat1, lon1, ele1, lat2, lon2, ele2, dist2, vert;
        ASSERT_EQ(std::sscanf(lines[static_cast<std::size_t>(i)].c_str(),
                              "%lf, Time %lf min.: (%lf %lf %lf) vs. (%lf %lf %lf) dist=%lf ft. vert=%lf ft.\n",
                              &dist, &minutes, &lat1, &lon1, &ele1, &lat2, &lon2, &ele2, &dist2, &vert),
                  10)
            << lines[static_cast<std::size_t>(i)];
        EXPECT_DOUBLE_EQ(minutes, i - 1);
        EXPECT_NEAR(dist, 0.001 * 69.1 * 5280, 0.01);
        EXPECT_EQ(dist, dist2);
        EXPECT_NEAR(lat2, 0.001, 1e-6);
        EXPECT_NEAR(vert, 10 * 3.2808399, 1e-4);
    }

    GPX one(0);
    one.nextTrack("x", &msg);
    EXPECT_EQ(joined(one.comparisonLines()), "\n\nCan compare only exactly 2 tracks with at least 1 point each.\n");
}

}  // namespace
