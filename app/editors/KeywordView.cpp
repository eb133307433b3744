/*
 * Shows a preset's vocabulary as an editable outline and writes changes back to the preset as they
 * happen. loadVocabulary fills model_, which works on tree_; a renamed, added, deleted, expanded
 * or collapsed entry marks tree_ dirty and calls storeVocabulary, which replaces the stored lines.
 * That call does nothing on a clean tree, so the mark has to come first. An open cell editor is
 * committed before entries are added, deleted or stored, by way of the editor that
 * VocabNameDelegate remembers.
 */
#include "app/editors/KeywordView.h"

#include "share/FVP/presets/FVPreset.h"
#include "share/FVP/presets/FVPresetKeys.h"
#include "share/shell/shell.h"
#include "share/util/logfmt.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>

#include <string>
#include <vector>

namespace {

// Width of the check-box column: the box and a small margin.
constexpr int kCheckColumnWidth = 24;

// The preset's "Vocabulary" values as text (an integer value as its digits).
std::vector<std::string> vocabularyLines(FVPreset &preset) {
    std::vector<std::string> lines;
    const int count = preset.PropCount(preset_text::kVocabularyKey);
    lines.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const char *text = preset.PropGetStr(preset_text::kVocabularyKey, i, "");
        // A null in spite of the "" default is taken as an integer value, so 42 becomes the line
        // "42".
        lines.emplace_back(text != nullptr ? std::string(text)
                                           : std::to_string(preset.PropGetInt(preset_text::kVocabularyKey, i, 0)));
    }
    return lines;
}

}  // namespace

// ---- VocabNameDelegate ----------------------------------------------------------

QWidget *VocabNameDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                         const QModelIndex &index) const {
    QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
    // Remembered so that endEditingForRow can commit this editor and doButtonAdd can select its
    // text.
    open_ = editor;
    return editor;
}

void VocabNameDelegate::destroyEditor(QWidget *editor, const QModelIndex &index) const {
    // Destroying some other editor must not lose track of the one still open.
    if (open_ == editor) open_ = nullptr;
    QStyledItemDelegate::destroyEditor(editor, index);
}

QWidget *VocabNameDelegate::takeOpenEditor() const {
    QWidget *editor = open_;
    // Forgotten before the caller commits it: the commit can lead through onNodeEdited and
    // storeVocabulary back to endEditingForRow, which then finds no editor and returns instead of
    // committing again.
    open_ = nullptr;
    return editor;
}

// ---- KeywordView ----------------------------------------------------------------

KeywordView::KeywordView(QWidget *parent)
    : QTreeView(parent), model_(tree_), delegate_(new VocabNameDelegate(this)) {
    setModel(&model_);
    setItemDelegate(delegate_);
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    connect(this, &QTreeView::expanded, this, &KeywordView::onEntryExpanded);
    connect(this, &QTreeView::collapsed, this, &KeywordView::onEntryCollapsed);
    connect(&model_, &VocabModel::nodeEdited, this, &KeywordView::onNodeEdited);
    setupCols();
}

void KeywordView::showPresets(FVPreset *preset) {
    m_preset = preset;
    loadVocabulary();
}

void KeywordView::loadVocabulary() {
    const std::vector<std::string> lines = m_preset != nullptr ? vocabularyLines(*m_preset) : std::vector<std::string>{};
    model_.load(lines);
    // The rows are new after a load, so the stored expansion has to be applied again, which
    // setupCols does as its last step.
    setupCols();
    setOutlineDirty(false);
    // Told over the outline as it now shows.
    reportKeptLines();
}

void KeywordView::reportKeptLines() {
    const std::vector<std::string> &kept = tree_.keptLines();
    if (kept.empty()) {
        // Once a vocabulary loads whole, the same kept lines are announced again should they come
        // back.
        announcedKept_.clear();
        return;
    }
    // stoppedAt counts from 0, the message from 1. With 4 kept lines it quotes the first and
    // speaks of the 3 after it.
    const std::string message = "Vocabulary line " + std::to_string(tree_.stoppedAt() + 1) + " (\"" + kept.front() +
                                "\") does not fit the keyword list; it and the " + std::to_string(kept.size() - 1) +
                                " lines after it are kept as they are, but they are not shown and none of their "
                                "checked entries goes into a sidecar.";
    logfmt("%s", message.c_str());
    // The main window reloads the outline at every preset choice: the same
    // kept lines are announced once.
    if (kept == announcedKept_) return;
    announcedKept_ = kept;
    ShowAlert(message.c_str());
}

void KeywordView::setupCols() {
    setTreePosition(VocabModel::kNameColumn);
    header()->setStretchLastSection(true);
    header()->setSectionResizeMode(VocabModel::kCheckColumn, QHeaderView::Fixed);
    setColumnWidth(VocabModel::kCheckColumn, kCheckColumnWidth);
    expandStoredEntries();
}

void KeywordView::expandStoredEntries() {
    for (VocabItemObj *node : tree_.nodesToExpand()) expandQuietly(node);
}

void KeywordView::expandQuietly(VocabItemObj *node) {
    // expand emits expanded, and onEntryExpanded would take that for the user's doing and store
    // the preset. The former value is put back, not plain false, so that a nested call does not
    // end the quiet early.
    const bool wasQuiet = expandingQuietly_;
    expandingQuietly_ = true;
    expand(model_.indexOf(node, 0));
    expandingQuietly_ = wasQuiet;
}

// Unlike tree_.setDirty, this also emits keywordModified. The editing methods mark the tree
// directly and leave the signal to storeVocabulary, which sends it once the lines are in the
// preset.
void KeywordView::setOutlineDirty(bool dirty) {
    tree_.setDirty(dirty);
    emit keywordModified();
}

// Ends whichever editor is open; the row passed plays no part.
void KeywordView::endEditingForRow(int) {
    QWidget *editor = delegate_->takeOpenEditor();
    if (editor == nullptr) return;
    // The text has to be taken while the editor still exists, so the commit comes before the
    // close.
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void KeywordView::storeVocabulary() {
    if (!tree_.isDirty() || m_preset == nullptr) return;
    endEditingForRow(-1);
    // Committing the edit may have stored already.
    if (!tree_.isDirty()) return;
    // The whole property is replaced, so deleted entries vanish and the order follows the tree.
    m_preset->PropDelete(preset_text::kVocabularyKey);
    for (const std::string &line : tree_.store()) m_preset->PropPutStr(preset_text::kVocabularyKey, -1, line.c_str());
    setOutlineDirty(false);
}

void KeywordView::storeChanges() {
    if (m_preset == nullptr) return;
    // Text in an open editor does not mark the tree until it is committed, and storeVocabulary
    // returns at once on a clean tree; without this commit the last typing would be lost.
    endEditingForRow(-1);
    storeVocabulary();
}

void KeywordView::onEntryExpanded(const QModelIndex &index) {
    VocabItemObj *node = model_.nodeAt(index);
    if (expandingQuietly_ || node == nullptr) return;
    node->setVocabIsExpanded(true);
    tree_.setDirty(true);
    storeVocabulary();
}

void KeywordView::onEntryCollapsed(const QModelIndex &index) {
    VocabItemObj *node = model_.nodeAt(index);
    if (expandingQuietly_ || node == nullptr) return;
    node->setVocabIsExpanded(false);
    tree_.setDirty(true);
    storeVocabulary();
}

void KeywordView::onNodeEdited() {
    tree_.setDirty(true);
    storeVocabulary();
}

VocabItemObj *KeywordView::selectedNode() const {
    const QModelIndexList rows = selectionModel()->selectedRows(VocabModel::kNameColumn);
    return rows.isEmpty() ? nullptr : model_.nodeAt(rows.front());
}

void KeywordView::selectRow(const QModelIndex &index) {
    // doButtonDelete passes an invalid index when it has removed the last entry shown.
    if (!index.isValid()) return;
    const QModelIndex name = model_.indexOf(model_.nodeAt(index), VocabModel::kNameColumn);
    selectionModel()->setCurrentIndex(name, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(name);
}

void KeywordView::doButtonAdd() {
    endEditingForRow(-1);
    VocabItemObj *selected = selectedNode();
    if (selected == nullptr) return;
    VocabItemObj *added = model_.insertNewItem(selected);
    if (added == nullptr) return;
    // The parent is asked of the new entry, not assumed to be the selected one, as insertNewItem
    // decides where it goes.
    VocabItemObj *target = added->parent();
    // expandQuietly keeps onEntryExpanded from recording the expansion, so it is recorded here.
    target->setVocabIsExpanded(true);
    expandQuietly(target);
    tree_.setDirty(true);
    // Stored before the editor opens: storeVocabulary ends any open editing, so after edit it
    // would close the new field at once. The typed name is stored by its own commit.
    storeVocabulary();
    const QModelIndex name = model_.indexOf(added, VocabModel::kNameColumn);
    selectRow(name);
    edit(name);
    // The new name is typed over the placeholder.
    if (auto *field = qobject_cast<QLineEdit *>(delegate_->openEditor())) field->selectAll();
}

void KeywordView::doButtonDelete() {
    endEditingForRow(-1);
    VocabItemObj *selected = selectedNode();
    if (selected == nullptr || !selected->isEditable()) return;
    // Taken before the removal, when the entry still has a place in the outline.
    const int row = visualRowOf(model_.indexOf(selected, 0));
    if (!model_.removeNode(selected)) return;
    tree_.setDirty(true);
    storeVocabulary();
    // What moved up into the gap is selected, or else the last row. With 5 rows shown and the one
    // at place 4 deleted, place 4 is empty and the row at place 3 is chosen.
    QModelIndex next = indexAtVisualRow(row);
    if (!next.isValid()) next = indexAtVisualRow(-1);
    selectRow(next);
}

// Counts with indexBelow, which passes over the children of collapsed entries, so an entry that is
// not shown gives -1. The walk runs in column 0 and compares whole indexes, so the index has to be
// of column 0 too.
int KeywordView::visualRowOf(const QModelIndex &index) const {
    int row = 0;
    for (QModelIndex at = model_.index(0, 0); at.isValid(); at = indexBelow(at), ++row) {
        if (at == index) return row;
    }
    return -1;
}

// The row at that place of the outline as shown; the last row for -1 or a
// place past the end.
QModelIndex KeywordView::indexAtVisualRow(int row) const {
    QModelIndex last;
    int at = 0;
    for (QModelIndex index = model_.index(0, 0); index.isValid(); index = indexBelow(index), ++at) {
        if (at == row) return index;
        last = index;
    }
    // The count starts at 0 and never meets -1, so for -1 the walk runs to the end and last holds
    // the last row shown, or an invalid index when the outline is empty.
    return row < 0 ? last : QModelIndex();
}
