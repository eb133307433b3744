/*
 * The cell index ties the three containers together: sizes_ gets one entry per appended cell,
 * while held_ and asked_ stay inside the kept range, since keep prunes both and the other methods
 * check the range before holding a picture.
 */
#include "app/sources/ChooserPictures.h"

namespace {

QSize usableSize(const QImage &picture) {
    return !picture.isNull() && picture.width() > 0 && picture.height() > 0 ? picture.size() : QSize();
}

}  // namespace

void ChooserPictures::clear() {
    sizes_.clear();
    held_.clear();
    asked_.clear();
}

void ChooserPictures::append(QImage picture) {
    const size_t index = sizes_.size();
    sizes_.push_back(usableSize(picture));
    if (sizes_.back().isValid() && inRange(index)) held_.emplace(index, std::move(picture));
}

const QImage *ChooserPictures::held(size_t i) const {
    const auto found = held_.find(i);
    return found != held_.end() ? &found->second : nullptr;
}

bool ChooserPictures::keep(size_t first, size_t last) {
    first_ = first;
    last_ = last;
    std::erase_if(held_, [this](const auto &entry) { return !inRange(entry.first); });
    bool changed = std::erase_if(asked_, [this](size_t i) { return !inRange(i); }) > 0;
    for (size_t i = first_; i < last_ && i < sizes_.size(); ++i) {
        if (!sizes_[i].isValid() || held_.count(i) != 0) continue;
        changed |= asked_.insert(i).second;
    }
    return changed;
}

void ChooserPictures::remade(size_t i, QImage picture) {
    // A result counts only while its request stands, so a late or repeated one is dropped. This
    // also guards sizes_[i], as asked_ takes only indices below sizes_.size().
    if (asked_.erase(i) == 0 || !inRange(i)) return;
    sizes_[i] = usableSize(picture);
    if (sizes_[i].isValid()) held_.insert_or_assign(i, std::move(picture));
}
