/*
 * Lists the files of an attached camera and serves their bytes to the file access layer. A listing
 * opens the chosen device and gives each file a path-like key; a key is later looked up to get an
 * object number and size, and that number is what reads use. Bytes come from ranged reads on the
 * device, or, where it does not support them, from a temporary copy of the whole file. Object
 * numbers are positions in the latest listing, so a new listing must come before any lookup and
 * makes earlier numbers stale. One lock per capture object is held through device transfers, so a
 * long fetch delays other callers.
 */
#include "share/platform/camera.h"

#include "share/util/StringArray.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

std::mutex sharedLock;
std::shared_ptr<ImgCapture> sharedCapture;

// Names that differ only in case are ordered by their bytes, so "IMG.JPG" sorts before "img.jpg"
// whatever order the camera listed them in.
bool lessIgnoringCase(const std::string &a, const std::string &b)
{
    const int order = strcasecmp(a.c_str(), b.c_str());
    return order != 0 ? order < 0 : a < b;
}

// Reads exactly `count` bytes at `offset`; false on error or end of file.
bool preadAll(int fd, void *buffer, uint64_t count, uint64_t offset)
{
    auto *out = static_cast<char *>(buffer);
    while (count > 0) {
        const ssize_t n = ::pread(fd, out, count, static_cast<off_t>(offset));
        // A call interrupted by a signal moved no data, so the same range is tried again instead
        // of being reported as an error.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        out += n;
        count -= static_cast<uint64_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

// Returns a descriptor the caller must close, or -1. TMPDIR is used only when it is an absolute
// path; unset, empty or relative values fall back to /tmp.
int privateTemporaryFile()
{
    const char *tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/fv-camera-XXXXXX";
    // mkostemp writes the chosen name over the X characters, so it needs a writable,
    // null-terminated copy.
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) {
        ::unlink(name.data());  // nobody else can open it; it goes when closed
    }
    return fd;
}

}  // namespace

// Turns one name from the camera into a single path component. Separators become "_", so "a/b"
// gives "a_b" and cannot add a folder level to a key.
std::string cameraPathComponent(const std::string &name)
{
    if (name.empty() || name == "." || name == "..") {
        return "_";
    }
    std::string safe = name;
    for (char &c : safe) {
        if (c == '/' || c == '\\' || c == '\0') {
            c = '_';
        }
    }
    return safe;
}

ImgCapture::ImgCapture(std::shared_ptr<CameraBackend> backend) : backend_(std::move(backend)) {}

ImgCapture::~ImgCapture() { dropTemporaryLocked(); }

std::shared_ptr<ImgCapture> ImgCapture::defaultImgCapture()
{
    std::lock_guard<std::mutex> guard(sharedLock);
    return sharedCapture;
}

// Replaces the capture used for listings and the one the file layer reads through together.
// Passing null removes both.
void ImgCapture::setDefaultImgCapture(std::shared_ptr<ImgCapture> capture)
{
    {
        std::lock_guard<std::mutex> guard(sharedLock);
        sharedCapture = capture;
    }
    x_setCameraAccess(capture);
}

std::vector<std::string> ImgCapture::cameras()
{
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::string> names;
    if (!backend_) {
        return names;
    }
    for (const CameraDeviceEntry &device : backend_->devices()) {
        names.push_back(kCameraSourcePrefix + (device.name.empty() ? std::string("???") : device.name));
    }
    return names;
}

std::vector<std::string> ImgCapture::getFiles(const std::string &deviceName)
{
    std::lock_guard<std::mutex> guard(lock_);
    dropTemporaryLocked();
    files_.clear();
    currentCamera_.reset();
    rangedReadsUnsupported_ = false;
    std::vector<std::string> keys;
    if (!backend_) {
        return keys;
    }
    for (const CameraDeviceEntry &device : backend_->devices()) {
        const std::string name = device.name.empty() ? "???" : device.name;
        if (name != deviceName) {
            continue;
        }
        currentCamera_ = backend_->open(device);
        break;
    }
    if (!currentCamera_) {
        return keys;
    }
    std::vector<CameraFileEntry> entries;
    currentCamera_->listFiles(entries);
    for (CameraFileEntry &entry : entries) {
        std::string key = kCameraPathPrefix;
        size_t start = 0;
        // Empty folder parts are skipped: "/DCIM//100" yields "ptp/DCIM/100/". At the last part
        // slash is set to the folder's length, which moves start past the end and stops the loop.
        while (start <= entry.folder.size()) {
            size_t slash = entry.folder.find('/', start);
            if (slash == std::string::npos) {
                slash = entry.folder.size();
            }
            if (slash > start) {
                key += cameraPathComponent(entry.folder.substr(start, slash - start)) + "/";
            }
            start = slash + 1;
        }
        key += cameraPathComponent(entry.name);
        files_.push_back({std::move(entry), key});
    }
    // Only the returned keys are sorted. files_ stays in the camera's order, because object
    // numbers are positions in it.
    for (const ListedFile &file : files_) {
        keys.push_back(file.key);
    }
    std::sort(keys.begin(), keys.end(), lessIgnoringCase);
    return keys;
}

int ImgCapture::getForFile(const char *path, uint32_t *object, uint64_t *size)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (object != nullptr) {
        *object = 0;
    }
    if (size != nullptr) {
        *size = 0;
    }
    if (path == nullptr) {
        return -1;
    }
    for (size_t i = 0; i < files_.size(); ++i) {
        if (files_[i].key != path) {
            continue;
        }
        if (object != nullptr) {
            *object = static_cast<uint32_t>(i + 1);
        }
        if (!ensureSizeLocked(files_[i])) {
            return -1;
        }
        if (size != nullptr) {
            *size = files_[i].entry.size;
        }
        return 0;
    }
    return -1;
}

// A file whose size the camera did not report is fetched whole to learn it.
bool ImgCapture::ensureSizeLocked(ListedFile &file)
{
    if (file.entry.sizeKnown) {
        return true;
    }
    // The reference must be to an element of files_, since its position gives the number: the
    // third element is object 3. The copy fetched here is kept, so reads of the same object that
    // follow need no further transfer.
    const auto object = static_cast<uint32_t>(&file - files_.data() + 1);
    if (!fetchToTemporaryLocked(object)) {
        return false;
    }
    struct stat info {};
    if (fstat(temporaryFd_, &info) != 0) {
        return false;
    }
    file.entry.size = static_cast<uint64_t>(info.st_size);
    file.entry.sizeKnown = true;
    return true;
}

int64_t ImgCapture::read(uint32_t object, void *buffer, uint64_t count, uint64_t offset)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (object == 0 || object > files_.size() || !currentCamera_ || buffer == nullptr ||
        count > static_cast<uint64_t>(INT64_MAX)) {
        return -1;
    }
    const ListedFile &file = files_[object - 1];
    // Subtracting from the size avoids the overflow that offset + count could cause. With size 100
    // and offset 90, a count of 20 exceeds the 10 bytes left and fails.
    if (file.entry.sizeKnown && (offset > file.entry.size || count > file.entry.size - offset)) {
        return -1;  // the file has fewer bytes than asked for
    }
    if (count == 0) {
        return 0;
    }
    // A temporary copy of this object is preferred over the device. Once the camera reports that
    // ranged reads are not supported, they are not tried again until the next listing.
    if (temporaryObject_ != object && !rangedReadsUnsupported_) {
        auto *out = static_cast<char *>(buffer);
        uint64_t done = 0;
        while (done < count) {
            uint64_t got = 0;
            const auto status = currentCamera_->readRange(file.entry, offset + done, out + done, count - done, &got);
            if (status == CameraDevice::ReadStatus::NotSupported) {
                rangedReadsUnsupported_ = true;
                break;
            }
            if (status == CameraDevice::ReadStatus::Failed || got == 0 || got > count - done) {
                return -1;  // never hand back a short read as a whole one
            }
            done += got;
        }
        if (!rangedReadsUnsupported_) {
            return static_cast<int64_t>(count);
        }
    }
    // Also reached when ranged reads turn out unsupported partway through; the whole range is then
    // read again from the copy, overwriting what was already placed in the buffer.
    if (temporaryObject_ != object && !fetchToTemporaryLocked(object)) {
        return -1;
    }
    return preadAll(temporaryFd_, buffer, count, offset) ? static_cast<int64_t>(count) : -1;
}

// Only one copy is held at a time, so fetching another object discards the current one. The fields
// are set after the transfer succeeds; a failure leaves no copy recorded.
bool ImgCapture::fetchToTemporaryLocked(uint32_t object)
{
    dropTemporaryLocked();
    if (!currentCamera_) {
        return false;
    }
    const int fd = privateTemporaryFile();
    if (fd < 0) {
        return false;
    }
    if (!currentCamera_->fetchWhole(files_[object - 1].entry, fd)) {
        ::close(fd);
        return false;
    }
    temporaryFd_ = fd;
    temporaryObject_ = object;
    return true;
}

void ImgCapture::dropTemporaryLocked()
{
    if (temporaryFd_ >= 0) {
        ::close(temporaryFd_);
    }
    temporaryFd_ = -1;
    // Object numbers start at 1, so 0 matches no file.
    temporaryObject_ = 0;
}

// The result is an empty array, not null, when no capture is installed or deviceName is null.
std::unique_ptr<StringArray> getFilesStringArray(const char *deviceName)
{
    auto array = std::make_unique<StringArray>();
    const std::shared_ptr<ImgCapture> capture = ImgCapture::defaultImgCapture();
    if (capture && deviceName != nullptr) {
        for (const std::string &key : capture->getFiles(deviceName)) {
            if (!array->add(key.c_str())) {
                break;
            }
        }
    }
    return array;
}
