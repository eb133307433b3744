#include "share/imagefile/jpegdecodecost.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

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
    static_assert(sizeof(JBLOCK) == kJpegCoefficientBytesPerBlock, "the bounds count 128 bytes a block");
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
    return std::min(kJpegDecodeCeiling, plus(times(encodedBytes, kJpegDecodeBytesPerFileByte), kJpegDecodeAllowance));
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

// Walks a JPEG's markers from its first byte, fed in pieces as they are read,
// and sums the blocks each scan's components visit. Segments are skipped by
// their lengths and scan data up to the next marker (a 0xFF byte followed by
// neither a stuffed zero nor a restart marker), undecoded. The walk ends at
// the end marker, at bytes where a marker must stand, at a length field
// below two, or as soon as the sum passes `stopAbove`; a scan whose header
// the file does not hold whole counts nothing.
class ScanVisitWalk {
public:
    ScanVisitWalk(const JpegDecodeCost &cost, uint64_t stopAbove) : cost_(cost), stopAbove_(stopAbove) {}

    // Takes the next `length` bytes; false once the walk has ended.
    bool feed(const unsigned char *bytes, std::size_t length) {
        std::size_t pos = 0;
        while (pos < length && state_ != State::Ended) {
            switch (state_) {
            case State::ScanData: {
                const void *found = std::memchr(bytes + pos, 0xFF, length - pos);
                if (found == nullptr)
                    return true;
                pos = static_cast<std::size_t>(static_cast<const unsigned char *>(found) - bytes) + 1;
                state_ = State::ScanFill;
                break;
            }
            case State::Segment: {
                const std::size_t piece = static_cast<std::size_t>(std::min<uint64_t>(left_, length - pos));
                if (marker_ == 0xDA && header_.size() < kScanHeaderKept)
                    header_.insert(header_.end(), bytes + pos,
                                   bytes + pos + std::min(piece, kScanHeaderKept - header_.size()));
                pos += piece;
                left_ -= piece;
                if (left_ == 0)
                    segmentEnded();
                break;
            }
            default:
                step(bytes[pos++]);
                break;
            }
        }
        return state_ != State::Ended;
    }

    uint64_t visits() const { return visits_; }

private:
    enum class State { Soi0, Soi1, Marker, MarkerCode, Length0, Length1, Segment, ScanData, ScanFill, Ended };

    // The component selectors of a scan header: its count, then two bytes a
    // component, at most 255 of them.
    static constexpr std::size_t kScanHeaderKept = 1 + 2 * 255;

    void step(unsigned char byte) {
        switch (state_) {
        case State::Soi0: state_ = byte == 0xFF ? State::Soi1 : State::Ended; break;
        case State::Soi1: state_ = byte == 0xD8 ? State::Marker : State::Ended; break;
        case State::Marker: state_ = byte == 0xFF ? State::MarkerCode : State::Ended; break;
        case State::MarkerCode: markerCode(byte); break;
        case State::Length0:
            left_ = uint64_t{byte} << 8;
            state_ = State::Length1;
            break;
        case State::Length1:
            left_ |= byte;
            if (left_ < 2) {
                state_ = State::Ended;
                break;
            }
            left_ -= 2;
            header_.clear();
            state_ = State::Segment;
            if (left_ == 0)
                segmentEnded();
            break;
        case State::ScanFill:
            if (byte == 0x00 || (byte >= 0xD0 && byte <= 0xD7))
                state_ = State::ScanData;
            else if (byte != 0xFF)  // fill before a marker stays here
                markerCode(byte);
            break;
        default: break;
        }
    }

    void markerCode(unsigned char code) {
        if (code == 0xFF)
            return;  // fill before a marker
        if (code == 0xD9)
            state_ = State::Ended;
        else if (code == 0x01 || (code >= 0xD0 && code <= 0xD7))
            state_ = State::Marker;
        else {
            marker_ = code;
            state_ = State::Length0;
        }
    }

    void segmentEnded() {
        if (marker_ != 0xDA) {
            state_ = State::Marker;
            return;
        }
        const unsigned count = header_.empty() ? 0 : header_[0];
        for (unsigned k = 0; k < count && 1 + 2 * k < header_.size(); ++k) {
            const int id = header_[1 + 2 * k];
            for (int ci = 0; ci < std::min(cost_.components, 4); ++ci)
                if (cost_.componentIds[ci] == id) {
                    visits_ = plus(visits_, cost_.componentBlocks[ci]);
                    break;
                }
        }
        state_ = visits_ > stopAbove_ ? State::Ended : State::ScanData;
    }

    const JpegDecodeCost &cost_;
    const uint64_t stopAbove_;
    State state_ = State::Soi0;
    unsigned char marker_ = 0;
    uint64_t left_ = 0;  // bytes of the segment still to come
    std::vector<unsigned char> header_;
    uint64_t visits_ = 0;
};

} // namespace

uint64_t jpegScanVisits(const unsigned char *bytes, std::size_t length, const JpegDecodeCost &cost) {
    if (bytes == nullptr)
        return 0;
    ScanVisitWalk walk(cost, kSaturated);
    walk.feed(bytes, length);
    return walk.visits();
}

uint64_t jpegScanVisitsOfFile(int fd, const JpegDecodeCost &cost, uint64_t stopAbove) {
    constexpr std::size_t kReadBytes = 256 * 1024;
    std::vector<unsigned char> buffer(kReadBytes);
    ScanVisitWalk walk(cost, stopAbove);
    off_t offset = 0;
    for (;;) {
        const ssize_t got = pread(fd, buffer.data(), buffer.size(), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || !walk.feed(buffer.data(), static_cast<std::size_t>(got)))
            break;
        offset += got;
    }
    return walk.visits();
}
