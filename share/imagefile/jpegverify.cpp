#include "share/imagefile/jpegverify.h"

#include <algorithm>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <mutex>

#include <jpeglib.h>

// libjpeg reports a fatal error through the error manager's error_exit, which
// must not return. It leaves by longjmp back into read_JPEG_file, and so does
// the first warning. Nothing with
// a destructor lives between the setjmp and any longjmp, so the jump skips no
// C++ clean-up; the file and the decompressor are released by hand on both
// paths.

namespace {

struct JumpingErrorManager {
    jpeg_error_mgr pub; // first, so the library's pointer is also ours
    std::jmp_buf setjmp_buffer;
    void (*standard_emit)(j_common_ptr, int);
    std::string *messages; // where libjpeg's texts go; none: dropped
    volatile std::size_t budgetHeld; // bytes of the decode budget this call holds (read after a long jump)
};

// The bytes of the decode budget held by the calls now decoding.
class DecodeBudget {
public:
    // Waits until `bytes` (at most the whole budget) fit, takes them and
    // returns what was taken.
    std::size_t take(std::size_t bytes) {
        std::unique_lock lock(mutex_);
        bytes = std::min(bytes, limit_);
        freed_.wait(lock, [&] { return held_ + bytes <= limit_; });
        held_ += bytes;
        peak_ = std::max(peak_, held_);
        return bytes;
    }
    void give(std::size_t bytes) {
        if (bytes == 0)
            return;
        {
            std::lock_guard lock(mutex_);
            held_ -= bytes;
        }
        freed_.notify_all();
    }
    void setLimit(std::size_t bytes) {
        {
            std::lock_guard lock(mutex_);
            limit_ = bytes != 0 ? bytes : kJpegDecodeBudget;
        }
        freed_.notify_all();
    }
    std::size_t takePeak() {
        std::lock_guard lock(mutex_);
        const std::size_t peak = peak_;
        peak_ = held_;
        return peak;
    }

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    std::size_t limit_ = kJpegDecodeBudget;
    std::size_t held_ = 0;
    std::size_t peak_ = 0;
};

DecodeBudget &decodeBudget() {
    static DecodeBudget budget;
    return budget;
}

// The whole-image coefficient buffer the decompressor will allocate for a
// file of several scans, as its coefficient controller sizes it; 0 for a
// file it decodes row by row.
std::size_t coefficientBufferBytes(j_decompress_ptr cinfo) {
    if (!jpeg_has_multiple_scans(cinfo))
        return 0;
    std::size_t total = 0;
    for (int ci = 0; ci < cinfo->num_components; ++ci) {
        const jpeg_component_info &c = cinfo->comp_info[ci];
        const std::size_t h = static_cast<std::size_t>(std::max(1, c.h_samp_factor));
        const std::size_t v = static_cast<std::size_t>(std::max(1, c.v_samp_factor));
        const std::size_t columns = (static_cast<std::size_t>(c.width_in_blocks) + h - 1) / h * h;
        const std::size_t rows = (static_cast<std::size_t>(c.height_in_blocks) + v - 1) / v * v;
        total += columns * rows * sizeof(JBLOCK);
    }
    return total;
}

} // namespace

void jpegVerifySetBudget(std::size_t bytes) { decodeBudget().setLimit(bytes); }

std::size_t jpegVerifyTakePeakHeld() { return decodeBudget().takePeak(); }

extern "C" {
// libjpeg's texts go to the caller, never to the process's standard error.
static void keep_message(j_common_ptr cinfo) {
    auto *err = reinterpret_cast<JumpingErrorManager *>(cinfo->err);
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    if (err->messages != nullptr) {
        err->messages->append(text);
        err->messages->push_back('\n');
    }
}

static void my_error_exit(j_common_ptr cinfo) {
    auto *err = reinterpret_cast<JumpingErrorManager *>(cinfo->err);
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(err->setjmp_buffer, 1);
}

// The first warning already decides the result, so decoding stops there: a
// damaged file with huge dimensions is not decoded to its end for nothing.
static void stop_at_warning(j_common_ptr cinfo, int msg_level) {
    auto *err = reinterpret_cast<JumpingErrorManager *>(cinfo->err);
    if (msg_level >= 0) {
        err->standard_emit(cinfo, msg_level);
        return;
    }
    (*cinfo->err->output_message)(cinfo);
    cinfo->err->num_warnings++;
    std::longjmp(err->setjmp_buffer, 1);
}
}

bool checkjpeg(const char *path, std::string *decoderMessages) { return read_JPEG_file(path, decoderMessages); }

bool read_JPEG_file(const char *path, std::string *decoderMessages) {
    if (path == nullptr)
        return false;
    FILE *infile = std::fopen(path, "rb");
    if (infile == nullptr)
        return false;
    // The decoder asks for 4 KiB at a time; reading the file in larger blocks
    // spares a system call for each of them.
    std::setvbuf(infile, nullptr, _IOFBF, 256 * 1024);

    jpeg_decompress_struct cinfo;
    JumpingErrorManager jerr;
    cinfo.err = jpeg_std_error(&jerr.pub);
    jerr.pub.error_exit = my_error_exit;
    jerr.standard_emit = jerr.pub.emit_message;
    jerr.pub.emit_message = stop_at_warning;
    jerr.pub.output_message = keep_message;
    jerr.messages = decoderMessages;
    jerr.budgetHeld = 0;

    if (setjmp(jerr.setjmp_buffer)) {
        jpeg_destroy_decompress(&cinfo);
        decodeBudget().give(jerr.budgetHeld);
        std::fclose(infile);
        return false;
    }

    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, infile);
    (void)jpeg_read_header(&cinfo, TRUE);
    // Taken before the decompressor allocates the buffer in
    // jpeg_start_decompress, given back once it is destroyed.
    jerr.budgetHeld = decodeBudget().take(coefficientBufferBytes(&cinfo));
    (void)jpeg_start_decompress(&cinfo);

    JDIMENSION rowSamples = cinfo.output_width * static_cast<JDIMENSION>(cinfo.output_components);
    JSAMPARRAY row =
        (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, rowSamples, 1);
    while (cinfo.output_scanline < cinfo.output_height)
        (void)jpeg_read_scanlines(&cinfo, row, 1);

    (void)jpeg_finish_decompress(&cinfo);
    bool clean = jerr.pub.num_warnings == 0;
    jpeg_destroy_decompress(&cinfo);
    decodeBudget().give(jerr.budgetHeld);
    std::fclose(infile);
    return clean;
}
