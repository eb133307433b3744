// Disc recording over libisofs and libburn, in this process: the tree of one
// disc (an ISO 9660 level 3 image with Rock Ridge and Joliet, built from file
// references), the drives the system offers, a "stdio:" address for an image
// file, and the asynchronous write that the caller polls.
//
// Everything here runs on the caller's thread except the write itself, which
// libburn runs on its own thread; the caller polls `RecorderDrive::busy`.
// libburn is never asked to install signal handlers.
//
// `DiscRecorder`, `RecorderDrive` and `DiscTrack` are interfaces so that a
// test can stand between the burn's controller and the libraries (a write or
// a track that fails on purpose). `LibburnRecorder` is the real one.
#pragma once

#include <memory>
#include <string>
#include <vector>

// Makes libisofs and libburn ready once per process (later calls do nothing).
// False with `error` set when either library cannot start.
bool discrecorder_init(std::string* error);
// Shuts both libraries down at quit, after every drive was released.
void discrecorder_finish();

class LibburnRecorder;

// The directory tree of one disc. Files are references: their bytes are read
// when the disc is written, so a file that is gone by then fails that write.
class DiscImage {
public:
    // An empty tree whose volume id is `volumeId` (for example "57A_001").
    static std::unique_ptr<DiscImage> create(const std::string& volumeId, std::string* error);
    ~DiscImage();
    DiscImage(const DiscImage&) = delete;
    DiscImage& operator=(const DiscImage&) = delete;

    const std::string& volumeId() const;

    // Adds the file, symbolic link or special file at `sourcePath` as
    // `relativePath` ("a/b/name"; a leading "/" is no component), making the
    // folders above it. A name already present in its folder is kept as it
    // is. False with the library's message when the file cannot be added
    // (for example when it no longer exists).
    bool addFile(const std::string& relativePath, const std::string& sourcePath, std::string* error);

    // How many files were added (folders not counted).
    int fileCount() const;

    // Every path in the tree, folders with a trailing "/", in tree order.
    std::vector<std::string> paths() const;

    struct Impl;

private:
    friend class LibburnRecorder;
    explicit DiscImage(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// One disc ready to be written: the image's byte stream as a libburn track
// in a session of its own. It is written at most once; a new attempt needs a
// new track.
class DiscTrack {
public:
    virtual ~DiscTrack() = default;
};

// What a drive holds.
enum class MediumStatus { Unknown, Blank, Empty, Appendable, Full, Unsuitable };

struct MediumInfo {
    int profile = 0;          // MMC profile number; 0xFFFF for an image file
    std::string profileName;  // libburn's name, e.g. "DVD+RW", "stdio file"
    MediumStatus status = MediumStatus::Unknown;
};

struct DriveDescription {
    std::string address;  // for `DiscRecorder::openDrive`, e.g. "/dev/sr0"
    std::string name;     // vendor and product as the drive reports them
};

// A drive held for this process until the object goes away, which releases
// it and ejects the medium.
class RecorderDrive {
public:
    virtual ~RecorderDrive() = default;
    virtual MediumInfo medium() = 0;
    // Starts writing `track` (which must outlive the write). False with the
    // reason when the write could not be started.
    virtual bool startWrite(DiscTrack& track, std::string* error) = 0;
    // True while the write runs; `fraction` (may be null) gets its progress
    // from 0 to 1.
    virtual bool busy(double* fraction) = 0;
    // Asks the running write to stop; `busy` turns false once it has.
    virtual void cancel() = 0;
    // After the write: true when it completed; else false with libburn's and
    // libisofs's messages about it.
    virtual bool wroteWell(std::string* error) = 0;
};

class DiscRecorder {
public:
    virtual ~DiscRecorder() = default;
    // The optical drives of the system (none on many machines).
    virtual std::vector<DriveDescription> scanDrives() = 0;
    // Takes the drive at `address`: a device address from `scanDrives` or
    // "stdio:" and a file path. Null with libburn's message when it cannot.
    virtual std::unique_ptr<RecorderDrive> openDrive(const std::string& address, std::string* error) = 0;
    // The track of `image` (which must outlive it). Null with the reason when
    // the image cannot be laid out.
    virtual std::unique_ptr<DiscTrack> makeTrack(DiscImage& image, std::string* error) = 0;
};

class LibburnRecorder : public DiscRecorder {
public:
    std::vector<DriveDescription> scanDrives() override;
    std::unique_ptr<RecorderDrive> openDrive(const std::string& address, std::string* error) override;
    std::unique_ptr<DiscTrack> makeTrack(DiscImage& image, std::string* error) override;
};
