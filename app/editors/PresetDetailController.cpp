/*
 * Runs a modal editor that changes one preset in place. A run first copies the preset's set, then
 * lets the controls write straight into the preset; the accepting buttons gather the text fields
 * before they act, and reject puts the copy back. The buttons that close the window and reject all
 * end in finish, which drops the running flag before the dialog hides. Subclasses supply the
 * controls, grabTextfields and displayPrefs, and draw on the chooser, example and popup helpers
 * defined here.
 */
#include "app/editors/PresetDetailController.h"

#include "app/editors/PresetSetCopy.h"
#include "app/ui/UiServices.h"
#include "share/FVP/macro/macro.h"
#include "share/FVP/presets/FVParams.h"
#include "share/FVP/presets/FVPreset.h"
#include "share/FVP/presets/FVPresetKeys.h"
#include "share/shell/shell.h"
#include "share/util/logfmt.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStandardItemModel>

#include <cstdlib>
#include <memory>

namespace {

constexpr const char *kCannotExpand = "[Can't process macros.]";
constexpr const char *kExampleExtension = ".NEF";

}  // namespace

PresetDetailController::PresetDetailController(FVParams &params, FVPreset *preset, const char *masterLinkKey,
                                               QWidget *parent)
    : QDialog(parent), params_(params), m_preset(preset), masterLinkKey_(masterLinkKey) {
    setModal(true);
}

PresetDetailController::~PresetDetailController() = default;

int PresetDetailController::run() {
    // Copied before setupWindow, because filling the controls can already write to the preset, as
    // PresetFileController does with its extension list. Cancel must undo that as well.
    openedSet_ = copyPropSet(m_preset->propSet());
    setupWindow();
    running_ = true;
    const int code = UiServices::instance().runModal(*this);
    // The buttons have cleared this in finish already; here it also covers a modal run that
    // returns by another way.
    running_ = false;
    return code;
}

void PresetDetailController::setupWindow() {
    m_wasSaveAs = false;
    m_wasCancel = false;
    showTitle();
}

void PresetDetailController::showTitle() {
    setWindowTitle(QString::asprintf("%s Details (%s)", m_preset->name(), m_preset->getRemembered()));
}

void PresetDetailController::harvest() {
    if (harvesting_) return;
    harvesting_ = true;
    grabTextfields();
    harvesting_ = false;
}

void PresetDetailController::changeEvent(QEvent *event) {
    QDialog::changeEvent(event);
    // The window stopping being the active one (a chooser or another window
    // opening) takes what is typed, as long as the run lasts.
    if (event->type() == QEvent::ActivationChange && running_ && !isActiveWindow()) harvest();
}

// The buttons are children of the dialog, which deletes them. The row itself has no owner until
// the caller adds it to a layout.
QLayout *PresetDetailController::makeButtonRow() {
    auto *row = new QHBoxLayout;
    auto *reset = new QPushButton(tr("Reset"), this);
    auto *saveAs = new QPushButton(tr("Save As..."), this);
    auto *save = new QPushButton(tr("Save"), this);
    auto *cancel = new QPushButton(tr("Cancel"), this);
    auto *ok = new QPushButton(tr("OK"), this);
    reset->setObjectName("buttonReset");
    saveAs->setObjectName("buttonSaveAs");
    save->setObjectName("buttonSave");
    cancel->setObjectName("buttonCancel");
    ok->setObjectName("buttonOK");
    row->addWidget(reset);
    row->addStretch();
    row->addWidget(saveAs);
    row->addWidget(save);
    row->addWidget(cancel);
    row->addWidget(ok);
    connect(reset, &QPushButton::clicked, this, &PresetDetailController::onResetClicked);
    connect(saveAs, &QPushButton::clicked, this, &PresetDetailController::onSaveAsClicked);
    connect(save, &QPushButton::clicked, this, &PresetDetailController::onSaveClicked);
    connect(cancel, &QPushButton::clicked, this, &PresetDetailController::reject);
    connect(ok, &QPushButton::clicked, this, &PresetDetailController::onOKClicked);
    return row;
}

void PresetDetailController::makeNoButtonDefault() {
    // Reaches only the buttons that exist at this moment, so it has to be called after the last
    // one is created.
    for (QPushButton *button : findChildren<QPushButton *>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}

void PresetDetailController::finish(int code) {
    // Lowered before the window hides. Hiding takes away activation, and with the flag still up
    // changeEvent would harvest discarded text into the set that reject has just restored.
    running_ = false;
    QDialog::done(code);
}

// The preset keeps whether its set differs from its file; the main window
// shows its mark from that. OK keeps the edits in memory only.
void PresetDetailController::onOKClicked() {
    harvest();
    m_preset->setDirty(true);
    finish(QDialog::Accepted);
}

// Cancel, Escape and closing the window: the preset goes back to the set it
// held when the run began.
void PresetDetailController::reject() {
    // A close that arrives after finish, say after OK, must not put the old set back over accepted
    // edits.
    if (running_) {
        m_wasCancel = true;
        // The preset receives a copy of the copy, so openedSet_ stays with the dialog.
        m_preset->takePropSet(copyPropSet(openedSet_.get()));
    }
    finish(QDialog::Rejected);
}

// Does not harvest, since whatever is typed is about to be replaced. The run goes on and
// openedSet_ is left alone, so Cancel can still undo a Reset.
void PresetDetailController::onResetClicked() {
    m_preset->resetToDefaults();
    m_preset->setDefaults();
    setupWindow();
    displayPrefs();
}

void PresetDetailController::onSaveClicked() {
    harvest();
    PROPSET *set = m_preset->propSet();
    const bool named = set != nullptr && set->setname && !set->setname->empty();
    // mayTakeName is asked only when the default name is about to be used; a set that has its own
    // name is written straight back under it. A refusal leaves the editor open with nothing
    // written.
    if (!named && !m_preset->mayTakeName(preset_text::kDefaultName)) return;
    const bool saved = named ? PropSave(set) : PropSaveAs(set, preset_text::kDefaultName);
    if (!saved) {
        logfmt_alert("Preset error - unable to save (PresetDetailController-2)");
        return;
    }
    m_preset->setDirty(false);
    finish(QDialog::Accepted);
}

void PresetDetailController::onSaveAsClicked() {
    harvest();
    // Room for the longest remembered name and its null, as the buffer is later handed to
    // setRemembered.
    char name[FVPreset::kRememberedMax + 1] = "";
    if (getPresetName(name, sizeof name) == 0 || name[0] == '\0') return;
    // The user keeps the set that holds the name: nothing is written and the
    // editor stays open.
    if (!m_preset->mayTakeName(name)) return;
    // Written before anything is renamed: when this fails, the dirty flag, the remembered name and
    // the Master's link are still as they were, and the editor stays open.
    if (!PropSaveAs(m_preset->propSet(), name)) {
        logfmt_alert("Preset error - unable to save (PresetDetailController-1)");
        return;
    }
    m_preset->setDirty(false);
    m_preset->setRemembered(name);
    // As the popup's Save As does, the Master now names the new set.
    if (params_.Master() != nullptr) params_.Master()->PropPutStr(masterLinkKey_, 0, name);
    m_wasSaveAs = true;
    showTitle();
    finish(QDialog::Accepted);
}

QString PresetDetailController::getFolderOrAppWithPrompt(QWidget *parent, const QString &prompt, bool app,
                                                         const QString &dir, const QString &msg) {
    PickRequest request;
    request.title = prompt;
    request.prompt = prompt;
    request.message = msg;
    request.startFolder = dir;
    // An application is chosen, never made: no new folder there.
    request.canCreateFolders = !app;
    UiServices &ui = UiServices::instance();
    const QStringList chosen = app ? ui.pickFiles(parent, request) : ui.pickFolders(parent, request);
    return chosen.isEmpty() ? QString() : chosen.front();
}

bool PresetDetailController::setFolderOrAppPreferenceForKey(const char *key, const QString &prompt, bool app) {
    const QString path = getFolderOrAppWithPrompt(this, prompt, app, QString(), QString());
    if (path.isEmpty()) return false;
    m_preset->PropPutStr(key, 0, path.toStdString().c_str());
    return true;
}

std::string PresetDetailController::makeExampleWithTemplate(const std::string &templ, bool addExtension) {
    char *expanded = nullptr;
    const bool ok = macro_process(templ.c_str(), &expanded);
    // Takes ownership before the result is tested, so the buffer is released on each return below;
    // freeing a null pointer does nothing.
    const std::unique_ptr<char, decltype(&free)> owned(expanded, &free);
    if (!ok || expanded == nullptr || expanded[0] == '\0') return kCannotExpand;
    std::string example = expanded;
    // Only a real expansion gets the extension: "IMG_0001" becomes "IMG_0001.NEF", while the
    // failure text was returned above without it.
    if (addExtension) example += kExampleExtension;
    return example;
}

void PresetDetailController::populateMacroPreset(QComboBox &popup, const PresetData *table,
                                                 const std::string &currentText) {
    popup.clear();
    int selected = -1;
    // Rows before the closing pair of nulls need a non-null macro, because the comparison below
    // reads it. When two rows share a macro, the first is selected.
    for (int row = 0; table[row].title != nullptr || table[row].macro != nullptr; ++row) {
        popup.addItem(QString::fromUtf8(table[row].title), QString::fromUtf8(table[row].macro));
        if (selected < 0 && currentText == table[row].macro) selected = row;
    }
    // Added without item data. Handlers recognise this row by its empty macro.
    popup.addItem(tr("Custom"));
    const int custom = popup.count() - 1;
    // Disabling keeps the user from picking the row, yet setCurrentIndex below can still select
    // it. With a table of 21 rows, the rows are 0 to 20 and "Custom" is 21.
    if (auto *items = qobject_cast<QStandardItemModel *>(popup.model())) items->item(custom)->setEnabled(false);
    popup.setCurrentIndex(selected >= 0 ? selected : custom);
}
