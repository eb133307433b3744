/*
 * Turns a fetched thumbnail into an upright picture and paints it scaled to the view. setThumbnail
 * either decodes JPEG bytes, which are kept, or builds a picture from strips; both results end in
 * picture_, already turned. A resize decodes kept JPEG bytes again when the smaller side has
 * changed, while a strip picture stays as built and is scaled at painting.
 */
#include "app/tools/ExamineImageView.h"

#include <QPainter>
#include <QTransform>

#include <algorithm>

#include "app/sources/ThumbnailMaker.h"
#include "app/tools/ExamineThumbnail.h"

namespace {

// Values other than 3, 6 and 8 leave the picture as it is. 6 and 8 swap the sides: 160x120 becomes
// 120x160, which still fits the same square.
QImage upright(const QImage &image, int orientation) {
    QTransform turn;
    switch (orientation) {
    case 3: turn.rotate(180); break;
    case 6: turn.rotate(90); break;
    case 8: turn.rotate(-90); break;
    default: return image;
    }
    return image.transformed(turn);
}

}  // namespace

ExamineImageView::ExamineImageView(QWidget *parent) : QWidget(parent) { setMinimumSize(160, 160); }

int ExamineImageView::side() const { return std::max(1, std::min(width(), height())); }

bool ExamineImageView::decodeJpeg() {
    // Recorded before decoding, because resizeEvent compares against it to decide whether a new
    // decode is needed.
    decodedSide_ = side();
    const QImage decoded = decodeJpegToFit(jpeg_.data(), jpeg_.size(), decodedSide_);
    picture_ = decoded.isNull() ? QImage() : upright(decoded, orientation_);
    update();
    return !picture_.isNull();
}

bool ExamineImageView::setThumbnail(const ExamineThumbnail &thumbnail) {
    jpeg_.clear();
    orientation_ = thumbnail.orientation;
    if (thumbnail.kind == ExamineThumbnail::Kind::Jpeg) {
        jpeg_ = thumbnail.bytes;
        if (decodeJpeg()) return true;
        jpeg_.clear();  // a JPEG that cannot be drawn is not tried again
        return false;
    }
    picture_ = QImage();
    if (thumbnail.kind == ExamineThumbnail::Kind::Pixels) {
        // Drawn as the chooser draws its strip thumbnails.
        const QImage decoded =
            imageFromStrips(thumbnail.bytes.data(), thumbnail.bytes.size(), thumbnail.width, thumbnail.height,
                            thumbnail.samplesPerPixel, thumbnail.bitsPerSample, thumbnail.bigEndian);
        if (!decoded.isNull()) picture_ = upright(decoded, orientation_);
    }
    update();
    return !picture_.isNull();
}

void ExamineImageView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (!jpeg_.empty() && side() != decodedSide_) decodeJpeg();
}

QRect ExamineImageView::drawnRect() const {
    if (picture_.isNull()) return QRect();
    const int fit = std::min(width(), height());
    QSize size = picture_.size();
    // With fit 200, a 300x400 picture first becomes 200x266, then the height test makes it
    // 150x200. The 64-bit product avoids int overflow, and the minimum of 1 keeps a very thin
    // picture visible.
    if (size.width() > fit) size = QSize(fit, std::max(1, static_cast<int>(qint64(size.height()) * fit / size.width())));
    if (size.height() > fit) size = QSize(std::max(1, static_cast<int>(qint64(size.width()) * fit / size.height())), fit);
    return QRect(QPoint(0, 0), size);
}

void ExamineImageView::paintEvent(QPaintEvent *) {
    if (picture_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(drawnRect(), picture_);
}
