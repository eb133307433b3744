#pragma once

// Verification of a copied JPEG by decoding it whole with libjpeg.

#include <cstddef>
#include <string>

// True when the file at `path` decodes to its last scan line without a fatal
// error and without any warning (corrupt data, a file cut short, stray bytes
// before a marker). False otherwise, and when the file cannot be opened.
// libjpeg's own messages ("Premature end of JPEG file"), one line each, are
// appended to `decoderMessages` when it is given and never written to the
// process's standard error; the caller words the report. Safe to call from
// several threads at once: every call has its own decompressor and error
// manager.
//
// A baseline file is decoded row by row in little memory. A progressive one
// (any file of several scans) needs its whole image's coefficients at once,
// 128 bytes per 8x8 block (82 MB for 27 megapixels), so decodes that run at
// the same time share a process-wide budget for those buffers: a decode whose
// buffer would pass it waits until earlier ones have finished, and one whose
// buffer is larger than the whole budget waits to be decoded alone.
//
// What a decode needs is told from the header first (jpegdecodecost.h). A
// file whose frame has more blocks than its size codes (a frame header
// claiming dimensions its data cannot fill), whose scans would visit more
// blocks than its bits allow, or whose decode would need more memory than
// one decode may hold (kJpegDecodeCeiling), is not decoded: the result is
// false and one line giving the reason and the sizes goes to
// `decoderMessages`.
bool checkjpeg(const char *path, std::string *decoderMessages = nullptr);

// The budget for whole-image coefficient buffers of decodes at once.
inline constexpr std::size_t kJpegDecodeBudget = std::size_t{256} << 20;
// Changes the budget (tests); 0 puts the default back.
void jpegVerifySetBudget(std::size_t bytes);
// The largest total of coefficient buffers held at once since the last call
// (tests).
std::size_t jpegVerifyTakePeakHeld();

// The decoder behind checkjpeg.
bool read_JPEG_file(const char *path, std::string *decoderMessages = nullptr);
