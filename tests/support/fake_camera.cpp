/*
 * An in-memory camera backend: tests register cameras and files, and open() hands out devices that
 * read straight from the backend's state. Files are kept by port, so a device needs only its port
 * to find them. One lock guards the lists, the settings and the call counters, and a changed
 * behaviour also applies to devices already open.
 */
#include "tests/support/fake_camera.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

// Holds a reference to the backend, which therefore has to outlive the device.
class FakeCameraDevice : public CameraDevice {
public:
    FakeCameraDevice(FakeCameraBackend &backend, std::string port) : backend_(backend), port_(std::move(port)) {}

    bool listFiles(std::vector<CameraFileEntry> &files) override
    {
        std::lock_guard<std::mutex> guard(backend_.lock_);
        // Entries are appended without clearing `files`. A port without files gets an empty list
        // here and still reports success.
        for (const auto &file : backend_.files_[port_]) {
            CameraFileEntry entry;
            entry.folder = file.folder;
            entry.name = file.name;
            entry.size = backend_.behaviour_.reportSizes ? file.bytes.size() : 0;
            entry.sizeKnown = backend_.behaviour_.reportSizes;
            files.push_back(entry);
        }
        return true;
    }

    ReadStatus readRange(const CameraFileEntry &entry, uint64_t offset, void *buffer, uint64_t count,
                         uint64_t *got) override
    {
        std::lock_guard<std::mutex> guard(backend_.lock_);
        // Counted before any check, so refused and failed reads are included.
        ++backend_.rangedReads_;
        const auto &b = backend_.behaviour_;
        if (!b.rangedReads) {
            return ReadStatus::NotSupported;
        }
        if (b.failReads) {
            return ReadStatus::Failed;
        }
        const auto *file = find(entry);
        if (file == nullptr) {
            return ReadStatus::Failed;
        }
        // The read at offset 0 works as usual; later ones succeed with no bytes, like a transfer
        // that ends early.
        if (b.stopShort && offset > 0) {
            *got = 0;
            return ReadStatus::Ok;
        }
        // The offset is checked first because the unsigned subtraction would wrap past the end. In
        // a 100-byte file, a read of 64 at offset 90 gets 10 bytes, or 4 when maxBytesPerRead is
        // 4.
        uint64_t n = offset >= file->bytes.size() ? 0 : std::min<uint64_t>(count, file->bytes.size() - offset);
        if (b.maxBytesPerRead != 0) {
            n = std::min(n, b.maxBytesPerRead);
        }
        if (n > 0) {
            std::memcpy(buffer, file->bytes.data() + offset, n);
        }
        *got = n;
        return ReadStatus::Ok;
    }

    bool fetchWhole(const CameraFileEntry &entry, int fd) override
    {
        std::lock_guard<std::mutex> guard(backend_.lock_);
        ++backend_.wholeFetches_;
        if (backend_.behaviour_.failReads) {
            return false;
        }
        const auto *file = find(entry);
        if (file == nullptr) {
            return false;
        }
        size_t done = 0;
        // write() may take only part of the data, so the loop continues from what was accepted.
        // The lock is held throughout, and a failure leaves the bytes already written in `fd`.
        while (done < file->bytes.size()) {
            const ssize_t n = ::write(fd, file->bytes.data() + done, file->bytes.size() - done);
            if (n <= 0) {
                return false;
            }
            done += static_cast<size_t>(n);
        }
        return true;
    }

private:
    // The caller must hold the backend's lock and use the pointer only while holding it, since
    // addFile can move the stored files. With duplicate names the first one added is found.
    const FakeCameraBackend::FakeFile *find(const CameraFileEntry &entry) const
    {
        for (const auto &file : backend_.files_[port_]) {
            if (file.folder == entry.folder && file.name == entry.name) {
                return &file;
            }
        }
        return nullptr;
    }

    FakeCameraBackend &backend_;
    std::string port_;
};

void FakeCameraBackend::addCamera(const std::string &name, const std::string &model, const std::string &port)
{
    std::lock_guard<std::mutex> guard(lock_);
    devices_.push_back({name, model, port});
}

void FakeCameraBackend::addFile(const std::string &camera, const std::string &folder, const std::string &name,
                                std::vector<unsigned char> bytes)
{
    std::lock_guard<std::mutex> guard(lock_);
    // The camera's name is translated to its port here, so addCamera has to come first; a file for
    // an unknown name is dropped.
    for (const auto &device : devices_) {
        if (device.name == camera) {
            files_[device.port].push_back({folder, name, std::move(bytes)});
            return;
        }
    }
}

void FakeCameraBackend::setBehaviour(const Behaviour &behaviour)
{
    std::lock_guard<std::mutex> guard(lock_);
    behaviour_ = behaviour;
}

int FakeCameraBackend::wholeFetches() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return wholeFetches_;
}

int FakeCameraBackend::rangedReads() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return rangedReads_;
}

std::vector<CameraDeviceEntry> FakeCameraBackend::devices()
{
    std::lock_guard<std::mutex> guard(lock_);
    return devices_;
}

std::unique_ptr<CameraDevice> FakeCameraBackend::open(const CameraDeviceEntry &entry)
{
    // The port is not checked: a device on an unknown one opens and lists no files.
    return std::make_unique<FakeCameraDevice>(*this, entry.port);
}
