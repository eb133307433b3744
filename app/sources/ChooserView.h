// The chooser's grid: one cell per image with its check box, picture (or
// "No thumbnail") and shortened name, laid out in as many columns as fit.
// Clicks toggle check boxes or select cells (Shift extends, Ctrl toggles).
#pragma once

#include <QImage>
#include <QWidget>

#include <vector>

class ChooserCells;

class ChooserView : public QWidget {
    Q_OBJECT
public:
    ChooserView(ChooserCells &cells, QWidget *parent = nullptr);

    void setCellSize(int size);
    int cellSize() const { return cellSize_; }
    // Pictures follow the cells, in the same order.
    void clearImages() { images_.clear(); }
    void appendImage(QImage image) { images_.push_back(std::move(image)); }
    const QImage &imageAt(size_t i) const { return images_[i]; }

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

private:
    void drawCell(QPainter &painter, size_t i);

    ChooserCells &cells_;
    std::vector<QImage> images_;
    int cellSize_ = 160;
    int columns_ = 1;
};
