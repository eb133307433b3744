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

// Counts one read of the source that took `got` bytes (-1: failed).
void countSourceRead(X_FILE* f, int64_t got) {
    X_READ_COST& c = f->cost;
    ++c.sourceReads;
    const uint64_t taken = got > 0 ? static_cast<uint64_t>(got) : 0;
    c.sourceBytes += taken;
    if (taken < kScatteredReadAhead) c.floorBytes += kScatteredReadAhead - taken;
}

// The least a read of the source of `n` bytes is charged.
uint64_t readCharge(int64_t n) { return std::max<uint64_t>(static_cast<uint64_t>(n), kScatteredReadAhead); }

// True when `bytes` more may be charged to the handle's budget; otherwise
// marks the limit reached, so every later read is refused as well.
bool mayCharge(X_FILE* f, uint64_t bytes) {
    X_READ_COST& c = f->cost;
    if (c.limitReached) return false;
    if (bytes > c.budget || c.charged() > c.budget - bytes) {
        c.limitReached = true;
        return false;
    }
    return true;
}

int64_t cameraDirectRead(X_FILE* f, PTP_FILE_STATE& s, void* out, int64_t n) {
    if (!mayCharge(f, readCharge(n))) return 0;
    int64_t got = s.camera->read(s.object, out, static_cast<uint64_t>(n),
                                 static_cast<uint64_t>(s.position));
    if (got > n) got = n;  // a camera never gives more than asked; do not trust it
    countSourceRead(f, got);
    if (got < 0) return -1;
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
    if (!mayCharge(f, static_cast<uint64_t>(n))) return 0;

    if (static_cast<uint64_t>(n) < kPtpSmallRead) {
        const int64_t cacheEnd = s->cacheOffset + static_cast<int64_t>(kPtpCacheSize);
        if (s->cacheOffset >= 0 && s->position >= s->cacheOffset && s->position + n <= cacheEnd) {
            std::memcpy(out, s->cache + (s->position - s->cacheOffset), static_cast<size_t>(n));
            f->cost.windowBytes += static_cast<uint64_t>(n);
            s->position += n;
            return n;
        }
        if (size > s->position + static_cast<int64_t>(kPtpCacheSize)) {
            if (!mayCharge(f, readCharge(kPtpCacheSize) + static_cast<uint64_t>(n))) return 0;
            const int64_t got = s->camera->read(s->object, s->cache, kPtpCacheSize,
                                                static_cast<uint64_t>(s->position));
            countSourceRead(f, std::min<int64_t>(got, kPtpCacheSize));
            if (got == static_cast<int64_t>(kPtpCacheSize)) {
                s->cacheOffset = s->position;
                std::memcpy(out, s->cache, static_cast<size_t>(n));
                f->cost.windowBytes += static_cast<uint64_t>(n);
                s->position += n;
                return n;
            }
            s->cacheOffset = -1;
        }
    }
    return cameraDirectRead(f, *s, out, n);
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

// The position and known size of a disk (x_fopen) or memory source.
struct Place {
    int64_t* position;
    int64_t size;
};

Place placeOf(X_FILE* f) {
    if (f->kind == X_KIND_MEMORY) return {&f->position, f->size};
    return {&f->disk->position, f->disk->size};
}

// One read of the source itself, counted: a pread on disk, a copy out of the
// buffer in memory (so a test or fuzzer over memory sees what the disk
// would cost). -1 on a read error.
int64_t takeFromSource(X_FILE* f, unsigned char* out, int64_t n, int64_t at) {
    int64_t got = 0;
    if (f->kind == X_KIND_MEMORY) {
        got = std::min(n, bytesLeft(at, f->size));
        if (got <= 0) return 0;
        std::memcpy(out, f->buffer + at, static_cast<size_t>(got));
    } else {
        got = preadFully(f->disk->fd, out, n, at);
    }
    countSourceRead(f, got);
    return got;
}

X_READ_WINDOW* windowHolding(X_FILE* f, int64_t position) {
    for (X_READ_WINDOW& w : f->windows) {
        if (w.offset >= 0 && position >= w.offset && position < w.offset + w.length) return &w;
    }
    return nullptr;
}

// Where a miss at `position` with `want` bytes asked (less than
// kDiskReadAhead) is read into, from where and how much: the whole of a
// small file; twice the last fill of a window the miss goes on from;
// otherwise a small window, or what is asked when more, in place of the
// window used least recently.
X_READ_WINDOW& chooseFill(X_FILE* f, int64_t position, int64_t size, int64_t want, int64_t& at, int64_t& length) {
    X_READ_WINDOW* slots = f->windows;
    if (size > 0 && size <= kWholeFileRead && position < size) {
        at = 0;
        length = size;
        return slots[0];
    }
    at = position;
    for (int i = 0; i < kReadWindows; ++i) {
        X_READ_WINDOW& w = slots[i];
        const int64_t end = w.offset + w.length;
        if (w.offset >= 0 && position >= end && position - end < static_cast<int64_t>(kScatteredReadAhead)) {
            length = std::max(std::min(2 * w.lastFill, static_cast<int64_t>(kDiskReadAhead)), want);
            return w;
        }
    }
    X_READ_WINDOW* oldest = &slots[0];
    for (int i = 1; i < kReadWindows; ++i) {
        if (slots[i].lastUse < oldest->lastUse) oldest = &slots[i];
    }
    length = std::max(static_cast<int64_t>(kScatteredReadAhead), want);
    return *oldest;
}

int64_t windowedRead(X_FILE* f, unsigned char* out, int64_t n) {
    const Place place = placeOf(f);
    int64_t& position = *place.position;
    if (position < 0) return 0;  // a memory position before the buffer reads as empty
    // A read whose own bytes would pass the budget takes nothing.
    const int64_t there = place.size >= 0 ? std::min(n, bytesLeft(position, place.size)) : n;
    if (!mayCharge(f, static_cast<uint64_t>(there))) return 0;
    int64_t done = 0;
    while (done < n) {
        if (X_READ_WINDOW* w = windowHolding(f, position)) {
            const int64_t piece = std::min(n - done, w->offset + w->length - position);
            if (!mayCharge(f, static_cast<uint64_t>(piece))) break;
            std::memcpy(out + done, w->bytes.get() + (position - w->offset), static_cast<size_t>(piece));
            f->cost.windowBytes += static_cast<uint64_t>(piece);
            w->lastUse = ++f->windowUses;
            done += piece;
            position += piece;
            continue;
        }
        const int64_t want = n - done;
        if (want >= static_cast<int64_t>(kDiskReadAhead)) {
            if (!mayCharge(f, readCharge(want))) break;
            const int64_t got = takeFromSource(f, out + done, want, position);
            if (got < 0) return done > 0 ? done : -1;
            done += got;
            position += got;
            break;
        }
        int64_t at = 0, length = 0;
        X_READ_WINDOW& w = chooseFill(f, position, place.size, want, at, length);
        if (!mayCharge(f, readCharge(length))) break;
        const size_t needed = std::max(static_cast<size_t>(length), kDiskReadAhead);
        if (w.capacity < static_cast<size_t>(length)) {
            w.bytes = std::make_unique_for_overwrite<unsigned char[]>(needed);
            w.capacity = needed;
        }
        const int64_t got = takeFromSource(f, w.bytes.get(), length, at);
        if (got <= 0 || position < at || at + got <= position) {
            w.offset = -1;
            w.length = 0;
            if (got < 0 && done == 0) return -1;
            break;
        }
        w.offset = at;
        w.length = got;
        w.lastFill = length;
        w.lastUse = ++f->windowUses;
    }
    return done;
}

void clearWindows(X_FILE* f) {
    for (X_READ_WINDOW& w : f->windows) {
        w.offset = -1;
        w.length = 0;
        w.lastFill = 0;
        w.lastUse = 0;
    }
    f->windowUses = 0;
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
    x_startBudget(f);
    return true;
}

void x_fmemopen(const void* buffer, int64_t length, X_FILE* f) {
    if (f == nullptr) return;
    x_fclose(f);
    f->kind = X_KIND_MEMORY;
    f->buffer = static_cast<const unsigned char*>(buffer);
    f->size = (buffer != nullptr && length > 0) ? length : 0;
    f->position = 0;
    x_startBudget(f);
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
    x_startBudget(f);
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
            const int64_t got = windowedRead(f, static_cast<unsigned char*>(buffer), n);
            return got <= 0 ? 0 : got / static_cast<int64_t>(itemSize);
        }
        if (f->stream == nullptr) return 0;
        {
            // The stream's own buffer is out of sight: what it hands over is
            // what is charged.
            const int64_t n = requestBytes(itemSize, itemCount);
            if (n < 0 || !mayCharge(f, static_cast<uint64_t>(n))) return 0;
            const size_t items = std::fread(buffer, itemSize, itemCount, f->stream);
            f->cost.windowBytes += static_cast<uint64_t>(items) * itemSize;
            return static_cast<int64_t>(items);
        }
    case X_KIND_MEMORY: {
        int64_t n = requestBytes(itemSize, itemCount);
        if (n <= 0 || f->buffer == nullptr) return 0;
        return std::max<int64_t>(0, windowedRead(f, static_cast<unsigned char*>(buffer), n));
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
            return windowedRead(f, &c, 1) == 1 ? c : -1;
        }
        if (f->stream == nullptr || !mayCharge(f, 1)) return -1;
        const int c = std::fgetc(f->stream);
        if (c != EOF) ++f->cost.windowBytes;
        return c;
    }
    case X_KIND_MEMORY: {
        unsigned char c = 0;
        return f->buffer != nullptr && windowedRead(f, &c, 1) == 1 ? c : -1;
    }
    case X_KIND_CAMERA: {
        PTP_FILE_STATE* s = f->ptp.get();
        if (s == nullptr || !s->camera) return -1;
        if (bytesLeft(s->position, static_cast<int64_t>(s->size)) == 0) return -1;
        unsigned char c = 0;
        return cameraDirectRead(f, *s, &c, 1) == 1 ? c : -1;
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
    clearWindows(f);
    f->cost = X_READ_COST();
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

uint64_t x_budgetFor(int64_t size) {
    if (size < 0) return UINT64_MAX;
    const uint64_t room = (UINT64_MAX - kReadBudgetConstant) / kReadBudgetFactor;
    if (static_cast<uint64_t>(size) > room) return UINT64_MAX;
    return kReadBudgetFactor * static_cast<uint64_t>(size) + kReadBudgetConstant;
}

void x_startBudget(X_FILE* f) {
    if (f == nullptr) return;
    f->cost = X_READ_COST();
    f->cost.budget = x_budgetFor(x_fsize(f));
}

void x_liftBudget(X_FILE* f) {
    if (f != nullptr) f->cost.budget = UINT64_MAX;
}

void x_allowRead(X_FILE* f, uint64_t bytes) {
    if (f == nullptr) return;
    // A read through the window costs at most its fills and what it hands
    // out (twice its bytes) and one more window.
    const uint64_t most = bytes > (UINT64_MAX - kDiskReadAhead) / 2 ? UINT64_MAX : 2 * bytes + kDiskReadAhead;
    X_READ_COST& c = f->cost;
    c.budget = most > UINT64_MAX - c.budget ? UINT64_MAX : c.budget + most;
}

bool x_chargeWork(X_FILE* f, uint64_t bytes) {
    if (f == nullptr) return true;
    if (!mayCharge(f, bytes)) return false;
    f->cost.workBytes += bytes;
    return true;
}

X_READ_COST x_readCost(const X_FILE* f) { return f != nullptr ? f->cost : X_READ_COST(); }

uint64_t x_readLeft(const X_FILE* f) {
    if (f == nullptr) return UINT64_MAX;
    const X_READ_COST& c = f->cost;
    if (c.limitReached || c.charged() >= c.budget) return 0;
    return c.budget - c.charged();
}

bool x_limitReached(const X_FILE* f) { return f != nullptr && f->cost.limitReached; }
