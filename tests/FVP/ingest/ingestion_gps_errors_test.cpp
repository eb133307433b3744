// GPS tagging through the engine of a card that holds an image without a
// capture time beside a dated one: the job log's GPS section names every
// image it counts as an error and why, the dateless one by "no capture time"
// and one the tool failed on by the tool's words, while the counts and the
// closing line stay as they were. An image outside the track is counted
// there and named nowhere.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <unistd.h>

#include "share/FVP/gps/gpx.h"
#include "share/FVP/gps/gpxtag.h"
#include "share/FVP/macro/macro.h"
#include "tests/support/camera_raws.h"
#include "tests/support/card_builder.h"
#include "tests/support/gpx_builder.h"
#include "tests/support/ingestion_test_util.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/macro_test_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text_checks.h"

namespace {

using fvtest::contains;
using fvtest::IngestionArgsBuilder;

const char* kExifTool = "/usr/bin/exiftool";

class IngestionGpsErrorsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (access(kExifTool, X_OK) != 0) GTEST_SKIP() << "exiftool is not installed";
        setenv("TZ", "UTC", 1);
        tzset();
        // The capture times come out of the JPEGs through the image reader.
        macroSetImageFieldReader(nullptr);
        GPXresetForTests();
    }
    void TearDown() override { GPXresetForTests(); }

    // A track from 10:00 to 10:10 UTC on the day of the shoot.
    void loadTrack(const std::string& folder) {
        std::string message;
        ASSERT_TRUE(fvtest::loadTheShootsTrack(folder, message)) << message;
    }

    MacroFixtureScope macros_;
};

TEST_F(IngestionGpsErrorsTest, TheGpsSectionNamesEveryImageCountedAsAnError) {
    const std::string failingTool = std::string(FV_TEST_TOOLS_DIR) + "/childprobe";  // says nothing, status 2
    const struct {
        const char* what;
        bool backup;
        std::string tool;
        const char* counts;
        const char* datedSaid;  // the line after "ERROR processing <dated copy>: "; null: tagged
    } rows[] = {
        {"without a backup", false, kExifTool, "\t1 tagged\n\t1 out of time interval\n\t1 error(s)\n", nullptr},
        {"with a backup", true, kExifTool, "\t1 tagged\n\t1 out of time interval\n\t1 error(s)\n", nullptr},
        {"without a backup, the tool failing", false, failingTool,
         "\t0 tagged\n\t1 out of time interval\n\t2 error(s)\n", "ExifTool exited with status 2\n"},
        {"with a backup, the tool failing", true, failingTool, "\t0 tagged\n\t1 out of time interval\n\t2 error(s)\n",
         "ExifTool exited with status 2\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TempFolder tmp;
        const std::string card = tmp.file("card");
        ASSERT_TRUE(fvtest::writeCardFile(card, "IMG_0001.JPG",
                                          fvtest::asText(fvtest::canonJpeg("2024:03:15 10:05:00", 1)), 1710496800));
        // As a scanner or an export writes it: no Exif, so no capture time.
        ASSERT_TRUE(fvtest::writeCardFile(card, "IMG_0002.JPG", fvtest::jpegBytes(2), 1710496860));
        // Taken an hour after the track ends.
        ASSERT_TRUE(fvtest::writeCardFile(card, "IMG_0003.JPG",
                                          fvtest::asText(fvtest::canonJpeg("2024:03:15 11:05:00", 3)), 1710496920));
        ASSERT_NO_FATAL_FAILURE(loadTrack(tmp.path()));
        GPXsetpathExifTool(row.tool.c_str());

        IngestionArgsBuilder builder(card, tmp.file("primary"));
        if (row.backup) builder.set(kArgWantBackup, "1").set(kArgBackupFolder, tmp.file("backup"));
        const JobOutcome out = runJob(builder.build(), card);
        ASSERT_TRUE(out.ok) << out.log;
        const std::string& log = out.log;

        // The tagged copies are those under the primary root.
        const std::string dated = tmp.file("primary/IMG_0001.JPG");
        const std::string dateless = tmp.file("primary/IMG_0002.JPG");
        const std::string late = tmp.file("primary/IMG_0003.JPG");
        const size_t section = log.find("\nGPS Tagging:\n");
        const size_t closing = log.find("\nSUCCESSFUL INGESTION - ");
        ASSERT_NE(section, std::string::npos) << log;
        ASSERT_NE(closing, std::string::npos) << log;
        EXPECT_TRUE(contains(log, row.counts)) << log;
        const std::string closingLine = std::string("\nSUCCESSFUL INGESTION - ") + (row.datedSaid ? "2" : "1") +
                                        " GPS tagging error(s) (see GPS Tagging above)\n";
        EXPECT_TRUE(contains(log, closingLine)) << log;

        // Each image counted as an error once, in the GPS section.
        const auto namedInSection = [&](const std::string& line) {
            const size_t at = log.find(line);
            return at != std::string::npos && at > section && at < closing && log.find(line, at + 1) == std::string::npos;
        };
        EXPECT_TRUE(namedInSection("ERROR processing " + dateless + ": no capture time\n")) << log;
        if (row.datedSaid) {
            EXPECT_TRUE(namedInSection("ERROR processing " + dated + ": " + row.datedSaid)) << log;
        } else {
            EXPECT_FALSE(contains(log, dated + ":")) << log;
        }
        EXPECT_FALSE(contains(log, late + ":")) << log;
    }
}

}  // namespace
