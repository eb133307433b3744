#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

#include "share/FVP/gps/gpx.h"
#include "share/FVP/gps/gpxnum.h"
#include "share/FVP/gps/gpxtag.h"
#include "share/FVP/macro/macro.h"
#include "share/FVP/macro/macro_env.h"
#include "share/util/StringArray.h"
#include "share/util/childproc.h"
#include "tests/support/fake_shell_host.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tiff_builder.h"

namespace {

const char* kExifTool = "/usr/bin/exiftool";

// Capture times by image path, standing in for the image reader.
class CaptureTimes : public ImageFieldReader {
public:
    bool collect(const std::string& path, std::vector<ImageField>& fields, std::string& error) override {
        auto it = times.find(path);
        if (it == times.end()) {
            error = "no capture time";
            return false;
        }
        fields.push_back({"DateTimeOriginal", it->second});
        return true;
    }
    std::map<std::string, std::string> times;
};

class GpxTagTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        GPXresetForTests();
        times_ = std::make_shared<CaptureTimes>();
        macroSetImageFieldReader(times_);
        GPX* gpx = GPXcreate(0);
        ASSERT_NE(gpx, nullptr);
        const char* msg = nullptr;
        GPXtrack* t = gpx->nextTrack("south.gpx", &msg);
        for (std::int64_t when : {noon_, noon_ + 600}) {
            TrackPoint* p = t->nextPoint(&msg);
            ASSERT_NE(p, nullptr);
            *p = {when, -33.5f, -70.25f, -10.0f};
        }
    }
    void TearDown() override {
        macroSetImageFieldReader(nullptr);
        macroResetState();
        GPXresetForTests();
        unsetenv("FV_SLEEPER_READY");
    }
    // A JPEG taken at `taken` ("YYYY:MM:DD hh:mm:ss"; empty for none).
    std::string image(const std::string& name, const std::string& taken, bool jpeg = true) {
        std::string path = dir_.file(name);
        if (jpeg) {
            EXPECT_TRUE(fvtest::writeBytes(path, fvtest::buildJpeg({})));
        } else {
            dir_.write(name, "not an image at all");
        }
        if (!taken.empty()) times_->times[path] = taken;
        return path;
    }
    static std::string readBack(const std::string& path) {
        fv::ChildOptions o;
        o.argv = {kExifTool, "-n", "-s3", "-Composite:GPSLatitude", "-Composite:GPSLongitude",
                  "-Composite:GPSAltitude", "-GPS:GPSLatitudeRef", "-GPS:GPSAltitudeRef", path};
        o.captureStdout = true;
        fv::ChildResult r = fv::runChild(o);
        return r.stdoutText;
    }

    const std::int64_t noon_ = gpxnum::utcSeconds(2008, 5, 1, 12, 0, 0);
    std::shared_ptr<CaptureTimes> times_;
    TempFolder dir_;
    FakeShellHost host_;
};

TEST_F(GpxTagTest, ExifToolWritesThePositionsThatReadBack) {
    if (access(kExifTool, X_OK) != 0) GTEST_SKIP() << "exiftool is not installed";
    GPXsetpathExifTool(kExifTool);
    std::string odd = image("a b 'q' $x.jpg", "2008:05:01 12:05:00");
    image("-dash.jpg", "2008:05:01 12:05:00");
    std::string nodate = image("nodate.jpg", "");
    image("late.jpg", "2008:05:01 13:00:00");
    std::string broken = image("broken.jpg", "2008:05:01 12:05:00", false);

    // A name beginning with "-", given relative to the working folder, must
    // not be read as an option.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    StringArray files;
    for (const char* p : {odd.c_str(), "-dash.jpg", nodate.c_str(), "late.jpg", broken.c_str()}) {
        GPXregisterImageFile(p, &files);
    }
    int errors = 0, tagged = 0, outOfRange = 0;
    bool ok = GPXtagImageFiles(&errors, &tagged, &outOfRange, false, &files);
    ASSERT_EQ(chdir(cwd), 0);

    EXPECT_TRUE(ok);
    EXPECT_EQ(tagged, 2);
    EXPECT_EQ(outOfRange, 1);
    EXPECT_EQ(errors, 2);
    EXPECT_EQ(files.count, 0);
    EXPECT_NE(host_.resultsText().find("ERROR processing " + broken + ": "), std::string::npos)
        << host_.resultsText();

    const std::string expected = "-33.5\n-70.25\n-10\nS\n1\n";
    EXPECT_EQ(readBack(odd), expected);
    EXPECT_EQ(readBack(dir_.file("-dash.jpg")), expected);
    EXPECT_EQ(readBack(nodate), "");
}

// The whole road with nothing standing in: the capture time comes out of a
// real JPEG's Exif directory through the image reader, picks the place on a
// moving track, and ExifTool writes it where it reads back.
TEST_F(GpxTagTest, ARealJpegsCaptureTimeChoosesThePositionExifToolWrites) {
    if (access(kExifTool, X_OK) != 0) GTEST_SKIP() << "exiftool is not installed";
    macroSetImageFieldReader(nullptr);  // the image file reader itself
    GPXresetForTests();
    GPXsetpathExifTool(kExifTool);
    GPX* gpx = GPXcreate(0);
    ASSERT_NE(gpx, nullptr);
    const char* msg = nullptr;
    GPXtrack* t = gpx->nextTrack("north.gpx", &msg);
    ASSERT_NE(t, nullptr);
    *t->nextPoint(&msg) = {noon_, 10.0f, 20.0f, 100.0f};
    *t->nextPoint(&msg) = {noon_ + 600, 11.0f, 21.0f, 200.0f};

    // Original 12:05 is the capture time; the digitized and changed times
    // would give other places.
    fvtest::TiffBuilder tiff(true);
    tiff.ifd0().ascii(271, "Canon").ascii(306, "2008:05:01 12:09:00");
    tiff.ifd0().exif().ascii(36867, "2008:05:01 12:05:00").ascii(36868, "2008:05:01 12:01:00");
    fvtest::JpegOptions jpeg;
    jpeg.exifTiff = tiff.build();
    const std::string path = dir_.file("IMG_0001.JPG");
    ASSERT_TRUE(fvtest::writeBytes(path, fvtest::buildJpeg(jpeg)));

    StringArray files;
    GPXregisterImageFile(path.c_str(), &files);
    int errors = 0, tagged = 0, outOfRange = 0;
    EXPECT_TRUE(GPXtagImageFiles(&errors, &tagged, &outOfRange, false, &files));
    EXPECT_EQ(tagged, 1) << host_.resultsText();
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(outOfRange, 0);
    EXPECT_EQ(readBack(path), "10.5\n20.5\n150\nN\n0\n");
}

TEST_F(GpxTagTest, MissingExifToolIsReportedOnceThenEachFileFails) {
    GPXsetpathExifTool("/nonexistent/exiftool");
    std::string a = image("a.jpg", "2008:05:01 12:05:00");
    StringArray files;
    GPXregisterImageFile(a.c_str(), &files);
    int errors = 0, tagged = 0, outOfRange = 0;
    EXPECT_FALSE(GPXtagImageFiles(&errors, &tagged, &outOfRange, false, &files));
    EXPECT_EQ(files.count, 0);
    EXPECT_EQ(host_.resultsText(),
              "\nERROR: ExifTool must be installed as /nonexistent/exiftool. You can download it from "
              "https://exiftool.org/.\n");

    GPXregisterImageFile(a.c_str(), &files);
    EXPECT_TRUE(GPXtagImageFiles(&errors, &tagged, &outOfRange, false, &files));
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(tagged, 0);
    EXPECT_NE(host_.resultsText().find("ERROR processing " + a + ": Can't execute /nonexistent/exiftool\n"),
              std::string::npos);
}

TEST_F(GpxTagTest, ToolFailuresAndCancelAreNeverCountedAsTagged) {
    std::string a = image("a.jpg", "2008:05:01 12:05:00");
    int errors = 0, tagged = 0, outOfRange = 0;
    StringArray files;

    // A tool that ends with a failure status but says nothing.
    GPXsetpathExifTool((std::string(FV_TEST_TOOLS_DIR) + "/childprobe").c_str());
    GPXregisterImageFile(a.c_str(), &files);
    EXPECT_TRUE(GPXtagImageFiles(&errors, &tagged, &outOfRange, false, &files));
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(tagged, 0);
    EXPECT_NE(host_.resultsText().find("ERROR processing " + a + ": ExifTool exited with status 2\n"),
              std::string::npos);

    // A tool still running when the ingestion is cancelled is stopped.
    std::string ready = dir_.file("ready");
    setenv("FV_SLEEPER_READY", ready.c_str(), 1);
    GPXsetpathExifTool((std::string(FV_TEST_TOOLS_DIR) + "/fvsleeper").c_str());
    GPXregisterImageFile(a.c_str(), &files);
    GPXregisterImageFile(a.c_str(), &files);
    int asked = 0;
    auto cancelled = [&] {
        ++asked;
        return access(ready.c_str(), F_OK) == 0;
    };
    EXPECT_FALSE(GPXtagImageFiles(&errors, &tagged, &outOfRange, false, &files, cancelled));
    EXPECT_EQ(files.count, 0);
    EXPECT_EQ(tagged, 0);
    EXPECT_EQ(errors, 1);
    EXPECT_GT(asked, 1);

    // No data loaded: nothing is registered, nothing is done.
    GPXcleanup();
    GPXregisterImageFile(a.c_str(), &files);
    EXPECT_EQ(files.count, 0);
    files.add(a.c_str());
    EXPECT_TRUE(GPXtagImageFiles(&errors, &tagged, &outOfRange, false, &files));
    EXPECT_EQ(files.count, 1);
}

}  // namespace
