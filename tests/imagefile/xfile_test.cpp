#include "share/imagefile/xfile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <numeric>
#include <string>
#include <vector>

#include "tests/support/memory_camera.h"

namespace {

std::vector<uint8_t> sampleBytes(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>((i * 7 + 3) & 0xFF);
    return bytes;
}

class TempFile {
public:
    explicit TempFile(const std::vector<uint8_t>& bytes) {
        char name[] = "/tmp/fv_xfile_XXXXXX";
        int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        path_ = name;
        EXPECT_EQ(static_cast<ssize_t>(bytes.size()), write(fd, bytes.data(), bytes.size()));
        close(fd);
    }
    ~TempFile() { unlink(path_.c_str()); }
    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
};

// Opens the same bytes as each kind of source, so one expectation covers all.
class SourceKinds : public ::testing::TestWithParam<int> {
protected:
    void openKind(const std::vector<uint8_t>& bytes) {
        bytes_ = bytes;
        switch (GetParam()) {
        case X_KIND_DISK:
            disk_ = std::make_unique<TempFile>(bytes_);
            ASSERT_TRUE(x_fopen(disk_->path(), &file_));
            break;
        case X_KIND_MEMORY:
            x_fmemopen(bytes_.data(), static_cast<int64_t>(bytes_.size()), &file_);
            break;
        case X_KIND_CAMERA:
            camera_->addFile("ptp/IMG_0001.CR2", bytes_);
            ASSERT_TRUE(x_fopen("ptp/IMG_0001.CR2", &file_));
            break;
        }
    }
    std::vector<uint8_t> bytes_;
    std::unique_ptr<TempFile> disk_;
    MemoryCamera::Installed camera_;
    X_FILE file_;
};

TEST_P(SourceKinds, ReadsLikeAStreamAtEveryEdge) {
    openKind(sampleBytes(5000));
    const int64_t n = static_cast<int64_t>(bytes_.size());
    EXPECT_EQ(n, x_fsize(&file_));

    // The last four bytes, reached from the end.
    uint8_t buf[16] = {};
    ASSERT_EQ(0, x_fseek(&file_, -4, SEEK_END));
    ASSERT_EQ(4, x_fread(buf, 1, 4, &file_));
    EXPECT_EQ(0, std::memcmp(buf, bytes_.data() + n - 4, 4));
    EXPECT_EQ(n, x_ftell(&file_));

    // At the end nothing more comes.
    EXPECT_EQ(0, x_fread(buf, 1, 4, &file_));
    EXPECT_EQ(-1, x_fgetc(&file_));

    // A read straddling the end gives only what is there.
    ASSERT_EQ(0, x_fseek(&file_, n - 3, SEEK_SET));
    EXPECT_EQ(3, x_fread(buf, 1, 10, &file_));
    EXPECT_EQ(0, std::memcmp(buf, bytes_.data() + n - 3, 3));

    // Relative seeks and single bytes.
    ASSERT_EQ(0, x_fseek(&file_, 100, SEEK_SET));
    ASSERT_EQ(0, x_fseek(&file_, 23, SEEK_CUR));
    EXPECT_EQ(123, x_ftell(&file_));
    EXPECT_EQ(bytes_[123], x_fgetc(&file_));
    EXPECT_EQ(124, x_ftell(&file_));
}

TEST_P(SourceKinds, LargeReadMatchesTheWholeFile) {
    openKind(sampleBytes(70000));
    std::vector<uint8_t> whole(bytes_.size());
    ASSERT_EQ(static_cast<int64_t>(whole.size()), x_fread(whole.data(), 1, whole.size(), &file_));
    EXPECT_EQ(bytes_, whole);
}

// Small reads and seeks back and forth, as the image reader makes them,
// across and beyond the disk read-ahead window, give the file's own bytes.
TEST_P(SourceKinds, ScatteredReadsMatchTheFile) {
    openKind(sampleBytes(300000));
    const int64_t n = static_cast<int64_t>(bytes_.size());
    uint32_t state = 7;
    std::vector<uint8_t> buf(200000);
    for (int i = 0; i < 400; ++i) {
        state = state * 1103515245u + 12345u;
        const int64_t at = static_cast<int64_t>(state >> 8) % (n + 100);
        const int64_t want = i % 50 == 0 ? 150000 : static_cast<int64_t>((state >> 4) % 700);
        ASSERT_EQ(0, x_fseek(&file_, at, SEEK_SET));
        const int64_t expected = std::max<int64_t>(0, std::min(want, n - at));
        ASSERT_EQ(expected, x_fread(buf.data(), 1, static_cast<size_t>(want), &file_)) << at << " " << want;
        EXPECT_EQ(0, std::memcmp(buf.data(), bytes_.data() + std::min(at, n), static_cast<size_t>(expected)));
        EXPECT_EQ(at + expected, x_ftell(&file_));
    }
}

INSTANTIATE_TEST_SUITE_P(XFile, SourceKinds, ::testing::Values(X_KIND_DISK, X_KIND_MEMORY, X_KIND_CAMERA),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == X_KIND_DISK     ? "Disk"
                                                : info.param == X_KIND_MEMORY ? "Memory"
                                                                              : "Camera");
                         });

TEST(XFileMemory, PositionBeforeTheStartReadsNothing) {
    // A seek never fails on memory; a position before the buffer must read as
    // empty, never from before the buffer.
    std::vector<uint8_t> bytes = sampleBytes(64);
    X_FILE f;
    x_fmemopen(bytes.data(), 64, &f);
    ASSERT_EQ(0, x_fseek(&f, -10, SEEK_CUR));
    uint8_t buf[32];
    EXPECT_EQ(0, x_fread(buf, 1, 32, &f));
    EXPECT_EQ(-1, x_fgetc(&f));
    ASSERT_EQ(0, x_fseek(&f, 1000, SEEK_SET));
    EXPECT_EQ(0, x_fread(buf, 1, 1, &f));
}

TEST(XFileMemory, CloseLeavesTheCallersBuffer) {
    std::vector<uint8_t> bytes = sampleBytes(32);
    const std::vector<uint8_t> before = bytes;
    X_FILE f;
    x_fmemopen(bytes.data(), 32, &f);
    EXPECT_EQ(0, x_fclose(&f));
    EXPECT_FALSE(f.isOpen());
    EXPECT_EQ(before, bytes);
}

TEST(XFileMemory, ItemSizeTimesCountOverflowReadsNothing) {
    std::vector<uint8_t> bytes = sampleBytes(32);
    X_FILE f;
    x_fmemopen(bytes.data(), 32, &f);
    uint8_t buf[32];
    EXPECT_EQ(0, x_fread(buf, SIZE_MAX / 2, 4, &f));
    EXPECT_EQ(0, x_ftell(&f));
}

class CameraCache : public ::testing::Test {
protected:
    void SetUp() override {
        bytes_ = sampleBytes(10000);
        object_ = camera_->addFile("ptp/A.NEF", bytes_);
        ASSERT_TRUE(ptp_open("ptp/A.NEF", &file_));
    }
    std::vector<MemoryCamera::ReadCall> readsSince() {
        auto r = camera_->reads();
        camera_->clearReads();
        return r;
    }
    MemoryCamera::Installed camera_;
    std::vector<uint8_t> bytes_;
    uint32_t object_ = 0;
    X_FILE file_;
};

TEST_F(CameraCache, SmallReadsShareOneExchangeAndLargeOnesGoDirect) {
    uint8_t buf[600];
    ASSERT_EQ(500, x_fread(buf, 1, 500, &file_));
    EXPECT_EQ(0, std::memcmp(buf, bytes_.data(), 500));
    auto r = readsSince();
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ(kPtpCacheSize, r[0].count);
    EXPECT_EQ(0u, r[0].offset);

    // Scattered small reads inside the cached stretch (even after seeks) need
    // no exchange.
    ASSERT_EQ(0, x_fseek(&file_, 1000, SEEK_SET));
    ASSERT_EQ(12, x_fread(buf, 1, 12, &file_));
    EXPECT_EQ(0, std::memcmp(buf, bytes_.data() + 1000, 12));
    ASSERT_EQ(0, x_fseek(&file_, 2, SEEK_SET));
    ASSERT_EQ(2, x_fread(buf, 1, 2, &file_));
    EXPECT_TRUE(readsSince().empty());

    // 501 bytes go straight to the caller and leave the cache alone.
    ASSERT_EQ(0, x_fseek(&file_, 5000, SEEK_SET));
    ASSERT_EQ(501, x_fread(buf, 1, 501, &file_));
    EXPECT_EQ(0, std::memcmp(buf, bytes_.data() + 5000, 501));
    r = readsSince();
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ(501u, r[0].count);
    EXPECT_EQ(5000u, r[0].offset);
    ASSERT_EQ(0, x_fseek(&file_, 10, SEEK_SET));
    ASSERT_EQ(4, x_fread(buf, 1, 4, &file_));
    EXPECT_TRUE(readsSince().empty());
}

TEST_F(CameraCache, ReadRunningPastTheCachedStretchRefillsFromThere) {
    uint8_t buf[100];
    ASSERT_EQ(8, x_fread(buf, 1, 8, &file_));
    readsSince();
    ASSERT_EQ(0, x_fseek(&file_, 2040, SEEK_SET));
    ASSERT_EQ(100, x_fread(buf, 1, 100, &file_));
    EXPECT_EQ(0, std::memcmp(buf, bytes_.data() + 2040, 100));
    auto r = readsSince();
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ(2040u, r[0].offset);
    EXPECT_EQ(kPtpCacheSize, r[0].count);
}

TEST_F(CameraCache, SmallReadsNearTheEndGoDirectEveryTime) {
    uint8_t buf[16];
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(0, x_fseek(&file_, -100, SEEK_END));
        ASSERT_EQ(16, x_fread(buf, 1, 16, &file_));
        EXPECT_EQ(0, std::memcmp(buf, bytes_.data() + bytes_.size() - 100, 16));
    }
    auto r = readsSince();
    ASSERT_EQ(3u, r.size());
    for (const auto& call : r) EXPECT_EQ(16u, call.count);
}

TEST_F(CameraCache, FailedCameraReadIsMinusOne) {
    camera_->setFailReads(true);
    uint8_t buf[4096];
    EXPECT_EQ(-1, x_fread(buf, 1, 4096, &file_));
    EXPECT_EQ(-1, x_fread(buf, 1, 10, &file_));
    EXPECT_EQ(-1, x_fgetc(&file_));
    EXPECT_EQ(0, x_ftell(&file_));
}

TEST(XFileCamera, FilesPastFourGibibytesAreReadAtTheirTrueOffset) {
    MemoryCamera::Installed camera;
    const uint64_t size = (5ull << 30) + 123;
    camera->addPatternFile("ptp/BIG.MOV", size);
    X_FILE f;
    ASSERT_TRUE(x_fopen("ptp/BIG.MOV", &f));
    EXPECT_EQ(static_cast<int64_t>(size), x_fsize(&f));
    const int64_t at = (4ll << 30) + 77;
    ASSERT_EQ(0, x_fseek(&f, at, SEEK_SET));
    std::vector<uint8_t> buf(1 << 20);
    ASSERT_EQ(static_cast<int64_t>(buf.size()), x_fread(buf.data(), 1, buf.size(), &f));
    for (size_t i = 0; i < buf.size(); i += 4099) EXPECT_EQ((at + i) % 251, buf[i]) << i;
    EXPECT_EQ(at + static_cast<int64_t>(buf.size()), x_ftell(&f));
    ASSERT_EQ(0, x_fseek(&f, -1, SEEK_END));
    EXPECT_EQ(static_cast<int>((size - 1) % 251), x_fgetc(&f));
    EXPECT_EQ(-1, x_fgetc(&f));
}

TEST(XFileCamera, UnknownPathOrNoCameraDoesNotOpen) {
    X_FILE f;
    EXPECT_FALSE(ptp_open("ptp/NONE.JPG", &f));  // no camera installed at all
    x_fclose(&f);
    MemoryCamera::Installed camera;
    camera->addFile("ptp/ONE.JPG", sampleBytes(10));
    EXPECT_FALSE(x_fopen("ptp/none.jpg", &f));
    EXPECT_FALSE(f.isOpen());
    // The same handle then opens another path.
    EXPECT_TRUE(x_fopen("ptp/ONE.JPG", &f));
    EXPECT_EQ(10, x_fsize(&f));
}

TEST(XFileCamera, PrefixIsCaseSensitive) {
    EXPECT_TRUE(x_isCameraPath("ptp/x"));
    EXPECT_FALSE(x_isCameraPath("PTP/x"));
    EXPECT_FALSE(x_isCameraPath("ptp"));
    EXPECT_FALSE(x_isCameraPath(nullptr));
}

TEST(XFileStat, CameraPathGivesCameraSizeAndNow) {
    MemoryCamera::Installed camera;
    camera->addPatternFile("ptp/DSC_0001.NEF", 6ull << 30);
    struct stat st;
    // The same clock x_stat reads: time() may lag it by a tick at a second boundary.
    const auto realtimeSeconds = [] {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        return now.tv_sec;
    };
    const time_t before = realtimeSeconds();
    ASSERT_EQ(0, x_stat("ptp/DSC_0001.NEF", &st));
    const time_t after = realtimeSeconds();
    EXPECT_EQ(static_cast<off_t>(6ll << 30), st.st_size);
    for (time_t t : {st.st_mtime, st.st_atime, st.st_ctime}) {
        EXPECT_GE(t, before);
        EXPECT_LE(t, after);
    }
    ASSERT_EQ(0, x_stat("ptp/unknown", &st));
    EXPECT_EQ(0, st.st_size);
}

TEST(XFileStat, DiskPathUsesTheSystem) {
    TempFile file(sampleBytes(321));
    struct stat st;
    ASSERT_EQ(0, x_stat(file.path(), &st));
    EXPECT_EQ(321, st.st_size);
    EXPECT_EQ(-1, x_stat("/nonexistent/fv/path", &st));
}

}  // namespace
