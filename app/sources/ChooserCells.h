// The chooser's cells without their pictures: what each one stands for,
// whether it is checked (chosen) and selected (highlighted), the two
// selection pivots of clicks, group checks by folder, date and type, and the
// side tables.  No display needed.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

struct ChooserCellInfo {
    std::string path;       // full path, or a camera file path
    std::string name;       // after the last "/" or "\"
    std::string extension;  // after the last "."; the whole name without one
    std::string date;       // "%Y-%m-%d", "YYYY/MM/DD" or "unknown" for camera files
    bool checked = true;
    bool selected = false;
};

class ChooserCells {
public:
    // Starts over on `source` (a folder or "Device: NAME").
    void reset(const std::string &source);
    const std::string &source() const { return source_; }

    void append(ChooserCellInfo cell);
    void clearCells();
    size_t size() const { return cells_.size(); }
    const ChooserCellInfo &at(size_t i) const { return cells_[i]; }
    int checkedCount() const;

    // The side tables; they only grow until the next reset.
    void addFolder(const std::string &folder) { folders_.insert(folder); }
    std::vector<std::string> folders() const { return {folders_.begin(), folders_.end()}; }
    std::vector<std::string> dates() const { return {dates_.begin(), dates_.end()}; }
    std::vector<std::string> types() const { return {types_.begin(), types_.end()}; }

    // Toggles the cell's check box.
    void toggleChecked(size_t i);
    void setAllChecked(bool on);
    void setAllSelected(bool on);
    void invertSelection();
    void setSelectedChecked(bool on);
    // Folder rows (relative paths), date rows and type rows (case ignored).
    void setFolderChecked(const std::string &folder, bool on);
    void setDateChecked(const std::string &date, bool on);
    void setTypeChecked(const std::string &type, bool on);

    // A click on cell i with Command (Ctrl) and/or Shift held.
    void click(size_t i, bool command, bool shift);

    // The checked paths in cell order.
    std::vector<std::string> checkedPaths() const;

private:
    void setSelection(size_t from, std::optional<size_t> to, bool on);

    std::string source_;
    std::vector<ChooserCellInfo> cells_;
    std::set<std::string> folders_, dates_, types_;
    std::optional<size_t> pivotMain_, pivotSecondary_;
};
