#pragma once

// Verification of a copied JPEG by decoding it whole with libjpeg.

#include <string>

// True when the file at `path` decodes to its last scan line without a fatal
// error and without any warning (corrupt data, a file cut short, stray bytes
// before a marker). False otherwise, and when the file cannot be opened.
// libjpeg's own messages ("Premature end of JPEG file"), one line each, are
// appended to `decoderMessages` when it is given and never written to the
// process's standard error; the caller words the report. Safe to call from
// several threads at once: every call has its own decompressor and error
// manager.
bool checkjpeg(const char *path, std::string *decoderMessages = nullptr);

// The decoder behind checkjpeg.
bool read_JPEG_file(const char *path, std::string *decoderMessages = nullptr);
