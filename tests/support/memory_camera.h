// A camera-access object that serves camera files from memory, records each
// read it is asked for and can be told to fail. Stands in for the PTP camera.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "share/imagefile/xfile.h"

class MemoryCamera : public CameraFileAccess {
public:
    struct ReadCall {
        uint32_t object;
        uint64_t count;
        uint64_t offset;
    };

    // Adds a file under its camera path ("ptp/NAME"); returns its object id.
    uint32_t addFile(const std::string& path, std::vector<uint8_t> bytes);
    // Adds a file that claims a size without holding its bytes: reads of it
    // give a repeating pattern (byte i is i % 251), so files of any size can
    // be described without the memory.
    uint32_t addPatternFile(const std::string& path, uint64_t size);
    void setFailReads(bool fail);

    std::vector<ReadCall> reads() const;
    void clearReads();

    int getForFile(const char* path, uint32_t* object, uint64_t* size) override;
    int64_t read(uint32_t object, void* buffer, uint64_t count, uint64_t offset) override;

    // Installs a fresh camera as the shared one and removes it again when
    // the guard ends.
    class Installed {
    public:
        Installed() : camera_(std::make_shared<MemoryCamera>()) { x_setCameraAccess(camera_); }
        ~Installed() { x_setCameraAccess(nullptr); }
        Installed(const Installed&) = delete;
        Installed& operator=(const Installed&) = delete;
        MemoryCamera& operator*() const { return *camera_; }
        MemoryCamera* operator->() const { return camera_.get(); }

    private:
        std::shared_ptr<MemoryCamera> camera_;
    };

private:
    struct File {
        std::vector<uint8_t> bytes;
        uint64_t size = 0;
        bool pattern = false;
    };
    mutable std::mutex mutex_;
    std::map<std::string, uint32_t> byPath_;
    std::map<uint32_t, File> files_;
    std::vector<ReadCall> reads_;
    uint32_t nextObject_ = 1;
    bool failReads_ = false;
};
