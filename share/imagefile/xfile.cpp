#include "share/imagefile/xfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {

std::mutex gCameraMutex;
std::shared_ptr<CameraFileAccess> gCamera;

// Bytes that remain from position to the end of a source of the given size;
// 0 when the position lies outside it.
int64_t bytesLeft(int64_t position, int64_t size) {
    if (position < 0 || position >= size) return 0;
    return size - position;
}

// Request size in bytes, or -1 when item size x item count does not fit.
int64_t requestBytes(size_t itemSize, size_t itemCount) {
    if (itemSize != 0 && itemCount > static_cast<size_t>(INT64_MAX) / itemSize) return -1;
    return static_cast<int64_t>(itemSize * itemCount);
}

int64_t memoryRead(X_FILE* f, void* out, int64_t n) {
    int64_t left = bytesLeft(f->position, f->size);
    if (n > left) n = left;
    if (n <= 0) return 0;
    std::memcpy(out, f->buffer + f->position, static_cast<size_t>(n));
    f->position += n;
    return n;
}

int64_t cameraDirectRead(PTP_FILE_STATE& s, void* out, int64_t n) {
    int64_t got = s.camera->read(s.object, out, static_cast<uint64_t>(n),
                                 static_cast<uint64_t>(s.position));
    if (got < 0) return -1;
    if (got > n) got = n;  // a camera never gives more than asked; do not trust it
    s.position += got;
    return got;
}

int64_t cameraRead(X_FILE* f, void* out, int64_t n) {
    PTP_FILE_STATE* s = f->ptp.get();
    if (s == nullptr || !s->camera) return -1;
    const int64_t size = static_cast<int64_t>(s->size);
    int64_t left = bytesLeft(s->position, size);
    if (left == 0) return 0;
    if (n > left) n = left;
    if (n <= 0) return 0;

    if (static_cast<uint64_t>(n) < kPtpSmallRead) {
        const int64_t cacheEnd = s->cacheOffset + static_cast<int64_t>(kPtpCacheSize);
        if (s->cacheOffset >= 0 && s->position >= s->cacheOffset && s->position + n <= cacheEnd) {
            std::memcpy(out, s->cache + (s->position - s->cacheOffset), static_cast<size_t>(n));
            s->position += n;
            return n;
        }
        if (size > s->position + static_cast<int64_t>(kPtpCacheSize)) {
            int64_t got = s->camera->read(s->object, s->cache, kPtpCacheSize,
                                          static_cast<uint64_t>(s->position));
            if (got == static_cast<int64_t>(kPtpCacheSize)) {
                s->cacheOffset = s->position;
                std::memcpy(out, s->cache, static_cast<size_t>(n));
                s->position += n;
                return n;
            }
            s->cacheOffset = -1;
        }
    }
    return cameraDirectRead(*s, out, n);
}

// Reads from the descriptor at `offset` until `n` bytes came or the file
// ended; -1 on a read error.
int64_t preadFully(int fd, unsigned char* out, int64_t n, int64_t offset) {
    int64_t got = 0;
    while (got < n) {
        const ssize_t r = pread(fd, out + got, static_cast<size_t>(n - got), static_cast<off_t>(offset + got));
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) break;
        got += r;
    }
    return got;
}

int64_t diskRead(DISK_FILE_STATE& d, unsigned char* out, int64_t n) {
    int64_t done = 0;
    while (done < n) {
        const int64_t position = d.position;
        if (d.windowOffset >= 0 && position >= d.windowOffset && position < d.windowOffset + d.windowLength) {
            const int64_t piece = std::min(n - done, d.windowOffset + d.windowLength - position);
            std::memcpy(out + done, d.window.get() + (position - d.windowOffset), static_cast<size_t>(piece));
            done += piece;
            d.position += piece;
            continue;
        }
        if (n - done >= static_cast<int64_t>(kDiskReadAhead)) {
            const int64_t got = preadFully(d.fd, out + done, n - done, position);
            if (got < 0) return done > 0 ? done : -1;
            done += got;
            d.position += got;
            break;
        }
        if (!d.window) d.window = std::make_unique_for_overwrite<unsigned char[]>(kDiskReadAhead);
        const int64_t got = preadFully(d.fd, d.window.get(), static_cast<int64_t>(kDiskReadAhead), position);
        if (got <= 0) {
            d.windowOffset = -1;
            d.windowLength = 0;
            if (got < 0 && done == 0) return -1;
            break;
        }
        d.windowOffset = position;
        d.windowLength = got;
    }
    return done;
}

int64_t seekTarget(int64_t base, int64_t offset, bool* ok) {
    int64_t target = 0;
    *ok = !__builtin_add_overflow(base, offset, &target);
    return target;
}

}  // namespace

bool x_isCameraPath(const char* path) {
    return path != nullptr && std::strncmp(path, kCameraPathPrefix, sizeof(kCameraPathPrefix) - 1) == 0;
}

void x_setCameraAccess(std::shared_ptr<CameraFileAccess> access) {
    std::lock_guard<std::mutex> lock(gCameraMutex);
    gCamera = std::move(access);
}

std::shared_ptr<CameraFileAccess> x_cameraAccess() {
    std::lock_guard<std::mutex> lock(gCameraMutex);
    return gCamera;
}

X_FILE::~X_FILE() { x_fclose(this); }

bool X_FILE::isOpen() const {
    switch (kind) {
    case X_KIND_DISK: return stream != nullptr || disk != nullptr;
    case X_KIND_MEMORY: return buffer != nullptr;
    case X_KIND_CAMERA: return ptp != nullptr;
    default: return false;
    }
}

bool x_fopen(const char* path, X_FILE* f) {
    if (f == nullptr) return false;
    x_fclose(f);
    if (path == nullptr) return false;
    if (x_isCameraPath(path)) {
        if (ptp_open(path, f)) return true;
        x_fclose(f);
        return false;
    }
    // Close-on-exec so no child process the engine starts inherits the source.
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        close(fd);
        return false;
    }
    f->kind = X_KIND_DISK;
    f->disk = std::make_unique<DISK_FILE_STATE>();
    f->disk->fd = fd;
    f->disk->size = static_cast<int64_t>(st.st_size);
    return true;
}

void x_fmemopen(const void* buffer, int64_t length, X_FILE* f) {
    if (f == nullptr) return;
    x_fclose(f);
    f->kind = X_KIND_MEMORY;
    f->buffer = static_cast<const unsigned char*>(buffer);
    f->size = (buffer != nullptr && length > 0) ? length : 0;
    f->position = 0;
}

bool ptp_open(const char* path, X_FILE* f) {
    if (f == nullptr) return false;
    x_fclose(f);
    f->kind = X_KIND_CAMERA;
    f->ptp = std::make_unique<PTP_FILE_STATE>();
    f->ptp->camera = x_cameraAccess();
    if (!f->ptp->camera || path == nullptr) return false;
    uint32_t object = 0;
    uint64_t size = 0;
    f->ptp->camera->getForFile(path, &object, &size);
    f->ptp->object = object;
    // A size beyond what a signed position can reach is not a real file.
    f->ptp->size = size > static_cast<uint64_t>(INT64_MAX) ? 0 : size;
    f->ptp->position = 0;
    f->ptp->cacheOffset = -1;
    return f->ptp->size != 0;
}

int64_t x_fread(void* buffer, size_t itemSize, size_t itemCount, X_FILE* f) {
    if (f == nullptr || buffer == nullptr) return 0;
    switch (f->kind) {
    case X_KIND_DISK:
        if (f->disk) {
            const int64_t n = requestBytes(itemSize, itemCount);
            if (n <= 0 || itemSize == 0) return 0;
            // Whole items, as a stream counts them (and, like a stream, the
            // position passes the bytes of a part item at the end).
            const int64_t got = diskRead(*f->disk, static_cast<unsigned char*>(buffer), n);
            return got <= 0 ? 0 : got / static_cast<int64_t>(itemSize);
        }
        if (f->stream == nullptr) return 0;
        return static_cast<int64_t>(std::fread(buffer, itemSize, itemCount, f->stream));
    case X_KIND_MEMORY: {
        int64_t n = requestBytes(itemSize, itemCount);
        if (n < 0 || f->buffer == nullptr) return 0;
        return memoryRead(f, buffer, n);
    }
    case X_KIND_CAMERA: {
        int64_t n = requestBytes(itemSize, itemCount);
        if (n < 0) return -1;
        return cameraRead(f, buffer, n);
    }
    default: return 0;
    }
}

int x_fseek(X_FILE* f, int64_t offset, int whence) {
    if (f == nullptr) return -1;
    int64_t* position = nullptr;
    int64_t size = 0;
    switch (f->kind) {
    case X_KIND_DISK:
        if (f->disk) {
            position = &f->disk->position;
            size = f->disk->size;
            break;
        }
        if (f->stream == nullptr) return -1;
        return fseeko(f->stream, static_cast<off_t>(offset), whence);
    case X_KIND_MEMORY:
        position = &f->position;
        size = f->size;
        break;
    case X_KIND_CAMERA:
        if (!f->ptp) return -1;
        position = &f->ptp->position;
        size = static_cast<int64_t>(f->ptp->size);
        break;
    default: return -1;
    }
    bool ok = true;
    int64_t target = offset;
    if (whence == SEEK_CUR) target = seekTarget(*position, offset, &ok);
    else if (whence == SEEK_END) target = seekTarget(size, offset, &ok);
    else if (whence != SEEK_SET) return -1;
    // Positions outside the source are allowed and read as empty; only an
    // arithmetic overflow is refused, and on disk, as for a stream, a
    // position before the start.
    if (!ok || (f->kind == X_KIND_DISK && target < 0)) return -1;
    *position = target;
    return 0;
}

int64_t x_ftell(X_FILE* f) {
    if (f == nullptr) return 0;
    switch (f->kind) {
    case X_KIND_DISK:
        if (f->disk) return f->disk->position;
        return f->stream != nullptr ? static_cast<int64_t>(ftello(f->stream)) : 0;
    case X_KIND_MEMORY: return f->position;
    case X_KIND_CAMERA: return f->ptp ? f->ptp->position : 0;
    default: return 0;
    }
}

int x_fgetc(X_FILE* f) {
    if (f == nullptr) return -1;
    switch (f->kind) {
    case X_KIND_DISK: {
        if (f->disk) {
            unsigned char c = 0;
            return diskRead(*f->disk, &c, 1) == 1 ? c : -1;
        }
        return f->stream != nullptr ? std::fgetc(f->stream) : -1;
    }
    case X_KIND_MEMORY: {
        unsigned char c = 0;
        return memoryRead(f, &c, 1) == 1 ? c : -1;
    }
    case X_KIND_CAMERA: {
        PTP_FILE_STATE* s = f->ptp.get();
        if (s == nullptr || !s->camera) return -1;
        if (bytesLeft(s->position, static_cast<int64_t>(s->size)) == 0) return -1;
        unsigned char c = 0;
        return cameraDirectRead(*s, &c, 1) == 1 ? c : -1;
    }
    default: return -1;
    }
}

int x_fclose(X_FILE* f) {
    if (f == nullptr) return -1;
    int result = 0;
    if (f->stream != nullptr) {
        result = std::fclose(f->stream);
        f->stream = nullptr;
    }
    if (f->disk) {
        if (close(f->disk->fd) != 0) result = EOF;
        f->disk.reset();
    }
    f->ptp.reset();
    f->buffer = nullptr;
    f->size = 0;
    f->position = 0;
    f->kind = X_KIND_DISK;
    return result;
}

int64_t x_fsize(X_FILE* f) {
    if (f == nullptr) return -1;
    switch (f->kind) {
    case X_KIND_DISK: {
        if (f->disk) return f->disk->size;
        if (f->stream == nullptr) return -1;
        struct stat st;
        if (fstat(fileno(f->stream), &st) != 0) return -1;
        return static_cast<int64_t>(st.st_size);
    }
    case X_KIND_MEMORY: return f->size;
    case X_KIND_CAMERA: return f->ptp ? static_cast<int64_t>(f->ptp->size) : -1;
    default: return -1;
    }
}

int x_stat(const char* path, struct stat* st) {
    if (path == nullptr || st == nullptr) return -1;
    if (!x_isCameraPath(path)) return stat(path, st);
    uint32_t object = 0;
    uint64_t size = 0;
    if (auto camera = x_cameraAccess()) camera->getForFile(path, &object, &size);
    std::memset(st, 0, sizeof(*st));
    st->st_size = static_cast<off_t>(size > static_cast<uint64_t>(INT64_MAX) ? 0 : size);
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    st->st_atim = now;
    st->st_mtim = now;
    st->st_ctim = now;
    return 0;
}
