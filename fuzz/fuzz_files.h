// Files for the fuzz targets whose parsers read from the disk: one private
// folder per process, and the input written to a file in it.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// A folder made once per process under /tmp, named after `target`; the
// targets remove their files after each input, and the folder goes when the
// process ends.
inline const std::string& fuzzFolder(const char* target) {
  static std::string path;
  if (path.empty()) {
    std::string pattern = std::string("/tmp/fv_") + target + ".XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) __builtin_trap();
    path = pattern;
    std::atexit([] { ::rmdir(path.c_str()); });
  }
  return path;
}

// Writes `size` bytes to `path`, replacing what was there.
inline void writeFuzzFile(const std::string& path, const void* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) __builtin_trap();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) __builtin_trap();
  std::fclose(f);
}

// The whole of the file at `path`; empty when it cannot be read.
inline std::string readFuzzFile(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char block[4096];
    for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) text.append(block, n);
    std::fclose(f);
  }
  return text;
}
