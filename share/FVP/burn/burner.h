// Burn planning: which folders go on which disc, and how a folder larger than
// a disc is cut into segments. The burn itself is a separate step behind
// `DiscBurnStep` (the disc recorder of the application).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class StringArray;

// One folder, or one segment of a folder, on a disc: its path relative to
// the burn root (empty for the root itself) and the names of its files in
// listing order.
struct DiscFolder {
    std::string name;
    std::vector<std::string> files;
    std::int64_t size = 0;
};

struct Disc {
    std::vector<std::unique_ptr<DiscFolder>> folders;
    std::int64_t bytes = 0;

    int count() const { return static_cast<int>(folders.size()); }
    void reset() {
        folders.clear();
        bytes = 0;
    }
};

// Burns planned discs. `volumeBase` names the discs ("Disc", or the
// ingestion number and a letter such as "57A"); `standalone` is true when
// the user chose the folders (no log copy goes on the discs). False with
// `msg` set when the discs could not be set up.
class DiscBurnStep {
public:
    virtual ~DiscBurnStep() = default;
    virtual bool burn(const char* label, const char* volumeBase, const char* root, int numDiscs,
                      const Disc* discs, bool standalone, const char** msg) = 0;
};

// The burn step Burner uses unless it is given one; the application sets it
// once at start-up. Null (the default) makes every burn fail with
// "Error burning disc(s).".
void setDiscBurnStep(DiscBurnStep* step);

class Burner {
public:
    static constexpr int kMaxDiscs = 200;
    static constexpr int kMaxSegments = 200;
    static constexpr std::size_t kMaxFileName = 199;
    static constexpr std::int64_t kDiscCapacity = 4600000000LL;

    explicit Burner(std::int64_t capacity, DiscBurnStep* step = nullptr);
    ~Burner();
    Burner(const Burner&) = delete;
    Burner& operator=(const Burner&) = delete;

    // Plans `folders` (absolute paths; sorted in place, "\" made "/") onto
    // discs relative to `root` and hands the plan to the burn step. With
    // `addSubfolders` every folder below each listed one is added first.
    // True when there was nothing to burn or the burn ran.
    bool Go(const char* label, int discNumber, const char* root, StringArray* folders, bool addSubfolders,
            const char** msg);

    // The plan of the last Go.
    int numDiscs() const { return numDiscs_; }
    const Disc& disc(int i) const { return discs_[static_cast<std::size_t>(i)]; }
    std::int64_t capacity() const { return capacity_; }

    // The volume base name: "Disc" for a number of 0 or less, else the
    // number and "A" for primary folders or "B" for any other kind.
    static std::string volumeBaseName(const char* label, int discNumber);
    // `path` relative to `root`, when it lies under it (at a path component
    // boundary); else the whole path.
    static std::string relativeName(const std::string& path, const std::string& root);

private:
    struct Cut {
        std::size_t files;
        std::int64_t size;
    };
    bool placeFolder(const std::string& path, const std::string& root, const char** msg);
    bool scanFolder(const std::string& path, const std::string& root, std::int64_t room,
                    std::unique_ptr<DiscFolder>* folder, std::vector<Cut>* segments, const char** msg);
    bool splitSegments(std::unique_ptr<DiscFolder> folder, const std::vector<Cut>& segments,
                       std::vector<std::unique_ptr<DiscFolder>>* out, const char** msg);

    std::vector<Disc> discs_;
    int numDiscs_ = 0;
    std::int64_t capacity_;
    DiscBurnStep* step_;
};
