#include "app/sources/ThumbnailMaker.h"

#include <strings.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <vector>

#include "app/sources/ChooserListing.h"
#include "share/FVP/macro/macro_dates.h"
#include "share/imagefile/TV_IFD.h"
#include "share/imagefile/TV_TIFF.h"
#include "share/imagefile/jpegdecodecost.h"

namespace {

// The reader's structure listing is not wanted here.
void discardDisplay(const char *, ...) {}

struct FreeBytes {
    void operator()(unsigned char *bytes) const { std::free(bytes); }
};

// A picture larger than the cell is brought down to it, keeping proportions.
QSize fittedSize(QSize size, int cellSize) {
    if (size.width() <= cellSize && size.height() <= cellSize) return size;
    return size.scaled(cellSize, cellSize, Qt::KeepAspectRatio);
}

QImage stripThumbnail(TV_TIFF &reader, TV_IFD &dir) {
    std::vector<unsigned char> bytes;
    uint64_t total = 0;
    for (int strip = 0; strip < dir.numStrips; ++strip) {
        const unsigned long size = dir.getStrip(strip, nullptr);
        total += size;
        if (total > kMaxThumbnailBytes) return QImage();
        if (size == 0) continue;
        const size_t at = bytes.size();
        bytes.resize(at + size);
        if (dir.getStrip(strip, bytes.data() + at) != size) return QImage();
    }
    return imageFromStrips(bytes.data(), bytes.size(), dir.ImageWidth, dir.ImageLength, dir.SamplesPerPixel,
                           dir.BitsPerSample[0], reader.header && reader.header->bigEndian);
}

// How a JPEG is decoded to fit a square: its full size, the size it is
// brought to, and what the decode holds at its peak (0 when the header cannot
// be read). The JPEG reader asks libjpeg for the smallest scale in eighths
// that stays at or above the fitted size (8 / factor, rounded up) and then
// brings that picture to the fitted size; both pictures are counted.
struct JpegPlan {
    QSize full;
    QSize fitted;
    uint64_t need = 0;
    bool decodable = false;
};

constexpr unsigned kPixelBytes = 4;  // the reader's 32-bit pictures

JpegPlan planJpeg(const unsigned char *bytes, uint64_t length, int side) {
    JpegPlan plan;
    if (length > uint64_t(std::numeric_limits<qsizetype>::max())) return plan;
    const JpegDecodeCost header = jpegDecodeCost(bytes, static_cast<size_t>(length));
    if (!header.known) return plan;
    plan.full = QSize(static_cast<int>(header.width), static_cast<int>(header.height));
    plan.fitted = fittedSize(plan.full, std::max(1, side)).expandedTo(QSize(1, 1));
    const double factor = std::min(double(plan.full.width()) / plan.fitted.width(),
                                   double(plan.full.height()) / plan.fitted.height());
    const auto eighths = static_cast<unsigned>(std::clamp(static_cast<int>(std::ceil(8 / factor)), 1, 8));
    const JpegDecodeCost scaled = jpegDecodeCost(bytes, static_cast<size_t>(length), {eighths, 8, kPixelBytes});
    if (!scaled.known) return plan;
    // Brought down from libjpeg's scale to the exact size: a second picture.
    const bool resized = plan.fitted != QSize(int(scaled.outputWidth), int(scaled.outputHeight));
    const uint64_t fitted = uint64_t(plan.fitted.width()) * uint64_t(plan.fitted.height()) * kPixelBytes;
    plan.need = scaled.wholePicture() + (resized ? fitted : 0);
    // Memory and blocks both within what the file can fill: a frame whose
    // blocks its data cannot fill costs its claimed work at any scale.
    plan.decodable = jpegDecodeBoundedByFile(scaled, plan.need, length);
    // A file of several scans visits its blocks once per scan that names them.
    if (plan.decodable && scaled.multiScan)
        plan.decodable = jpegScanVisits(bytes, static_cast<size_t>(length), scaled) <= jpegScanVisitsBound(length);
    return plan;
}

}  // namespace

uint64_t jpegDecodeNeed(const unsigned char *bytes, uint64_t length, int side) {
    return planJpeg(bytes, length, side).need;
}

QImage decodeJpegToFit(const unsigned char *bytes, uint64_t length, int side) {
    const JpegPlan plan = planJpeg(bytes, length, side);
    if (plan.need == 0 || !plan.decodable) return QImage();
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char *>(bytes), static_cast<qsizetype>(length));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    if (plan.fitted != plan.full) reader.setScaledSize(plan.fitted);
    return reader.read();
}

QImage imageFromStrips(const unsigned char *bytes, uint64_t length, int width, int height, int samples, int bits,
                       bool bigEndian) {
    if (width <= 0 || height <= 0 || (samples != 1 && samples != 3 && samples != 4) || (bits != 8 && bits != 16))
        return QImage();
    const uint64_t sampleBytes = static_cast<uint64_t>(bits / 8);
    const uint64_t rowBytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(samples) * sampleBytes;
    if (bytes == nullptr || rowBytes * static_cast<uint64_t>(height) > length) return QImage();

    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull()) return image;
    // The high byte of a 16-bit sample comes first in big-endian files.
    const uint64_t high = (sampleBytes == 2 && !bigEndian) ? 1 : 0;
    for (int y = 0; y < height; ++y) {
        const unsigned char *row = bytes + rowBytes * static_cast<uint64_t>(y);
        auto *out = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const unsigned char *pixel = row + static_cast<uint64_t>(x) * samples * sampleBytes;
            const auto sample = [&](int i) { return pixel[static_cast<uint64_t>(i) * sampleBytes + high]; };
            out[x] = samples == 1 ? qRgb(sample(0), sample(0), sample(0)) : qRgb(sample(0), sample(1), sample(2));
        }
    }
    return image;
}

QImage makeThumbnail(TV_TIFF &reader, int cellSize) {
    bool isJPEG = false;
    TV_IFD *dir = reader.thumbIFD(isJPEG);
    QImage image;
    if (isJPEG || dir == nullptr) {
        unsigned long length = 0;
        const std::unique_ptr<unsigned char, FreeBytes> bytes(reader.JPEGthumb(dir, length));
        // The encoded bytes go as soon as they are decoded.
        if (bytes && length > 0 && length <= kMaxThumbnailBytes) image = decodeJpegToFit(bytes.get(), length, cellSize);
    } else {
        image = stripThumbnail(reader, *dir);
        if (!image.isNull() && (image.width() > cellSize || image.height() > cellSize))
            image = image.scaled(fittedSize(image.size(), cellSize), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    if (image.isNull()) return image;
    const int rotation = reader.header ? rotationForOrientation(reader.header->Orientation) : 0;
    // The drawing turns counter-clockwise by `rotation`; Qt's angles run clockwise.
    if (rotation != 0) image = image.transformed(QTransform().rotate(-rotation));
    return image;
}

std::unique_ptr<TV_TIFF> makeThumbnailReader() { return std::make_unique<TV_TIFF>(nullptr, discardDisplay); }

QImage thumbnailOfFile(TV_TIFF &reader, const std::string &path, int cellSize, bool *opened) {
    const bool orf = strcasecmp(chooserExtension(chooserFileName(path)).c_str(), "ORF") == 0;
    reader.wantLargest = cellSize > 160;
    // Maker notes are skipped, but for ORF files, whose preview lies in them.
    const bool open = reader.open(path.c_str(), true, false, false, !orf, false);
    if (opened != nullptr) *opened = open;
    return open ? makeThumbnail(reader, cellSize) : QImage();
}

int rotationForOrientation(int orientation) {
    switch (orientation) {
    case 3: return 180;
    case 6: return -90;
    case 8: return 90;
    default: return 0;
    }
}

std::string fileDate(const std::string &path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::string();
    struct tm local {};
    if (localtime_r(&info.st_mtime, &local) == nullptr) return std::string();
    char text[16];
    return std::strftime(text, sizeof text, "%Y-%m-%d", &local) > 0 ? std::string(text) : std::string();
}

std::string cameraDate(const char *dateTime) {
    // A field that holds no date (Exif's blanks and colons for an unknown
    // date, or any other text) is no date.
    std::string stamp;
    if (dateTime == nullptr || !formatExifDate(dateTime, DateForm::Stamp, stamp)) return "unknown";
    std::string date(dateTime, strnlen(dateTime, 10));
    for (char &c : date)
        if (c == ':') c = '/';
    return date;
}
