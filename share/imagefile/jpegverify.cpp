#include "share/imagefile/jpegverify.h"

#include <csetjmp>
#include <cstdio>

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
};

} // namespace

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

    jpeg_decompress_struct cinfo;
    JumpingErrorManager jerr;
    cinfo.err = jpeg_std_error(&jerr.pub);
    jerr.pub.error_exit = my_error_exit;
    jerr.standard_emit = jerr.pub.emit_message;
    jerr.pub.emit_message = stop_at_warning;
    jerr.pub.output_message = keep_message;
    jerr.messages = decoderMessages;

    if (setjmp(jerr.setjmp_buffer)) {
        jpeg_destroy_decompress(&cinfo);
        std::fclose(infile);
        return false;
    }

    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, infile);
    (void)jpeg_read_header(&cinfo, TRUE);
    (void)jpeg_start_decompress(&cinfo);

    JDIMENSION rowSamples = cinfo.output_width * static_cast<JDIMENSION>(cinfo.output_components);
    JSAMPARRAY row =
        (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, rowSamples, 1);
    while (cinfo.output_scanline < cinfo.output_height)
        (void)jpeg_read_scanlines(&cinfo, row, 1);

    (void)jpeg_finish_decompress(&cinfo);
    bool clean = jerr.pub.num_warnings == 0;
    jpeg_destroy_decompress(&cinfo);
    std::fclose(infile);
    return clean;
}
