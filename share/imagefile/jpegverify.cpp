#include "share/imagefile/jpegverify.h"

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <mutex>

#include <jpeglib.h>

#include "share/imagefile/jpegdecodecost.h"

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

// Counts the blocks each scan visits as the scans begin, and stops the
// decode (by the error manager's jump) once they pass what the file allows.
struct ScanWork {
    jpeg_progress_mgr pub; // first, so the library's pointer is also ours
    int scan;              // the last scan counted
    uint64_t visits;
    uint64_t bound;
    uint64_t fileBytes;
};

// The bytes of the decode budget held by the calls now decoding. A buffer
// larger than the whole budget (one decode's memory has its own ceiling,
// checked before) is held alone: it waits until no other decode holds any,
// and no decode begins while it waits, so it is not passed over for ever.
class DecodeBudget {
public:
    // Waits until `bytes` fit, or can be held alone, and takes them.
    void take(std::size_t bytes) {
        if (bytes == 0)
            return;
        std::unique_lock lock(mutex_);
        if (bytes > limit_) {
            ++waitingAlone_;
            freed_.wait(lock, [&] { return held_ == 0; });
            --waitingAlone_;
        } else {
            freed_.wait(lock, [&] { return waitingAlone_ == 0 && held_ + bytes <= limit_; });
        }
        held_ += bytes;
        peak_ = std::max(peak_, held_);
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
    int waitingAlone_ = 0;  // decodes waiting to hold a buffer larger than the budget
};

DecodeBudget &decodeBudget() {
    static DecodeBudget budget;
    return budget;
}

// Why a file is not decoded: its claimed frame has more blocks than the file
// codes, or needs more memory than one decode may hold (or than the file
// allows). Words for the job log, beside libjpeg's own.
std::string refusal(const JpegDecodeCost &cost, uint64_t fileBytes) {
    const uint64_t needed = cost.rowByRow();
    const std::string frame = "Not decoded: its " + std::to_string(cost.width) + " x " + std::to_string(cost.height);
    if (!jpegBlocksFitFile(cost.blocks, fileBytes))
        return frame + " frame has " + std::to_string(cost.blocks) + " blocks to decode; a " +
               std::to_string(fileBytes) + "-byte file codes at most " + std::to_string(jpegBlocksBound(fileBytes));
    const std::string text = frame + " frame would need " + std::to_string(needed) + " bytes to decode; ";
    if (needed > kJpegDecodeCeiling)
        return text + "one decode may hold at most " + std::to_string(kJpegDecodeCeiling);
    return text + "a " + std::to_string(fileBytes) + "-byte file allows " + std::to_string(jpegDecodeBound(fileBytes));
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

// Called before each step of the decode; a scan is counted when first seen.
static void count_scan_work(j_common_ptr common) {
    auto *cinfo = reinterpret_cast<j_decompress_ptr>(common);
    auto *work = reinterpret_cast<ScanWork *>(cinfo->progress);
    if (cinfo->input_scan_number == work->scan)
        return;
    work->scan = cinfo->input_scan_number;
    work->visits += jpegBlocksInScan(cinfo);
    if (work->visits <= work->bound)
        return;
    auto *err = reinterpret_cast<JumpingErrorManager *>(cinfo->err);
    if (err->messages != nullptr)
        err->messages->append("Not decoded past scan " + std::to_string(work->scan) + ": its scans visit " +
                              std::to_string(work->visits) + " blocks; a " + std::to_string(work->fileBytes) +
                              "-byte file codes at most " + std::to_string(work->bound) + "\n");
    std::longjmp(err->setjmp_buffer, 1);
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
    ScanWork work{};
    work.pub.progress_monitor = count_scan_work;

    if (setjmp(jerr.setjmp_buffer)) {
        jpeg_destroy_decompress(&cinfo);
        decodeBudget().give(jerr.budgetHeld);
        std::fclose(infile);
        return false;
    }

    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, infile);
    (void)jpeg_read_header(&cinfo, TRUE);
    // Decided before the decompressor allocates anything in proportion to
    // the frame (jpeg_start_decompress): a frame claiming far more than the
    // file's data can fill, or a file of more scans than its bits can take,
    // is not decoded at all, and the coefficient buffer is taken from the
    // budget here and given back once the decompressor is destroyed.
    {
        const JpegDecodeCost cost = jpegDecodeCostOfHeader(&cinfo);
        struct stat info {};
        const uint64_t fileBytes = fstat(fileno(infile), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
        std::string refused;
        if (!jpegDecodeBoundedByFile(cost, cost.rowByRow(), fileBytes)) {
            refused = refusal(cost, fileBytes);
        } else if (cost.multiScan) {
            const uint64_t bound = jpegScanVisitsBound(fileBytes);
            const uint64_t visits = jpegScanVisitsOfFile(fileno(infile), cost, bound);
            if (visits > bound)
                refused = "Not decoded: its scans visit at least " + std::to_string(visits) + " blocks; a " +
                          std::to_string(fileBytes) + "-byte file codes at most " + std::to_string(bound);
        }
        if (!refused.empty()) {
            if (decoderMessages != nullptr)
                decoderMessages->append(refused + "\n");
            jpeg_destroy_decompress(&cinfo);
            std::fclose(infile);
            return false;
        }
        decodeBudget().take(cost.coefficientBytes);
        jerr.budgetHeld = cost.coefficientBytes;
        work.bound = jpegScanVisitsBound(fileBytes);
        work.fileBytes = fileBytes;
        cinfo.progress = &work.pub;
    }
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
