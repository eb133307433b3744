/*
 * Builds small GPX files with known times and positions, reads them into GPX sets and checks the
 * text that the sets make of them. One group of tests pins the analysis of single tracks, another
 * the minute by minute comparison of two tracks, including its limit of one week. The last group
 * runs the analysis on a background thread and holds what reaches the shell's results view against
 * the text computed directly beforehand. There a shell host has to exist before the run starts,
 * and the text must be a whole or a clean beginning of the direct one when the set goes away
 * early.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "share/FVP/gps/gpx.h"
#include "share/FVP/gps/gpxnum.h"
#include "share/FVP/gps/gpxtag.h"
#include "share/shell/shell.h"
#include "tests/support/fake_shell_host.h"
#include "tests/support/gpx_builder.h"
#include "tests/support/held_results_host.h"
#include "tests/support/temp_folder.h"

namespace {

// Adds no separators, because each line brings its own line end.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l;
    return out;
}

// A walk due north along the meridian: 0.1 degree (6.91 miles) an hour.
std::string northWalk(const char* lastTime) {
    // Only the last time varies between callers, so the distance stays at 0.2 degrees and a change
    // in the text comes from the duration alone.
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
    // The offset of -3600 turns 10:00 UTC into 11:00 camera time. The distance is 0.2 degrees
    // times 69.1 miles, 13.82 miles or 22.24 km, and as the walk takes exactly one hour the speeds
    // show the same figures.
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
    // The host is created just before this call because analyze sends its text to the shell's
    // results view and not back to the caller.
    gpx.analyze(false);
    EXPECT_EQ(host.resultsText(), expected);
}

// Points without an elevation take no part in the elevation lines; a track
// none of whose points has one says so instead of showing sea level.
TEST(GpxAnalysisTest, ElevationLinesComeFromThePointsThatHaveOne) {
    TempFolder dir;
    // Makes the child elements of a point that has a time but no elevation element.
    const auto noEle = [](const char* time) { return std::vector<std::string>{std::string("<time>") + time + "</time>"}; };
    // In the first track the outer two points lack an elevation, so the start value must come from
    // the second point (250) and the end value from the third (120). The second track covers both
    // ways of having none: no element at all and an empty one.
    dir.write("mixed.gpx", fvtest::GpxBuilder()
                               .track("Mixed")
                               .rawPoint(R"(lat="0" lon="0")", noEle("2008-05-01T10:00:00Z"))
                               .point(0.1, 0.0, 250, "2008-05-01T10:30:00Z")
                               .point(0.15, 0.0, 120, "2008-05-01T10:45:00Z")
                               .rawPoint(R"(lat="0.2" lon="0")", noEle("2008-05-01T11:00:00Z"))
                               .track("Flat")
                               .rawPoint(R"(lat="1" lon="1")", noEle("2008-05-01T10:00:00Z"))
                               .rawPoint(R"(lat="1.1" lon="1")", {"<ele></ele>", "<time>2008-05-01T10:10:00Z</time>"})
                               .text());
    GPX gpx(0);
    const char* msg = nullptr;
    ASSERT_TRUE(gpx.readDataFile(dir.file("mixed.gpx").c_str(), &msg)) << msg;
    const std::string text = joined(gpx.analysisLines(false));
    // Distance and speed still use all four points: 0.2 degrees in one hour is 22.24 kph, although
    // the elevation lines rest on the middle two.
    EXPECT_NE(text.find("\t\tAvg. speed: 22.24 kph (13.82 mph)\n"
                        "\t\tStarting elevation: 250.00 m (820.21 ft)\n"
                        "\t\tEnding elevation: 120.00 m (393.70 ft)\n"
                        "\t\tHighest elevation: 250.00 m (820.21 ft)\n"
                        "\t\tLowest elevation: 120.00 m (393.70 ft)\n"
                        "\t\tHighest - Lowest: 130.00 m (426.51 ft)\n"
                        "\tTrack 2: Flat\n"),
              std::string::npos)
        << text;
    // 0.1 degree in 10 minutes is 6.91 miles times 6, or 41.46 mph.
    const std::string flatEnd = "\t\tAvg. speed: 66.72 kph (41.46 mph)\n\t\tNo point of this track has an elevation.\n";
    // Keeps the subtraction in the next check from wrapping around when the text is too short.
    ASSERT_GE(text.size(), flatEnd.size());
    EXPECT_EQ(text.substr(text.size() - flatEnd.size()), flatEnd) << text;
    // The leading space matters: "250.00 m" contains "0.00 m" but not " 0.00 m", so only a true
    // zero elevation is found.
    EXPECT_EQ(text.find(" 0.00 m"), std::string::npos) << text;
}

TEST(GpxAnalysisTest, LongTracksAndEmptyTracks) {
    TempFolder dir;
    dir.write("long.gpx", northWalk("2008-05-02T11:00:00Z"));  // 25 hours
    GPX gpx(0);
    const char* msg = nullptr;
    ASSERT_TRUE(gpx.readDataFile(dir.file("long.gpx").c_str(), &msg));
    // Starts a track with no name and no points, which must be listed with placeholders and must
    // not break the analysis.
    gpx.nextTrack(nullptr, &msg);
    std::string text = joined(gpx.analysisLines(false));
    // Past 24 hours the duration is replaced by a sentence, but the speed still uses the real
    // time: 22.24 km over 25 hours gives 0.89 kph.
    EXPECT_NE(text.find("\t\tTotal time is more than 24 hours.\n\t\tDistance: 22.24 km (13.82 miles)\n"
                        "\t\tAvg. speed: 0.89 kph (0.55 mph)\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\tTrack 2: [unnamed]\n\t\tFile: [unknown]\n\t\tTrack points: 0\n"), std::string::npos);
}

TEST(GpxAnalysisTest, ComparisonOfTwoTracks) {
    TempFolder dir;
    // A runs from 10:00 to 10:03 and B from 09:59 to 10:03:30, so they overlap from 10:00 to
    // 10:03. Neither track moves, which keeps distance and height difference the same on each
    // line.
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
        // The distance stands twice on a line, first and after "dist=", so ten numbers are read
        // and the two are compared below.
        ASSERT_EQ(std::sscanf(lines[static_cast<std::size_t>(i)].c_str(),
                              "%lf, Time %lf min.: (%lf %lf %lf) vs. (%lf %lf %lf) dist=%lf ft. vert=%lf ft.\n",
                              &dist, &minutes, &lat1, &lon1, &ele1, &lat2, &lon2, &ele2, &dist2, &vert),
                  10)
            << lines[static_cast<std::size_t>(i)];
        EXPECT_DOUBLE_EQ(minutes, i - 1);
        // 0.001 degree of latitude is 0.0691 miles, about 364.85 feet.
        EXPECT_NEAR(dist, 0.001 * 69.1 * 5280, 0.01);
        EXPECT_EQ(dist, dist2);
        EXPECT_NEAR(lat2, 0.001, 1e-6);
        EXPECT_NEAR(vert, 10 * 3.2808399, 1e-4);
    }

    // A single track without points is not an error but gives one explaining line instead of a
    // table.
    GPX one(0);
    one.nextTrack("x", &msg);
    EXPECT_EQ(joined(one.comparisonLines()), "\n\nCan compare only exactly 2 tracks with at least 1 point each.\n");
}

// Two tracks of `points` points each, both from `from` to `to` (ISO texts),
// read from a file through the reader as the window would.
struct TrackPair {
    TempFolder dir;
    GPX gpx{0};
    // Needs at least two points, since the step divides by points - 1. The checks inside are
    // EXPECT because a fatal ASSERT returns from its function and cannot be used in a constructor.
    TrackPair(const std::string& from, const std::string& to, int points = 2) {
        std::int64_t t0 = 0, t1 = 0;
        EXPECT_TRUE(gpxnum::parseIsoTime(from, &t0));
        EXPECT_TRUE(gpxnum::parseIsoTime(to, &t1));
        fvtest::GpxBuilder b;
        for (int track = 0; track < 2; ++track) {
            b.track(track == 0 ? "Logger" : "Phone");
            for (int i = 0; i < points; ++i) {
                // The second track's fixes fall between the first's.
                const std::int64_t step = (t1 - t0) / (points - 1);
                // Only the inner fixes of the second track are shifted, by a third of a step, so
                // that both tracks still begin and end together. With 50 points over 12 hours the
                // step is 881 seconds and the shift 293.
                std::int64_t t = t0 + step * i + (track == 1 && i > 0 && i + 1 < points ? step / 3 : 0);
                // The whole-number step loses a remainder: 49 steps of 881 seconds end 31 seconds
                // short of 12 hours. Setting the last point to the end time keeps the overlap
                // exact.
                if (i + 1 == points) t = t1;
                b.point(45.0 + 0.01 * i + 0.001 * track, 7.0 + 0.02 * i, 100.0 + 10 * i + track,
                        gpxnum::isoUtc(t) + "Z");
            }
        }
        dir.write("pair.gpx", b.text());
        const char* msg = nullptr;
        const std::string path = dir.file("pair.gpx");
        const char* paths[] = {path.c_str()};
        EXPECT_TRUE(gpx.readGPX(paths, 1, &msg)) << (msg ? msg : "");
    }
};

// Stops a comparison that runs past what any bound allows, so a run without
// a bound fails here instead of running for hours.
struct TooManyLines {};

TEST(GpxAnalysisTest, ComparisonListsEveryMinuteOfADayAndStopsAfterAWeek) {
    struct Case {
        const char* name;
        const char* from;
        const char* to;
        std::int64_t minutes;  // minutes while both tracks run
    };
    // The second case is one minute over the limit, 10081 against 10080, and so the smallest that
    // must be cut. The last two would give far more lines than a run may produce.
    const Case cases[] = {
        {"one day", "2009-07-01T00:00:00", "2009-07-02T00:00:00", 1440},
        {"one week and a minute", "2009-07-01T00:00:00", "2009-07-08T00:01:00", 7 * 1440 + 1},
        {"one year", "2009-01-01T00:00:00", "2010-01-01T00:00:00", 365 * 1440},
        {"a reset clock's 1970 to 9999", "1970-01-01T00:00:00", "9999-12-31T23:59:00",
         (gpxnum::utcSeconds(9999, 12, 31, 23, 59, 0) - 0) / 60},
    };
    const std::size_t bound = static_cast<std::size_t>(GPX::kComparisonLines);
    ASSERT_EQ(bound, 7u * 1440u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackPair pair(c.from, c.to);
        std::vector<std::string> lines;
        try {
            pair.gpx.forEachComparisonLine([&](const std::string& line) {
                // Heading, 10080 minutes and the closing line make bound + 2 lines, the longest
                // correct output. The exception leaves forEachComparisonLine through the callback,
                // which is the way to end a run from here.
                if (lines.size() > bound + 2) throw TooManyLines{};
                lines.push_back(line);
            });
        } catch (const TooManyLines&) {
            ADD_FAILURE() << "more than " << bound << " lines";
            // The loop goes on, so one case without a bound does not hide the results of the
            // others.
            continue;
        }
        const std::size_t listed = static_cast<std::size_t>(std::min<std::int64_t>(c.minutes, GPX::kComparisonLines));
        const bool cut = c.minutes > GPX::kComparisonLines;
        // One day gives 1 + 1440 lines; one week and a minute gives 1 + 10080 + 1, the last being
        // the notice about the cut.
        ASSERT_EQ(lines.size(), 1 + listed + (cut ? 1 : 0));
        EXPECT_EQ(lines.front(), "\nTrack comparison:\n");
        double minutes = -1;
        // The heading sits at index 0, so index listed is the last minute. The starred distance is
        // skipped and not counted, hence the expected result of 1. Minutes count from 0, so that
        // line shows listed - 1.
        ASSERT_EQ(std::sscanf(lines[listed].c_str(), "%*f, Time %lf min.:", &minutes), 1) << lines[listed];
        EXPECT_DOUBLE_EQ(minutes, static_cast<double>(listed - 1)) << "the last minute listed";
        if (cut) {
            // For one week and a minute the number left out is 10081 - 10080 = 1.
            EXPECT_EQ(lines.back(), "The comparison stops after 10080 minutes (one week); " +
                                        std::to_string(c.minutes - GPX::kComparisonLines) +
                                        " more minutes of the two tracks were left out.\n");
        } else {
            EXPECT_NE(lines.back().find(" dist="), std::string::npos) << lines.back();
        }
    }
}

// The comparison walks both tracks once; every line must still give the
// positions the interpolation rule gives for that minute.
TEST(GpxAnalysisTest, ComparisonPositionsAreThoseOfTheInterpolationRule) {
    // Fifty fixes over 12 hours fall mostly between whole minutes and at different times in the
    // two tracks, so almost every line needs interpolation in both.
    TrackPair pair("2009-07-01T06:00:00", "2009-07-01T18:00:00", 50);
    const std::vector<std::string> lines = pair.gpx.comparisonLines();
    ASSERT_EQ(lines.size(), 1u + 12 * 60);
    // Both tracks start at the same moment, so minute 0 of the comparison is the first track's
    // first point.
    const std::int64_t start = pair.gpx.track(0)->point(0).time;
    // A stride of 7 samples 103 of the 720 minutes across the whole span.
    for (std::size_t i = 1; i < lines.size(); i += 7) {
        SCOPED_TRACE(lines[i]);
        double minutes, lat1, lon1, ele1, lat2, lon2, ele2;
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "%*f, Time %lf min.: (%lf %lf %lf) vs. (%lf %lf %lf)", &minutes, &lat1,
                              &lon1, &ele1, &lat2, &lon2, &ele2),
                  7);
        const long t = static_cast<long>(start + static_cast<std::int64_t>(minutes) * 60);
        float want[2][3];
        // Starts as true so that the check below shows interpolateInTrack clearing it for a time
        // inside the track.
        bool out = true;
        for (std::uint32_t k = 0; k < 2; ++k) {
            std::optional<float> ele;
            ASSERT_TRUE(GPX::interpolateInTrack(pair.gpx.track(k), t, &want[k][0], &want[k][1], &ele, out));
            EXPECT_FALSE(out);
            ASSERT_TRUE(ele.has_value());
            want[k][2] = *ele;
        }
        // The line holds the positions as decimal text while the rule gives floats. Rounding both
        // to six decimals makes them comparable as exact strings.
        EXPECT_EQ(gpxnum::fixed(lat1, 6), gpxnum::fixed(want[0][0], 6));
        EXPECT_EQ(gpxnum::fixed(lon1, 6), gpxnum::fixed(want[0][1], 6));
        EXPECT_EQ(gpxnum::fixed(ele1, 6), gpxnum::fixed(want[0][2], 6));
        EXPECT_EQ(gpxnum::fixed(lat2, 6), gpxnum::fixed(want[1][0], 6));
        EXPECT_EQ(gpxnum::fixed(lon2, 6), gpxnum::fixed(want[1][1], 6));
        EXPECT_EQ(gpxnum::fixed(ele2, 6), gpxnum::fixed(want[1][2], 6));
    }
}

// The details made on the set's own thread: the same text as analyze, a
// second run refused while one goes, and a set destroyed in the middle of a
// run stops it, leaving a beginning of the text.
TEST(GpxDetailsThreadTest, BackgroundDetailsGiveTheSameTextAndStopWhenTheSetGoes) {
    TempFolder dir;
    fvtest::GpxBuilder many;
    // Thousands of tracks make the text long enough that it reaches the view in many pieces and a
    // run can be caught part way.
    for (int t = 0; t < 3000; ++t)
        many.track("Walk " + std::to_string(t + 1))
            .point(45.0, 7.0, 100, "2009-07-01T10:00:00Z")
            .point(45.01, 7.01, 120, "2009-07-01T10:30:00Z");
    dir.write("many.gpx", many.text());
    const std::string path = dir.file("many.gpx");
    const char* paths[] = {path.c_str()};
    const char* msg = nullptr;

    auto gpx = std::make_unique<GPX>(0);
    ASSERT_TRUE(gpx->readGPX(paths, 1, &msg)) << msg;
    // Made on this thread with the same flag as the background runs, so it is the reference for
    // both of them.
    const std::string whole = joined(gpx->analysisLines(true));
    ASSERT_GT(whole.size(), std::size_t{300000}) << "more than a few pieces of text";
    {
        // Lives in its own block so that it is gone before the next host takes its place.
        FakeShellHost host;
        ASSERT_TRUE(gpx->analyzeInBackground(true));
        while (gpx->detailsRunning()) std::this_thread::yield();
        EXPECT_EQ(host.resultsText(), whole);
    }

    // This host holds results back until it is opened, so the run cannot finish before the checks
    // that it is still going and that a second one is refused.
    HeldResultsHost held;
    ASSERT_TRUE(gpx->analyzeInBackground(true));
    EXPECT_TRUE(gpx->detailsRunning());
    EXPECT_FALSE(gpx->analyzeInBackground(false)) << "a run is still going";
    held.open();
    gpx.reset();  // stops the run wherever it is
    std::string written = held.resultsText();
    EXPECT_FALSE(written.empty());
    // Either the run ended first, or it was stopped and says so.
    const std::string stopped = "Details stopped before the end: the GPS data was unloaded.\n";
    // Both outcomes are allowed. A complete text is left as it is; otherwise the closing notice is
    // cut off, and what remains must match the start of the whole text.
    if (written != whole && written.size() >= stopped.size() &&
        written.compare(written.size() - stopped.size(), stopped.size(), stopped) == 0)
        written.resize(written.size() - stopped.size());
    EXPECT_EQ(whole.compare(0, written.size(), written), 0) << "a beginning of the text";
    // The text must have been handed over from the run's thread, not from the one that destroyed
    // the set.
    EXPECT_FALSE(held.textOnTestThread());
}

// Details stopped because their data went (another file loaded, another zone
// chosen) end with one line that says so, after whole lines of the text.
TEST(GpxDetailsThreadTest, StoppedDetailsEndWithOneLineSayingSo) {
    TempFolder dir;
    fvtest::GpxBuilder many;
    for (int t = 0; t < 3000; ++t)
        many.track("Walk " + std::to_string(t + 1)).point(45.0, 7.0, 100, "2009-07-01T10:00:00Z");
    dir.write("many.gpx", many.text());
    const std::string path = dir.file("many.gpx");
    const char* paths[] = {path.c_str()};
    const char* msg = nullptr;
    GPX* gpx = GPXcreate(0);
    ASSERT_TRUE(gpx->readGPX(paths, 1, &msg)) << msg;
    // Taken before the run, because the set is gone after GPXcleanup and the pointer must not be
    // used any more.
    const std::string whole = joined(gpx->analysisLines(false));

    // The view's thread is busy: the run can hand on no more than one piece
    // and must still be going when the data goes.
    FakeShellHost host;
    host.holdResults(true);
    ASSERT_TRUE(gpx->analyzeInBackground(false));
    GPXcleanup();
    // Delivered only after the cleanup, so the text read next includes the notice written when the
    // run was stopped.
    host.deliverHeldResults();
    const std::string text = host.resultsText();
    const std::string stopped = "Details stopped before the end: the GPS data was unloaded.\n";
    ASSERT_GE(text.size(), stopped.size()) << text;
    const std::string before = text.substr(0, text.size() - stopped.size());
    EXPECT_EQ(text.substr(before.size()), stopped) << text.substr(before.size() > 300 ? before.size() - 300 : 0);
    // Strictly shorter: a run that had reached its end would not have been stopped.
    EXPECT_LT(before.size(), whole.size());
    EXPECT_EQ(whole.compare(0, before.size(), before), 0) << "whole lines of the text before it";
    EXPECT_TRUE(before.empty() || before.back() == '\n');
    // The first match lies where the closing line begins, so no earlier notice stands in the text.
    EXPECT_EQ(text.find("Details stopped"), before.size()) << "one such line";
}

}  // namespace
