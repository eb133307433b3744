/*
 * Keeps the cells of one source, each with two independent marks, checked and selected. append
 * fills the list and gathers the dates and types met; the folder, date and type setters then
 * change checks in bulk by testing each cell. Clicks change the selection only, working from two
 * pivots that are indexes into cells_ and so are dropped whenever the list is emptied.
 */
#include "app/sources/ChooserCells.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

#include "app/sources/ChooserListing.h"

void ChooserCells::reset(const std::string &source) {
    source_ = source;
    cells_.clear();
    folders_.clear();
    dates_.clear();
    types_.clear();
    pivotMain_.reset();
    pivotSecondary_.reset();
}

// Unlike reset, keeps the source and the folder, date and type sets, which therefore outlast the
// cells.
void ChooserCells::clearCells() {
    cells_.clear();
    pivotMain_.reset();
    pivotSecondary_.reset();
}

void ChooserCells::append(ChooserCellInfo cell) {
    dates_.insert(cell.date);
    std::string type = cell.extension;
    // Upper case makes "jpg" and "JPG" one type. toupper is undefined for most negative values,
    // hence the cast to unsigned char.
    for (char &c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    types_.insert(type);
    // Moved last, since the date and extension are read from `cell` above.
    cells_.push_back(std::move(cell));
}

int ChooserCells::checkedCount() const {
    return static_cast<int>(std::count_if(cells_.begin(), cells_.end(), [](const auto &c) { return c.checked; }));
}

void ChooserCells::toggleChecked(size_t i) {
    if (i < cells_.size()) cells_[i].checked = !cells_[i].checked;
}

void ChooserCells::setAllChecked(bool on) {
    for (ChooserCellInfo &cell : cells_) cell.checked = on;
}

void ChooserCells::setAllSelected(bool on) {
    for (ChooserCellInfo &cell : cells_) cell.selected = on;
}

void ChooserCells::invertSelection() {
    for (ChooserCellInfo &cell : cells_) cell.selected = !cell.selected;
}

void ChooserCells::setSelectedChecked(bool on) {
    for (ChooserCellInfo &cell : cells_)
        if (cell.selected) cell.checked = on;
}

void ChooserCells::setFolderChecked(const std::string &folder, bool on) {
    for (ChooserCellInfo &cell : cells_)
        if (chooserPathInFolder(source_, folder, cell.path)) cell.checked = on;
}

void ChooserCells::setDateChecked(const std::string &date, bool on) {
    for (ChooserCellInfo &cell : cells_)
        if (cell.date == date) cell.checked = on;
}

void ChooserCells::setTypeChecked(const std::string &type, bool on) {
    // Case is ignored because types_ holds upper-cased extensions while a cell keeps its own
    // spelling.
    for (ChooserCellInfo &cell : cells_)
        if (strcasecmp(cell.extension.c_str(), type.c_str()) == 0) cell.checked = on;
}

void ChooserCells::setSelection(size_t from, std::optional<size_t> to, bool on) {
    // On an empty list size() - 1 wraps to the largest size_t, and the i < size() test below ends
    // the loop at once. The ends may come in either order: 5 and 2 cover cells 2 to 5.
    const size_t last = to ? *to : cells_.size() - 1;
    for (size_t i = std::min(from, last); i <= std::max(from, last) && i < cells_.size(); ++i)
        cells_[i].selected = on;
}

void ChooserCells::click(size_t i, bool command, bool shift) {
    if (i >= cells_.size()) return;
    if (command && shift) {
        // The run is added to what is selected, and the pivot stays for the next such click.
        if (!pivotSecondary_) pivotSecondary_ = i;
        setSelection(*pivotSecondary_, i, true);
    } else if (command) {
        // pivotMain_ is left alone, so a later shift click still measures from the last plain
        // click.
        pivotSecondary_ = i;
        cells_[i].selected = !cells_[i].selected;
    } else if (shift) {
        pivotSecondary_.reset();
        if (!pivotMain_) pivotMain_ = i;
        // The run replaces the old selection: after a plain click on 2, a shift click on 5 selects
        // 2 to 5, and one on 0 then selects 0 to 2.
        setAllSelected(false);
        setSelection(*pivotMain_, i, true);
    } else {
        setAllSelected(false);
        pivotMain_ = i;
        pivotSecondary_.reset();
        cells_[i].selected = true;
    }
}

std::vector<std::string> ChooserCells::checkedPaths() const {
    std::vector<std::string> paths;
    for (const ChooserCellInfo &cell : cells_)
        if (cell.checked) paths.push_back(cell.path);
    return paths;
}
