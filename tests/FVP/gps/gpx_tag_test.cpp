#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "share/FVP/gps/gpx.h"
#include "share/FVP/gps/gpxnum.h"
#include "share/FVP/gps/gpxtag.h"
#include "share/FVP/ingest/ingestion_temporary.h"
#include "share/FVP/macro/macro.h"
#include "share/FVP/macro/macro_env.h"
#include "share/util/StringArray.h"
#include "share/util/childproc.h"
#include "tests/support/card_builder.h"
#include "tests/support/crw_builder.h"
#include "tests/support/fake_shell_host.h"
#include "tests/support/gpx_builder.h"
#include "tests/support/ingestion_test_util.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/macro_test_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text_checks.h"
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

    // The hidden temporaries of this program in `folder`, and what each holds.
    static std::vector<std::string> temporariesIn(const std::string& folder) {
        // The tool removes what it writes while this looks: errors only end the look.
        std::vector<std::string> found;
        std::error_code error;
        for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            const std::string relative = it->path().string().substr(folder.size() + 1);
            if (relative.find(kTemporaryPrefix) != std::string::npos || relative.find("_exiftool_tmp") != std::string::npos)
                found.push_back(relative);
        }
        return found;
    }
    // Whether ExifTool is writing the tagged file of `image` now.
    static bool beingWritten(const std::string& image) {
        const std::string name = image.substr(image.rfind('/') + 1);
        for (const std::string& t : temporariesIn(image.substr(0, image.rfind('/'))))
            if (t.size() > name.size() && t.compare(t.size() - name.size() - 1, std::string::npos, "/" + name) == 0)
                return true;
        return false;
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
    std::vector<std::string> erred;
    bool ok = GPXtagImageFiles(&errors, &tagged, &outOfRange, false, &files, {},
                               [&](const std::string& line) { erred.push_back(line); });
    ASSERT_EQ(chdir(cwd), 0);

    EXPECT_TRUE(ok);
    EXPECT_EQ(tagged, 2);
    EXPECT_EQ(outOfRange, 1);
    EXPECT_EQ(errors, 2);
    EXPECT_EQ(files.count, 0);
    // Each error named once, with why, in the results view and to the caller.
    ASSERT_EQ(erred.size(), 2u) << host_.resultsText();
    EXPECT_EQ(erred[0], "ERROR processing " + nodate + ": no capture time\n");
    EXPECT_EQ(erred[1].rfind("ERROR processing " + broken + ": ", 0), 0u) << erred[1];
    for (const std::string& line : erred) EXPECT_TRUE(fvtest::contains(host_.resultsText(), line)) << line;
    EXPECT_FALSE(fvtest::contains(host_.resultsText(), "late.jpg")) << host_.resultsText();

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

// ExifTool writes what the track knows, read back from the files: a height
// only between two fixes that both have one (and an altitude the image had
// is removed when the track has none), and no position at all across a gap
// of more than 30 minutes between two fixes. A tagged copy keeps its
// permissions and gets the time it was written.
TEST_F(GpxTagTest, TaggingWritesOnlyWhatTheTrackKnows) {
    if (access(kExifTool, X_OK) != 0) GTEST_SKIP() << "exiftool is not installed";
    GPXsetpathExifTool(kExifTool);
    const auto fix = [](double lat, double lon, std::optional<double> ele, const char* time) {
        return fvtest::GpxFix{lat, lon, ele, time};
    };
    struct Case {
        const char* what;
        std::vector<fvtest::GpxFix> track;
        const char* taken;
        bool tagged;
        std::string readBack;  // latitude, longitude, altitude, altitude reference ("-": none)
    };
    const Case cases[] = {
        {"between two fixes with heights",
         {fix(10, 20, 100, "2008-05-01T12:00:00Z"), fix(11, 21, 200, "2008-05-01T12:10:00Z")},
         "2008:05:01 12:05:00", true, "10.5\n20.5\n150\n0\n"},
        {"beside a fix without a height",
         {fix(10, 20, 100, "2008-05-01T12:00:00Z"), fix(11, 21, std::nullopt, "2008-05-01T12:10:00Z")},
         "2008:05:01 12:05:00", true, "10.5\n20.5\n-\n-\n"},
        {"a track without heights",
         {fix(10, 20, std::nullopt, "2008-05-01T12:00:00Z"), fix(11, 21, std::nullopt, "2008-05-01T12:10:00Z")},
         "2008:05:01 12:05:00", true, "10.5\n20.5\n-\n-\n"},
        {"fixes 20 minutes apart",
         {fix(10, 20, 100, "2008-05-01T12:00:00Z"), fix(12, 22, 300, "2008-05-01T12:20:00Z")},
         "2008:05:01 12:10:00", true, "11\n21\n200\n0\n"},
        {"fixes 2 hours apart",
         {fix(10, 20, 100, "2008-05-01T12:00:00Z"), fix(12, 22, 300, "2008-05-01T14:00:00Z")},
         "2008:05:01 13:00:00", false, ""},
    };
    // A copy that already holds a position and altitude from elsewhere.
    const std::string seeded = dir_.file("seeded.jpg");
    ASSERT_TRUE(fvtest::writeBytes(seeded, fvtest::buildJpeg({})));
    fv::ChildOptions seed;
    seed.argv = {kExifTool, "-q", "-overwrite_original", "-GPSLatitude=1", "-GPSLatitudeRef=N", "-GPSLongitude=1",
                 "-GPSLongitudeRef=E", "-GPSAltitude=999", "-GPSAltitudeRef=0", seeded};
    ASSERT_TRUE(fv::runChild(seed).succeeded());
    const std::string seededBytes = TempFolder::read(seeded);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string track = dir_.file("track" + std::to_string(++n) + ".gpx");
        ASSERT_TRUE(fvtest::writeTextFile(track, fvtest::gpxInLayout("t", c.track, fvtest::GpxLayout::CrLf)));
        GPX* gpx = GPXcreate(0);
        ASSERT_NE(gpx, nullptr);
        const char* paths[] = {track.c_str()};
        const char* msg = nullptr;
        ASSERT_TRUE(gpx->readGPX(paths, 1, &msg)) << msg;

        const std::string path = dir_.file("copy" + std::to_string(n) + ".jpg");
        ASSERT_TRUE(fvtest::writeBytes(path, fvtest::Bytes(seededBytes.begin(), seededBytes.end())));
        ASSERT_EQ(chmod(path.c_str(), 0640), 0);
        const timespec longAgo[2] = {{978307200, 0}, {978307200, 0}};  // 2001-01-01
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), longAgo, 0), 0);
        times_->times[path] = c.taken;

        StringArray files;
        GPXregisterImageFile(path.c_str(), &files);
        int errors = 0, tagged = 0, outOfRange = 0;
        EXPECT_TRUE(GPXtagImageFiles(&errors, &tagged, &outOfRange, false, &files));
        EXPECT_EQ(tagged, c.tagged ? 1 : 0) << host_.resultsText();
        EXPECT_EQ(outOfRange, c.tagged ? 0 : 1);
        EXPECT_EQ(errors, 0) << host_.resultsText();
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        if (!c.tagged) {
            EXPECT_TRUE(TempFolder::read(path) == seededBytes) << "an image outside the track is left as it was";
            EXPECT_EQ(st.st_mtim.tv_sec, 978307200);
            continue;
        }
        EXPECT_GT(st.st_mtim.tv_sec, 978307200) << "a tagged copy gets the time it was written";
        fv::ChildOptions o;
        o.argv = {kExifTool, "-f", "-n", "-s3", "-Composite:GPSLatitude", "-Composite:GPSLongitude",
                  "-GPS:GPSAltitude", "-GPS:GPSAltitudeRef", path};
        o.captureStdout = true;
        EXPECT_EQ(fv::runChild(o).stdoutText, c.readBack);
    }
    EXPECT_EQ(temporariesIn(dir_.path()), std::vector<std::string>{});
}

// ExifTool killed at any of its writes (a SIGKILL, the out-of-memory
// killer): the copy is still the card's picture, byte for byte, the image
// counts as a GPS error, and nothing of the tool's work stays beside it.
TEST_F(GpxTagTest, ExifToolKilledAtAnyWriteLeavesTheCopyAsItWas) {
    if (access(kExifTool, X_OK) != 0) GTEST_SKIP() << "exiftool is not installed";
    const char* kStrace = "/usr/bin/strace";
    if (access(kStrace, X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    fvtest::JpegOptions options;
    options.width = 1200;
    options.height = 900;
    options.quality = 95;
    const fvtest::Bytes card = fvtest::buildJpeg(options);
    const std::string cardBytes(card.begin(), card.end());

    // A stand-in "exiftool": the real one run under strace, which kills it
    // with SIGKILL as it makes its Nth write (0: counts its writes).
    const std::string writes = dir_.file("writes.log");
    const auto standIn = [&](int killAt) {
        const std::string path = dir_.file("exiftool-" + std::to_string(killAt));
        std::string script = "#!/bin/sh\nexec " + std::string(kStrace) + " -f -qq -e trace=write ";
        script += killAt == 0 ? "-o '" + writes + "'"
                              : "-o /dev/null -e inject=write:signal=KILL:when=" + std::to_string(killAt);
        script += " " + std::string(kExifTool) + " \"$@\"\n";
        dir_.write("exiftool-" + std::to_string(killAt), script);
        EXPECT_EQ(chmod(path.c_str(), 0755), 0);
        return path;
    };
    const auto tagOnce = [&](const std::string& tool, const std::string& name, int* errors, int* tagged) {
        const std::string path = dir_.file(name);
        EXPECT_TRUE(fvtest::writeBytes(path, card));
        times_->times[path] = "2008:05:01 12:05:00";
        GPXsetpathExifTool(tool.c_str());
        StringArray files;
        GPXregisterImageFile(path.c_str(), &files);
        int outOfRange = 0;
        EXPECT_TRUE(GPXtagImageFiles(errors, tagged, &outOfRange, false, &files));
        return path;
    };

    int errors = 0, tagged = 0;
    const std::string counted = tagOnce(standIn(0), "counted.jpg", &errors, &tagged);
    ASSERT_EQ(tagged, 1) << host_.resultsText();
    ASSERT_NE(TempFolder::read(counted), cardBytes);
    int total = 0;
    for (std::size_t at = 0; (at = TempFolder::read(writes).find("write(", at)) != std::string::npos; ++at) ++total;
    ASSERT_GT(total, 8) << "a picture this size takes many writes";

    for (const int killAt : {1, 2, total / 4, total / 2, total * 3 / 4, total - 1, total}) {
        SCOPED_TRACE("killed at write " + std::to_string(killAt) + " of " + std::to_string(total));
        host_.clearResults();
        errors = tagged = 0;
        const std::string path = tagOnce(standIn(killAt), "killed" + std::to_string(killAt) + ".jpg", &errors, &tagged);
        EXPECT_EQ(tagged, 0);
        EXPECT_EQ(errors, 1);
        EXPECT_NE(host_.resultsText().find("ERROR processing " + path + ": "), std::string::npos)
            << host_.resultsText();
        EXPECT_TRUE(TempFolder::read(path) == cardBytes) << "the copy is damaged";
        EXPECT_EQ(temporariesIn(dir_.path()), std::vector<std::string>{});
    }
}

// Each image is judged by what ExifTool did with it: how it ended and its own
// count of files updated. A file it leaves unchanged is no tagged file, and a
// warning beside a written file does not make that file a failure.
TEST_F(GpxTagTest, EachImageIsJudgedByWhatExifToolDidWithIt) {
    if (access(kExifTool, X_OK) != 0) GTEST_SKIP() << "exiftool is not installed";
    GPXsetpathExifTool(kExifTool);
    // An Exif block whose first directory points to a next one far past its
    // end: ExifTool drops that link, says so and writes the file.
    const fvtest::Bytes badLink = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0x61, 0x1e, 0, 0};
    fvtest::JpegOptions warned;
    warned.exifTiff = badLink;
    struct Case {
        const char* name;
        fvtest::Bytes bytes;
        bool tagged;
        std::string logged;  // after "processing <path>: "
    };
    const Case cases[] = {
        // A raw whose format holds no GPS tags: written by nobody.
        {"IMG_0001.CRW", fvtest::buildCrw(fvtest::CrwHeap()), false, "ERROR processing %s: ExifTool left the file unchanged\n"},
        {"IMG_0002.JPG", fvtest::buildJpeg(warned), true, "WARNING processing %s: Warning: Deleted bad IFD1 directory"},
        // On this system a backslash is part of the name.
        {"back\\slash.jpg", fvtest::buildJpeg({}), true, ""},
        {"plain.jpg", fvtest::buildJpeg({}), true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_.file(c.name);
        ASSERT_TRUE(fvtest::writeBytes(path, c.bytes));
        times_->times[path] = "2008:05:01 12:05:00";
        StringArray files;
        GPXregisterImageFile(path.c_str(), &files);
        int errors = 0, tagged = 0, outOfRange = 0;
        host_.clearResults();
        EXPECT_TRUE(GPXtagImageFiles(&errors, &tagged, &outOfRange, false, &files));
        EXPECT_EQ(tagged, c.tagged ? 1 : 0) << host_.resultsText();
        EXPECT_EQ(errors, c.tagged ? 0 : 1) << host_.resultsText();
        const std::string text = host_.resultsText();
        if (c.logged.empty()) {
            EXPECT_EQ(text.find(" processing "), std::string::npos) << text;
        } else {
            char expected[1000];
            std::snprintf(expected, sizeof expected, c.logged.c_str(), path.c_str());
            EXPECT_EQ(text.rfind(expected, 0), 0u) << text;
            EXPECT_EQ(text.find("ERROR"), c.tagged ? std::string::npos : 0u) << text;
        }
        if (c.tagged) {
            EXPECT_EQ(readBack(path), "-33.5\n-70.25\n-10\nS\n1\n");
        }
    }
}

// A data set without a single track matches no image: each is an error,
// named for that, whether it has a capture time or not.
TEST_F(GpxTagTest, ADataSetWithoutTracksNamesEachImageAsAnError) {
    GPXresetForTests();
    ASSERT_NE(GPXcreate(0), nullptr);
    // No image gets as far as the tool.
    GPXsetpathExifTool((std::string(FV_TEST_TOOLS_DIR) + "/childprobe").c_str());
    const std::string dated = image("dated.jpg", "2008:05:01 12:05:00");
    const std::string nodate = image("nodate.jpg", "");
    StringArray files;
    GPXregisterImageFile(dated.c_str(), &files);
    GPXregisterImageFile(nodate.c_str(), &files);
    int errors = 0, tagged = 0, outOfRange = 0;
    std::string erred;
    EXPECT_TRUE(GPXtagImageFiles(&errors, &tagged, &outOfRange, false, &files, {},
                                 [&](const std::string& line) { erred += line; }));
    EXPECT_EQ(errors, 2);
    EXPECT_EQ(tagged + outOfRange, 0);
    EXPECT_EQ(erred, "ERROR processing " + dated + ": no GPS track loaded\nERROR processing " + nodate +
                         ": no GPS track loaded\n");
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

    // A tool still running when the ingestion is cancelled is stopped once
    // its grace is over.
    GPXsetStopGraceForTests(std::chrono::milliseconds(100));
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

// Stop pressed while ExifTool rewrites an image: whatever the moment, each
// image is afterwards either untouched or completely tagged, and the tool
// leaves no temporary file beside it. Both ways a run can end are tried: the
// tool finishing its file, and the tool interrupted at once.
TEST_F(GpxTagTest, StopDuringTaggingLeavesEveryImageWholeAndNoTemporaryFile) {
    if (access(kExifTool, X_OK) != 0) GTEST_SKIP() << "exiftool is not installed";
    using Clock = std::chrono::steady_clock;
    GPXsetpathExifTool(kExifTool);
    fvtest::JpegOptions options;
    options.width = 1600;
    options.height = 1200;
    options.quality = 100;
    const fvtest::Bytes original = fvtest::buildJpeg(options);
    const std::string originalBytes(original.begin(), original.end());

    // The fully tagged version, and how long one file takes.
    const std::string reference = dir_.file("reference.jpg");
    ASSERT_TRUE(fvtest::writeBytes(reference, original));
    times_->times[reference] = "2008:05:01 12:05:00";
    StringArray files;
    GPXregisterImageFile(reference.c_str(), &files);
    int errors = 0, tagged = 0, outOfRange = 0;
    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(GPXtagImageFiles(&errors, &tagged, &outOfRange, false, &files));
    const Clock::duration oneFile = Clock::now() - start;
    ASSERT_EQ(tagged, 1);
    const std::string taggedBytes = TempFolder::read(reference);
    ASSERT_NE(taggedBytes, originalBytes);

    // When the Stop comes: after some time, or once ExifTool is writing the
    // temporary file of one of the two images (and a little later).
    struct Moment {
        const char* what;
        Clock::duration after;
        int writing;   // -1: by time alone; else the image whose temporary file must exist
    };
    const Moment moments[] = {
        {"before the first file", Clock::duration::zero(), -1},
        {"while ExifTool starts", oneFile / 2, -1},
        {"as the first file is written", Clock::duration::zero(), 0},
        {"late in writing the first file", std::chrono::milliseconds(30), 0},
        {"as the second file is written", Clock::duration::zero(), 1},
    };
    for (const int graceMs : {10000, 0}) {
        GPXsetStopGraceForTests(std::chrono::milliseconds(graceMs));
        int n = 0;
        for (const Moment& m : moments) {
            SCOPED_TRACE(std::string(m.what) + ", grace " + std::to_string(graceMs) + " ms");
            StringArray list;
            std::vector<std::string> paths;
            for (const char* name : {"a.jpg", "b.jpg"}) {
                paths.push_back(dir_.file(std::to_string(++n) + "_" + std::to_string(graceMs) + name));
                ASSERT_TRUE(fvtest::writeBytes(paths.back(), original));
                times_->times[paths.back()] = "2008:05:01 12:05:00";
                GPXregisterImageFile(paths.back().c_str(), &list);
            }
            const Clock::time_point begun = Clock::now();
            Clock::time_point writingSeen{};
            const auto stopNow = [&] {
                if (m.writing < 0) return Clock::now() - begun >= m.after;
                if (writingSeen == Clock::time_point{}) {
                    if (!beingWritten(paths[static_cast<size_t>(m.writing)])) return false;
                    writingSeen = Clock::now();
                }
                return Clock::now() - writingSeen >= m.after;
            };
            GPXtagImageFiles(&errors, &tagged, &outOfRange, false, &list, stopNow);
            for (const std::string& path : paths) {
                const std::string bytes = TempFolder::read(path);
                EXPECT_TRUE(bytes == originalBytes || bytes == taggedBytes) << path << " is damaged";
            }
            EXPECT_EQ(temporariesIn(dir_.path()), std::vector<std::string>{}) << "temporary left beside the images";
        }
    }
}

// A Stop during the GPS step ends the ingestion as stopped, like every other
// Stop, and never as a tagging error.
class GpxTagStopThreadTest : public GpxTagTest {};

TEST_F(GpxTagStopThreadTest, StopDuringTheGpsStepEndsTheIngestionAsStopped) {
    MacroFixtureScope macros;
    macroSetImageFieldReader(times_);
    TempFolder tmp;
    const std::string card = tmp.file("card");
    ASSERT_TRUE(fvtest::writeCardFile(card, "a.jpg", "picture", 1700000000));
    times_->times[tmp.file("dest/a.jpg")] = "2008:05:01 12:05:00";
    // A tool that never ends on its own.
    const std::string ready = tmp.file("ready");
    setenv("FV_SLEEPER_READY", ready.c_str(), 1);
    GPXsetpathExifTool((std::string(FV_TEST_TOOLS_DIR) + "/fvsleeper").c_str());
    GPXsetStopGraceForTests(std::chrono::milliseconds(100));
    auto control = std::make_shared<Control>();
    std::atomic<bool> done{false};
    std::thread canceller([&] {
        while (!done && access(ready.c_str(), F_OK) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        control->cancel(0);
    });
    const JobOutcome out = runJob(fvtest::IngestionArgsBuilder(card, tmp.file("dest")).build(), card, control);
    done = true;
    canceller.join();
    EXPECT_FALSE(out.ok);
    EXPECT_TRUE(fvtest::contains(out.log, "GPS tagging stopped (Code 15)\n")) << out.log;
    EXPECT_TRUE(fvtest::contains(out.log, "ERROR: Stopped\n")) << out.log;
    EXPECT_FALSE(fvtest::contains(out.log, "Error performing GPS tagging")) << out.log;
    EXPECT_FALSE(fvtest::contains(out.log, "SUCCESS"));
    EXPECT_EQ(TempFolder::read(tmp.file("dest/a.jpg")), "picture");
}

}  // namespace
