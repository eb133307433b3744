// The common base of the Destination and File Handling editors: modal
// dialogs that edit one preset of FVParams in place. Every control writes its
// key into the preset at once and then every control is shown again from the
// preset, so enabled states and summaries always follow it. The editor keeps
// no copy of the settings, except the set as it was when the run began, which
// Cancel (the button, Escape, closing the window) puts back.
//
// The buttons: OK keeps the edits unsaved, Save writes the set ("Default"
// when it has no name), Save As asks for a name, writes, remembers it and
// links it from the Master, Reset fills in the defaults. OK and the saves
// tell the preset whether its set now differs from its file (its dirty
// flag); the main window's modified mark is read from there, never from
// the editor.
#pragma once

#include <QDialog>
#include <QString>

#include <string>

#include "share/util/proper.h"

class FVParams;
class FVPreset;
class QComboBox;
class QLayout;

// One row of a table of ready-made naming formats: the title the popup
// shows and the macro stored in the preset. A table ends with two nulls.
struct PresetData {
    const char *title;
    const char *macro;
};

class PresetDetailController : public QDialog {
    Q_OBJECT
public:
    ~PresetDetailController() override;

    // Prepares the editor from its preset and runs it modally: 1 after OK,
    // Save or Save As, 0 after Cancel.
    int run();
    bool wasSaveAs() const { return m_wasSaveAs; }
    bool wasCancel() const { return m_wasCancel; }
    FVPreset *preset() const { return m_preset; }

    // The chooser: a folder (one that may be created), or with `app` a
    // program file. `prompt` is the accept button's text; `dir` the starting
    // folder and `msg` a line of guidance, both may be empty. Empty when the
    // user cancelled.
    static QString getFolderOrAppWithPrompt(QWidget *parent, const QString &prompt, bool app, const QString &dir,
                                            const QString &msg);
    // The naming example of a format: its expansion with sample data (with
    // ".NEF" appended on request), or "[Can't process macros.]".
    static std::string makeExampleWithTemplate(const std::string &templ, bool addExtension);
    // Fills a format popup from a table: each row shows its title and
    // carries its macro; a last, disabled "Custom" is selected when
    // `currentText` equals no row's macro.
    static void populateMacroPreset(QComboBox &popup, const PresetData *table, const std::string &currentText);

protected:
    // `masterLinkKey` is the Master's key that names this kind's set.
    PresetDetailController(FVParams &params, FVPreset *preset, const char *masterLinkKey, QWidget *parent);

    // Before every run: clears the flags, sets the title. Subclasses fill
    // their controls and end with displayPrefs.
    virtual void setupWindow();
    // Shows every control from the preset.
    virtual void displayPrefs() = 0;
    // Writes every text field into its key.
    virtual void grabTextfields() = 0;

    // Runs grabTextfields, never inside another one (an alert it shows takes
    // the window's focus, which would ask for another).
    void harvest();
    // Runs the chooser with `prompt` and stores the chosen path as the text
    // key; false, changing nothing, when the user cancelled.
    bool setFolderOrAppPreferenceForKey(const char *key, const QString &prompt, bool app);
    // The OK, Cancel, Reset, Save and Save As buttons.
    QLayout *makeButtonRow();
    // Return in a text field ends its edit only; no button is pressed by it.
    void makeNoButtonDefault();
    // True while a run is in progress: controls act only then.
    bool isRunning() const { return running_; }
    FVParams &params() const { return params_; }

    void changeEvent(QEvent *event) override;
    void reject() override;

private slots:
    void onOKClicked();
    void onResetClicked();
    void onSaveClicked();
    void onSaveAsClicked();

private:
    void finish(int code);
    void showTitle();

    FVParams &params_;
    FVPreset *m_preset;
    const char *masterLinkKey_;
    bool m_wasSaveAs = false;
    bool m_wasCancel = false;
    bool running_ = false;
    bool harvesting_ = false;
    PropSetPtr openedSet_;
};
