#pragma once

// Reading a stored file whole without ever waiting on it.

#include <string>

enum class ReadFileResult { Read, Missing, Failed };

// Reads the regular file at `path` into `contents`. The file is opened
// without blocking, so a FIFO or a device left where a stored file should be
// is refused at once instead of holding the caller until a writer comes.
// Missing: no entry of that name (or a parent that is not a folder).
// Failed: an entry is there but cannot be read; `problem` says why
// ("Permission denied", "a folder, not a file", "not a regular file", ...)
// and errno holds the cause.
ReadFileResult readRegularFile(const std::string &path, std::string &contents, std::string &problem);

// Opens the regular file at `path` for reading the same way: a descriptor,
// or -1 with `problem` and errno set (ENOENT for a missing file, EISDIR for a
// folder, EINVAL for a pipe, a device or a socket).
int openRegularFile(const std::string &path, std::string &problem);
