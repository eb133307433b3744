#include "share/imagefile/jpegdecodecost.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>

#include <jpeglib.h>
#include <jerror.h>

// libjpeg reports a header it cannot read through error_exit, which must not
// return; it leaves by longjmp back into jpegDecodeCost. Nothing with a
// destructor lives between the setjmp and the jump, and the decompressor is
// released by hand on both paths.

namespace {

constexpr uint64_t kSaturated = std::numeric_limits<uint64_t>::max();

uint64_t times(uint64_t a, uint64_t b) {
    uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? kSaturated : product;
}

uint64_t plus(uint64_t a, uint64_t b) {
    uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? kSaturated : sum;
}

uint64_t roundedUp(uint64_t value, uint64_t step) {
    step = std::max<uint64_t>(step, 1);
    return times((value + step - 1) / step, step);
}

struct ProbeErrorManager {
    jpeg_error_mgr pub;  // first, so the library's pointer is also ours
    std::jmp_buf jump;
    bool ranOut;  // the bytes ended inside the header
};

} // namespace

extern "C" {
static void probeErrorExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ProbeErrorManager *>(cinfo->err)->jump, 1);
}
// Warnings about the header (stray bytes before a marker) do not change its
// sizes; verification and the decoders report them themselves. Bytes that
// end inside the header do: libjpeg then reads on into a made-up end of
// image, and nothing it tells after that is the file's.
static void probeWarning(j_common_ptr cinfo, int msg_level) {
    if (msg_level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF)
        reinterpret_cast<ProbeErrorManager *>(cinfo->err)->ranOut = true;
}
}

uint64_t JpegDecodeCost::wholePicture() const { return plus(coefficientBytes, pictureBytes); }

uint64_t JpegDecodeCost::rowByRow() const { return plus(coefficientBytes, rowBytes); }

JpegDecodeCost jpegDecodeCostOfHeader(jpeg_decompress_struct *cinfo, unsigned pixelBytes) {
    JpegDecodeCost cost;
    jpeg_calc_output_dimensions(cinfo);
    cost.known = true;
    cost.multiScan = jpeg_has_multiple_scans(cinfo) != FALSE;
    cost.width = cinfo->image_width;
    cost.height = cinfo->image_height;
    cost.components = cinfo->num_components;
    cost.outputWidth = cinfo->output_width;
    cost.outputHeight = cinfo->output_height;
    cost.outputComponents = cinfo->output_components;
    // As the decoder's coefficient controller sizes it: each component's
    // blocks, rounded up to whole MCUs.
    for (int ci = 0; ci < cinfo->num_components; ++ci) {
        const jpeg_component_info &c = cinfo->comp_info[ci];
        const uint64_t columns = roundedUp(c.width_in_blocks, static_cast<uint64_t>(std::max(1, c.h_samp_factor)));
        const uint64_t rows = roundedUp(c.height_in_blocks, static_cast<uint64_t>(std::max(1, c.v_samp_factor)));
        cost.blocks = plus(cost.blocks, times(columns, rows));
        if (ci < 4) {
            cost.componentIds[ci] = c.component_id;
            cost.componentBlocks[ci] = times(columns, rows);
        }
    }
    if (cost.multiScan) cost.coefficientBytes = times(cost.blocks, sizeof(JBLOCK));
    const uint64_t perPixel = pixelBytes != 0 ? pixelBytes : static_cast<uint64_t>(std::max(1, cost.outputComponents));
    cost.rowBytes = times(cost.outputWidth, perPixel);
    cost.pictureBytes = times(cost.rowBytes, cost.outputHeight);
    return cost;
}

JpegDecodeCost jpegDecodeCost(const unsigned char *bytes, std::size_t length, JpegDecodeScale scale) {
    if (bytes == nullptr || length == 0 || length > std::numeric_limits<unsigned long>::max())
        return {};
    jpeg_decompress_struct cinfo;
    ProbeErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = probeErrorExit;
    err.pub.emit_message = probeWarning;
    err.ranOut = false;
    // Filled only once the header was read; the jump back must not find a
    // half-made answer.
    JpegDecodeCost cost;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return {};
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes, static_cast<unsigned long>(length));
    if (jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK && !err.ranOut) {
        cinfo.scale_num = std::max(1u, scale.num);
        cinfo.scale_denom = std::max(1u, scale.denom);
        cost = jpegDecodeCostOfHeader(&cinfo, scale.pixelBytes);
    }
    jpeg_destroy_decompress(&cinfo);
    return cost;
}

uint64_t jpegDecodeBound(uint64_t encodedBytes) {
    return plus(times(encodedBytes, kJpegDecodeBytesPerFileByte), kJpegDecodeAllowance);
}

bool jpegDecodeFitsFile(uint64_t needed, uint64_t encodedBytes) { return needed <= jpegDecodeBound(encodedBytes); }

uint64_t jpegBlocksBound(uint64_t encodedBytes) {
    return plus(times(encodedBytes, 8) / kJpegEncodedBitsPerBlock, kJpegBlocksAllowance);
}

uint64_t jpegScanVisitsBound(uint64_t encodedBytes) {
    return plus(times(times(encodedBytes, 8), kJpegScanVisitsPerEncodedBit), kJpegBlocksAllowance);
}

uint64_t jpegBlocksInScan(const jpeg_decompress_struct *cinfo) {
    if (cinfo == nullptr || cinfo->comps_in_scan < 1 || cinfo->comps_in_scan > MAX_COMPS_IN_SCAN)
        return 0;
    if (cinfo->comps_in_scan == 1) {
        const jpeg_component_info *c = cinfo->cur_comp_info[0];
        return c != nullptr ? times(c->width_in_blocks, c->height_in_blocks) : 0;
    }
    return times(times(cinfo->MCUs_per_row, cinfo->MCU_rows_in_scan), static_cast<uint64_t>(cinfo->blocks_in_MCU));
}

bool jpegBlocksFitFile(uint64_t blocks, uint64_t encodedBytes) { return blocks <= jpegBlocksBound(encodedBytes); }

bool jpegDecodeBoundedByFile(const JpegDecodeCost &cost, uint64_t needed, uint64_t encodedBytes) {
    return jpegDecodeFitsFile(needed, encodedBytes) && jpegBlocksFitFile(cost.blocks, encodedBytes);
}

namespace {

// The first byte of the next marker at or after `pos` in scan data: a 0xFF
// byte followed by neither a stuffed zero nor a restart marker.
std::size_t nextMarker(const unsigned char *bytes, std::size_t length, std::size_t pos) {
    while (pos + 1 < length) {
        const void *found = std::memchr(bytes + pos, 0xFF, length - pos);
        if (found == nullptr)
            return length;
        pos = static_cast<std::size_t>(static_cast<const unsigned char *>(found) - bytes);
        if (pos + 1 >= length)
            return length;
        const unsigned char next = bytes[pos + 1];
        if (next == 0xFF)
            ++pos;  // fill before a marker
        else if (next == 0x00 || (next >= 0xD0 && next <= 0xD7))
            pos += 2;
        else
            return pos;
    }
    return length;
}

} // namespace

uint64_t jpegScanVisits(const unsigned char *bytes, std::size_t length, const JpegDecodeCost &cost) {
    if (bytes == nullptr || length < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return 0;
    uint64_t visits = 0;
    std::size_t pos = 2;
    while (pos + 4 <= length) {
        if (bytes[pos] != 0xFF)
            break;
        const unsigned char marker = bytes[pos + 1];
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        if (marker == 0xD9)
            break;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        const std::size_t segment = (std::size_t{bytes[pos + 2]} << 8) | bytes[pos + 3];
        if (segment < 2 || segment > length - pos - 2)
            break;
        if (marker == 0xDA) {
            const unsigned count = bytes[pos + 4];
            for (unsigned k = 0; k < count && 5 + 2 * k < segment + 2; ++k) {
                const int id = bytes[pos + 5 + 2 * k];
                for (int ci = 0; ci < std::min(cost.components, 4); ++ci)
                    if (cost.componentIds[ci] == id) {
                        visits = plus(visits, cost.componentBlocks[ci]);
                        break;
                    }
            }
            pos = nextMarker(bytes, length, pos + 2 + segment);
            continue;
        }
        pos += 2 + segment;
    }
    return visits;
}
