/*
 * Lets a folder act as a camera by pointing libgphoto2 at a temporary directory that links only
 * its disk port library, then installing a capture object with one disk device as the shared
 * default. The destructor undoes both.
 */
#include "tests/support/directory_camera.h"

#include "share/platform/camera_gphoto2.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <gphoto2/gphoto2-port-info-list.h>

#include <cstdlib>
#include <filesystem>

namespace {

// The folder of libgphoto2's port libraries, found beside the loaded library.
std::string portLibraryFolder()
{
    // Asks the dynamic loader which file holds a known port function, so the port library comes
    // from the same installation as the library in use.
    Dl_info info {};
    if (dladdr(reinterpret_cast<void *>(&gp_port_info_list_new), &info) == 0 || info.dli_fname == nullptr) {
        return std::string();
    }
    std::error_code error;
    const std::filesystem::path library = std::filesystem::canonical(info.dli_fname, error);
    const std::filesystem::path ports = (error ? std::filesystem::path(info.dli_fname) : library).parent_path() /
                                        "libgphoto2_port";
    // On an error the iterator equals the end, so a missing folder leads to the empty result.
    for (const auto &version : std::filesystem::directory_iterator(ports, error)) {
        if (std::filesystem::exists(version.path() / "disk.so")) {
            return version.path().string();
        }
    }
    return std::string();
}

}  // namespace

DirectoryCamera::DirectoryCamera(const std::string &folder, const std::string &name)
{
    if (const char *old = std::getenv("IOLIBS")) {
        // Copied into a string because the setenv below may invalidate the pointer.
        oldIolibs_ = old;
    }
    const std::string ports = portLibraryFolder();
    if (ports.empty()) {
        ADD_FAILURE() << "libgphoto2's disk port library was not found";
    } else {
        std::error_code error;
        std::filesystem::create_symlink(ports + "/disk.so", ports_.file("disk.so"), error);
        if (error) {
            ADD_FAILURE() << "cannot link the disk port library: " << error.message();
        }
    }
    setenv("IOLIBS", ports_.path().c_str(), 1);

    auto backend = std::make_shared<Gphoto2Backend>();
    backend->addDevice({name, "Directory Browse", "disk:" + folder});
    capture_ = std::make_shared<ImgCapture>(backend);
    ImgCapture::setDefaultImgCapture(capture_);
}

DirectoryCamera::~DirectoryCamera()
{
    // The shared default is withdrawn before the capture object and the environment go; the linked
    // folder is removed last, as a member.
    ImgCapture::setDefaultImgCapture(nullptr);
    capture_.reset();
    if (oldIolibs_) {
        setenv("IOLIBS", oldIolibs_->c_str(), 1);
    } else {
        unsetenv("IOLIBS");
    }
}
