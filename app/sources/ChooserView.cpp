/*
 * Draws the chooser's cells and turns clicks into changes of a ChooserCells object that the view
 * refers to but does not own. Painting and hit testing share the rectangle methods, which derive
 * from columns_ and cellSize_. Layout, scrolling, resizing, painting and appending lead to
 * keepPicturesNearView, which moves the kept range and sends the missing pictures to the remaker;
 * results return through onRemade. generation_ ties those results to the current pictures, so
 * clearImages has to come before a new series of appendImage calls.
 */
#include "app/sources/ChooserView.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

#include "app/sources/ChooserCells.h"
#include "app/sources/ThumbnailRemaker.h"

namespace {

// Pictures are held for the visible rows and this many viewport heights of
// rows above and below them.
constexpr int kKeptScreens = 1;

QFont nameFont() {
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(9);
    return font;
}

QString displayName(const std::string &name) {
    const QByteArray bytes = QByteArray::fromStdString(name);
    QString shown = QString::fromUtf8(bytes);
    // Decoding replaces invalid bytes, so encoding again gives other bytes. A lone E9 comes back
    // as EF BF BD, which differs, and is then read as Latin-1.
    if (shown.toUtf8() != bytes) shown = QString::fromLatin1(bytes);
    return shown;
}

}  // namespace

ChooserView::ChooserView(ChooserCells &cells, QWidget *parent)
    : QWidget(parent), cells_(cells), remaker_(std::make_unique<ThumbnailRemaker>()) {
    setAutoFillBackground(false);
    // Queued, so onRemade runs from this widget's event loop and not inside the remaker's emit.
    connect(remaker_.get(), &ThumbnailRemaker::remade, this, &ChooserView::onRemade, Qt::QueuedConnection);
}

// Defined here because the header only forward-declares ThumbnailRemaker, and the unique_ptr needs
// the complete type to delete it.
ChooserView::~ChooserView() = default;

// The floor keeps cellSize_ a valid divisor and leaves room for the margins of up to 70 that
// pictureRect subtracts.
void ChooserView::setCellSize(int size) { cellSize_ = std::max(size, 160); }

void ChooserView::clearImages() {
    // The new number comes first: results still queued from the old pictures then fail the test in
    // onRemade, though their indices may exist again.
    ++generation_;
    pictures_.clear();
    remaker_->request(generation_, cellSize_, {});
}

void ChooserView::appendImage(QImage image) {
    // The range is brought up to date before the append, because append uses it to decide whether
    // the decoded picture is held or only its size is noted.
    keepPicturesNearView();
    pictures_.append(std::move(image));
}

const QImage &ChooserView::imageAt(size_t i) const {
    static const QImage none;
    const QImage *held = pictures_.held(i);
    return held != nullptr ? *held : none;
}

void ChooserView::keepPicturesNearView() {
    // The visible part: the scroll area's viewport over this grid.  It does
    // not depend on the grid's height, which grows behind the cells loaded.
    const QWidget *port = parentWidget();
    const QRect visible = port != nullptr ? QRect(-pos(), port->size()) : rect();
    // At least one cell of margin, even for a very low viewport. With cells of 160 and a viewport
    // of 480 scrolled to 800, visible runs from 800 to 1279, so rows 2 to 10 are kept; with 4
    // columns that is cells 8 up to, but not including, 44.
    const int margin = std::max(visible.height(), cellSize_) * kKeptScreens;
    const int firstRow = std::max(0, (visible.top() - margin) / cellSize_);
    const int lastRow = std::max(0, (visible.bottom() + margin) / cellSize_);
    const size_t columns = static_cast<size_t>(columns_);
    // Nothing is sent when the requests are unchanged, which keeps the frequent calls from
    // painting and scrolling cheap.
    if (!pictures_.keep(static_cast<size_t>(firstRow) * columns, static_cast<size_t>(lastRow + 1) * columns)) return;

    // The visible rows first, nearest the middle of the view first.
    const int middleRow = (visible.top() + visible.height() / 2) / cellSize_;
    std::vector<size_t> asked = pictures_.asked();
    // The stable sort keeps index order among rows equally far away: with middle row 6, row 5
    // comes before row 7.
    std::stable_sort(asked.begin(), asked.end(), [&](size_t a, size_t b) {
        return std::abs(static_cast<int>(a / columns) - middleRow) < std::abs(static_cast<int>(b / columns) - middleRow);
    });
    std::vector<ThumbnailRemaker::Request> requests;
    for (const size_t i : asked)
        if (i < cells_.size()) requests.push_back({i, cells_.at(i).path});
    // The list holds everything still asked for, not just the newly added cells.
    remaker_->request(generation_, cellSize_, std::move(requests));
}

void ChooserView::onRemade(int generation, qulonglong index, const QImage &picture) {
    if (generation != generation_) return;
    pictures_.remade(static_cast<size_t>(index), picture);
    update(cellRect(static_cast<size_t>(index)));
}

void ChooserView::layoutCells(int width) {
    // Ten pixels go to the borders, 5 on each side. A width of 700 with cells of 160 gives 690 /
    // 160 = 4 columns; 9 cells then need (9 + 3) / 4 = 3 rows. At least one column remains, since
    // other methods divide by columns_.
    columns_ = std::max(1, (width - 10) / cellSize_);
    const int rows = static_cast<int>((cells_.size() + columns_ - 1) / columns_);
    setMinimumSize(cellSize_ + 10, rows * cellSize_ + 10);
    resize(std::max(width, cellSize_ + 10), rows * cellSize_ + 10);
    // Called directly as well, because resize sends no event when the size stays the same,
    // although the columns or cells may have changed.
    keepPicturesNearView();
    update();
}

void ChooserView::moveEvent(QMoveEvent *event) {
    QWidget::moveEvent(event);
    keepPicturesNearView();
}

void ChooserView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    keepPicturesNearView();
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
    // Without a picture, a square of cellSize_ - 70 stands in to place the text. A known size is
    // fitted into cellSize_ - 40, enlarging small pictures too: in a cell of 160, both 160x120 and
    // 80x60 become 120x90.
    QSize picture(cellSize_ - 70, cellSize_ - 70);
    if (pictures_.hasPicture(i))
        picture = pictures_.pictureSize(i).scaled(cellSize_ - 40, cellSize_ - 40, Qt::KeepAspectRatio);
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
    // Estimates by average character width, with 3 more characters dropped for the dots. For 40
    // characters of 200 pixels in a width of 160, the excess is 46 and the average 5, so 40 - (9 +
    // 3) = 28 stay, 14 at each end. The clamp leaves just the dots when nothing fits.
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
    // The viewport can change its height without moving or resizing this grid, so the range is
    // checked here too.
    keepPicturesNearView();
    QPainter painter(this);
    painter.fillRect(event->rect(), QColor::fromRgbF(0.8f, 0.8f, 0.8f));
    for (size_t i = 0; i < cells_.size(); ++i)
        if (cellRect(i).intersects(event->rect())) drawCell(painter, i);
}

void ChooserView::drawCell(QPainter &painter, size_t i) {
    const ChooserCellInfo &cell = cells_.at(i);
    const QRect rect = cellRect(i);
    if (cell.selected) painter.fillRect(rect, QColor::fromRgbF(0.7f, 0.7f, 0.7f));

    // A picture let go is drawn again once it is made again; its frame
    // keeps its size meanwhile.
    const QImage *image = pictures_.held(i);
    const bool hasPicture = pictures_.hasPicture(i);
    const QRect pictureRect = this->pictureRect(i);
    const QSize picture = pictureRect.size();
    if (image != nullptr) painter.drawImage(pictureRect, *image);
    if (cell.checked) {
        painter.setPen(QPen(QColor::fromRgbF(0, 0.8f, 0), 2));
        painter.drawRect(pictureRect.adjusted(-2, -2, 2, 2));
    }
    // Tests the known size, not the held image: a cell whose picture was let go stays blank
    // instead of claiming it has none.
    if (!hasPicture) {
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
    // One pixel less each way, because drawRect with this pen draws its right and bottom lines
    // just outside the given size.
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
        // The clickable area is 18x18 around the 10x10 box and starts at the cell's corner. It is
        // tested before the cell itself, so a press there toggles the check without selecting.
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
