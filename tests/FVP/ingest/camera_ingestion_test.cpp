// An ingestion whose source is a camera, served by libgphoto2's directory
// camera, run through Ingest::Go as the card-status window runs it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "share/FVP/ingest/ingestion.h"
#include "share/util/ec.h"
#include "tests/support/ingestion_test_util.h"
#include "tests/support/macro_test_env.h"
#include "tests/support/card_builder.h"
#include "tests/support/directory_camera.h"
#include "tests/support/fake_shell_host.h"
#include "tests/support/temp_folder.h"

namespace {

using fvtest::IngestionArgsBuilder;

TEST(CameraIngestion, EveryCameraFileIsCopiedWholeEvenWhenNamesRepeatAcrossFolders)
{
    FakeShellHost host;
    MacroFixtureScope macros;
    TempFolder tmp;
    const std::string cameraRoot = tmp.file("camera");
    // Two folders of one camera hold a file of the same name: two images.
    ASSERT_TRUE(fvtest::writeSizedFile(cameraRoot + "/DCIM/100TEST/IMG_0001.JPG", 300000, 1, 1700000000));
    ASSERT_TRUE(fvtest::writeSizedFile(cameraRoot + "/DCIM/101TEST/IMG_0001.JPG", 5000, 2, 1700000100));
    ASSERT_TRUE(fvtest::writeSizedFile(cameraRoot + "/DCIM/101TEST/IMG_0002.CR2", 70001, 3, 1700000200));
    DirectoryCamera camera(cameraRoot, "Test Camera");

    // The engine's own camera step lists the files.
    const std::string dest = tmp.file("dest");
    const JobOutcome out = runJob(IngestionArgsBuilder("Device: Test Camera", dest).build(), "ptp");
    ASSERT_TRUE(out.ok) << out.log;
    EXPECT_EQ(out.status, "Successful ingestion (3 images)") << out.log;

    // Every source file arrives with all its bytes, none overwriting another.
    const std::vector<std::string> copied = fvtest::listTree(dest);
    ASSERT_EQ(copied.size(), 3u) << out.log;
    std::vector<std::string> sources = {"DCIM/100TEST/IMG_0001.JPG", "DCIM/101TEST/IMG_0001.JPG",
                                        "DCIM/101TEST/IMG_0002.CR2"};
    for (const std::string &copy : copied) {
        const std::string bytes = fvtest::readWholeFile(dest + "/" + copy);
        bool matched = false;
        for (auto it = sources.begin(); it != sources.end(); ++it) {
            if (fvtest::readWholeFile(cameraRoot + "/" + *it) == bytes) {
                sources.erase(it);
                matched = true;
                break;
            }
        }
        EXPECT_TRUE(matched) << copy << " matches no camera file";
    }
    EXPECT_TRUE(sources.empty());
}


// A camera that is not connected fails the ingestion; it is never taken for
// a camera without images.
TEST(CameraIngestion, ACameraThatIsNotConnectedFailsTheIngestion)
{
    FakeShellHost host;
    MacroFixtureScope macros;
    TempFolder tmp;
    const std::string cameraRoot = tmp.file("camera");
    ASSERT_TRUE(fvtest::writeSizedFile(cameraRoot + "/DCIM/100TEST/IMG_0001.JPG", 5000, 1, 1700000000));
    const std::string dest = tmp.file("dest");
    {
        DirectoryCamera camera(cameraRoot, "Test Camera");
        const JobOutcome other = runJob(IngestionArgsBuilder("Device: Other Camera", dest).build(), "ptp");
        EXPECT_FALSE(other.ok) << other.log;
        EXPECT_TRUE(other.errorFlag);
        EXPECT_NE(other.log.find("error reading camera"), std::string::npos) << other.log;
    }
    // No camera at all.
    const JobOutcome none = runJob(IngestionArgsBuilder("Device: Test Camera", dest).build(), "ptp");
    EXPECT_FALSE(none.ok) << none.log;
    EXPECT_TRUE(none.errorFlag);
    EXPECT_NE(none.log.find("error reading camera"), std::string::npos) << none.log;
    EXPECT_TRUE(fvtest::listTree(dest).empty());
    ec_reset_for_tests();  // the failures provoked here are not the process's
}

}  // namespace
