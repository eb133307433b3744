/*
 * Checks how image files are told apart: a text key made of size, modification time and Exif
 * times, and a comparison of the content itself. The fixture writes generated JPEG files with
 * fixed times into a temporary folder and asks ImageHash for their keys. A duplicate needs both a
 * matching key and matching bytes, and the tests vary one of these at a time. The last test also
 * reads one side of the comparison from a camera held in memory.
 */
#include "share/imagefile/imagehash.h"

#include "tests/support/jpeg_builder.h"
#include "tests/support/memory_camera.h"
#include "tests/support/tiff_builder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <utime.h>

namespace {

using fvtest::Bytes;

// A null member leaves its tag out of the file, which is different from writing an empty text.
struct ExifTimes {
    const char *digitized = nullptr;
    const char *subSec = nullptr;
    const char *dateTime = nullptr;
};

Bytes jpegWithTimes(const ExifTimes &t, uint32_t seed = 1) {
    fvtest::TiffBuilder tiff(true);
    tiff.ifd0().ascii(271, "Canon").ascii(272, "Canon EOS 5D");
    if (t.dateTime != nullptr)
        tiff.ifd0().ascii(306, t.dateTime);
    fvtest::TiffDir &exif = tiff.ifd0().exif();
    // Written in every case, so the Exif directory is not empty even when no time is given.
    exif.rationals(33434, {{1, 250}});
    if (t.digitized != nullptr)
        exif.ascii(36868, t.digitized);
    if (t.subSec != nullptr)
        exif.ascii(37522, t.subSec);
    fvtest::JpegOptions options;
    options.exifTiff = tiff.build();
    options.seed = seed;
    return fvtest::buildJpeg(options);
}

// The same image with one byte of its scan data changed: same size, same
// Exif, different picture (as two frames of a burst can be).
Bytes otherFrame(const Bytes &jpeg) {
    Bytes frame = jpeg;
    std::size_t at = fvtest::scanDataOffset(jpeg) + 20;
    // Picks a value that differs from the one there, so the byte changes whatever it was.
    frame[at] = frame[at] == 0x11 ? 0x22 : 0x11;
    return frame;
}

void setModTime(const std::string &path, time_t when) {
    struct utimbuf times = {when, when};
    ASSERT_EQ(utime(path.c_str(), &times), 0) << path;
}

class ImageHashTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char *tz = std::getenv("TZ");
        // Copied at once, because the text getenv() points to may change when setenv() runs.
        savedTz_ = tz != nullptr ? tz : "";
        hadTz_ = tz != nullptr;
        // The keys hold the modification time as a local date and time, so the expected text is
        // right only in a fixed time zone. tzset() makes the C library take up the new value.
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        // A variable that was not set before is removed again and not left empty, so later tests
        // see the environment as it was.
        if (hadTz_)
            setenv("TZ", savedTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    // The default time, 1209636000, is 2008-05-01 10:00:00 UTC, the date that appears in the
    // expected keys.
    std::string put(const std::string &name, const Bytes &bytes, time_t when = 1209636000) {
        std::string path = dir_.file(name);
        EXPECT_TRUE(fvtest::writeBytes(path, bytes));
        setModTime(path, when);
        return path;
    }

    // Returns the text even when the call fails, since a failed key still has defined content;
    // success is reported through ok.
    std::string key(const std::string &path, bool *ok = nullptr, bool withName = false) {
        char text[300];
        bool result = hash_.GetKeyAndHash(path.c_str(), text, sizeof text, withName);
        if (ok != nullptr)
            *ok = result;
        return text;
    }

    fvtest::TempFolder dir_;
    ImageHash hash_;

private:
    std::string savedTz_;
    bool hadTz_ = false;
};

TEST_F(ImageHashTest, KeyHoldsSizeTimeAndExifTimes) {
    // The key ends with the digitized time and its fraction. DateTime is added after a slash only
    // when it differs, so "same_datetime" shows one time and "changed" two. With DateTime alone
    // the part before the slash is empty.
    struct Case {
        const char *name;
        ExifTimes times;
        const char *timeText;
    } cases[] = {
        {"same_datetime", {"2008:05:01 10:00:00", "25", "2008:05:01 10:00:00"}, "2008:05:01 10:00:00.25"},
        {"no_subsec", {"2008:05:01 10:00:00", nullptr, "2008:05:01 10:00:00"}, "2008:05:01 10:00:00"},
        {"changed", {"2008:05:01 10:00:00", "45", "2009:01:02 03:04:05"},
         "2008:05:01 10:00:00.45/2009:01:02 03:04:05"},
        {"only_datetime", {nullptr, nullptr, "2009:01:02 03:04:05"}, "/2009:01:02 03:04:05"},
        {"no_times", {}, "[no exif time]"},
    };
    for (const Case &c : cases) {
        Bytes jpeg = jpegWithTimes(c.times);
        std::string path = put(std::string(c.name) + ".jpg", jpeg);
        bool ok = false;
        std::string expected = "/" + std::to_string(jpeg.size()) + "/2008-05-01 10:00:00/" + c.timeText;
        EXPECT_EQ(key(path, &ok), expected) << c.name;
        EXPECT_TRUE(ok) << c.name;
    }
}

TEST_F(ImageHashTest, FilesTheReaderCannotOpen) {
    // Set to true before the call so that false must have come from it.
    bool ok = true;
    EXPECT_EQ(key(dir_.file("absent.jpg"), &ok), "/0/[no modtime]/[no exif time]");
    EXPECT_FALSE(ok);

    Bytes text = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e', '\n'};
    // The same 13 bytes and the same time give two equal keys, but no Exif could be read, so
    // equality is not taken as proof.
    std::string a = put("a.txt", text), b = put("b.txt", text);
    ok = true;
    EXPECT_EQ(key(a, &ok), "/13/2008-05-01 10:00:00/[no exif time]");
    EXPECT_FALSE(ok);
    EXPECT_FALSE(hash_.isDuplicateOf(a.c_str(), b.c_str())) << "a key that failed never proves a duplicate";
}

TEST_F(ImageHashTest, KeyIsCutToItsBufferAndMayCarryTheName) {
    std::string path = put("IMG_0001.JPG", jpegWithTimes({"2008:05:01 10:00:00"}));
    char small[12];
    EXPECT_TRUE(hash_.GetKeyAndHash(path.c_str(), small, sizeof small, false));
    // Twelve bytes hold eleven characters and the closing zero. A shortened key still counts as
    // success.
    EXPECT_EQ(std::string(small), key(path).substr(0, sizeof small - 1));
    EXPECT_EQ(key(path, nullptr, true).rfind("IMG_0001.JPG/", 0), 0u);
}

TEST_F(ImageHashTest, OnlyEqualContentIsADuplicate) {
    const ExifTimes burst = {"2008:05:01 10:00:00", "00", "2008:05:01 10:00:00"};
    Bytes frame1 = jpegWithTimes(burst);
    Bytes frame2 = otherFrame(frame1);
    // The burst case means something only if the sizes agree; otherwise the keys would already
    // differ.
    ASSERT_EQ(frame1.size(), frame2.size());
    // "burst_frame" has equal keys but another picture, so the bytes decide. "copy_touched" has
    // equal bytes but is one second newer, so its key already rules it out. "other_image" shares
    // all times, so its key can differ only by size.
    struct Case {
        const char *name;
        Bytes source;
        Bytes existing;
        time_t existingTime;
        bool keysEqual;
        bool duplicate;
    } cases[] = {
        {"true_copy", frame1, frame1, 1209636000, true, true},
        {"burst_frame", frame1, frame2, 1209636000, true, false},
        {"copy_touched", frame1, frame1, 1209636001, false, false},
        {"other_image", frame1, jpegWithTimes(burst, 7), 1209636000, false, false},
    };
    for (const Case &c : cases) {
        std::string src = put(std::string(c.name) + "_src.jpg", c.source);
        std::string dst = put(std::string(c.name) + "_dst.jpg", c.existing, c.existingTime);
        EXPECT_EQ(key(src) == key(dst), c.keysEqual) << c.name;
        EXPECT_EQ(hash_.isDuplicateOf(src.c_str(), dst.c_str()), c.duplicate) << c.name;
    }
}

TEST_F(ImageHashTest, ContentComparison) {
    Bytes image = jpegWithTimes({"2008:05:01 10:00:00"});
    std::string a = put("a.jpg", image);
    std::string same = put("same.jpg", image);
    std::string frame = put("frame.jpg", otherFrame(image));
    Bytes longer = image;
    // All earlier bytes agree, so only the extra one at the end sets this file apart.
    longer.push_back(0);
    std::string grown = put("grown.jpg", longer);
    EXPECT_TRUE(sameFileContent(a.c_str(), same.c_str()));
    EXPECT_FALSE(sameFileContent(a.c_str(), frame.c_str()));
    EXPECT_FALSE(sameFileContent(a.c_str(), grown.c_str()));
    EXPECT_FALSE(sameFileContent(a.c_str(), dir_.file("absent.jpg").c_str()));
    // A null path counts as not equal, as an absent file does.
    EXPECT_FALSE(sameFileContent(nullptr, a.c_str()));

    // A camera source is compared through the camera.
    MemoryCamera::Installed camera;
    // These paths exist only in the installed camera, not on disk, so a match shows that the bytes
    // came from there.
    camera->addFile("ptp/IMG_0001.JPG", image);
    camera->addFile("ptp/IMG_0002.JPG", otherFrame(image));
    EXPECT_TRUE(sameFileContent("ptp/IMG_0001.JPG", a.c_str()));
    EXPECT_FALSE(sameFileContent("ptp/IMG_0002.JPG", a.c_str()));
    // The content is still the same as in the match above, but a read that fails must never be
    // reported as equal.
    camera->setFailReads(true);
    EXPECT_FALSE(sameFileContent("ptp/IMG_0001.JPG", a.c_str()));
}

} // namespace
