// Builders for ingestion tests: a card (or any folder tree) of image files
// with chosen contents and modification times, and the 31-entry argument
// vector with sensible defaults for a run without backup.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "share/FVP/ingest/ingestion_args.h"

namespace fvtest {

// Writes `bytes` at root/relPath (making its folders) and gives it `mtime`.
bool writeCardFile(const std::string& root, const std::string& relPath, const std::string& bytes,
                   time_t mtime);
// Makes the folders `components` below `root` one level at a time, so the
// chain may be deeper than any path the system takes whole, and writes
// `bytes` there as `fileName` with `mtime`.
bool writeDeepCardFile(const std::string& root, const std::vector<std::string>& components,
                       const std::string& fileName, const std::string& bytes, time_t mtime);
// Removes `root` and everything below it, however deep (TempFolder's own
// removal walks whole paths and stops at the system's path limit).
bool removeDeepTree(const std::string& root);
// A file of `size` bytes whose content depends on `seed`, written in blocks.
bool writeSizedFile(const std::string& path, long long size, unsigned seed, time_t mtime);
// The whole content of a file ("" when it cannot be read).
std::string readWholeFile(const std::string& path);
// Every regular file below root, as paths relative to it, sorted.
std::vector<std::string> listTree(const std::string& root);

// The argument vector of an ingestion into `primary`, without backup, every
// optional step off, running numbers as image numbers.
class IngestionArgsBuilder {
public:
    IngestionArgsBuilder(const std::string& source, const std::string& primary);
    IngestionArgsBuilder& set(IngestionArg which, const std::string& value);
    IngestionArgsBuilder& files(const std::vector<std::string>& paths);
    IngestionArgs build() const { return args_; }

private:
    IngestionArgs args_;
};

}  // namespace fvtest
