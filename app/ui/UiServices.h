// Every dialog, alert and file picker of the application goes through one
// UiServices object, so that tests can answer them from a script while the
// user gets the real Qt dialogs.  A window never calls QMessageBox,
// QFileDialog or QDialog::exec directly.
#pragma once

#include <QString>
#include <QStringList>
#include <QtCore/qnamespace.h>

class QDialog;
class QWidget;

// An alert: a message, an optional informative text below it, and its
// buttons from left to right in reading order ("OK" when none are given).
struct AlertRequest {
    enum class Kind { Information, Warning, Critical };
    Kind kind = Kind::Warning;
    QString message;
    QString informativeText;
    QStringList buttons;
    int defaultButton = 1;  // 1 for the first button, as alert() counts them
};

// A file or folder picker.
struct PickRequest {
    QString title;
    QString prompt;          // the accept button's text; empty for the default
    QString message;         // a line of guidance shown in the picker, may be empty
    QString startFolder;
    QStringList nameFilters; // e.g. "GPS data (*.gpx *.GPX)"; empty for every file
    QString defaultSuffix;   // save pickers only
    bool multiple = false;   // several files or folders may be chosen
    bool canCreateFolders = true;  // false: the picker offers no new folder
};

class UiServices {
public:
    virtual ~UiServices() = default;

    // Shows the alert modally over `parent` (may be null).  Returns 1 for the
    // first button, 2 for the second, ...; 0 when the alert was dismissed by
    // Escape or its title-bar close without a button.
    virtual int alert(QWidget *parent, const AlertRequest &request) = 0;

    // Runs `dialog` modally and returns its result code; Escape and the
    // title-bar close give 0 (QDialog::Rejected).
    virtual int runModal(QDialog &dialog) = 0;

    // Pickers: the chosen absolute paths, empty when cancelled.
    virtual QStringList pickFiles(QWidget *parent, const PickRequest &request) = 0;
    virtual QStringList pickFolders(QWidget *parent, const PickRequest &request) = 0;
    virtual QString pickSaveFile(QWidget *parent, const PickRequest &request) = 0;

    // The keyboard modifiers held while the current command was chosen (a
    // command may act otherwise with Alt held). The application's own by
    // default.
    virtual Qt::KeyboardModifiers keyboardModifiers() const;

    // The object every window uses.  The production object is made on first
    // use; a test installs its own and removes it again (nullptr).
    static UiServices &instance();
    static void install(UiServices *services);
};

// The production services over QMessageBox, QDialog::exec and QFileDialog.
class QtUiServices : public UiServices {
public:
    int alert(QWidget *parent, const AlertRequest &request) override;
    int runModal(QDialog &dialog) override;
    QStringList pickFiles(QWidget *parent, const PickRequest &request) override;
    QStringList pickFolders(QWidget *parent, const PickRequest &request) override;
    QString pickSaveFile(QWidget *parent, const PickRequest &request) override;
};
