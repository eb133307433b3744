#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "share/FVP/gps/gpx.h"
#include "share/FVP/gps/gpxnum.h"
#include "share/FVP/gps/gpxtag.h"

namespace {

void addPoint(GPXtrack* t, std::int64_t time, float v) {
    const char* msg = nullptr;
    TrackPoint* p = t->nextPoint(&msg);
    ASSERT_NE(p, nullptr);
    *p = {time, v, v, v * 10};
}

TEST(GpxInterpolationTest, PositionInsideOneTrack) {
    GPX gpx(0);
    const char* msg = nullptr;
    GPXtrack* t = gpx.nextTrack("t", &msg);
    addPoint(t, 100, 10);
    addPoint(t, 100, 20);  // a second fix in the same second
    addPoint(t, 200, 30);
    addPoint(t, 300, 40);
    GPXtrack* single = gpx.nextTrack("s", &msg);
    addPoint(single, 100, 5);

    struct Case {
        const GPXtrack* track;
        long time;
        bool found;
        float value;
    } cases[] = {
        {t, 99, false, 0},    {t, 100, true, 10},  {t, 150, true, 25},  {t, 250, true, 35},
        {t, 300, true, 40},   {t, 301, false, 0},  {single, 100, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        float lat = -1, lon = -1;
        std::optional<float> ele;
        bool outOfRange = false;
        EXPECT_EQ(GPX::interpolateInTrack(c.track, c.time, &lat, &lon, &ele, outOfRange), c.found);
        EXPECT_EQ(outOfRange, !c.found);
        if (!c.found) continue;
        EXPECT_FLOAT_EQ(lat, c.value);
        EXPECT_FLOAT_EQ(lon, c.value);
        EXPECT_FLOAT_EQ(ele.value_or(-1), c.value * 10);
    }
}

// A time strictly between two fixes more than 30 minutes apart has no
// position; at a fix, or between fixes closer in time, it has one. A height
// is given only when both fixes it comes from have one.
TEST(GpxInterpolationTest, NoPositionAcrossALongGapAndNoHeightFromAFixWithoutOne) {
    GPX gpx(0);
    const char* msg = nullptr;
    GPXtrack* t = gpx.nextTrack("t", &msg);
    const auto fix = [&](std::int64_t time, float v, std::optional<float> ele) {
        TrackPoint* p = t->nextPoint(&msg);
        ASSERT_NE(p, nullptr);
        *p = {time, v, v, ele};
    };
    fix(0, 1, 10.0f);
    fix(1200, 2, 20.0f);          // 20 minutes later
    fix(3000, 3, std::nullopt);   // 30 minutes later, without a height
    fix(4801, 4, 40.0f);          // 30 minutes and a second later
    fix(12001, 5, 50.0f);         // 2 hours later
    struct Case {
        long time;
        bool found;
        float value;
        std::optional<float> ele;
    } cases[] = {
        {600, true, 1.5f, 15.0f},     {1200, true, 2, 20.0f},         {2100, true, 2.5f, std::nullopt},
        {3000, true, 3, std::nullopt}, {3001, false, 0, std::nullopt}, {4800, false, 0, std::nullopt},
        {4801, true, 4, std::nullopt}, {4802, false, 0, std::nullopt}, {8401, false, 0, std::nullopt},
        {12001, true, 5, 50.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        float lat = -1, lon = -1;
        std::optional<float> ele = -1.0f;
        bool outOfRange = c.found;
        EXPECT_EQ(GPX::interpolateInTrack(t, c.time, &lat, &lon, &ele, outOfRange), c.found);
        EXPECT_EQ(outOfRange, !c.found);
        if (!c.found) continue;
        EXPECT_FLOAT_EQ(lat, c.value);
        EXPECT_EQ(ele, c.ele);
    }
}

class GpxMatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        savedTz_ = tz ? tz : "";
        hadTz_ = tz != nullptr;
        // A zone with a fractional offset, so any use of local time shows.
        setenv("TZ", "Asia/Kathmandu", 1);
        tzset();
        GPXresetForTests();
    }
    void TearDown() override {
        GPXresetForTests();
        if (hadTz_)
            setenv("TZ", savedTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    std::string savedTz_;
    bool hadTz_ = false;
};

TEST_F(GpxMatchTest, ZoneRowsGiveTheirOffsets) {
    struct Case {
        const char* zone;
        int seconds;
    } cases[] = {
        {"Paris +1", 3600},
        {"London (UTC) 0", 0},
        {"Canada Newfoundland -3.5", -12600},
        {"Nepal +5.75", 20700},
        {"Chatham Island +12.75", 45900},
        {"Marquesas Islands -9.5", -34200},
        {"Guinea Bissau -", 0},
        {"Cocos (Keeling) Islands (", 0},
        {"-", 0},
        {"", 0},
        {nullptr, 0},
        // Beyond a day from UTC no row is a zone, and the seconds of such a
        // number need not even fit the result.
        {"x 596523.25", 0},
        {"x -596524", 0},
        {"x 1e300", 0},
        {"x 24.5", 0},
        {"Line Islands +14", 50400},
        {"x -24", -86400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone ? c.zone : "(null)");
        EXPECT_EQ(GPXTimeZoneOffset(c.zone), c.seconds);
    }
    const char* const* zones = GPXTimeZones();
    int n = 0;
    while (zones[n]) ++n;
    EXPECT_EQ(n, 341);
    EXPECT_STREQ(zones[0], "London (UTC) 0");
    EXPECT_STREQ(zones[24], "-");
    EXPECT_STREQ(zones[340], "Zimbabwe +2");
}

TEST_F(GpxMatchTest, ImageTimesAreCorrectedThenMatchedToTheFirstTrackThatCoversThem) {
    const std::int64_t noon = gpxnum::utcSeconds(2008, 5, 1, 12, 0, 0);
    struct Case {
        const char* what;
        const char* zone;
        bool daylightSaving;
        int adjustment;
        const char* datetime;
        bool found;
        bool outOfRange;
        float lat;
    } cases[] = {
        {"daylight-saving Paris: 14:00 is noon UTC, the first point", "Paris +1", true, 0, "20080501_140000", true, false, 10},
        {"one second before the first point", "Paris +1", true, 0, "20080501_135959", false, true, 0},
        {"camera 30 s slow; overlapping tracks: the earlier one wins", "London (UTC) 0", false, 30, "20080501_120430", true, false, 10.5f},
        {"covered by the second track only", "London (UTC) 0", false, 0, "20080501_121500", true, false, 52},
        {"Newfoundland -3.5", "Canada Newfoundland -3.5", false, 0, "20080501_083000", true, false, 10},
        {"Nepal +5.75", "Nepal +5.75", false, 0, "20080501_174500", true, false, 10},
        {"exactly the last point of the last track", "London (UTC) 0", false, 0, "20080501_123000", true, false, 55},
        {"after every track", "London (UTC) 0", false, 0, "20080501_123001", false, true, 0},
        {"in the first track's 2-hour gap, covered by the third", "London (UTC) 0", false, 0, "20080501_150000", true, false, 70},
        {"in the first track's 2-hour gap only", "London (UTC) 0", false, 0, "20080501_170000", false, true, 0},
        {"in the first track's 20-minute gap", "London (UTC) 0", false, 0, "20080501_181000", true, false, 61.5f},
        {"no capture time", "London (UTC) 0", false, 0, nullptr, false, false, 0},
        {"unreadable capture time", "London (UTC) 0", false, 0, "2008:05:01 12:00:00", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int correction = -(GPXTimeZoneOffset(c.zone) + (c.daylightSaving ? 3600 : 0));
        GPX gpx(correction);
        const char* msg = nullptr;
        GPXtrack* a = gpx.nextTrack("a.gpx", &msg);
        addPoint(a, noon, 10);
        addPoint(a, noon + 600, 11);
        GPXtrack* b = gpx.nextTrack("b.gpx", &msg);
        addPoint(b, noon + 300, 50);
        addPoint(b, noon + 1800, 55);
        // Fixes 2 hours apart, then 20 minutes apart; a third track covers
        // only the first half of the long gap.
        GPXtrack* gaps = gpx.nextTrack("gaps.gpx", &msg);
        addPoint(gaps, noon + 3600 * 2, 60);
        addPoint(gaps, noon + 3600 * 6, 61);
        addPoint(gaps, noon + 3600 * 6 + 1200, 62);
        GPXtrack* c3 = gpx.nextTrack("c.gpx", &msg);
        for (int minute = 120; minute <= 240; minute += 20) addPoint(c3, noon + minute * 60, 70);
        GPXSetAdjustment(c.adjustment);

        float lat = -1, lon = -1;
        std::optional<float> ele;
        bool outOfRange = !c.outOfRange;
        EXPECT_EQ(gpx.interpolateDateTime(c.datetime, "/img.jpg", &lat, &lon, &ele, outOfRange), c.found);
        EXPECT_EQ(outOfRange, c.outOfRange);
        if (c.found) {
            EXPECT_FLOAT_EQ(lat, c.lat);
        }
    }
}

TEST_F(GpxMatchTest, StatusTexts) {
    EXPECT_STREQ(GPXstatus(false), "no data loaded");
    EXPECT_FALSE(GPXactive());
    GPX* gpx = GPXcreate(-3600);
    ASSERT_NE(gpx, nullptr);
    EXPECT_TRUE(GPXactive());
    EXPECT_STREQ(GPXstatus(false), "No data loaded.");
    const char* msg = nullptr;
    GPXtrack* t = gpx->nextTrack("t", &msg);
    gpx->nextTrack("empty", &msg);  // a track without points takes no part
    // Tracks without a single point: no times to show.
    EXPECT_STREQ(GPXstatus(false), "Loaded 0 points: the tracks hold no points.");
    EXPECT_STREQ(GPXstatus(true), "Loaded 0 points");
    const std::int64_t ten = gpxnum::utcSeconds(2008, 5, 1, 10, 0, 0);
    addPoint(t, ten, 1);
    addPoint(t, ten + 3600, 2);
    EXPECT_STREQ(GPXstatus(false),
                 "Loaded 2 points from 2008-05-01T11:00:00 to 2008-05-01T12:00:00 (times local to camera)");
    EXPECT_STREQ(GPXstatus(true), "Loaded 2 points");

    // Times are the tracks' own, whatever today's date: a second track
    // recorded far after today moves only the last time; a track alone after
    // today shows its own first time too.
    GPXtrack* future = gpx->nextTrack("future", &msg);
    const std::int64_t later = std::time(nullptr) + 400LL * 86400;
    addPoint(future, later, 3);
    addPoint(future, later + 3600, 4);
    EXPECT_EQ(std::string(GPXstatus(false)),
              "Loaded 4 points from 2008-05-01T11:00:00 to " + gpxnum::isoUtc(later + 3600 + 3600) +
                  " (times local to camera)");
    GPX* ahead = GPXcreate(0);
    ASSERT_NE(ahead, nullptr);
    GPXtrack* only = ahead->nextTrack("ahead", &msg);
    addPoint(only, later, 5);
    addPoint(only, later + 60, 6);
    EXPECT_EQ(std::string(GPXstatus(false)), "Loaded 2 points from " + gpxnum::isoUtc(later) + " to " +
                                                 gpxnum::isoUtc(later + 60) + " (times local to camera)");
    GPXcleanup();
    EXPECT_FALSE(GPXactive());
    EXPECT_EQ(currentGPX, nullptr);
}

}  // namespace
