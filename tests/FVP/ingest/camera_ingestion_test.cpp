// An ingestion whose source is a camera, served by libgphoto2's directory
// camera, run through Ingest::Go as the card-status window runs it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/platform/camera.h"
#include "share/FVP/ingest/ingestion.h"
#include "share/util/StringArray.h"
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

    StepsOverride override;
    override.steps().cameraFiles = [](const std::string &device, std::vector<std::string> &files) {
        const std::unique_ptr<StringArray> listed = getFilesStringArray(device.c_str());
        for (int i = 0; i < listed->count; ++i) {
            files.emplace_back(listed->at(i));
        }
        return true;
    };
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

}  // namespace
