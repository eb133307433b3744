#pragma once

// The camera library of the application: libgphoto2.

#include "share/platform/camera_backend.h"

#include <mutex>

class Gphoto2Backend : public CameraBackend {
public:
    Gphoto2Backend();
    ~Gphoto2Backend() override;
    Gphoto2Backend(const Gphoto2Backend &) = delete;
    Gphoto2Backend &operator=(const Gphoto2Backend &) = delete;

    // Autodetected cameras without the mass-storage entries of mounted cards
    // (those are listed as volumes), then every added device.
    std::vector<CameraDeviceEntry> devices() override;
    std::unique_ptr<CameraDevice> open(const CameraDeviceEntry &entry) override;

    // Adds a device that autodetection does not report, such as libgphoto2's
    // "Directory Browse" camera on the port "disk:FOLDER".
    void addDevice(const CameraDeviceEntry &entry);

    // True for an autodetected entry that is a mounted card seen as a camera.
    static bool isMassStorageEntry(const std::string &model, const std::string &port);

private:
    struct Libraries;
    std::mutex lock_;
    std::unique_ptr<Libraries> libraries_;  // loaded on first use
    std::vector<CameraDeviceEntry> added_;
    Libraries *librariesLocked();
};
