#include "app/sources/ChooserView.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

#include "app/sources/ChooserCells.h"

namespace {

QFont nameFont() {
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(9);
    return font;
}

QString displayName(const std::string &name) {
    const QByteArray bytes = QByteArray::fromStdString(name);
    QString shown = QString::fromUtf8(bytes);
    if (shown.toUtf8() != bytes) shown = QString::fromLatin1(bytes);
    return shown;
}

}  // namespace

ChooserView::ChooserView(ChooserCells &cells, QWidget *parent) : QWidget(parent), cells_(cells) {
    setAutoFillBackground(false);
}

void ChooserView::setCellSize(int size) { cellSize_ = std::max(size, 160); }

void ChooserView::layoutCells(int width) {
    columns_ = std::max(1, (width - 10) / cellSize_);
    const int rows = static_cast<int>((cells_.size() + columns_ - 1) / columns_);
    setMinimumSize(cellSize_ + 10, rows * cellSize_ + 10);
    resize(std::max(width, cellSize_ + 10), rows * cellSize_ + 10);
    update();
}

QRect ChooserView::cellRect(size_t i) const {
    const int column = static_cast<int>(i % columns_);
    const int row = static_cast<int>(i / columns_);
    return QRect(cellSize_ * column + 5, cellSize_ * row + 5, cellSize_, cellSize_);
}

QRect ChooserView::checkBoxRect(size_t i) const {
    const QRect cell = cellRect(i);
    return QRect(cell.x() + 4, cell.y() + 4, 10, 10);
}

QRect ChooserView::pictureRect(size_t i) const {
    const QRect cell = cellRect(i);
    const QImage *image = i < images_.size() ? &images_[i] : nullptr;
    QSize picture(cellSize_ - 70, cellSize_ - 70);
    if (image && !image->isNull() && image->width() > 0 && image->height() > 0)
        picture = image->size().scaled(cellSize_ - 40, cellSize_ - 40, Qt::KeepAspectRatio);
    // Top 8 points below the cell's top: a picture of full height and its
    // frame end well above the name.
    return QRect(cell.x() + (cell.width() - picture.width()) / 2, cell.y() + 8, picture.width(), picture.height());
}

QRect ChooserView::nameRect(size_t i) const {
    const QRect cell = cellRect(i);
    return QRect(cell.x(), cell.bottom() - 22, cell.width(), 14);
}

QString ChooserView::shortenedName(const QString &name, const QFontMetrics &metrics, int width) {
    const int textWidth = metrics.horizontalAdvance(name);
    const int chars = static_cast<int>(name.size());
    if (textWidth <= width - 6 || chars == 0) return name;
    const double average = static_cast<double>(textWidth) / chars;
    const int excess = textWidth - (width - 6);
    int keep = chars - (static_cast<int>(excess / average) + 3);
    keep = std::clamp(keep, 0, 47);
    const int front = (keep + 1) / 2;
    const int back = keep - front;
    return name.left(front) + QStringLiteral("...") + name.right(back);
}

QString ChooserView::cellText(size_t i) const {
    return shortenedName(displayName(cells_.at(i).name), QFontMetrics(nameFont()), cellRect(i).width());
}

void ChooserView::paintEvent(QPaintEvent *event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), QColor::fromRgbF(0.8f, 0.8f, 0.8f));
    for (size_t i = 0; i < cells_.size(); ++i)
        if (cellRect(i).intersects(event->rect())) drawCell(painter, i);
}

void ChooserView::drawCell(QPainter &painter, size_t i) {
    const ChooserCellInfo &cell = cells_.at(i);
    const QRect rect = cellRect(i);
    if (cell.selected) painter.fillRect(rect, QColor::fromRgbF(0.7f, 0.7f, 0.7f));

    const QImage empty;
    const QImage &image = i < images_.size() ? images_[i] : empty;
    const QRect pictureRect = this->pictureRect(i);
    const QSize picture = pictureRect.size();
    if (!image.isNull()) painter.drawImage(pictureRect, image);
    if (cell.checked) {
        painter.setPen(QPen(QColor::fromRgbF(0, 0.8f, 0), 2));
        painter.drawRect(pictureRect.adjusted(-2, -2, 2, 2));
    }
    if (image.isNull()) {
        QFont font(QStringLiteral("Helvetica"));
        font.setPixelSize(10);
        painter.setFont(font);
        painter.setPen(QColor::fromRgbF(0.8f, 0, 0));
        const QRect textRect(rect.x(), pictureRect.y() + picture.height() / 2 - 6, rect.width(), 14);
        painter.drawText(textRect, Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("No thumbnail"));
    }

    painter.setFont(nameFont());
    painter.setPen(Qt::black);
    painter.drawText(nameRect(i), Qt::AlignHCenter | Qt::AlignVCenter, cellText(i));

    painter.setPen(QColor::fromRgbF(0.3f, 0.3f, 0.3f));
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    const QRect box = checkBoxRect(i);
    painter.fillRect(box, Qt::white);
    painter.drawRect(box);
    if (cell.checked) {
        QFont bold(QStringLiteral("Helvetica"));
        bold.setPixelSize(13);
        bold.setBold(true);
        painter.setFont(bold);
        painter.setPen(Qt::black);
        painter.drawText(box.adjusted(0, -3, 0, 3), Qt::AlignCenter, QStringLiteral("x"));
    }
}

void ChooserView::mousePressEvent(QMouseEvent *event) {
    const QPoint point = event->position().toPoint();
    const bool command = (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) != 0;
    const bool shift = (event->modifiers() & Qt::ShiftModifier) != 0;
    for (size_t i = 0; i < cells_.size(); ++i) {
        if (checkBoxRect(i).adjusted(-4, -4, 4, 4).contains(point)) {
            cells_.toggleChecked(i);
            update();
            emit cellsChanged();
            return;
        }
        if (cellRect(i).contains(point)) {
            cells_.click(i, command, shift);
            update();
            emit cellsChanged();
            return;
        }
    }
}
