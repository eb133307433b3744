/*
 * Builds the modal dialogs that edit metadata templates and moves their text to and from a
 * preset's property set. Construction makes one line edit per entry of a field table; run() then
 * copies the set, fills the widgets and blocks until the dialog closes. Both save slots push the
 * widgets into the preset before storing it, while reject() puts the copy back. Loading and saving
 * the fields are virtual, so the Rights kind can add its popup to the same path.
 */
#include "app/editors/PresetMetadataController.h"

#include "app/editors/PresetSetCopy.h"
#include "app/ui/UiServices.h"
#include "share/FVP/presets/FVPreset.h"
#include "share/FVP/presets/FVPresetKeys.h"
#include "share/shell/shell.h"
#include "share/util/logfmt.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Each key is both the property name in the preset and part of the widget's object name. A label
// can change alone, but a changed key would no longer find values stored under the old one.
constexpr MetadataField kPhotographerFields[] = {
    {"Creator", "Creator"},   {"Address", "Address"}, {"City", "City"},     {"State", "State/Province"},
    {"PostalCode", "Postal code"}, {"Country", "Country"}, {"Phone", "Phone"}, {"EMail", "E-mail"},
    {"Website", "Website"},   {"JobTitle", "Job title"},
};

constexpr MetadataField kContentFields[] = {
    {"Title", "Title"},
    {"Caption", "Caption"},
    {"DescriptionWriter", "Description writer"},
    {"Headline", "Headline"},
    {"Location", "Location"},
    {"ImageCity", "City"},
    {"ImageState", "State/Province"},
    {"ImageCountry", "Country"},
    {"ISOCountryCode", "ISO country code"},
    {"DateCreated", "Date created"},
    {"IntellectualGenre", "Intellectual genre"},
    {"Scene", "Scene"},
    {"SubjectCode", "Subject code"},
    {"Category", "Category"},
    {"OtherCategories", "Other categories"},
    {"JobIdentifier", "Job identifier"},
    {"Keywords", "Keywords"},
    {"CatalogSets", "Catalog sets"},
    {"Event", "Event"},
    {"Status", "Status"},
    {"People", "People"},
};

constexpr MetadataField kRightsFields[] = {
    {"Copyright", "Copyright"},   {"RightsUsageTerms", "Usage terms"}, {"CopyrightInfoURL", "Copyright info URL"},
    {"Instructions", "Instructions"}, {"Provider", "Provider"},     {"Source", "Source"},
};

constexpr const char *kCopyrighted = "Copyrighted";
constexpr const char *kPublicDomain = "Public Domain";
constexpr const char *kUnknown = "Unknown";

std::string textOf(const char *value) { return value != nullptr ? value : ""; }

}  // namespace

// Keeps only pointers to the preset and to the field keys, so both must outlive the dialog; the
// tables above have static storage. No values are loaded yet.
PresetMetadataController::PresetMetadataController(FVPreset &preset, const QString &title,
                                                   std::span<const MetadataField> fields, QWidget *parent)
    : QDialog(parent), m_preset(&preset), m_title(title) {
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    form_ = new QFormLayout;
    for (const MetadataField &field : fields) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("tf%1").arg(field.key));
        edit->setMinimumWidth(360);
        form_->addRow(tr(field.label), edit);
        fields_.emplace_back(field.key, edit);
    }
    layout->addLayout(form_);

    auto *row = new QHBoxLayout;
    auto *reset = new QPushButton(tr("Reset"), this);
    auto *saveAs = new QPushButton(tr("Save As..."), this);
    buttonSave = new QPushButton(tr("Save"), this);
    auto *cancel = new QPushButton(tr("Cancel"), this);
    reset->setObjectName("buttonReset");
    saveAs->setObjectName("buttonSaveAs");
    buttonSave->setObjectName("buttonSave");
    cancel->setObjectName("buttonCancel");
    row->addWidget(reset);
    row->addStretch();
    row->addWidget(saveAs);
    row->addWidget(cancel);
    row->addWidget(buttonSave);
    layout->addLayout(row);
    // QDialog makes its push buttons auto-default, so Enter in a line edit would press one of
    // them; with this off, typing Enter neither resets nor saves.
    for (QPushButton *button : {reset, saveAs, buttonSave, cancel}) button->setAutoDefault(false);
    connect(reset, &QPushButton::clicked, this, &PresetMetadataController::onResetClicked);
    connect(saveAs, &QPushButton::clicked, this, &PresetMetadataController::onSaveAsClicked);
    connect(buttonSave, &QPushButton::clicked, this, &PresetMetadataController::onSaveClicked);
    connect(cancel, &QPushButton::clicked, this, &PresetMetadataController::reject);
}

PresetMetadataController::~PresetMetadataController() = default;

// The copy is taken afresh on each run, before anything can change the preset. running_ tells
// reject() whether there is an edit to undo.
int PresetMetadataController::run() {
    openedSet_ = copyPropSet(m_preset->propSet());
    setupWindow();
    running_ = true;
    const int code = UiServices::instance().runModal(*this);
    running_ = false;
    return code;
}

// Called from run() and not from the constructor: loadFields() is virtual, and during base
// construction the Rights override would not be reached.
void PresetMetadataController::setupWindow() {
    setWindowTitle(QStringLiteral("%1 Metadata Template (%2)").arg(m_title, QString::fromUtf8(m_preset->getRemembered())));
    buttonSave->setEnabled(true);
    loadFields();
}

void PresetMetadataController::loadFields() {
    for (const auto &[key, field] : fields_) field->setText(QString::fromStdString(textOf(m_preset->PropGetStr(key, 0, ""))));
}

// Writes value 0 of each key even when its field is empty, so that clearing a field takes effect.
void PresetMetadataController::saveFields() {
    for (const auto &[key, field] : fields_) m_preset->PropPutStr(key, 0, field->text().toStdString().c_str());
}

// Closes through QDialog::done() directly, since reject() itself ends here. With running_ already
// off, a later reject() cannot put the old set back over a finished save.
void PresetMetadataController::finish(int code) {
    running_ = false;
    QDialog::done(code);
}

// Cancel, Escape and closing the window: the preset goes back to the set it
// held when the editor opened (a Reset included).
void PresetMetadataController::reject() {
    if (running_) m_preset->takePropSet(copyPropSet(openedSet_.get()));
    finish(QDialog::Rejected);
}

// Changes the preset at once, not just the widgets. loadFields() comes last to show the new
// values, and it overwrites text typed but not saved.
void PresetMetadataController::onResetClicked() {
    m_preset->resetToDefaults();
    m_preset->setDefaults();
    loadFields();
}

// A set with a name is stored under it; one without goes to the default name, if mayTakeName()
// agrees. On a refusal or failure the dialog stays open with the fields already in the preset, and
// Cancel still restores the opened set.
void PresetMetadataController::onSaveClicked() {
    saveFields();
    PROPSET *set = m_preset->propSet();
    const bool named = set != nullptr && set->setname && !set->setname->empty();
    if (!named && !m_preset->mayTakeName(preset_text::kDefaultName)) return;
    if (!(named ? PropSave(set) : PropSaveAs(set, preset_text::kDefaultName))) {
        logfmt_alert("Preset error - unable to save (PresetMetadataController-2)");
        return;
    }
    finish(QDialog::Accepted);
}

// Settles the name before touching the preset and remembers it only once the store has succeeded,
// so a failed save leaves the former remembered name.
void PresetMetadataController::onSaveAsClicked() {
    char name[FVPreset::kRememberedMax + 1] = "";
    if (getPresetName(name, sizeof name) == 0 || name[0] == '\0') return;
    // The user keeps the set that holds the name: nothing is written and the
    // editor stays open.
    if (!m_preset->mayTakeName(name)) return;
    saveFields();
    if (!PropSaveAs(m_preset->propSet(), name)) {
        logfmt_alert("Preset error - unable to save (PresetMetadataController-1)");
        return;
    }
    m_preset->setRemembered(name);
    finish(QDialog::Accepted);
}

QString PresetMetadataController::copyrightStatusItem(const std::string &stored) {
    if (stored == "True") return kCopyrighted;
    if (stored == "False") return kPublicDomain;
    return kUnknown;
}

std::string PresetMetadataController::copyrightStatusValue(const QString &item) {
    if (item == kCopyrighted) return "True";
    if (item == kPublicDomain) return "False";
    return "";
}

// ---- The three kinds -----------------------------------------------------------------

PresetMetadataControllerPhotographer::PresetMetadataControllerPhotographer(FVPreset &preset, QWidget *parent)
    : PresetMetadataController(preset, "Photographer", kPhotographerFields, parent) {}

PresetMetadataControllerContent::PresetMetadataControllerContent(FVPreset &preset, QWidget *parent)
    : PresetMetadataController(preset, "Content", kContentFields, parent) {}

PresetMetadataControllerRights::PresetMetadataControllerRights(FVPreset &preset, QWidget *parent)
    : PresetMetadataController(preset, "Rights", kRightsFields, parent) {
    // The base constructor has already filled the form, so this row lands below the text fields.
    // Its key is not in kRightsFields, so the two overrides below must carry it.
    popupCopyrightStatus = new QComboBox(this);
    popupCopyrightStatus->setObjectName("popupCopyrightStatus");
    popupCopyrightStatus->addItems({kCopyrighted, kPublicDomain, kUnknown});
    form()->addRow(tr("Copyright status"), popupCopyrightStatus);
}

void PresetMetadataControllerRights::loadFields() {
    PresetMetadataController::loadFields();
    popupCopyrightStatus->setCurrentText(copyrightStatusItem(textOf(preset()->PropGetStr("CopyrightStatus", 0, ""))));
}

void PresetMetadataControllerRights::saveFields() {
    PresetMetadataController::saveFields();
    preset()->PropPutStr("CopyrightStatus", 0, copyrightStatusValue(popupCopyrightStatus->currentText()).c_str());
}
