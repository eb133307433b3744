// The preset popups, the Destination and File Handling summaries, the
// Master-bound switches and the modified marks.
#include "app/main/FVTop.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>

#include <cstring>
#include <iterator>
#include <vector>

#include "app/editors/PresetDestinationController.h"
#include "app/editors/PresetFileController.h"
#include "app/gps/GPSInputModel.h"
#include "app/main/EntryRules.h"
#include "app/main/PopupItems.h"
#include "app/ui/UiServices.h"
#include "share/FVP/presets/FVParams.h"
#include "share/shell/shell.h"
#include "share/util/logfmt.h"
#include "share/util/strutil.h"

namespace {

// Stands in wherever the Master names no set for a popup; addStdItemsToPreset can also place it as
// the last entry of a list.
constexpr const char *kDefault = "Default";
// The one template name accepted; effectMaster puts it back when a Master holds another.
constexpr const char *kTemplate = "Ferrovale-IPTC.3.4";

// QString::fromStdString expects UTF-8, so the stored bytes go through utf8OrLatin1 first.
QString shown(const std::string &bytes) { return QString::fromStdString(utf8OrLatin1(bytes)); }

// Summaries show their beginning, where the folder or format starts.
void setSummary(QLineEdit *field, const std::string &bytes) {
    field->setText(shown(bytes));
    field->setCursorPosition(0);
}

// Copies the value into a string of its own. The null check is needed because a std::string must
// not be built from a null pointer; for the same reason dflt itself must not be null.
std::string textOf(FVPreset *preset, const char *key, const char *dflt) {
    const char *value = preset->PropGetStr(key, 0, dflt);
    return value != nullptr ? value : dflt;
}

bool presetReminderOn() { return getGlobalPropInt("PresetReminder") != 0; }

// True for a popup command (Save, Save As, Rename, Delete) that came back
// handled but unchanged: the user kept the set that held the name, gave no
// name or said No, and nothing was written.
bool declinedCommand(const std::string &choice, bool changed) { return !changed && isPresetPopupCommand(choice); }

}  // namespace

// ---- Filling ------------------------------------------------------------------

void FVTop::populatePreset(QComboBox *popup, FVPreset *preset, bool edit, bool dflt, bool memory) {
    // Rebuilds the list from nothing: set names, then commands, then the selection. The selection
    // has to come last, because addStdItemsToPreset moves the current index while it removes
    // entries. With memory set the remembered name is chosen, otherwise Default; if the list lacks
    // that name, nothing is selected.
    popup->clear();
    // The preset itself keeps the position of the enumeration, so enumStart has to come before
    // enumNext, and a null name ends the list.
    for (const char *name = preset->enumStart(); name != nullptr; name = preset->enumNext())
        popup_items::addName(popup, name);
    addStdItemsToPreset(popup, edit, dflt);
    if (!popup_items::selectName(popup, memory ? preset->getRemembered() : kDefault)) popup->setCurrentIndex(-1);
}

void FVTop::addStdItemsToPreset(QComboBox *popup, bool edit, bool dflt) {
    popup_items::addSeparator(popup);
    // Lists with edit set offer the Set command instead of Save and Save As. The Destination popup
    // offers neither, since its editor does the saving.
    if (edit) {
        popup_items::addCommand(popup, FVPreset::kSet);
    } else if (popup != w_.popupPresetDestination) {
        popup_items::addCommand(popup, FVPreset::kSave);
        popup_items::addCommand(popup, FVPreset::kSaveAs);
    }
    popup_items::addCommand(popup, FVPreset::kRename);
    popup_items::addCommand(popup, FVPreset::kDelete);
    if (dflt) {
        // Moves Default to the end and leaves exactly one. Names listed as Default, Sports, Zoo
        // become Sports, Zoo, the commands and then Default below a separator. Selecting the entry
        // first is what makes currentIndex point at the one to remove.
        while (popup_items::hasName(popup, kDefault)) {
            popup_items::selectName(popup, kDefault);
            popup->removeItem(popup->currentIndex());
        }
        popup_items::addSeparator(popup);
        popup_items::addName(popup, kDefault);
    }
}

// Selects the remembered name or nothing at all; Default is not tried. Used to put a popup back
// after a command or a refused choice.
void FVTop::setRememberedOrDefault(QComboBox *popup, FVPreset *preset) {
    if (!popup_items::selectName(popup, preset->getRemembered())) popup->setCurrentIndex(-1);
}

// ---- Modified marks ---------------------------------------------------------------

QLabel *FVTop::indicatorLabel(Indicator indicator) const {
    // A new Indicator value needs a case both here and in presetOf, because markAsModified uses
    // the two results without testing for null.
    switch (indicator) {
    case Indicator::Master: return w_.m_indPresetMaster;
    case Indicator::Destination: return w_.m_indPresetDest;
    case Indicator::File: return w_.m_indPresetFile;
    case Indicator::Meta: return w_.m_indPresetMeta;
    case Indicator::Keyword: return w_.m_indPresetKeyword;
    }
    return nullptr;
}

FVPreset *FVTop::presetOf(Indicator indicator) const {
    switch (indicator) {
    case Indicator::Master: return params_->Master();
    case Indicator::Destination: return params_->Destination();
    case Indicator::File: return params_->File();
    case Indicator::Meta: return params_->Meta();
    case Indicator::Keyword: return params_->Keywords();
    }
    return nullptr;
}

// Each mark shows its preset's own modified flag, the Destination's too: a
// Destination change kept with OK lives in memory only until its editor
// saves it, as a File Handling change does.
void FVTop::markAsModified(Indicator indicator, bool show) {
    presetOf(indicator)->setDirty(show);
    indicatorLabel(indicator)->setVisible(show);
    // Works in one direction: showing a mark also marks the Master, but hiding one leaves the
    // Master's as it is. Code that restores several marks therefore has to set the Master after a
    // linked kind, or account for its being set again.
    if (show) {
        params_->Master()->setDirty(true);
        w_.m_indPresetMaster->setVisible(true);
    }
}

// ---- Refreshing from the presets ---------------------------------------------------------

void FVTop::setDestinationControlsFromPreset() {
    const FVPreset &destination = *params_->Destination();
    setSummary(w_.tfMainWindowPrimary, PresetDestinationController::primaryFolder(destination));
    setSummary(w_.tfMainWindowBackupPre, PresetDestinationController::backupFolderDisplay(destination));
    setSummary(w_.tfMainWindowBackupPost, PresetDestinationController::backupFolderPostDisplay(destination));
    // The folder format is read from the Master, unlike the other summaries here, which come from
    // the Destination set. The long text is the default for a Master that holds no FolderFormat.
    setSummary(w_.tfMainWindowFolderArrangement, (textOf(
        params_->Master(), "FolderFormat",
        "{@datetimeany,1,4}/{@datetimeany,5,2}/{@datetimeany,1,4}-{@datetimeany,5,2}-{@datetimeany,7,2}")));
    setSummary(w_.tfMainWindowNumberRange, PresetDestinationController::numberRangeDisplay(destination));
}

void FVTop::setFileControlsFromPreset() {
    const FVPreset &file = *params_->File();
    // The name format, like WantGPS and CRDefaults further down, is read from the Master; the
    // remaining summaries come from the File Handling set. Both therefore have to be loaded before
    // this is called.
    setSummary(w_.tfMainWindowFileNaming, textOf(params_->Master(), "NameFormat", getDefaultNameFormat()));
    setSummary(w_.tfMainWindowFilterSummary, PresetFileController::FilterDisplay(file));
    setSummary(w_.tfMainWindowDNGSummary, PresetFileController::DNGDisplay(file));
    setSummary(w_.tfMainWindowJPEGSummary, PresetFileController::JPEGDisplay(file));
    // Whatever brought this File Handling state into force (a choice in a
    // popup, the editor, the GPS window), the loaded GPS data takes its
    // camera zone and clock adjustment before anything shows or tags it.
    GPSInputModel(params_->File()).applyToLoadedData();
    setGPSSummaryFromPreset();
    setSummary(w_.tfMainWindowViewerPath, PresetFileController::ViewerDisplay(file));
    w_.switchGPS->setChecked(params_->Master()->PropGetInt("WantGPS", 0, 0) != 0);
    // A settings file that is gone leaves "[none]" chosen, never nothing.
    if (!popup_items::selectName(w_.popupCRDefaults, textOf(params_->Master(), "CRDefaults", "[none]")))
        popup_items::selectCommand(w_.popupCRDefaults, QStringLiteral("[none]"));
    // Runs after the popup has its selection, whether that is the stored name or the fallback.
    chooseCRDefaults();
}

// Kept apart from setFileControlsFromPreset so that an ingestion start can refresh this one line
// through its host without redoing the other controls.
void FVTop::setGPSSummaryFromPreset() {
    setSummary(w_.tfMainWindowGPSSummary, PresetFileController::GPSDisplay(*params_->File()));
}

void FVTop::setKeywordControlsFromPreset() { showKeywordPresets(); }

void FVTop::setMetaControlsFromPreset() {
    const struct {
        QComboBox *popup;
        const char *key;
        FVPreset *preset;
    } kinds[] = {{w_.popupPresetPhotog, "MetaPhotog", params_->Photographer()},
                 {w_.popupPresetContent, "MetaContent", params_->Content()},
                 {w_.popupPresetRights, "MetaRights", params_->Rights()}};
    // For each kind the Master's key gives a name, the popup selects it and the preset loads it.
    // If MetaRights holds "Studio" and no such set is listed, both the popup and the name fall
    // back to Default, so what is shown and what is loaded agree.
    for (const auto &kind : kinds) {
        std::string name = textOf(params_->Master(), kind.key, kDefault);
        // A stored name equal to a command would run it; only sets are chosen here.
        if (isPresetPopupCommand(name)) name = kDefault;
        if (!popup_items::selectName(kind.popup, name)) {
            popup_items::selectName(kind.popup, kDefault);
            name = kDefault;
        }
        bool changed = false;
        kind.preset->doDropDown(name.c_str(), &changed);
    }
    setEnableMetaFromPreset();
}

// Metadata counts as enabled unless the Master holds 0. Switching it off disables the three kind
// popups, while the popup of the Metadata preset itself stays usable.
void FVTop::setEnableMetaFromPreset() {
    const bool enabled = params_->Master()->PropGetInt("EnableMeta", 0, 1) != 0;
    w_.switchEnableMeta->setChecked(enabled);
    w_.popupPresetPhotog->setEnabled(enabled);
    w_.popupPresetContent->setEnabled(enabled);
    w_.popupPresetRights->setEnabled(enabled);
}

// ---- Effects ------------------------------------------------------------------------------

namespace {

// Does the same as setRememberedOrDefault, as a free function for the effect methods below.
void selectRemembered(QComboBox *popup, FVPreset *preset) {
    if (!popup_items::selectName(popup, preset->getRemembered())) popup->setCurrentIndex(-1);
}

}  // namespace

// Brings the window into line with the Destination set. Pass true to load the remembered set
// first, or false when doDropDown has already dealt with the preset.
void FVTop::effectDestination(bool doSwitch) {
    FVPreset *preset = params_->Destination();
    selectRemembered(w_.popupPresetDestination, preset);
    if (doSwitch) preset->switchPreset(preset->getRemembered());
    setDestinationControlsFromPreset();
    // Clearing the mark comes after the controls are filled, because filling them can mark the
    // preset as modified. The Master's mark is not cleared by this.
    markAsModified(Indicator::Destination, false);
    params_->checkInconsistencies();
}

void FVTop::effectFile(bool doSwitch) {
    FVPreset *preset = params_->File();
    selectRemembered(w_.popupPresetFile, preset);
    // Loading has to precede the refresh below, which reads its summaries from the preset in
    // memory.
    if (doSwitch) preset->switchPreset(preset->getRemembered());
    setFileControlsFromPreset();
    markAsModified(Indicator::File, false);
    params_->checkInconsistencies();
}

void FVTop::effectMeta(bool doSwitch) {
    FVPreset *preset = params_->Meta();
    selectRemembered(w_.popupPresetMeta, preset);
    if (doSwitch) preset->switchPreset(preset->getRemembered());
    // Goes on to load the Photographer, Content and Rights sets that the Master names, so this
    // reaches further than one popup.
    setMetaControlsFromPreset();
    markAsModified(Indicator::Meta, false);
}

// Follows the same order as the other effects: select, load if asked, show, then clear the mark.
void FVTop::effectKeyword(bool doSwitch) {
    FVPreset *preset = params_->Keywords();
    selectRemembered(w_.popupPresetKeywords, preset);
    if (doSwitch) preset->switchPreset(preset->getRemembered());
    setKeywordControlsFromPreset();
    markAsModified(Indicator::Keyword, false);
}

void FVTop::effectMaster(bool doSwitch) {
    FVPreset *master = params_->Master();
    // Copied into a string because the name is used again after other calls on the popup and the
    // preset.
    const std::string remembered = master->getRemembered();
    if (!popup_items::selectName(w_.popupPresetMaster, remembered)) w_.popupPresetMaster->setCurrentIndex(-1);
    if (doSwitch) master->switchPreset(remembered.c_str());

    setupStartButton();

    const struct {
        const char *key;
        QComboBox *popup;
        FVPreset *preset;
    } linked[] = {{"PresetDestination", w_.popupPresetDestination, params_->Destination()},
                  {"PresetFile", w_.popupPresetFile, params_->File()},
                  {"PresetMeta", w_.popupPresetMeta, params_->Meta()},
                  {"PresetKeywords", w_.popupPresetKeywords, params_->Keywords()}};
    // The Master stores the names of its linked sets, and each is selected, remembered and loaded
    // in turn. A missing key means Default. A name the popup does not list leaves it without a
    // selection, but is still remembered and tried.
    for (const auto &link : linked) {
        const std::string name = textOf(master, link.key, kDefault);
        if (!popup_items::selectName(link.popup, name)) link.popup->setCurrentIndex(-1);
        link.preset->setRemembered(name.c_str());
        // A linked set that cannot be read leaves the Master's own copies of
        // its values standing (the Master's switch keeps them); the kind takes
        // them too, so no window shows one state while a run uses another,
        // and nothing the Master holds is lost to defaults.
        if (!link.preset->switchPreset(name.c_str())) link.preset->copyPropsFromMaster();
    }

    w_.tfSource->setText(shown(textOf(master, "CardFolder", "[user choice]")));
    w_.switchAutoIngest->setChecked(master->PropGetInt("AutoIngest", 0, 0) != 0);
    w_.switchAutoEject->setChecked(master->PropGetInt("AutoEject", 0, 0) != 0);

    // The controls are filled once all linked sets are loaded, since several summaries mix values
    // from the Master with values from a linked set; filling them inside the loop could show
    // values that a later set replaces.
    setDestinationControlsFromPreset();
    setFileControlsFromPreset();
    setKeywordControlsFromPreset();
    setMetaControlsFromPreset();
    setDefaultClient();
    chooseClient(false);
    setDefaultCard();

    // Comes after the refreshes above, which can mark the Master. The linked marks are not cleared
    // here; actionPopupPresetMaster sets those itself when it is done.
    markAsModified(Indicator::Master, false);

    // Corrects the copy in memory and tells the user. The file keeps the old name until the Master
    // is saved, so loading the set again brings the warning back.
    if (textOf(master, "Template", kTemplate) != kTemplate) {
        master->PropPutStr("Template", 0, kTemplate);
        UiServices::instance().alert(
            window_.get(),
            {AlertRequest::Kind::Warning,
             QStringLiteral("Warning: XMP template was set to something other than Ferrovale-IPTC.3.4. "
                            "Version 3.4 and later uses only Ferrovale-IPTC.3.4."),
             QStringLiteral("Save the Master Preset to make this message go away."), {"OK"}});
    }
    params_->checkInconsistencies();
}

// ---- Choices in the popups ---------------------------------------------------------------

void FVTop::finishLinkedPresetChoice(QComboBox *popup, FVPreset *preset, void (FVTop::*effect)(bool),
                                     bool guardUnsaved) {
    // Shared path of the four linked popups. When guardUnsaved is set and the reminder preference
    // is on, doNotChange can stop the choice; the popup then returns to the remembered set and
    // nothing else happens, not even the Master's mark.
    const std::optional<std::string> choice = popup_items::selectedChoice(popup);
    if (guardUnsaved && choice && presetReminderOn() && preset->doNotChange(choice->c_str())) {
        setRememberedOrDefault(popup, preset);
        return;
    }
    // Has to come before doDropDown, which may save what the preset holds or replace it.
    grabDataFields();
    if (choice) {
        popup->setCurrentIndex(-1);
        bool changed = false;
        // Taken now because the effect below clears the flag, and a declined command needs the old
        // value to put the mark back.
        const bool dirtyBefore = preset->isDirty();
        if (preset->doDropDown(choice->c_str(), &changed)) {
            // A change means the list of sets may differ, so the popup is refilled before the
            // effect selects the remembered name in it.
            if (changed) populatePreset(popup, preset, false, true, true);
            (this->*effect)(false);
            // A command the user declined (a taken name kept, no name given)
            // saved nothing: what is in memory still differs from its file.
            if (declinedCommand(*choice, changed) && dirtyBefore)
                for (Indicator indicator : {Indicator::Destination, Indicator::File, Indicator::Meta,
                                            Indicator::Keyword})
                    if (presetOf(indicator) == preset) markAsModified(indicator, true);
        }
    }
    // The labels are refreshed even when no entry was chosen.
    showQuickFieldLabels();
    // The Master records which linked sets are in use, so it counts as modified after a choice.
    // This follows the effect, which clears the linked kind's mark.
    markAsModified(Indicator::Master, true);
}

void FVTop::actionPopupPresetDestination() {
    finishLinkedPresetChoice(w_.popupPresetDestination, params_->Destination(), &FVTop::effectDestination, false);
}

void FVTop::actionPopupPresetFile() {
    finishLinkedPresetChoice(w_.popupPresetFile, params_->File(), &FVTop::effectFile, false);
}

// Metadata and Keywords pass true for guardUnsaved, so the reminder can hold back a choice;
// Destination and File Handling pass false.
void FVTop::actionPopupPresetMeta() {
    finishLinkedPresetChoice(w_.popupPresetMeta, params_->Meta(), &FVTop::effectMeta, true);
}

void FVTop::actionPopupPresetKeywords() {
    finishLinkedPresetChoice(w_.popupPresetKeywords, params_->Keywords(), &FVTop::effectKeyword, true);
}

// Serves the three kinds that make up the Metadata preset. They have no mark of their own, so a
// choice marks Metadata, and through markAsModified the Master as well.
void FVTop::metadataPopupChosen(QComboBox *popup, FVPreset *preset) {
    grabDataFields();
    if (const std::optional<std::string> choice = popup_items::selectedChoice(popup)) {
        bool changed = false;
        if (preset->doDropDown(choice->c_str(), &changed)) {
            // A changed list is rebuilt with the Set command, as edit is true. Otherwise the popup
            // just returns to the remembered name, so a command entry does not stay shown as if it
            // were a set.
            if (changed) {
                populatePreset(popup, preset, true, true, true);
            } else {
                setRememberedOrDefault(popup, preset);
            }
        }
        markAsModified(Indicator::Meta, true);
    }
    showQuickFieldLabels();
}

void FVTop::actionPopupPresetPhotog() { metadataPopupChosen(w_.popupPresetPhotog, params_->Photographer()); }

void FVTop::actionPopupPresetContent() { metadataPopupChosen(w_.popupPresetContent, params_->Content()); }

void FVTop::actionPopupPresetRights() { metadataPopupChosen(w_.popupPresetRights, params_->Rights()); }

void FVTop::actionPopupPresetMaster() {
    grabDataFields();
    const std::optional<std::string> choice = popup_items::selectedChoice(w_.popupPresetMaster);
    if (!choice) {
        showQuickFieldLabels();
        return;
    }
    FVPreset *master = params_->Master();
    // The saved Master names its linked sets, and loading it puts their
    // files over its own copies: a linked change not yet in its file would
    // be lost at the next start. The Destination is no exception.
    const bool isSave = *choice == FVPreset::kSave || *choice == FVPreset::kSaveAs;
    if (isSave && (params_->Destination()->isDirty() || params_->File()->isDirty() || params_->Meta()->isDirty() ||
                   params_->Keywords()->isDirty())) {
        // Puts the popup back on the current set before the alert, because the Save entry is still
        // the selected one at this point.
        setRememberedOrDefault(w_.popupPresetMaster, master);
        logfmt_alert("%s", "You must first save the Destination, File Handling, Metadata, and/or Keywords presets.");
        return;
    }
    if (presetReminderOn() && master->doNotChange(choice->c_str())) {
        setRememberedOrDefault(w_.popupPresetMaster, master);
        return;
    }
    const std::pair<QComboBox *, FVPreset *> linked[] = {{w_.popupPresetDestination, params_->Destination()},
                                                         {w_.popupPresetFile, params_->File()},
                                                         {w_.popupPresetMeta, params_->Meta()},
                                                         {w_.popupPresetKeywords, params_->Keywords()}};
    // The names are copied before setRemembered(nullptr) wipes them below. A declined command
    // restores them from here, while an accepted one gets its names from the Master through
    // effectMaster.
    std::vector<std::string> linkedNames;
    for (const auto &[popup, preset] : linked) linkedNames.emplace_back(preset->getRemembered());
    w_.popupPresetMaster->setCurrentIndex(-1);
    for (const auto &[popup, preset] : linked) {
        popup->setCurrentIndex(-1);
        preset->setRemembered(nullptr);
    }

    const Indicator kinds[] = {Indicator::Master, Indicator::Destination, Indicator::File, Indicator::Meta,
                               Indicator::Keyword};
    // Recorded before doDropDown and effectMaster can alter the flags. dirtyBefore[i] belongs to
    // kinds[i], so the two must keep the same order; the last loop relies on it.
    std::vector<bool> dirtyBefore;
    for (Indicator indicator : kinds) dirtyBefore.push_back(presetOf(indicator)->isDirty());
    bool changed = false;
    bool declined = false;
    if (master->doDropDown(choice->c_str(), &changed)) {
        declined = declinedCommand(*choice, changed);
        if (declined) {
            // Nothing was saved or chosen: every set stays as it is in
            // memory, unsaved edits included, and the popups show it again.
            setRememberedOrDefault(w_.popupPresetMaster, master);
            for (size_t i = 0; i < std::size(linked); ++i) {
                linked[i].second->setRemembered(linkedNames[i].c_str());
                setRememberedOrDefault(linked[i].first, linked[i].second);
            }
        } else {
            // Refilled before effectMaster, which selects the remembered name and needs it to be
            // in the list.
            if (changed) populatePreset(w_.popupPresetMaster, master, false, true, true);
            // False, because doDropDown has already dealt with the Master; what remains is loading
            // the linked sets it names and showing them.
            effectMaster(false);
        }
    }
    // A command the user declined saved nothing, so every mark stays as it
    // was; any other choice leaves the presets as their files hold them.
    for (size_t i = 0; i < std::size(kinds); ++i) markAsModified(kinds[i], declined && dirtyBefore[i]);
    showQuickFieldLabels();
}

// ---- The other controls ----------------------------------------------------------------------

void FVTop::actionAutoIngest() {
    // The mount watch reads this value from the Master at each mount, so the switch takes effect
    // in memory at once, before any save.
    params_->Master()->PropPutInt("AutoIngest", 0, w_.switchAutoIngest->isChecked() ? 1 : 0);
    markAsModified(Indicator::Master, true);
}

void FVTop::actionAutoEject() {
    params_->Master()->PropPutInt("AutoEject", 0, w_.switchAutoEject->isChecked() ? 1 : 0);
    markAsModified(Indicator::Master, true);
}

void FVTop::actionSetSource() {
    PickRequest request;
    request.title = QStringLiteral("Choose source");
    request.prompt = QStringLiteral("Choose source");
    const QStringList chosen = UiServices::instance().pickFolders(window_.get(), request);
    // Cancelling the picker does not keep the earlier folder: the source becomes "[user choice]",
    // the same text effectMaster shows when the Master has no CardFolder. If several folders come
    // back, the first one counts.
    const std::string source = chosen.isEmpty() ? std::string("[user choice]") : chosen.front().toStdString();
    params_->Master()->PropPutStr("CardFolder", 0, source.c_str());
    w_.tfSource->setText(shown(source));
    markAsModified(Indicator::Master, true);
}

// Written to both presets: setFileControlsFromPreset shows the Master's value, while the File
// Handling set needs its own copy to save. Marking File marks the Master too.
void FVTop::actionWantGPS() {
    const int on = w_.switchGPS->isChecked() ? 1 : 0;
    params_->Master()->PropPutInt("WantGPS", 0, on);
    params_->File()->PropPutInt("WantGPS", 0, on);
    markAsModified(Indicator::File, true);
}

void FVTop::actionEnableMeta() {
    params_->Master()->PropPutInt("EnableMeta", 0, w_.switchEnableMeta->isChecked() ? 1 : 0);
    // The value is kept in the Master, but the mark goes on Metadata, which also shows the
    // Master's.
    markAsModified(Indicator::Meta, true);
    // Comes after the value is stored, since it reads the Master again to enable or disable the
    // three kind popups.
    setEnableMetaFromPreset();
}
