#pragma once

// libgphoto2's own "directory" camera (model "Directory Browse", port
// "disk:FOLDER") serving a folder as a real camera through the camera layer.
// While the object lives it is the shared camera-access object, so
// "Device: NAME" sources and "ptp/..." paths reach the folder.
//
//     TempFolder card;  ... write DCIM/100TEST/IMG_0001.JPG ...
//     DirectoryCamera camera(card.path(), "Test Camera");
//     getFilesStringArray("Test Camera");   // ptp/DCIM/100TEST/IMG_0001.JPG
//
// The test machine has no USB cameras, and libgphoto2's USB port library
// leaks on every enumeration, so the port libraries are limited to "disk"
// while the object lives (the IOLIBS variable).

#include "share/platform/camera.h"
#include "tests/support/temp_folder.h"

#include <memory>
#include <optional>
#include <string>

class DirectoryCamera {
public:
    DirectoryCamera(const std::string &folder, const std::string &name);
    ~DirectoryCamera();
    DirectoryCamera(const DirectoryCamera &) = delete;
    DirectoryCamera &operator=(const DirectoryCamera &) = delete;

    ImgCapture &capture() { return *capture_; }

private:
    TempFolder ports_;
    std::optional<std::string> oldIolibs_;
    std::shared_ptr<ImgCapture> capture_;
};
