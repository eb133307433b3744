#include "app/tools/ExamineImageView.h"

#include <QPainter>
#include <QTransform>

#include "app/sources/ThumbnailMaker.h"
#include "app/tools/ExamineThumbnail.h"

namespace {

QImage decode(const ExamineThumbnail &thumbnail) {
    if (thumbnail.kind == ExamineThumbnail::Kind::Jpeg) {
        return QImage::fromData(thumbnail.bytes.data(), static_cast<int>(thumbnail.bytes.size()), "JPEG");
    }
    if (thumbnail.kind != ExamineThumbnail::Kind::Pixels) return QImage();
    // Drawn as the chooser draws its strip thumbnails.
    return imageFromStrips(thumbnail.bytes.data(), thumbnail.bytes.size(), thumbnail.width, thumbnail.height,
                           thumbnail.samplesPerPixel, thumbnail.bitsPerSample, thumbnail.bigEndian);
}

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

bool ExamineImageView::setThumbnail(const ExamineThumbnail &thumbnail) {
    const QImage decoded = decode(thumbnail);
    picture_ = decoded.isNull() ? QImage() : upright(decoded, thumbnail.orientation);
    update();
    return !picture_.isNull();
}

QRect ExamineImageView::drawnRect() const {
    if (picture_.isNull()) return QRect();
    const int side = std::min(width(), height());
    QSize size = picture_.size();
    if (size.width() > side) size = QSize(side, std::max(1, static_cast<int>(qint64(size.height()) * side / size.width())));
    if (size.height() > side) size = QSize(std::max(1, static_cast<int>(qint64(size.width()) * side / size.height())), side);
    return QRect(QPoint(0, 0), size);
}

void ExamineImageView::paintEvent(QPaintEvent *) {
    if (picture_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(drawnRect(), picture_);
}
