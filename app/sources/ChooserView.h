// The chooser's grid: one cell per image with its check box, picture (or
// "No thumbnail") and shortened name, laid out in as many columns as fit.
// Clicks toggle check boxes or select cells (Shift extends, Ctrl toggles).
//
// Decoded pictures are held only for the rows around the visible part of the
// grid; a cell scrolled back into that range gets its picture made again from
// its file, so a folder of any size takes the same memory.
#pragma once

#include <QImage>
#include <QWidget>

#include <memory>

#include "app/sources/ChooserPictures.h"

class ChooserCells;
class ThumbnailRemaker;

class ChooserView : public QWidget {
    Q_OBJECT
public:
    ChooserView(ChooserCells &cells, QWidget *parent = nullptr);
    ~ChooserView() override;

    void setCellSize(int size);
    int cellSize() const { return cellSize_; }
    // Pictures follow the cells, in the same order; a null image: "No
    // thumbnail".  Pictures of cells far from the view are let go at once.
    void clearImages();
    void appendImage(QImage image);
    // False when cell i shows "No thumbnail".
    bool hasImage(size_t i) const { return pictures_.hasPicture(i); }
    // Cell i's picture while it is held, else a null image.
    const QImage &imageAt(size_t i) const;
    // How many decoded pictures are held now.
    size_t heldImageCount() const { return pictures_.heldCount(); }

    // Lays the cells out for `width` (the visible width).
    void layoutCells(int width);
    int columns() const { return columns_; }
    QRect cellRect(size_t i) const;
    QRect checkBoxRect(size_t i) const;
    // Where cell i draws its picture (or "No thumbnail") and its name.
    QRect pictureRect(size_t i) const;
    QRect nameRect(size_t i) const;

    // The name as a cell shows it: shortened in the middle when wider than
    // `width` - 6.
    static QString shortenedName(const QString &name, const QFontMetrics &metrics, int width);
    // The name cell i shows: its bytes read as UTF-8, or as Latin-1 when they
    // are not valid UTF-8, then shortened to the cell.
    QString cellText(size_t i) const;

signals:
    // A check box or selection changed by the user.
    void cellsChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void drawCell(QPainter &painter, size_t i);
    // Keeps the pictures of the rows around the visible part and asks for
    // those missing there.
    void keepPicturesNearView();
    void onRemade(int generation, qulonglong index, const QImage &picture);

    ChooserCells &cells_;
    ChooserPictures pictures_;
    std::unique_ptr<ThumbnailRemaker> remaker_;
    int generation_ = 0;  // of the pictures; a reload starts a new one
    int cellSize_ = 160;
    int columns_ = 1;
};
