/*
 * Exercises camera listing and reading over two kinds of camera: libgphoto2's "directory" driver
 * on a temporary folder, and a fake backend whose driver behaviour each test sets. A listing comes
 * first, because it creates the "ptp/..." keys; getForFile then turns a key into an object number
 * and a size, and read fetches bytes by that number. The directory tests go through x_fopen,
 * x_stat and x_fread as well, so they cover the way from the driver up to the file layer. The fake
 * backend counts whole-file fetches, which shows whether a read was ranged or served from a full
 * copy.
 */
#include "share/platform/camera.h"

#include "share/imagefile/xfile.h"
#include "share/platform/camera_gphoto2.h"
#include "share/util/StringArray.h"
#include "tests/support/directory_camera.h"
#include "tests/support/fake_camera.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>


#include <algorithm>
#include <string>
#include <vector>

namespace {

// 31 and 251 have no common factor, so the values repeat only every 251 bytes, and a read from a
// wrong offset shows unless it is off by a multiple of 251. With seed 1 the bytes start 1, 32, 63.
// Seeds that differ by less than 251 differ at every position, so two files cannot be mistaken for
// each other.
std::vector<unsigned char> patternBytes(size_t size, unsigned seed)
{
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<unsigned char>((i * 31 + seed) % 251);
    }
    return bytes;
}

// Built from a range, not a C string, so the zero bytes that the pattern contains are kept.
std::string asText(const std::vector<unsigned char> &bytes) { return std::string(bytes.begin(), bytes.end()); }

// Reads a camera file through the file access layer, as the engine does.
std::string readThroughXFile(const std::string &path, int64_t offset, size_t count)
{
    // A failed step comes back as a marker text, so the caller's EXPECT_EQ prints which step went
    // wrong next to the expected bytes.
    X_FILE file;
    if (!x_fopen(path.c_str(), &file)) {
        return "<cannot open>";
    }
    std::string bytes(count, '\0');
    if (x_fseek(&file, offset, SEEK_SET) != 0) {
        return "<cannot seek>";
    }
    const int64_t got = x_fread(bytes.data(), 1, count, &file);
    x_fclose(&file);
    if (got != static_cast<int64_t>(count)) {
        return "<short read>";
    }
    return bytes;
}

// libgphoto2's own "directory" camera over a folder of generated files.
TEST(CameraOverLibgphoto2, ListsAndReadsFilesOfEveryFolder)
{
    TempFolder card;
    card.makeFolder("DCIM/100TEST");
    card.makeFolder("DCIM/101TEST");
    const auto first = patternBytes(70000, 1);
    const auto second = patternBytes(4000, 2);
    const auto lower = patternBytes(10, 3);
    card.write("DCIM/100TEST/IMG_0002.JPG", asText(first));
    card.write("DCIM/101TEST/IMG_0002.JPG", asText(second));
    card.write("DCIM/100TEST/img_0001.jpg", asText(lower));

    DirectoryCamera camera(card.path(), "Test Camera");
    ImgCapture &capture = camera.capture();

    const std::vector<std::string> cameras = capture.cameras();
    EXPECT_NE(std::find(cameras.begin(), cameras.end(), "Device: Test Camera"), cameras.end());

    std::unique_ptr<StringArray> files = getFilesStringArray("Test Camera");
    ASSERT_EQ(files->count, 3);
    // Same name in two folders: two images. Sorted without regard to case.
    EXPECT_STREQ(files->at(0), "ptp/DCIM/100TEST/img_0001.jpg");
    // Plain byte order would put this entry first, since 'I' is 0x49 and 'i' is 0x69; ignoring
    // case, the names differ only in 0001 against 0002.
    EXPECT_STREQ(files->at(1), "ptp/DCIM/100TEST/IMG_0002.JPG");
    EXPECT_STREQ(files->at(2), "ptp/DCIM/101TEST/IMG_0002.JPG");

    struct stat info {};
    ASSERT_EQ(x_stat(files->at(1), &info), 0);
    EXPECT_EQ(info.st_size, 70000);
    EXPECT_EQ(readThroughXFile(files->at(1), 0, first.size()), asText(first));
    // 65000 + 5000 is exactly the file size of 70000, so this read ends on the last byte.
    EXPECT_EQ(readThroughXFile(files->at(1), 65000, 5000), asText(first).substr(65000));
    EXPECT_EQ(readThroughXFile(files->at(2), 100, 3000), asText(second).substr(100, 3000));
    EXPECT_EQ(readThroughXFile(files->at(0), 0, 10), asText(lower));
}

TEST(CameraOverLibgphoto2, AnAbsentCameraGivesNoFiles)
{
    TempFolder empty;
    DirectoryCamera camera(empty.path(), "Test Camera");
    EXPECT_TRUE(camera.capture().getFiles("No Such Camera").empty());
    EXPECT_EQ(getFilesStringArray("No Such Camera")->count, 0);
    // Starting at 7 makes the zeros below meaningful: a failed lookup has to clear both outputs,
    // not leave them as they were.
    uint32_t object = 7;
    uint64_t size = 7;
    EXPECT_NE(camera.capture().getForFile("ptp/IMG_0001.JPG", &object, &size), 0);
    EXPECT_EQ(object, 0u);
    EXPECT_EQ(size, 0u);
}

TEST(CameraListing, MountedCardsSeenAsCamerasAreNotCameras)
{
    // The last row has a model name that says nothing of mass storage and is still one, so there
    // the "disk:" port decides. A network port such as "ptpip:" counts as a real camera.
    struct Case {
        const char *model;
        const char *port;
        bool massStorage;
    } cases[] = {
        {"Mass Storage Camera", "disk:/media/u/EOS_DIGITAL", true},
        {"Canon EOS 5D Mark III", "usb:001,007", false},
        {"Nikon DSC D850", "ptpip:192.168.1.1", false},
        {"Directory Browse", "disk:/tmp/x", true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Gphoto2Backend::isMassStorageEntry(c.model, c.port), c.massStorage) << c.model;
    }
}

TEST(CameraListing, NamesKeysAndSafeComponents)
{
    auto backend = std::make_shared<FakeCameraBackend>();
    backend->addCamera("");
    backend->addCamera("Twin", "Fake", "usb:1");
    backend->addCamera("Twin", "Fake", "usb:2");
    // Folder and file name are made harmless one component at a time: ".." becomes "_" and "a/b"
    // becomes "a_b", which gives ptp/_/up/a_b. The expected list is sorted, not in the order
    // added: compared in lower case, '_' (0x5F) comes before 'd' (0x64) and 's' (0x73).
    backend->addFile("Twin", "/../up", "a/b", patternBytes(5, 1));
    backend->addFile("Twin", "/store/.", "..", patternBytes(5, 2));
    backend->addFile("Twin", "/DCIM\\x", "IMG.JPG", patternBytes(5, 3));
    ImgCapture capture(backend);
    EXPECT_EQ(capture.cameras(), (std::vector<std::string>{"Device: ???", "Device: Twin", "Device: Twin"}));
    // The first of two cameras of one name is listed; no key climbs out or adds a level.
    EXPECT_EQ(capture.getFiles("Twin"),
              (std::vector<std::string>{"ptp/_/up/a_b", "ptp/DCIM_x/IMG.JPG", "ptp/store/_/_"}));

    // Only the empty name, "." and ".." are replaced as a whole; "..." is an ordinary file name
    // and stays. Elsewhere each slash or backslash turns into one underscore.
    struct Case {
        const char *name;
        const char *safe;
    } components[] = {{"", "_"}, {".", "_"}, {"..", "_"}, {"...", "..."}, {"a\\b/c", "a_b_c"}, {"IMG_1.CR2", "IMG_1.CR2"}};
    for (const Case &c : components) {
        EXPECT_EQ(cameraPathComponent(c.name), c.safe) << c.name;
    }
}

TEST(CameraListing, ANewListingReplacesTheKeys)
{
    auto backend = std::make_shared<FakeCameraBackend>();
    backend->addCamera("A", "Fake", "usb:1");
    backend->addCamera("B", "Fake", "usb:2");
    backend->addFile("A", "/DCIM", "ONE.JPG", patternBytes(9, 1));
    backend->addFile("B", "/DCIM", "TWO.JPG", patternBytes(9, 2));
    ImgCapture capture(backend);
    ASSERT_EQ(capture.getFiles("A"), std::vector<std::string>{"ptp/DCIM/ONE.JPG"});
    uint32_t object = 0;
    uint64_t size = 0;
    EXPECT_EQ(capture.getForFile("ptp/DCIM/ONE.JPG", &object, &size), 0);
    EXPECT_EQ(size, 9u);
    ASSERT_EQ(capture.getFiles("B"), std::vector<std::string>{"ptp/DCIM/TWO.JPG"});
    // size still holds 9 from the lookup that succeeded, so the zero expected next proves that the
    // failed one cleared it.
    EXPECT_NE(capture.getForFile("ptp/DCIM/ONE.JPG", &object, &size), 0);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(object, 0u);
}

TEST(CameraReads, EveryReadGivesTheWholeCountOrFails)
{
    const auto bytes = patternBytes(1000, 9);
    struct Case {
        const char *what;
        // As the rows use it, the values are: ranged reads offered, failReads, the size of the
        // pieces delivered, stopping early, and reportSizes.
        FakeCameraBackend::Behaviour behaviour;
        uint64_t offset;
        uint64_t count;
        bool succeeds;
        // Attempts count too: in the last row the fetch fails, yet the backend must have been
        // asked for it.
        bool fetchesWhole;
    } cases[] = {
        {"ranged read", {}, 10, 500, true, false},
        {"ranged read in small pieces", {true, false, 7, false, true}, 0, 1000, true, false},
        {"driver stops early", {true, false, 100, true, true}, 0, 500, false, false},
        {"driver fails", {true, true, 0, false, true}, 0, 10, false, false},
        {"no ranged reads: whole copy", {false, false, 0, false, true}, 900, 100, true, true},
        {"no sizes reported", {true, false, 0, false, false}, 0, 1000, true, true},
        {"past the end", {}, 990, 20, false, false},
        {"no ranged reads and fetch fails", {false, true, 0, false, true}, 0, 10, false, true},
    };
    for (const Case &c : cases) {
        // A new backend for each row, so that the fetches of one row are not counted in the next.
        auto backend = std::make_shared<FakeCameraBackend>();
        backend->addCamera("Cam");
        backend->addFile("Cam", "/DCIM/100", "IMG.CR2", bytes);
        backend->setBehaviour(c.behaviour);
        ImgCapture capture(backend);
        ASSERT_EQ(capture.getFiles("Cam").size(), 1u) << c.what;
        uint32_t object = 0;
        uint64_t size = 0;
        const int status = capture.getForFile("ptp/DCIM/100/IMG.CR2", &object, &size);
        if (!c.behaviour.reportSizes && c.behaviour.failReads) {
            EXPECT_NE(status, 0) << c.what;
            continue;
        }
        ASSERT_EQ(status, 0) << c.what;
        // This holds for the row without reported sizes as well, where the size has to come from
        // fetching the whole file.
        EXPECT_EQ(size, bytes.size()) << c.what;
        // The filler makes a stretch that read left unwritten fail the comparison.
        std::vector<unsigned char> buffer(c.count, 0xEE);
        const int64_t got = capture.read(object, buffer.data(), c.count, c.offset);
        if (c.succeeds) {
            EXPECT_EQ(got, static_cast<int64_t>(c.count)) << c.what;
            // Compared only on success: for offset 990 and count 20 the expected range would run
            // past the 1000 bytes.
            EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), bytes.begin() + static_cast<long>(c.offset)))
                << c.what;
        } else {
            // A partial result is not passed on: the driver that stops after 100 of 500 bytes
            // gives -1, not 100.
            EXPECT_EQ(got, -1) << c.what;
        }
        EXPECT_EQ(backend->wholeFetches() > 0, c.fetchesWhole) << c.what;
    }
}

TEST(CameraReads, AWholeCopyIsFetchedOncePerFile)
{
    auto backend = std::make_shared<FakeCameraBackend>();
    backend->addCamera("Cam");
    backend->addFile("Cam", "/A", "X.JPG", patternBytes(300, 1));
    backend->addFile("Cam", "/B", "X.JPG", patternBytes(300, 2));
    backend->setBehaviour({false, false, 0, false, true});
    ImgCapture capture(backend);
    capture.getFiles("Cam");
    uint32_t a = 0;
    uint32_t b = 0;
    uint64_t size = 0;
    ASSERT_EQ(capture.getForFile("ptp/A/X.JPG", &a, &size), 0);
    ASSERT_EQ(capture.getForFile("ptp/B/X.JPG", &b, &size), 0);
    unsigned char piece[10];
    // Thirty reads of ten bytes must share a single fetch, so the copy is kept between calls.
    for (uint64_t offset = 0; offset < 300; offset += 10) {
        ASSERT_EQ(capture.read(a, piece, 10, offset), 10);
    }
    EXPECT_EQ(backend->wholeFetches(), 1);
    // Both files are called X.JPG, so a copy remembered by bare name would hand out the bytes of
    // the first one here.
    ASSERT_EQ(capture.read(b, piece, 10, 0), 10);
    EXPECT_EQ(backend->wholeFetches(), 2);
    const auto expected = patternBytes(300, 2);
    EXPECT_TRUE(std::equal(piece, piece + 10, expected.begin()));
    // Neither 0, which a failed lookup leaves behind, nor a number that was not handed out may
    // read anything.
    EXPECT_EQ(capture.read(0, piece, 10, 0), -1);
    EXPECT_EQ(capture.read(99, piece, 10, 0), -1);
}

}  // namespace
