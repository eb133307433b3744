/*
 * Gives the program one access point for alerts, modal dialogs and file pickers, with a Qt
 * implementation behind it that an installed object can replace. Each call blocks until the user
 * has answered. Alerts return a button number counted from 1, and pickers return an empty result
 * when cancelled, so callers need no other sign of a dismissal.
 */
#include "app/ui/UiServices.h"

#include <QAbstractItemView>
#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeView>

#include <vector>

namespace {

// Not owned: whoever installs an object must keep it alive until another one, or null, is
// installed.
UiServices *gInstalled = nullptr;

QMessageBox::Icon iconFor(AlertRequest::Kind kind) {
    switch (kind) {
    case AlertRequest::Kind::Information: return QMessageBox::Information;
    case AlertRequest::Kind::Critical: return QMessageBox::Critical;
    case AlertRequest::Kind::Warning: break;
    }
    return QMessageBox::Warning;
}

// Pickers are never native: the same widgets on every desktop, and the only
// way to let the user choose several folders at once.
QFileDialog::Options pickerOptions() { return QFileDialog::DontUseNativeDialog; }

void applyCommon(QFileDialog &dialog, const PickRequest &request) {
    // This replaces the whole option set, so it has to come before the single options set below
    // and in pickFolders, which it would otherwise wipe out.
    dialog.setOptions(pickerOptions());
    // Without a title of its own the picker is named by its guidance, not
    // by Qt's generic "Find Directory".
    if (!request.title.isEmpty()) dialog.setWindowTitle(request.title);
    else if (!request.message.isEmpty()) dialog.setWindowTitle(request.message);
    if (!request.prompt.isEmpty()) dialog.setLabelText(QFileDialog::Accept, request.prompt);
    if (!request.message.isEmpty()) dialog.setLabelText(QFileDialog::LookIn, request.message);
    if (!request.startFolder.isEmpty()) dialog.setDirectory(request.startFolder);
    if (!request.nameFilters.isEmpty()) dialog.setNameFilters(request.nameFilters);
    // Read-only: no New Folder button, no renaming or deleting from the picker.
    if (!request.canCreateFolders) dialog.setOption(QFileDialog::ReadOnly, true);
}

}  // namespace

UiServices &UiServices::instance() {
    if (gInstalled) return *gInstalled;
    // Built on first use, and only when nothing is installed at that moment. Installing null later
    // leads back here.
    static QtUiServices production;
    return production;
}

void UiServices::install(UiServices *services) { gInstalled = services; }

Qt::KeyboardModifiers UiServices::keyboardModifiers() const { return QGuiApplication::keyboardModifiers(); }

// Returns the 1-based position of the pressed button, or 0 when the alert was dismissed. For the
// buttons Skip and Adjust, Adjust gives 2.
int QtUiServices::alert(QWidget *parent, const AlertRequest &request) {
    QMessageBox box(parent);
    box.setIcon(iconFor(request.kind));
    box.setTextFormat(Qt::PlainText);
    box.setText(request.message);
    if (!request.informativeText.isEmpty()) box.setInformativeText(request.informativeText);
    // The fallback to OK guarantees at least one button, which the choice of the default button
    // relies on.
    const QStringList titles = request.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : request.buttons;
    std::vector<QAbstractButton *> buttons;
    for (const QString &title : titles) buttons.push_back(box.addButton(title, QMessageBox::AcceptRole));
    // The requested default also counts from 1. With two buttons, 2 selects index 1, while 0 or 5
    // falls back to the first.
    const size_t preferred = request.defaultButton >= 1 ? static_cast<size_t>(request.defaultButton) - 1 : 0;
    box.setDefaultButton(static_cast<QPushButton *>(buttons[preferred < buttons.size() ? preferred : 0]));
    // Escape and the title-bar close press this hidden button, so they are
    // told apart from every real answer.
    QPushButton *dismiss = box.addButton(QMessageBox::Cancel);
    dismiss->hide();
    box.setEscapeButton(dismiss);
    box.exec();
    QAbstractButton *clicked = box.clickedButton();
    for (size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i] == clicked) return static_cast<int>(i) + 1;
    // Reached when the hidden Cancel button was the one pressed, as it is not in the list of
    // answers.
    return 0;
}

int QtUiServices::runModal(QDialog &dialog) { return dialog.exec(); }

QStringList QtUiServices::pickFiles(QWidget *parent, const PickRequest &request) {
    QFileDialog dialog(parent);
    applyCommon(dialog, request);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}

// The views are looked up as child widgets, which works only because applyCommon has already ruled
// out the native dialog.
QStringList QtUiServices::pickFolders(QWidget *parent, const PickRequest &request) {
    QFileDialog dialog(parent);
    applyCommon(dialog, request);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    if (request.multiple) {
        // Qt's folder picker takes one folder; its views take several once
        // their selection is extended.
        for (auto *view : dialog.findChildren<QListView *>())
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        for (auto *view : dialog.findChildren<QTreeView *>())
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    }
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}

QString QtUiServices::pickSaveFile(QWidget *parent, const PickRequest &request) {
    QFileDialog dialog(parent);
    applyCommon(dialog, request);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The suffix is added to a typed name that has none, so the returned path can differ from what
    // the user entered.
    if (!request.defaultSuffix.isEmpty()) dialog.setDefaultSuffix(request.defaultSuffix);
    if (dialog.exec() != QDialog::Accepted) return {};
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.front();
}
