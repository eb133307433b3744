#pragma once

// Camera access: lists the connected cameras under their source names
// ("Device: " + name), lists one camera's image files under camera file paths
// ("ptp/" + folder + "/" + name), and reads a file's bytes whole or from an
// offset for the file access layer.
//
// A camera file path carries the camera folder as well as the file name, so
// two files of the same name in different camera folders are two images.
// Every folder and file name is made safe before it goes into a path: a
// separator becomes "_", and an empty, "." or ".." component becomes "_".
// Take the file's own name with lastComponent().
//
// One listing's files are reachable at a time: a new listing replaces the
// keys of the earlier one. All members lock, so the shared instance may be
// used from the main thread and from one worker.

#include "share/imagefile/xfile.h"
#include "share/platform/camera_backend.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class StringArray;

inline constexpr const char kCameraSourcePrefix[] = "Device: ";

class ImgCapture : public CameraFileAccess {
public:
    explicit ImgCapture(std::shared_ptr<CameraBackend> backend);
    ~ImgCapture() override;
    ImgCapture(const ImgCapture &) = delete;
    ImgCapture &operator=(const ImgCapture &) = delete;

    // The shared instance (none until one is installed).
    static std::shared_ptr<ImgCapture> defaultImgCapture();
    // Makes `capture` the shared instance and the file access layer's camera.
    static void setDefaultImgCapture(std::shared_ptr<ImgCapture> capture);

    // Camera source names of the connected cameras, in the library's order;
    // a camera without a name is "Device: ???".
    std::vector<std::string> cameras();

    // Lists the files of the first camera named `deviceName` (without
    // "Device: "; case counts) and returns their camera file paths sorted
    // without regard to case. Empty when there is no such camera.
    std::vector<std::string> getFiles(const std::string &deviceName);

    // CameraFileAccess: 0 with the object and size of a listed path, else a
    // non-zero status with object 0 and size 0.
    int getForFile(const char *path, uint32_t *object, uint64_t *size) override;
    // Exactly `count` bytes from `offset`, or -1. When the driver cannot read
    // from an offset the file is fetched once into a private temporary file.
    int64_t read(uint32_t object, void *buffer, uint64_t count, uint64_t offset) override;

private:
    struct ListedFile {
        CameraFileEntry entry;
        std::string key;
    };

    bool ensureSizeLocked(ListedFile &file);
    bool fetchToTemporaryLocked(uint32_t object);
    void dropTemporaryLocked();

    std::mutex lock_;
    std::shared_ptr<CameraBackend> backend_;
    std::unique_ptr<CameraDevice> currentCamera_;
    std::vector<ListedFile> files_;  // object id = index + 1
    bool rangedReadsUnsupported_ = false;
    int temporaryFd_ = -1;           // whole copy of one file
    uint32_t temporaryObject_ = 0;
};

// A new array of the sorted camera file paths of `deviceName` from the shared
// instance; empty when the camera or the shared instance is absent.
std::unique_ptr<StringArray> getFilesStringArray(const char *deviceName);

// A camera or folder name made safe as one path component.
std::string cameraPathComponent(const std::string &name);
