// Turns planned discs into disc trees: each planned folder's files under
// their relative paths, split folders on each of their discs, the root's
// files in the disc root. No Qt.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "share/platform/discrecorder.h"

struct Disc;

class BurnDiscBuilder {
public:
    static constexpr int kMaxDiscs = 200;
    static constexpr std::size_t kMaxFileName = 199;

    // Discs are named VOLUMEBASE_001, VOLUMEBASE_002, ...; file paths are
    // relative to `root`.
    BurnDiscBuilder(std::string volumeBase, std::string root);

    // Builds one tree per planned disc that holds a file (a planned disc
    // without files yields none). False with the message when a name is too
    // long, the discs are too many or a file cannot be added.
    bool build(int numPlanned, const Disc* planned, std::string* msg);

    // Puts a copy of the log captured since the ingestion began in the root
    // of every disc: the capture is made once per disc and each copy is
    // frozen in a folder of its own under `scratchFolder`, since the capture
    // file itself is rewritten for the next disc. Discs stay without it when
    // the log is not open or a copy cannot be made.
    void addLogCopies(const std::string& scratchFolder);

    std::vector<std::unique_ptr<DiscImage>>& discs() { return discs_; }

private:
    bool addFile(const std::string& relativePath, bool* newDisc, std::string* msg);

    std::string volumeBase_;
    std::string root_;
    std::vector<std::unique_ptr<DiscImage>> discs_;
};
