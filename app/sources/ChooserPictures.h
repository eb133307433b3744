// The pictures of the chooser's cells.  Every cell keeps the size of its
// picture (none: the file gave no usable thumbnail, "No thumbnail"), but
// decoded pictures are held only for the cells of the kept range, the rows
// around the visible part of the grid, so that memory stays the same however
// many cells there are.  A cell that comes back into the range without its
// picture is asked for once, to be made again from its file.  No display
// needed.
#pragma once

#include <QImage>
#include <QSize>

#include <cstddef>
#include <map>
#include <set>
#include <vector>

class ChooserPictures {
public:
    // No cells, nothing held or asked for; the kept range stays.
    void clear();

    // Cell size() gets `picture` (null: none); held when the cell lies in
    // the kept range.
    void append(QImage picture);
    size_t size() const { return sizes_.size(); }

    // False: the cell shows "No thumbnail".
    bool hasPicture(size_t i) const { return i < sizes_.size() && sizes_[i].isValid(); }
    QSize pictureSize(size_t i) const { return i < sizes_.size() ? sizes_[i] : QSize(); }
    // The decoded picture of cell i, or null while it is not held.
    const QImage *held(size_t i) const;
    size_t heldCount() const { return held_.size(); }

    // Makes cells [first, last) the kept range: the pictures and requests
    // outside it go.  Cells in it that have a picture, hold none and were not
    // asked for yet are asked for now.  True when the requests changed.
    bool keep(size_t first, size_t last);
    // The cells asked for and not yet made again, in index order.
    std::vector<size_t> asked() const { return {asked_.begin(), asked_.end()}; }

    // Cell i's picture made again: held when it was asked for and still lies
    // in the range.  A null picture: the file gives none any more.
    void remade(size_t i, QImage picture);

private:
    bool inRange(size_t i) const { return i >= first_ && i < last_; }

    std::vector<QSize> sizes_;
    std::map<size_t, QImage> held_;
    std::set<size_t> asked_;
    size_t first_ = 0, last_ = 0;
};
