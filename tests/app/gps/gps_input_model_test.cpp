// The GPS window's logic without a display: the camera correction, the zone
// shown for a preset, and the ports offered.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "app/gps/GPSInputModel.h"
#include "share/FVP/gps/gpxnum.h"
#include "share/FVP/gps/gpxtag.h"
#include "share/FVP/presets/FVParams.h"
#include "share/FVP/presets/FVPreset.h"
#include "tests/support/preset_env.h"

namespace {

using Strings = std::vector<std::string>;

TEST(GpsInputModelTest, CorrectionIsMinusTheZoneOffsetAndAnHourForDst) {
    struct Row {
        const char* zone;
        bool dst;
        int expected;
    };
    // The result is -(offset + 1 for DST) * 3600 seconds. Paris in summer gives -(1 + 1) * 3600 =
    // -7200, and Newfoundland gives 3.5 * 3600 = 12600. Without a zone the result is 0 even when
    // DST is set.
    const Row rows[] = {
        {"Paris +1", true, -7200},
        {"Canada Newfoundland -3.5", false, 12600},
        {"Nepal +5.75", false, -20700},
        {"London (UTC) 0", true, -3600},
        {nullptr, true, 0},
    };
    for (const Row& r : rows) EXPECT_EQ(GPSInputModel::correction(r.zone, r.dst), r.expected) << (r.zone ? r.zone : "none");
}

TEST(GpsInputModelTest, TheStoredZoneOrElseTheSystemsIsChosenWithoutWritingIt) {
    PresetEnvironment env;
    FVParams params;
    FVPreset* file = params.File();
    file->switchPreset(nullptr);
    GPSInputModel model(file);
    const char* const* rows = GPXTimeZones();
    // A negative row means that no zone was chosen and must not be used as an index.
    auto rowText = [&](int i) { return i < 0 ? std::string("<none>") : std::string(rows[i]); };

    struct Row {
        const char* tz;
        std::time_t now;
        const char* stored;  // null: nothing stored ("???")
        int storedDst;
        const char* expectedRow;
        bool expectedDst;
    };
    // One date lies in northern summer time and one outside it, so the same system zone gives both
    // DST states.
    const std::time_t july = gpxnum::utcSeconds(2009, 7, 1, 12, 0, 0);
    const std::time_t january = gpxnum::utcSeconds(2009, 1, 15, 12, 0, 0);
    // A stored DST flag counts only with a stored zone that the table knows. The January row
    // stores 1 but names no zone, so the system's winter state wins, and "Atlantis +99" falls back
    // to Paris with the system's summer time.
    const Row table[] = {
        {"America/New_York", july, nullptr, 0, "New York (Eastern) -5", true},
        {"America/New_York", january, nullptr, 1, "New York (Eastern) -5", false},
        {"Asia/Kathmandu", july, nullptr, 0, "Nepal +5.75", false},
        {"Europe/Paris", july, "Tokyo +9", 1, "Tokyo +9", true},
        {"Europe/Paris", july, "Atlantis +99", 0, "Paris +1", true},
        {"UTC", july, "-", 0, "London (UTC) 0", false},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(std::string(r.tz) + " / " + (r.stored ? r.stored : "???"));
        setenv("TZ", r.tz, 1);
        // The C library takes up the changed TZ variable here; the zone choice below depends on
        // it.
        tzset();
        model.setClock([&] { return r.now; });
        // The key is removed first, so that a row without a stored zone does not see the zone of
        // the row before.
        file->PropDelete("CameraZone");
        if (r.stored) file->PropPutStr("CameraZone", 0, r.stored);
        file->PropPutInt("CameraZoneDST", 0, r.storedDst);
        GPSInputModel::ZoneChoice choice = model.zoneChoice();
        EXPECT_EQ(rowText(choice.row), r.expectedRow);
        EXPECT_EQ(choice.dst, r.expectedDst);
        // The stored text comes back as it was, even where another zone is shown, so choosing has
        // not written to the preset.
        EXPECT_EQ(model.zone(), r.stored ? r.stored : "???");
    }
    // The variable belongs to the whole process, so it is put back for the tests that follow.
    setenv("TZ", "UTC", 1);
    tzset();
}

// USB comes first, then the devices present. A stored port is added at the end if the list lacks
// it, so "COM3" stays selectable while "/dev/ttyUSB0" is not listed twice.
TEST(GpsInputModelTest, PortsOfferUsbThePresentDevicesAndAStoredPort) {
    const Strings present{"/dev/ttyACM0", "/dev/ttyUSB0"};
    EXPECT_EQ(GPSInputModel::deviceChoices(present, "USB"), (Strings{"USB", "/dev/ttyACM0", "/dev/ttyUSB0"}));
    EXPECT_EQ(GPSInputModel::deviceChoices(present, "/dev/ttyUSB0"), (Strings{"USB", "/dev/ttyACM0", "/dev/ttyUSB0"}));
    EXPECT_EQ(GPSInputModel::deviceChoices({}, "COM3"), (Strings{"USB", "COM3"}));
}

}  // namespace
