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

// The read budget, kept where each kind of source gives its bytes: a read
// that would pass it takes nothing, and every read after it is refused too.
TEST_P(SourceKinds, ReadsPastTheBudgetAreRefusedAndStayRefused) {
    openKind(sampleBytes(1000));
    const uint64_t budget = x_budgetFor(1000);
    EXPECT_EQ(budget, x_readCost(&file_).budget);
    uint8_t buf[1000];
    int wholeReads = 0;
    for (; wholeReads < 2000; ++wholeReads) {
        ASSERT_EQ(0, x_fseek(&file_, 0, SEEK_SET));
        if (x_fread(buf, 1, sizeof buf, &file_) != static_cast<int64_t>(sizeof buf)) break;
        ASSERT_EQ(0, std::memcmp(buf, bytes_.data(), sizeof buf));
    }
    // The whole file as often as the budget allows (a camera's direct read
    // costs a small window at least), and not once more.
    EXPECT_GE(wholeReads, static_cast<int>(budget / kScatteredReadAhead) - 4);
    EXPECT_LT(wholeReads, 2000);
    const X_READ_COST cost = x_readCost(&file_);
    EXPECT_TRUE(cost.limitReached);
    EXPECT_LE(cost.charged(), budget);
    EXPECT_GT(cost.charged(), budget - 2 * kScatteredReadAhead);
    EXPECT_EQ(0u, x_readLeft(&file_));
    ASSERT_EQ(0, x_fseek(&file_, 10, SEEK_SET));
    EXPECT_LE(x_fread(buf, 1, 1, &file_), 0);
    EXPECT_EQ(-1, x_fgetc(&file_));
    EXPECT_EQ(cost.sourceReads, x_readCost(&file_).sourceReads);
}

// A reader that takes the whole file once by construction (a copy, a byte
// comparison) lifts the budget: nothing it reads is refused.
TEST_P(SourceKinds, ALiftedBudgetRefusesNothing) {
    openKind(sampleBytes(1000));
    x_liftBudget(&file_);
    uint8_t buf[1000];
    for (int i = 0; i < 1500; ++i) {
        ASSERT_EQ(0, x_fseek(&file_, 0, SEEK_SET));
        ASSERT_EQ(static_cast<int64_t>(sizeof buf), x_fread(buf, 1, sizeof buf, &file_)) << i;
    }
    EXPECT_FALSE(x_limitReached(&file_));
    EXPECT_GT(x_readCost(&file_).charged(), x_budgetFor(1000));
}

// Room made for one read of bytes inside the file (a preview handed out
// whole) lets that read through however much the walk before it cost.
TEST_P(SourceKinds, RoomMadeForOneReadLetsItThrough) {
    openKind(sampleBytes(300000));
    std::vector<uint8_t> buf(300000);
    while (x_readLeft(&file_) > 2 * buf.size()) {
        ASSERT_EQ(0, x_fseek(&file_, 0, SEEK_SET));
        ASSERT_EQ(static_cast<int64_t>(buf.size()), x_fread(buf.data(), 1, buf.size(), &file_));
    }
    ASSERT_EQ(0, x_fseek(&file_, 0, SEEK_SET));
    x_allowRead(&file_, buf.size());
    EXPECT_EQ(static_cast<int64_t>(buf.size()), x_fread(buf.data(), 1, buf.size(), &file_));
    EXPECT_EQ(bytes_, buf);
    EXPECT_FALSE(x_limitReached(&file_));
}

// Disk and memory read through the same two windows, so a test or fuzzer
// over memory sees what the disk takes.
class WindowedKinds : public SourceKinds {
protected:
    // Reads `count` bytes at `at`, checks them, and gives the source reads
    // and the bytes taken from the source that the read cost.
    std::pair<uint64_t, uint64_t> readAt(int64_t at, size_t count) {
        const X_READ_COST before = x_readCost(&file_);
        std::vector<uint8_t> buf(count);
        EXPECT_EQ(0, x_fseek(&file_, at, SEEK_SET));
        EXPECT_EQ(static_cast<int64_t>(count), x_fread(buf.data(), 1, count, &file_));
        EXPECT_EQ(0, std::memcmp(buf.data(), bytes_.data() + at, count)) << at;
        const X_READ_COST after = x_readCost(&file_);
        return {after.sourceReads - before.sourceReads, after.sourceBytes - before.sourceBytes};
    }
};

TEST_P(WindowedKinds, FarReadsTakeSmallWindowsAndReadsThatGoOnTakeGrowingOnes) {
    openKind(sampleBytes(1 << 20));
    using Cost = std::pair<uint64_t, uint64_t>;
    // A read far from any window takes a small one; what is asked, when more.
    EXPECT_EQ(Cost(1, kScatteredReadAhead), readAt(0, 8));
    EXPECT_EQ(Cost(1, kScatteredReadAhead), readAt(600000, 4));
    EXPECT_EQ(Cost(1, 5000), readAt(900000, 5000));
    // The last two, as a table and the values it names far off, each keep
    // a window.
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(Cost(0, 0), readAt(600000 + 12 * (i % 20), 12));
        EXPECT_EQ(Cost(0, 0), readAt(900000 + 100 * (i % 40), 20));
    }
    // A third place far from both takes the window used least recently.
    EXPECT_EQ(Cost(1, kScatteredReadAhead), readAt(300000, 4));
    EXPECT_EQ(Cost(0, 0), readAt(300002, 2));
    // Reading on through the file takes windows twice as large each time,
    // up to the largest; a read straddling a window's end takes the rest
    // from the next.
    uint64_t reads = 0, taken = 0;
    for (int64_t at = 400000; at < 600000; at += 100) {
        const Cost c = readAt(at, 100);
        reads += c.first;
        taken += c.second;
    }
    EXPECT_LE(reads, 2 + (200000 / kDiskReadAhead) + 6);
    EXPECT_LE(taken, 200000 + kDiskReadAhead + kScatteredReadAhead);
    EXPECT_EQ(Cost(0, 0), readAt(599990, 10));
    // A read of a full window or more goes straight to the caller.
    EXPECT_EQ(Cost(1, kDiskReadAhead), readAt(100000, kDiskReadAhead));
}

TEST_P(WindowedKinds, ASmallFileIsTakenWholeOnce) {
    for (const size_t size : {size_t(100), size_t(kWholeFileRead)}) {
        SCOPED_TRACE(size);
        openKind(sampleBytes(size));
        EXPECT_EQ(std::make_pair(uint64_t(1), uint64_t(size)), readAt(static_cast<int64_t>(size) / 2, 4));
        for (size_t at = 0; at + 12 <= size; at += size / 37 + 1) {
            EXPECT_EQ(std::make_pair(uint64_t(0), uint64_t(0)), readAt(static_cast<int64_t>(at), 12));
        }
        // The walk's reads out of the held file still count against its
        // budget, so going over it again and again is bounded all the same.
        EXPECT_GT(x_readCost(&file_).windowBytes, 12u * 30);
    }
}

INSTANTIATE_TEST_SUITE_P(XFile, WindowedKinds, ::testing::Values(X_KIND_DISK, X_KIND_MEMORY),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == X_KIND_DISK ? "Disk" : "Memory");
                         });

// A camera file's cache fills and direct reads are charged as the camera
// gives them; once the budget is spent the camera is asked for nothing more.
TEST_F(CameraCache, CacheFillsAndDirectReadsAreChargedAndStopAtTheBudget) {
    uint8_t buf[600];
    ASSERT_EQ(8, x_fread(buf, 1, 8, &file_));
    X_READ_COST cost = x_readCost(&file_);
    EXPECT_EQ(1u, cost.sourceReads);
    EXPECT_EQ(kPtpCacheSize, cost.sourceBytes);
    EXPECT_EQ(8u, cost.windowBytes);
    ASSERT_EQ(0, x_fseek(&file_, 5000, SEEK_SET));
    ASSERT_EQ(600, x_fread(buf, 1, 600, &file_));
    cost = x_readCost(&file_);
    EXPECT_EQ(2u, cost.sourceReads);
    EXPECT_EQ(kPtpCacheSize + 600, cost.sourceBytes);
    // Small reads that take turns between two far places refill the cache
    // each time, until the budget refuses.
    int reads = 0;
    for (; reads < 10000; ++reads) {
        ASSERT_EQ(0, x_fseek(&file_, reads % 2 == 0 ? 0 : 7000, SEEK_SET));
        if (x_fread(buf, 1, 4, &file_) != 4) break;
    }
    EXPECT_LT(reads, 10000);
    EXPECT_TRUE(x_limitReached(&file_));
    EXPECT_LE(x_readCost(&file_).charged(), x_budgetFor(10000));
    readsSince();
    ASSERT_EQ(0, x_fseek(&file_, 0, SEEK_SET));
    EXPECT_LE(x_fread(buf, 1, 600, &file_), 0);
    EXPECT_EQ(-1, x_fgetc(&file_));
    EXPECT_TRUE(readsSince().empty());
}
