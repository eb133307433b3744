// One image of an ingestion: its source name split into the folder relative
// to the source root, the base name and the extension, plus the new name and
// place the naming step gives it.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

class Ingestion;

inline constexpr size_t kEnginePathSize = 1000;
inline constexpr size_t kEngineNameLimit = 200;
// The failure of a path the engine's fixed limits cannot hold.
inline constexpr char kPathTooLong[] = "path too long";

class Image {
public:
    explicit Image(Ingestion& ingestion) : ingestion_(ingestion) {}

    // Fills name, extension and folder from a full source path below `root`.
    bool set(const char* root, const char* path, const char** message);

    // The full source path under `root`, however long.
    std::string fullSourcePath(const char* root) const;
    // Rebuilds the full source path (also kept as sourcePath).  nameStart and
    // extensionStart, when given, receive offsets into `out`.
    bool makeSrcFullPath(const char* root, std::string& out, size_t* nameStart,
                         size_t* extensionStart, const char** message);

    // Under clearance: size and time, running number, new name, folder.
    bool makePaths(const char** message);
    // Keeps the new name within the limits of a name and notes in
    // nameProblem what had to change.
    void noteNameProblems();
    // The first copy's path under `root`, making its folders.
    bool makeTargetPath(const char* root, std::string& out, const char** message);
    bool storeUpdatedTargetPath(const std::string& path, const char** message);
    bool doFirstCopy(const char** message);
    // The file name the naming format made, before any number a clash
    // adds: a copy that meets another picture under a root searches from
    // it, so it meets its own picture wherever that stands there.
    std::string nameAsMade() const;

    Ingestion& ingestion() const { return ingestion_; }

    std::string name;          // base name, without the last "." and what follows
    std::string extension;     // after the last "."; empty when there is none
    std::string folder;        // relative to the source root; empty directly in it
    std::string sourcePath;
    std::string targetPath;
    std::string newName;
    std::string targetFolder;  // relative to the first root; "." for the root itself
    int64_t size = 0;
    int64_t modTime = 0;
    std::string imageNumber;   // at most 7 characters
    int index = 0;
    // Why the new name is not the one the format gave (a "\" in the source
    // name, a name too long); empty when it is.
    std::string nameProblem;
    // The destination a failure is about when the source is not to blame (a
    // destination path too long); empty otherwise.
    std::string failedDestination;
    // Naming failed: the image takes no further step.
    bool failed = false;
    // The first root held this image already (a duplicate): targetPath
    // names that file, which the second copies start from.
    bool firstCopyExisted = false;

private:
    // The picture stands under the first root already, at `target`: with a
    // backup the other roots still get theirs from it, unless they hold it
    // too, and the second copies tell whether it was copied at all.  A copy
    // another slot of this batch made is that slot's to carry on; the run
    // hears at its end whether it stands under every root.
    bool keepDuplicateAt(const std::string& target, const char** message);

    Ingestion& ingestion_;
    // newName as the format made it, kept once a numbered name replaces it.
    std::string madeName_;
};

class ImageArray {
public:
    bool add(std::unique_ptr<Image> image, Image** stored = nullptr);
    int count() const { return static_cast<int>(items_.size()); }
    Image& at(int i) { return *items_[static_cast<size_t>(i)]; }
    const Image& at(int i) const { return *items_[static_cast<size_t>(i)]; }
    // Modification time of the first image; 0 when empty or unreadable.
    int64_t getTime(const char* root) const;

private:
    std::vector<std::unique_ptr<Image>> items_;
};
