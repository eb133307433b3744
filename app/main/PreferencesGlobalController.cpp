/*
 * Shows the switches as check boxes, filled from the stored integers when the window is built and
 * written back when it ends. Close runs onCloseClicked and then the overridden done, which stores
 * before QDialog::done ends the dialog.
 */
#include "app/main/PreferencesGlobalController.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/UiServices.h"
#include "share/shell/shell.h"

namespace {

struct SwitchText {
    const char *objectName;
    const char *label;
};

// Tied to kKeys and switches_ by index alone: row 1, for example, is stored under "LogV3". A row
// added, removed or moved here needs the same change in kKeys.
constexpr std::array<SwitchText, 4> kSwitches{{
    {"switchUpdateCheck", "Check for updates once a week at start-up"},
    {"switchWantLog", "Keep a log file"},
    {"switchStoreIngestionDetails", "Store ingestion details in the catalog"},
    {"switchPresetReminder", "Remind me of unsaved presets when quitting"},
}};

}  // namespace

PreferencesGlobalController::PreferencesGlobalController(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("PreferencesGlobal"));
    setWindowTitle(QStringLiteral("Preferences"));
    auto *layout = new QVBoxLayout(this);
    for (std::size_t i = 0; i < switches_.size(); ++i) {
        auto *box = new QCheckBox(QString::fromUtf8(kSwitches[i].label), this);
        box->setObjectName(QString::fromUtf8(kSwitches[i].objectName));
        // Any stored value but 0 ticks the box, and closing then writes it back as 1.
        box->setChecked(getGlobalPropInt(kKeys[i]) != 0);
        layout->addWidget(box);
        switches_[i] = box;
    }
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *close = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::AcceptRole);
    close->setObjectName(QStringLiteral("CloseButton"));
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &PreferencesGlobalController::onCloseClicked);
    layout->addWidget(buttons);
}

int PreferencesGlobalController::run() { return UiServices::instance().runModal(*this); }

void PreferencesGlobalController::onCloseClicked() { done(1); }

// There is no cancel: Escape and the title-bar close end here too.
void PreferencesGlobalController::done(int) {
    storeSwitches();
    // The result passed in is ignored, so the dialog reports 1 even when Escape asks for 0.
    QDialog::done(1);
}

void PreferencesGlobalController::storeSwitches() {
    for (std::size_t i = 0; i < switches_.size(); ++i) setGlobalPropInt(kKeys[i], switches_[i]->isChecked() ? 1 : 0);
}
