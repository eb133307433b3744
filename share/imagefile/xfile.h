// X_FILE: the one handle through which the image reader, the picture
// comparison and the engine's camera copy take bytes from an image, whether
// it lies on disk, in memory or on a camera attached over PTP, and where
// every byte they take is charged against the file's read budget. Sizes and
// positions are 64-bit throughout so a camera file of 4 GiB or more is read
// whole.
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
// A disk or memory source is read through two windows: the reader's small
// reads and seeks back and forth between a table and the values it names
// then cost one read of the source per stretch instead of a seek and a read
// each. A miss that goes on where a window ended refills that window with
// twice its last fill, up to kDiskReadAhead bytes; a miss anywhere else
// takes kScatteredReadAhead (or what is asked, if more) into the window used
// least recently, so a walk whose reads lie far apart takes little more than
// it asks for. A file of at most kWholeFileRead bytes is taken whole at the
// first miss. Reads of at least kDiskReadAhead go straight to the caller's
// buffer.
inline constexpr size_t kDiskReadAhead = 64 * 1024;
inline constexpr size_t kScatteredReadAhead = 2 * 1024;
inline constexpr int64_t kWholeFileRead = 64 * 1024;
inline constexpr int kReadWindows = 2;
// Camera reads shorter than this are served through the read-ahead cache.
inline constexpr uint64_t kPtpSmallRead = 501;

// Every read through a handle is charged where it takes bytes from the
// source, so no caller, present or later, can read more of a file than a
// few times its size, whatever the counts, offsets and lengths inside it
// claim: a source whose size is known may be charged kReadBudgetFactor
// times that size plus kReadBudgetConstant. The charge is the bytes taken
// from the source (window and cache fills, direct reads) plus the bytes
// handed out of the window or cache: the second part bounds a walk that
// goes over a small file held whole again and again as much as one that
// reads a large one.
inline constexpr uint64_t kReadBudgetFactor = 4;
inline constexpr uint64_t kReadBudgetConstant = 1u << 20;

struct X_READ_COST {
    uint64_t sourceBytes = 0;     // bytes taken from the source
    uint64_t sourceReads = 0;     // reads of the source (preads, copies out of memory, camera exchanges)
    uint64_t windowBytes = 0;     // bytes handed out of the window or cache without a read of the source
    uint64_t workBytes = 0;       // work counted on bytes already taken (x_chargeWork)
    // Every read of the source is charged at least kScatteredReadAhead
    // bytes (what a read that took less falls short of it is counted here),
    // so the budget bounds the number of reads as well as the bytes.
    uint64_t floorBytes = 0;
    uint64_t budget = UINT64_MAX; // the most charged() may reach
    // Set when a read was refused for the budget; every later read is
    // refused too, so whatever was walked then is known to be cut.
    bool limitReached = false;

    uint64_t charged() const { return sourceBytes + windowBytes + workBytes + floorBytes; }
};

// Read state of one camera file.
struct PTP_FILE_STATE {
    std::shared_ptr<CameraFileAccess> camera;
    uint32_t object = 0;
    uint64_t size = 0;
    int64_t position = 0;
    unsigned char cache[kPtpCacheSize] = {};
    int64_t cacheOffset = -1;  // file position of cache[0]; -1 when empty
};

// One window a disk or memory source is read through.
struct X_READ_WINDOW {
    std::unique_ptr<unsigned char[]> bytes;  // allocated at its first fill
    size_t capacity = 0;
    int64_t offset = -1;                     // file position of bytes[0]; -1 when empty
    int64_t length = 0;
    int64_t lastFill = 0;                    // bytes the last fill asked for
    uint64_t lastUse = 0;                    // when it last served a read
};

// Read state of one disk file opened by x_fopen.
struct DISK_FILE_STATE {
    int fd = -1;
    int64_t size = 0;                        // learned once when opened
    int64_t position = 0;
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
    X_READ_WINDOW windows[kReadWindows];     // disk (x_fopen) and memory
    uint64_t windowUses = 0;
    X_READ_COST cost;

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

// The read budget. x_fopen, x_fmemopen and ptp_open start it; a source whose
// size cannot be learned is read without one. A read that would pass it
// takes nothing more from the source, returns short and sets limitReached.
// Starts the count again from nothing, with the budget of the source's size
// (the start of a new walk over the same handle).
void x_startBudget(X_FILE* f);
// For a reader that takes each byte of the file once by construction (a
// copy, a byte-for-byte comparison): nothing it reads is refused. The
// reads are still counted.
void x_liftBudget(X_FILE* f);
// Makes room for one read of `bytes` that lie inside the file (a preview
// handed out whole): the budget grows by the most that read can cost.
void x_allowRead(X_FILE* f, uint64_t bytes);
// Counts work done on bytes already taken (text made from them) against
// the budget; false, with the limit marked, when it would pass it.
bool x_chargeWork(X_FILE* f, uint64_t bytes);
// What reads through the handle have cost since the budget started.
X_READ_COST x_readCost(const X_FILE* f);
// Bytes that may still be charged; 0 once the limit is reached.
uint64_t x_readLeft(const X_FILE* f);
bool x_limitReached(const X_FILE* f);
// The budget for a source of `size` bytes (UINT64_MAX for a negative size).
uint64_t x_budgetFor(int64_t size);

// stat for any source path. A camera path gets the camera's size and the
// current time as its three times, and never fails.
int x_stat(const char* path, struct stat* st);
