#pragma once

// A camera library stand-in for the camera layer: cameras with files held in
// memory, and switches for what a real driver may do: read from an offset or
// not, fail, or deliver fewer bytes than asked.
//
//     auto backend = std::make_shared<FakeCameraBackend>();
//     backend->addCamera("EOS");
//     backend->addFile("EOS", "/DCIM/100CANON", "IMG_0001.CR2", bytes);
//     ImgCapture capture(backend);

#include "share/platform/camera_backend.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

class FakeCameraBackend : public CameraBackend {
public:
    struct Behaviour {
        bool rangedReads = true;      // false: readRange says NotSupported
        bool failReads = false;       // readRange and fetchWhole fail
        uint64_t maxBytesPerRead = 0; // when not 0, readRange delivers at most this many
        bool stopShort = false;       // readRange delivers nothing after the first piece
        bool reportSizes = true;      // false: listings carry no sizes
    };

    void addCamera(const std::string &name, const std::string &model = "Fake", const std::string &port = "usb:001,001");
    void addFile(const std::string &camera, const std::string &folder, const std::string &name,
                 std::vector<unsigned char> bytes);
    void setBehaviour(const Behaviour &behaviour);

    int wholeFetches() const;  // fetchWhole calls so far
    int rangedReads() const;   // readRange calls so far

    std::vector<CameraDeviceEntry> devices() override;
    std::unique_ptr<CameraDevice> open(const CameraDeviceEntry &entry) override;

private:
    friend class FakeCameraDevice;
    struct FakeFile {
        std::string folder;
        std::string name;
        std::vector<unsigned char> bytes;
    };
    mutable std::mutex lock_;
    std::vector<CameraDeviceEntry> devices_;
    std::map<std::string, std::vector<FakeFile>> files_;  // by camera port
    Behaviour behaviour_;
    int wholeFetches_ = 0;
    int rangedReads_ = 0;
};
