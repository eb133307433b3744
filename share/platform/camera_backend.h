#pragma once

// What the camera layer needs from a camera library: the connected devices,
// each device's folders and files with their sizes, and reads of a file
// whole or from an offset. libgphoto2 supplies it in the application
// (camera_gphoto2.h); tests may supply a fake.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct CameraDeviceEntry {
    std::string name;   // shown to the user after "Device: "; empty when unknown
    std::string model;  // the library's model name, used to open the device
    std::string port;   // the library's port path, e.g. "usb:001,005"
};

struct CameraFileEntry {
    std::string folder;  // the camera's own folder path, e.g. "/DCIM/100CANON"
    std::string name;    // the file's name on the camera
    uint64_t size = 0;
    bool sizeKnown = false;
};

// One opened camera. Used by one thread at a time.
class CameraDevice {
public:
    virtual ~CameraDevice() = default;

    // Every file of the camera, depth first in the camera's order.
    virtual bool listFiles(std::vector<CameraFileEntry> &files) = 0;

    enum class ReadStatus { Ok, NotSupported, Failed };
    // Reads up to `count` bytes at `offset`; `*got` receives how many arrived.
    // NotSupported when the driver cannot read from an offset.
    virtual ReadStatus readRange(const CameraFileEntry &file, uint64_t offset, void *buffer, uint64_t count,
                                 uint64_t *got) = 0;

    // Writes the whole file into the open descriptor `fd`.
    virtual bool fetchWhole(const CameraFileEntry &file, int fd) = 0;
};

class CameraBackend {
public:
    virtual ~CameraBackend() = default;
    // The connected cameras, in the library's order.
    virtual std::vector<CameraDeviceEntry> devices() = 0;
    // Opens one of them; null when it cannot be opened.
    virtual std::unique_ptr<CameraDevice> open(const CameraDeviceEntry &entry) = 0;
};
