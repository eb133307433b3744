// Readers on different threads share no state: each walk's fields and
// listing are its own even when they run at the same time.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "share/imagefile/TV_TIFF.h"
#include "tests/support/memory_camera.h"
#include "tests/support/tiff_builder.h"

namespace {

using fvtest::Bytes;

// Makes a file that can be told apart from every other thread's: id 2 gives Make2 and tag 40002
// holding the value 2. Even ids are written big-endian and odd ids little-endian, so byte order
// would also show up wrong if two walks shared it.
Bytes tiffFor(int id) {
    fvtest::TiffBuilder b(id % 2 == 0);
    const std::string make = "Make" + std::to_string(id);
    b.ifd0().ascii(271, make).shortValue(40000 + id, static_cast<uint16_t>(id));
    b.ifd0().exif().ascii(36868, "2020:01:0" + std::to_string(id % 10) + " 00:00:00");
    return b.build();
}

TEST(ReaderThreadTest, ReadersOnSeveralThreadsKeepTheirOwnResults) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 25;
    MemoryCamera::Installed camera;
    std::vector<Bytes> files;
    for (int id = 0; id < kThreads; ++id) {
        files.push_back(tiffFor(id));
        camera->addFile("ptp/F" + std::to_string(id) + ".TIF", files.back());
    }
    // One counter per thread: a worker writes its own element and the main thread reads them after
    // the joins, so no lock is needed.
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int id = 0; id < kThreads; ++id) {
        // id is captured by value because the loop variable moves on while the threads run; files
        // and failures are captured by reference and outlive the joined threads.
        threads.emplace_back([&, id] {
            const std::string make = "Make" + std::to_string(id);
            const std::string unknownTag = "[Tag " + std::to_string(40000 + id) + "]";
            for (int round = 0; round < kRounds; ++round) {
                // Alternate memory and camera sources on the same thread.
                std::unique_ptr<TV_TIFF> reader;
                std::string path = "memory";
                // Rounds 0, 2, ... 24 read from memory (13 of them) and the 12 odd ones from the
                // camera.
                if (round % 2 == 0) {
                    reader = std::make_unique<TV_TIFF>(nullptr, nullptr, false, files[id].data(),
                                                       static_cast<long>(files[id].size()));
                } else {
                    reader = std::make_unique<TV_TIFF>();
                    path = "ptp/F" + std::to_string(id) + ".TIF";
                }
                std::string listing;
                reader->setListingSink([&](std::string_view piece) { listing += piece; });
                const bool ok = reader->open(path.c_str(), true, false, true, false, true);
                const char* found = ok ? reader->header->fields->find("Make") : nullptr;
                // The null test must come before the comparison, since a std::string may not be
                // compared with a null pointer.
                if (!ok || found == nullptr || make != found || listing.find(unknownTag) == std::string::npos) {
                    ++failures[id];
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (int id = 0; id < kThreads; ++id) EXPECT_EQ(0, failures[id]) << "thread " << id;
}

}  // namespace
