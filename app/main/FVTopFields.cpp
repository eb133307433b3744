// Main-window fields: quick fields, catalog popups, notes, starting number,
// develop defaults.
#include "app/main/FVTop.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>

#include "app/main/DevelopDefaultsList.h"
#include "app/main/PopupItems.h"
#include "app/ui/UiServices.h"
#include "share/FVP/catalog/dbif.h"
#include "share/FVP/presets/FVParams.h"
#include "share/shell/shell.h"
#include "share/util/strutil.h"

namespace {

// Must match the size of Widgets::quickFields. It only goes into the overflow message; the loops
// use the array's own size.
constexpr int kQuickFieldCount = 8;
const QString kManage = QStringLiteral("Manage...");
// Each label carries its name's own bytes in this property. The visible text has been through
// utf8OrLatin1 and may differ, so the Master's keys are built from the property.
const char *const kQuickFieldNameProperty = "quickFieldName";

std::string quickFieldNameOf(const QLabel *label) {
    return label->property(kQuickFieldNameProperty).toByteArray().toStdString();
}

QString shown(const std::string &bytes) { return QString::fromStdString(utf8OrLatin1(bytes)); }

// A null from the preset becomes the default, so dflt itself must not be null.
std::string masterText(FVParams &params, const char *key, const char *dflt) {
    const char *value = params.Master()->PropGetStr(key, 0, dflt);
    return value != nullptr ? value : dflt;
}

// Refills a catalog popup from a list; false when the list cannot be loaded.
template <typename Load, typename Count, typename Name>
bool refillCatalogPopup(QComboBox *popup, Load load, Count count, Name name) {
    // Cleared before loading, so a failed load leaves the popup without items, not even
    // "Manage...". showCatalogChoice relies on this to tell a failed load from an empty list.
    popup->clear();
    if (!load()) return false;
    for (int row = 0; row < count(); ++row) {
        const char *text = name(row);
        popup_items::addName(popup, text != nullptr ? text : "");
    }
    popup_items::addSeparator(popup);
    popup_items::addCommand(popup, kManage);
    return true;
}

}  // namespace

// ---- Quick fields ---------------------------------------------------------------

void FVTop::grabQuickFields() {
    for (const QuickField &pair : w_.quickFields) {
        // isHidden is true only for a label hidden itself, not for one whose window is not shown
        // yet, so fields are also stored while the window is closed. A label named "Event" stores
        // under "qf_Event".
        if (pair.label->isHidden()) continue;
        const std::string key = "qf_" + quickFieldNameOf(pair.label);
        params_->Master()->PropPutStr(key.c_str(), 0, pair.value->text().toStdString().c_str());
    }
}

void FVTop::setQuickFields() {
    for (const QuickField &pair : w_.quickFields) {
        if (pair.label->isHidden()) continue;
        const std::string key = "qf_" + quickFieldNameOf(pair.label);
        pair.value->setText(shown(masterText(*params_, key.c_str(), "")));
    }
}

void FVTop::showQuickFieldLabels() {
    // Typed values are stored under the old names before the labels change; setQuickFields at the
    // end reads them back under the new ones. Without this step, text typed since the last store
    // would be overwritten.
    grabQuickFields();
    // Null clears the results view, which takes down the earlier overflow messages.
    if (quickFieldOverflow_) writeLog(nullptr);
    std::vector<std::string> names;
    if (const char *const *list = params_->qfGet()) {
        for (; *list != nullptr; ++list) names.emplace_back(*list);
    }
    bool overflowNow = false;
    for (size_t i = 0; i < names.size(); ++i) {
        // With ten names, the first eight fill the labels and the last two are logged. With three
        // names, the loop further down hides the remaining five pairs.
        if (i < w_.quickFields.size()) {
            const QuickField &pair = w_.quickFields[i];
            pair.label->setProperty(kQuickFieldNameProperty, QByteArray::fromStdString(names[i]));
            pair.label->setText(shown(names[i]));
            pair.label->setVisible(true);
            pair.value->setVisible(true);
            continue;
        }
        // The view is cleared and the headline written only for the first name too many; the later
        // ones just add their own line.
        if (!overflowNow) {
            overflowNow = true;
            quickFieldOverflow_ = true;
            writeLog(nullptr);
            writeLogFmt("\nToo many Quick Field labels. A maximum of %d are allowed.\n\n", kQuickFieldCount);
        }
        writeLogFmt("No room for Quick Field label \"%s\".\n", names[i].c_str());
    }
    for (size_t i = names.size(); i < w_.quickFields.size(); ++i) {
        w_.quickFields[i].label->setVisible(false);
        w_.quickFields[i].value->setVisible(false);
    }
    setQuickFields();
    // The alert waits until labels and values are in place, so the window behind it is already up
    // to date.
    if (overflowNow) {
        UiServices::instance().alert(window_.get(), {AlertRequest::Kind::Warning,
                                                     QStringLiteral("Too many Quick Field labels."),
                                                     QStringLiteral("See Results field for details."), {"OK"}});
    }
}

void FVTop::grabDataFields() {
    // Brings the window's pending input into the presets and settings; the preset editors and the
    // preferences call this before they run.
    grabQuickFields();
    storeKeywordChanges();
    params_->setStartingNumber(w_.startingNumber->text().toStdString().c_str());
    const struct {
        QComboBox *popup;
        const char *key;
    } metadata[] = {{w_.popupPresetPhotog, "MetaPhotog"},
                    {w_.popupPresetContent, "MetaContent"},
                    {w_.popupPresetRights, "MetaRights"}};
    for (const auto &m : metadata) {
        // Only a real name is stored. With a command or nothing selected, the Master keeps the
        // name it has.
        if (auto name = popup_items::selectedName(m.popup)) params_->Master()->PropPutStr(m.key, 0, name->c_str());
    }
    // The notes go to a global setting, not to the Master, so they do not belong to a preset.
    setGlobalPropStr("IngestionNotes", w_.ingestionNotes->text().toStdString().c_str());
}

// ---- Start button and indicators ---------------------------------------------------

void FVTop::setupStartButton() {
    w_.buttonStart->setEnabled(true);
    // Eject depends on a current card, so this must run again when the card comes or goes.
    w_.buttonEject->setEnabled(hasCurrentCard());
    w_.buttonStart->setText(QStringLiteral("Start"));
    ::setStatusMain(hasPendingFiles() ? "Press Start to ingest chosen images" : "Press Start or Cards to begin", true);
}

void FVTop::setIndicators() {
    setupStartButton();
    setDefaultClient();
    // This also refills the project popup for the client, so no separate project step is needed
    // here. It marks the Master as modified.
    chooseClient(false);
    setDefaultCard();
    if (params_->Master() != nullptr) showKeywordPresets();
}

// ---- Catalog popups ---------------------------------------------------------------------

void FVTop::populateClientAndCard() {
    // The client step goes on by itself: chooseClient fills the projects, and populateProjectMenu
    // then chooses one. Only the cards need a call of their own.
    populateClientMenu();
    populateCardMenu();
}

void FVTop::populateClientMenu() {
    if (!refillCatalogPopup(w_.popupClient, [] { return DbGetClients(false); }, DbGetNumClients,
                            DbGetClientName)) {
        writeLog("\nERROR: Can't get clients from database.\n");
        // Leaving here keeps the Master's client and the project popup as they were.
        return;
    }
    setDefaultClient();
    chooseClient(false);
}

void FVTop::populateProjectMenu() {
    // The client is read from the Master, not from the popup, so chooseClient must have stored the
    // new name before this runs.
    const std::string client = currentClient();
    if (!refillCatalogPopup(w_.popupProject, [&client] { return DbGetProjects(client.c_str(), true); },
                            DbGetNumProjects, DbGetProjectName)) {
        writeLog("\nERROR: Can't get projects from database.\n");
        return;
    }
    setDefaultProject();
    chooseProject(false);
}

void FVTop::populateCardMenu() {
    if (!refillCatalogPopup(w_.popupCard, [] { return DbGetCards(false); }, DbGetNumCards, DbGetCardName)) {
        writeLog("\nERROR: Can't get cards from database.\n");
        return;
    }
    setDefaultCard();
    chooseCard(false);
}

// The Master's "LastDB_" names are the one record of the chosen rows: the
// catalog macros read them, the popups only show them. A name the list lacks
// gives way to the first row, which the Master then names; with no row the
// popup shows none and the Master names none, so a macro never reads a row
// the window does not show.
void FVTop::showCatalogChoice(QComboBox *popup, const char *key) {
    const std::string remembered = masterText(*params_, key, "");
    if (popup_items::selectName(popup, remembered)) return;
    // If the Master names "Smith" and the list holds only "Adams" and "Brown", the popup shows
    // "Adams" and the Master is changed to "Adams".
    if (popup_items::selectFirstName(popup)) {
        params_->Master()->PropPutStr(key, 0, popup_items::selectedName(popup).value_or("").c_str());
        return;
    }
    // No name is left to select, so the popup is set to show nothing; otherwise "Manage..." could
    // stand there as if it were a row.
    popup->setCurrentIndex(-1);
    // A popup without items is a list that could not be loaded: the rows may
    // well be there, so the Master keeps its name.
    if (popup->count() > 0 && !remembered.empty()) params_->Master()->PropPutStr(key, 0, "");
}

void FVTop::setDefaultClient() { showCatalogChoice(w_.popupClient, "LastDB_Client"); }

void FVTop::setDefaultProject() { showCatalogChoice(w_.popupProject, "LastDB_Project"); }

void FVTop::setDefaultCard() { showCatalogChoice(w_.popupCard, "LastDB_Card"); }

std::string FVTop::currentClient() const { return masterText(*params_, "LastDB_Client", ""); }

std::string FVTop::currentProject() const { return masterText(*params_, "LastDB_Project", ""); }

std::string FVTop::currentCard() const { return masterText(*params_, "LastDB_Card", ""); }

void FVTop::chooseClient(bool byUser) {
    // "Manage..." is a command, not a row, so the popup is first put back on the remembered
    // client. This also covers calls from code, which must not open the manager.
    if (popup_items::selectedCommand(w_.popupClient) == kManage) {
        setDefaultClient();
        if (byUser) showClient(currentClient(), currentProject());
    } else if (auto name = popup_items::selectedName(w_.popupClient); name && *name != " ") {
        // Stored before the projects are refilled, because populateProjectMenu asks the Master for
        // the client. A name of one blank is passed over and changes nothing.
        params_->Master()->PropPutStr("LastDB_Client", 0, name->c_str());
        populateProjectMenu();
    }
    // Runs on every path, also when code made the call or the name stayed the same.
    markAsModified(Indicator::Master, true);
}

void FVTop::chooseProject(bool byUser) {
    if (popup_items::selectedCommand(w_.popupProject) == kManage) {
        // Put back before the manager opens, so that it is given the project the popup shows.
        setDefaultProject();
        if (byUser) showClient(currentClient(), currentProject());
    } else if (auto name = popup_items::selectedName(w_.popupProject); name && *name != " ") {
        params_->Master()->PropPutStr("LastDB_Project", 0, name->c_str());
    }
    markAsModified(Indicator::Master, true);
}

void FVTop::chooseCard(bool byUser) {
    if (popup_items::selectedCommand(w_.popupCard) == kManage) {
        setDefaultCard();
        // The card's name goes in the client's place, and the marker in the project's place
        // switches the manager to cards.
        if (byUser) showClient(currentCard(), "[show cards]");
    } else if (auto name = popup_items::selectedName(w_.popupCard); name && *name != " ") {
        params_->Master()->PropPutStr("LastDB_Card", 0, name->c_str());
    }
    markAsModified(Indicator::Master, true);
}

// ---- Develop defaults -----------------------------------------------------------------

void FVTop::populateTemplateMenu(bool) {
    // Read again from the Master on each fill, so a refresh selects the stored choice and not the
    // entry just clicked.
    currentCRDefaults_ = masterText(*params_, "CRDefaults", "[none]");
    QComboBox *popup = w_.popupCRDefaults;
    popup->clear();
    for (const DevelopDefaultsItem &item : developDefaultsItems(crSettingsFolder_, lrPresetsFolder_)) {
        switch (item.kind) {
        case DevelopDefaultsItem::Kind::Name: popup_items::addName(popup, item.title); break;
        case DevelopDefaultsItem::Kind::Separator: popup_items::addSeparator(popup); break;
        // Both are added as commands, so a settings file that happens to be called "Refresh"
        // remains a name and can still be chosen.
        case DevelopDefaultsItem::Kind::None:
        case DevelopDefaultsItem::Kind::Refresh: popup_items::addCommand(popup, QString::fromStdString(item.title)); break;
        }
    }
    // A stored name that is no longer in the list shows as "[none]", but the Master keeps it until
    // the user chooses something else.
    if (!popup_items::selectName(popup, currentCRDefaults_)) popup_items::selectCommand(popup, QStringLiteral("[none]"));
}

void FVTop::chooseCRDefaults() {
    QComboBox *popup = w_.popupCRDefaults;
    std::string chosen;
    if (auto command = popup_items::selectedCommand(popup)) {
        // Refresh only rebuilds the list. It returns before anything is stored, so the word never
        // becomes the develop default.
        if (*command == QStringLiteral("Refresh")) {
            populateTemplateMenu(false);
            return;
        }
        chosen = command->toStdString();
    } else if (auto name = popup_items::selectedName(popup)) {
        chosen = *name;
    } else {
        return;
    }
    // Written to both sets: actionSetFile later copies the File preset to the Master, and an old
    // value left there would undo the choice.
    params_->Master()->PropPutStr("CRDefaults", 0, chosen.c_str());
    params_->File()->PropPutStr("CRDefaults", 0, chosen.c_str());
    currentCRDefaults_ = chosen;
    markAsModified(Indicator::File, true);
}

// ---- Starting number and keywords -------------------------------------------------------

void FVTop::chooseStartingNumber() { params_->setStartingNumber(w_.startingNumber->text().toStdString().c_str()); }

// Connected to the outline's keywordModified signal. It sets only the mark; the edits themselves
// are stored later, when grabDataFields calls storeKeywordChanges.
void FVTop::markKeywordModified() { markAsModified(Indicator::Keyword, true); }
