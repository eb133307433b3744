// X_FILE: the one handle through which the image reader and the engine's
// camera copy take bytes from an image, whether it lies on disk, in memory or
// on a camera attached over PTP. Sizes and positions are 64-bit throughout so a
// camera file of 4 GiB or more is read whole.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

// Paths that begin with this prefix name a file on the connected camera and
// are never looked up on disk.
inline constexpr const char kCameraPathPrefix[] = "ptp/";
bool x_isCameraPath(const char* path);

// What the file access layer needs from the camera-access object. The camera
// layer implements it and installs the shared instance with
// x_setCameraAccess(); tests install a fake.
class CameraFileAccess {
public:
    virtual ~CameraFileAccess() = default;
    // Looks up a camera file path (with its "ptp/" prefix). Returns 0 and fills
    // object and size when the camera lists it; otherwise a non-zero status,
    // object 0 and size 0.
    virtual int getForFile(const char* path, uint32_t* object, uint64_t* size) = 0;
    // Reads count bytes of the object's image data from offset into buffer.
    // Returns count when every byte was placed in the buffer, -1 otherwise.
    virtual int64_t read(uint32_t object, void* buffer, uint64_t count, uint64_t offset) = 0;
};

// The shared camera-access object (none until the camera layer or a test sets
// one). A handle keeps the object it opened with alive until x_fclose.
void x_setCameraAccess(std::shared_ptr<CameraFileAccess> access);
std::shared_ptr<CameraFileAccess> x_cameraAccess();

enum XFileKind : int { X_KIND_DISK = 0, X_KIND_MEMORY = 1, X_KIND_CAMERA = 2 };

inline constexpr size_t kPtpCacheSize = 2048;
// A disk file opened by x_fopen is read through a window of this many bytes:
// the reader's small reads and seeks back and forth within the first part of
// a file then cost one read of the disk instead of a seek and a read each.
// Reads of at least this size go straight to the caller's buffer.
inline constexpr size_t kDiskReadAhead = 64 * 1024;
// Camera reads shorter than this are served through the read-ahead cache.
inline constexpr uint64_t kPtpSmallRead = 501;

// Read state of one camera file.
struct PTP_FILE_STATE {
    std::shared_ptr<CameraFileAccess> camera;
    uint32_t object = 0;
    uint64_t size = 0;
    int64_t position = 0;
    unsigned char cache[kPtpCacheSize] = {};
    int64_t cacheOffset = -1;  // file position of cache[0]; -1 when empty
};

// Read state of one disk file opened by x_fopen.
struct DISK_FILE_STATE {
    int fd = -1;
    int64_t size = 0;                        // learned once when opened
    int64_t position = 0;
    std::unique_ptr<unsigned char[]> window; // kDiskReadAhead bytes
    int64_t windowOffset = -1;               // file position of window[0]; -1 when empty
    int64_t windowLength = 0;
};

// One open source. A fresh handle holds nothing (disk kind, no stream).
// The handle releases whatever it still holds when it is destroyed.
struct X_FILE {
    int kind = X_KIND_DISK;
    FILE* stream = nullptr;                  // disk: a stream the caller handed in
    std::unique_ptr<DISK_FILE_STATE> disk;   // disk: a file x_fopen opened
    const unsigned char* buffer = nullptr;   // memory (not owned)
    int64_t size = 0;                        // memory: buffer length
    int64_t position = 0;                    // memory: read position
    std::unique_ptr<PTP_FILE_STATE> ptp;     // camera

    X_FILE() = default;
    X_FILE(const X_FILE&) = delete;
    X_FILE& operator=(const X_FILE&) = delete;
    ~X_FILE();

    // True when a stream, buffer or camera state is attached.
    bool isOpen() const;
};

// Opens path read-only: a camera file path through the camera-access object,
// anything else as a disk file. False when it cannot be opened; the handle
// then holds nothing. Any earlier source of the handle is released first.
bool x_fopen(const char* path, X_FILE* f);
// Makes the handle a memory handle over (buffer, length); the buffer stays
// the caller's and must outlive the handle's use.
void x_fmemopen(const void* buffer, int64_t length, X_FILE* f);
// Makes the handle a camera file. True when the camera gives a size other
// than 0. On false the state stays attached until x_fclose.
bool ptp_open(const char* path, X_FILE* f);

// Disk: items read. Memory and camera: bytes read (item size x item count
// requested), or -1 for a failed camera read.
int64_t x_fread(void* buffer, size_t itemSize, size_t itemCount, X_FILE* f);
// whence: SEEK_SET, SEEK_CUR, SEEK_END. Memory and camera seeks never fail.
int x_fseek(X_FILE* f, int64_t offset, int whence);
int64_t x_ftell(X_FILE* f);
// The next byte (0-255), or -1 at or after the end.
int x_fgetc(X_FILE* f);
// Releases what the handle holds; the handle itself stays usable.
int x_fclose(X_FILE* f);
// The size of an open source in bytes, or -1 when it cannot be learned.
// The read position is left where it was.
int64_t x_fsize(X_FILE* f);

// stat for any source path. A camera path gets the camera's size and the
// current time as its three times, and never fails.
int x_stat(const char* path, struct stat* st);
