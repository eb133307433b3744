// The main window's keyword outline: the vocabulary tree of the Master
// preset with a check box per entry. Every change (add, delete, rename,
// check, expand, collapse) is written to the Master's "Vocabulary" at once
// and reported through keywordModified, which the main window answers by
// marking the Keywords and Master presets modified.
//
// Loading and showing write nothing: the outline's own expansion of the
// stored expanded entries is told apart from the user's.
#pragma once

#include <QPointer>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <string>
#include <vector>

#include "app/editors/VocabModel.h"
#include "app/editors/VocabTree.h"

class FVPreset;

// The name editor of the outline, remembered so that an edit in progress can
// be ended on demand.
class VocabNameDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override;
    QWidget *openEditor() const { return open_; }
    // The open editor, forgotten here so that it is ended only once.
    QWidget *takeOpenEditor() const;

private:
    mutable QPointer<QWidget> open_;
};

class KeywordView : public QTreeView {
    Q_OBJECT
public:
    explicit KeywordView(QWidget *parent = nullptr);

    // Binds the preset whose "Vocabulary" the outline edits (the Master) and
    // loads it.
    void showPresets(FVPreset *preset);
    // Builds the tree from the bound preset and shows it.
    void loadVocabulary();
    // Writes the tree to the preset when it has unsaved changes.
    void storeVocabulary();
    // Ends an edit in progress and writes what is unsaved; the main window
    // calls it before every preset choice.
    void storeChanges();
    // Sets the unsaved-changes flag and, whatever the flag, reports
    // keywordModified.
    void setOutlineDirty(bool dirty);
    // Ends the name edit in progress, if any (the row is the selected one
    // when negative; there is at most one edit at a time).
    void endEditingForRow(int row);

    VocabTree &tree() { return tree_; }
    VocabModel &vocabModel() { return model_; }
    FVPreset *preset() const { return m_preset; }

public slots:
    // The main window's add and remove buttons.
    void doButtonAdd();
    void doButtonDelete();

signals:
    void keywordModified();

private slots:
    void onEntryExpanded(const QModelIndex &index);
    void onEntryCollapsed(const QModelIndex &index);
    void onNodeEdited();

private:
    void setupCols();
    // Tells the user, once per set of lines, that stored lines the outline
    // cannot show are kept but give no keywords.
    void reportKeptLines();
    void expandStoredEntries();
    void expandQuietly(VocabItemObj *node);
    VocabItemObj *selectedNode() const;
    int visualRowOf(const QModelIndex &index) const;
    QModelIndex indexAtVisualRow(int row) const;
    void selectRow(const QModelIndex &index);

    VocabTree tree_;
    VocabModel model_;
    VocabNameDelegate *delegate_;
    FVPreset *m_preset = nullptr;
    bool expandingQuietly_ = false;
    std::vector<std::string> announcedKept_;
};
