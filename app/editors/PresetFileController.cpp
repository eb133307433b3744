/*
 * Edits the file handling preset: naming format, DNG conversion, JPEG steps, extension filter and
 * viewer. The controls are built once; a switch stores its key and then displayPrefs sets the
 * controls again from the preset, while text fields store when their edit ends and once more
 * together in grabTextfields. The extension filter goes its own way: the popup, the two radio
 * buttons and the typed list all stand for one value, the newest entry of a recently used list,
 * and choosing or typing stores that entry again. The static display functions at the end need no
 * dialog and turn a preset into short summaries.
 */
#include "app/editors/PresetFileController.h"

#include "app/editors/ExtensionFilter.h"
#include "app/ui/UiServices.h"
#include "share/FVP/gps/gpxtag.h"
#include "share/FVP/presets/FVParams.h"
#include "share/FVP/presets/FVPreset.h"
#include "share/FVP/presets/FVPresetKeys.h"
#include "share/util/logfmt.h"
#include "share/util/proper.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <vector>

namespace {

// A fallback for display only: this class never writes it into the preset.
constexpr const char *kDefaultConverter = "/Applications/Adobe DNG Converter.app";
// Not just a label: selectViewer stores this text as the ViewerApp value, and ViewerDisplay gives
// the same text for a preset without the key.
constexpr const char *kNoViewer = "[none]";

#define FV_PREFIX "{@prefix,1,-1,_}"
// The macro is also how a stored format is recognised: populateMacroPreset compares it character
// by character, so rewording one here makes presets that hold the former text show as "Custom".
// Read against the titles, the two numbers after datetimeany are a start counted from 1 and a
// length: for 20240315, "1,8" gives the whole date, "3,2" gives 24 and "5,4" gives 0315.
const PresetData kNamePresets[] = {
    {"Prefix_YYYYMMDD_0001    (Filename Number)", preset_text::kDefaultNameFormat},
    {"Prefix_YYMMDD_0001    (Filename Number)", FV_PREFIX "{@datetimeany,3,2}{@datetimeany,5,4}_{@filename,-4}"},
    {"Prefix_YYYYMM_0001    (Filename Number)", FV_PREFIX "{@datetimeany,1,6}_{@filename,-4}"},
    {"Prefix_YYMM_0001    (Filename Number)", FV_PREFIX "{@datetimeany,3,2}{@datetimeany,5,2}_{@filename,-4}"},
    {"Prefix_YYYYMMDD_3456    (Auto Number)", FV_PREFIX "{@datetimeany,1,8}_{@sequence,-4}"},
    {"Prefix_YYMMDD_3456    (Auto Number)", FV_PREFIX "{@datetimeany,3,2}{@datetimeany,5,4}_{@sequence,-4}"},
    {"Prefix_YYYYMM_3456    (Auto Number)", FV_PREFIX "{@datetimeany,1,6}_{@sequence,-4}"},
    {"Prefix_YYMM_3456    (Auto Number)", FV_PREFIX "{@datetimeany,3,2}{@datetimeany,5,2}_{@sequence,-4}"},
    {"Prefix_YYYYMMDD_23456    (Auto Number)", FV_PREFIX "{@datetimeany,1,8}_{@sequence,-5}"},
    {"Prefix_YYMMDD_23456    (Auto Number)", FV_PREFIX "{@datetimeany,3,2}{@datetimeany,5,4}_{@sequence,-5}"},
    {"Prefix_YYYYMM_23456    (Auto Number)", FV_PREFIX "{@datetimeany,1,6}_{@sequence,-5}"},
    {"Prefix_YYMM_23456    (Auto Number)", FV_PREFIX "{@datetimeany,3,2}{@datetimeany,5,2}_{@sequence,-5}"},
    {"Prefix_YYYYMMDD_123456    (Auto Number)", FV_PREFIX "{@datetimeany,1,8}_{@sequence,-6}"},
    {"Prefix_YYMMDD_123456    (Auto Number)", FV_PREFIX "{@datetimeany,3,2}{@datetimeany,5,4}_{@sequence,-6}"},
    {"Prefix_YYYYMM_123456    (Auto Number)", FV_PREFIX "{@datetimeany,1,6}_{@sequence,-6}"},
    {"Prefix_YYMM_123456    (Auto Number)", FV_PREFIX "{@datetimeany,3,2}{@datetimeany,5,2}_{@sequence,-6}"},
    {"Prefix_YYYYMMDD_hhmmss_0001    (Filename Number)", FV_PREFIX "{@datetimeany}_{@filename,-4}"},
    {"Prefix_YYYYMMDD_hhmmss_3456    (Auto Number)", FV_PREFIX "{@datetimeany}_{@sequence,-4}"},
    {"Prefix_YYYYMMDD_hhmmss_23456    (Auto Number)", FV_PREFIX "{@datetimeany}_{@sequence,-5}"},
    {"Prefix_YYYYMMDD_hhmmss_123456    (Auto Number)", FV_PREFIX "{@datetimeany}_{@sequence,-6}"},
    {"Original Filename", "{@filename}"},
    {nullptr, nullptr},
};
#undef FV_PREFIX

// The converter's preview options: the option stored, the label shown.
struct PreviewOption {
    // Its third character is what previewDescription reads, so a new option has to be added there
    // too.
    const char *option;
    const char *label;
};
constexpr PreviewOption kPreviewOptions[] = {
    {"-p0", "No JPEG preview"},
    {"-p1", "Medium-size JPEG preview"},
    {"-p2", "Full-size JPEG preview"},
};

// A null pointer counts as empty text, since building a std::string from null is not allowed.
std::string textOf(const char *value) { return value != nullptr ? value : ""; }
QString shown(const std::string &text) { return QString::fromStdString(text); }

}  // namespace

const PresetData *PresetFileController::namePresets() { return kNamePresets; }

// Only creates the controls. Their values arrive with setupWindow when a run starts, so the dialog
// can be run again without being rebuilt.
PresetFileController::PresetFileController(FVParams &params, QWidget *parent)
    : PresetDetailController(params, params.File(), "PresetFile", parent) {
    buildWindow();
}

QCheckBox *PresetFileController::addSwitch(const QString &label, const char *outlet, const char *key) {
    auto *box = new QCheckBox(label, this);
    box->setObjectName(outlet);
    // Listens to clicked, which setChecked does not emit, so displayPrefs can set the box without
    // coming back here. The key is captured as a pointer and must outlive the box; the callers
    // pass string literals.
    connect(box, &QCheckBox::clicked, this, [this, key](bool checked) {
        putSwitch(key, checked);
        displayPrefs();
    });
    return box;
}

void PresetFileController::buildWindow() {
    auto *layout = new QVBoxLayout(this);
    // Returns the widget with its own type, so a control can be created, named and assigned in one
    // expression.
    auto named = [](auto *widget, const char *name) {
        widget->setObjectName(name);
        return widget;
    };
    auto readOnly = [this, &named](const char *name) {
        auto *field = named(new QLineEdit(this), name);
        field->setReadOnly(true);
        field->setMinimumWidth(340);
        return field;
    };

    auto *names = new QGroupBox(tr("File names"), this);
    auto *namesGrid = new QGridLayout(names);
    popupNameFormatPresets = named(new QComboBox(this), "popupNameFormatPresets");
    switchShowNameMacrosBox = named(new QCheckBox(tr("Show macros"), this), "switchShowNameMacros");
    textfieldNameFormat = named(new QLineEdit(this), "textfieldNameFormat");
    textfieldFilenamePrefix = named(new QLineEdit(this), "textfieldFilenamePrefix");
    textfieldNameExample = readOnly("textfieldNameExample");
    namesGrid->addWidget(new QLabel(tr("Format"), this), 0, 0);
    namesGrid->addWidget(popupNameFormatPresets, 0, 1);
    namesGrid->addWidget(switchShowNameMacrosBox, 0, 2);
    namesGrid->addWidget(textfieldNameFormat, 1, 1, 1, 2);
    namesGrid->addWidget(new QLabel(tr("Prefix"), this), 2, 0);
    namesGrid->addWidget(textfieldFilenamePrefix, 2, 1);
    namesGrid->addWidget(new QLabel(tr("Example"), this), 3, 0);
    namesGrid->addWidget(textfieldNameExample, 3, 1, 1, 2);
    layout->addWidget(names);

    auto *converter = new QGroupBox(tr("Adobe DNG Converter"), this);
    auto *converterGrid = new QGridLayout(converter);
    switchConvertRawBox = named(new QCheckBox(tr("Run DNG Converter"), this), "switchConvertRaw");
    textfieldConverterApp = readOnly("textfieldConverterApp");
    buttonConverterApp = named(new QPushButton(tr("Choose..."), this), "buttonConverterApp");
    textfieldConverterParams = named(new QLineEdit(this), "textfieldConverterParams");
    switchVerifyOnly = addSwitch(tr("Verify only"), "switchVerifyOnly", "VerifyOnly");
    popupPreview = named(new QComboBox(this), "popupPreview");
    // The option travels as item data, so storing and finding it does not depend on the translated
    // label.
    for (const PreviewOption &preview : kPreviewOptions) popupPreview->addItem(tr(preview.label), preview.option);
    switchEmbed = addSwitch(tr("Embed original raw"), "switchEmbed", "Embed");
    converterGrid->addWidget(switchConvertRawBox, 0, 0);
    converterGrid->addWidget(textfieldConverterApp, 0, 1, 1, 2);
    converterGrid->addWidget(buttonConverterApp, 0, 3);
    converterGrid->addWidget(new QLabel(tr("Parameters"), this), 1, 0);
    converterGrid->addWidget(textfieldConverterParams, 1, 1, 1, 3);
    converterGrid->addWidget(switchVerifyOnly, 2, 0);
    converterGrid->addWidget(popupPreview, 2, 1);
    converterGrid->addWidget(switchEmbed, 2, 2);
    layout->addWidget(converter);

    auto *jpeg = new QGroupBox(tr("JPEG"), this);
    auto *jpegRow = new QHBoxLayout(jpeg);
    switchWantJPEGVerify = addSwitch(tr("Verify JPEG files"), "switchWantJPEGVerify", "WantJPEGVerify");
    switchWantXMPtoJPG = addSwitch(tr("Merge XMP into JPEG files"), "switchWantXMPtoJPG", "XMPtoJPG");
    switchWantExtractJPG = addSwitch(tr("Extract JPEG previews"), "switchWantExtractJPG", "ExtractJPG");
    jpegRow->addWidget(switchWantJPEGVerify);
    jpegRow->addWidget(switchWantXMPtoJPG);
    jpegRow->addWidget(switchWantExtractJPG);
    jpegRow->addStretch();
    layout->addWidget(jpeg);

    auto *extensions = new QGroupBox(tr("File extensions"), this);
    auto *extensionsGrid = new QGridLayout(extensions);
    popupExtensionsMRU = named(new QComboBox(this), "popupExtensionsMRU");
    // A long list of extensions would otherwise widen the whole window; the popup reserves room
    // for 40 characters instead.
    popupExtensionsMRU->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    popupExtensionsMRU->setMinimumContentsLength(40);
    matrixExtensionsInclude = new QButtonGroup(this);
    radioInclude = named(new QRadioButton(tr("Include"), this), "radioExtensionsInclude");
    radioExclude = named(new QRadioButton(tr("Exclude"), this), "radioExtensionsExclude");
    // The ids carry meaning: changedExtensions takes id 0 as Include and anything else as Exclude.
    matrixExtensionsInclude->addButton(radioInclude, 0);
    matrixExtensionsInclude->addButton(radioExclude, 1);
    textfieldExtensions = named(new QLineEdit(this), "textfieldExtensions");
    extensionsGrid->addWidget(new QLabel(tr("Recent"), this), 0, 0);
    extensionsGrid->addWidget(popupExtensionsMRU, 0, 1, 1, 3);
    extensionsGrid->addWidget(radioInclude, 1, 0);
    extensionsGrid->addWidget(radioExclude, 1, 1);
    extensionsGrid->addWidget(textfieldExtensions, 1, 2, 1, 2);
    layout->addWidget(extensions);

    auto *viewer = new QGroupBox(tr("After ingestion"), this);
    auto *viewerGrid = new QGridLayout(viewer);
    textfieldViewerApp = readOnly("textfieldViewerApp");
    buttonViewerApp = named(new QPushButton(tr("Choose..."), this), "buttonViewerApp");
    switchWantViewerFolder =
        addSwitch(tr("Open the viewer on the newest folder"), "switchWantViewerFolder", "ViewerFolder");
    buttonGPS = named(new QPushButton(tr("GPS..."), this), "buttonGPS");
    viewerGrid->addWidget(new QLabel(tr("Viewer"), this), 0, 0);
    viewerGrid->addWidget(textfieldViewerApp, 0, 1);
    viewerGrid->addWidget(buttonViewerApp, 0, 2);
    viewerGrid->addWidget(switchWantViewerFolder, 1, 1);
    viewerGrid->addWidget(buttonGPS, 1, 2);
    layout->addWidget(viewer);

    layout->addLayout(makeButtonRow());
    makeNoButtonDefault();

    // activated and clicked come from the user's actions alone, so filling the controls from code
    // does not return as an edit. editingFinished also comes when a field loses the focus, even
    // while the window closes, which is why the handlers behind it test isRunning first.
    connect(popupNameFormatPresets, &QComboBox::activated, this, &PresetFileController::chooseNameFormatPresets);
    connect(textfieldNameFormat, &QLineEdit::editingFinished, this, &PresetFileController::changedNameFormat);
    connect(textfieldFilenamePrefix, &QLineEdit::editingFinished, this, &PresetFileController::changedFilenamePrefix);
    connect(textfieldConverterParams, &QLineEdit::editingFinished, this, &PresetFileController::changedConvertParams);
    connect(switchShowNameMacrosBox, &QCheckBox::clicked, this, &PresetFileController::switchShowNameMacros);
    connect(switchConvertRawBox, &QCheckBox::clicked, this, &PresetFileController::switchConvertRaw);
    connect(buttonConverterApp, &QPushButton::clicked, this, &PresetFileController::selectConverter);
    connect(popupPreview, &QComboBox::activated, this, &PresetFileController::previewChanged);
    connect(textfieldExtensions, &QLineEdit::editingFinished, this, &PresetFileController::changedExtensions);
    connect(popupExtensionsMRU, &QComboBox::activated, this, &PresetFileController::chooseExtensionsMRU);
    connect(buttonViewerApp, &QPushButton::clicked, this, &PresetFileController::selectViewer);
    connect(buttonGPS, &QPushButton::clicked, this, &PresetFileController::actionGPSInput);
}

void PresetFileController::setupWindow() {
    PresetDetailController::setupWindow();
    // The popup's row is worked out from the stored format here, at the start of a run and after
    // Reset; displayPrefs does not touch it.
    populateMacroPreset(*popupNameFormatPresets, kNamePresets,
                        textOf(preset()->PropGetStr("NameFormat", 0, preset_text::kDefaultNameFormat)));
    // This writes as well as reads: by way of chooseExtensionsMRU the top entry is stored as the
    // newest, even if the user then changes nothing.
    populateExtensionsMRUPopup();
    displayPrefs();
}

void PresetFileController::displayPrefs() {
    FVPreset &p = *preset();
    textfieldViewerApp->setText(shown(ViewerDisplay(p)));

    // The KeepRaw key holds the "Run DNG Converter" switch. Turning it off disables the controls
    // that depend on it but leaves their keys alone, so turning it on again brings the earlier
    // choices back.
    const bool convert = p.PropGetInt("KeepRaw", 0, 0) != 0;
    const bool verifyOnly = p.PropGetInt("VerifyOnly", 0, 0) != 0;
    // The " (not used)" suffix never reaches the preset: the field is read-only and grabTextfields
    // leaves it out.
    textfieldConverterApp->setText(
        shown(textOf(p.PropGetStr("ConverterApp", 0, kDefaultConverter)) + (convert ? "" : " (not used)")));
    textfieldConverterApp->setEnabled(convert);
    textfieldConverterParams->setText(shown(textOf(p.PropGetStr("ConvertParams", 0, ""))));
    buttonConverterApp->setEnabled(convert);
    switchVerifyOnly->setEnabled(convert);
    // Two conditions apply here: with KeepRaw 1 and VerifyOnly 1, the verify box stays usable
    // while the preview popup and the embed box are greyed.
    popupPreview->setEnabled(convert && !verifyOnly);
    switchEmbed->setEnabled(convert && !verifyOnly);

    switchConvertRawBox->setChecked(convert);
    switchVerifyOnly->setChecked(verifyOnly);
    switchEmbed->setChecked(p.PropGetInt("Embed", 0, 0) != 0);
    switchWantViewerFolder->setChecked(p.PropGetInt("ViewerFolder", 0, 0) != 0);
    switchWantXMPtoJPG->setChecked(p.PropGetInt("XMPtoJPG", 0, 0) != 0);
    switchWantExtractJPG->setChecked(p.PropGetInt("ExtractJPG", 0, 0) != 0);
    switchWantJPEGVerify->setChecked(p.PropGetInt("WantJPEGVerify", 0, 0) != 0);

    // An absent key selects "-p0". A stored option that is not in the table makes findData return
    // -1, which leaves the popup without a selection.
    popupPreview->setCurrentIndex(popupPreview->findData(shown(textOf(p.PropGetStr("Preview", 0, "-p0")))));

    const bool showMacros = p.PropGetInt("ShowNameMacros", 0, 0) != 0;
    switchShowNameMacrosBox->setChecked(showMacros);
    // Hidden or not, the field must hold the current format, because grabTextfields stores its
    // text either way.
    textfieldNameFormat->setVisible(showMacros);

    textfieldFilenamePrefix->setText(shown(textOf(p.PropGetStr("FilenamePrefix", 0, "IMG"))));
    updateNamingExamples();
}

// Shows the stored format and its expansion. It reads the preset rather than the field, so a typed
// format has to be stored before this is called.
void PresetFileController::updateNamingExamples() {
    const std::string format = textOf(preset()->PropGetStr("NameFormat", 0, preset_text::kDefaultNameFormat));
    textfieldNameFormat->setText(shown(format));
    textfieldNameExample->setText(shown(makeExampleWithTemplate(format, true)));
}

void PresetFileController::grabTextfields() {
    FVPreset &p = *preset();
    // The three texts are stored directly rather than through their changed handlers. Those end in
    // displayPrefs, which would refill the fields not yet stored from the preset and lose what was
    // typed in them.
    p.PropPutStr("ConvertParams", 0, textfieldConverterParams->text().toStdString().c_str());
    p.PropPutStr("NameFormat", 0, textfieldNameFormat->text().toStdString().c_str());
    p.PropPutStr("FilenamePrefix", 0, textfieldFilenamePrefix->text().toStdString().c_str());
    // Comes after the texts are stored, since its warning can take the focus and fire another
    // field's editingFinished. displayPrefs may then run, but it only shows the values just saved.
    changedExtensions();
    updateNamingExamples();
}

void PresetFileController::putSwitch(const char *key, bool checked) { preset()->PropPutInt(key, 0, checked ? 1 : 0); }

void PresetFileController::chooseNameFormatPresets(int row) {
    // Stores the other typed fields first, because changedNameFormat below ends by showing every
    // field from the preset again.
    harvest();
    const QString macro = popupNameFormatPresets->itemData(row).toString();
    if (macro.isEmpty()) return;  // "Custom" stands for what was typed
    // The macro goes through the text field even when that is hidden, as changedNameFormat takes
    // the format from there.
    textfieldNameFormat->setText(macro);
    changedNameFormat();
}

void PresetFileController::changedNameFormat() {
    // Outside a run the field's text must not reach the preset: after a Cancel it would overwrite
    // the restored set. The other text handlers test this for the same reason.
    if (!isRunning()) return;
    preset()->PropPutStr("NameFormat", 0, textfieldNameFormat->text().toStdString().c_str());
    displayPrefs();
}

void PresetFileController::changedFilenamePrefix() {
    if (!isRunning()) return;
    preset()->PropPutStr("FilenamePrefix", 0, textfieldFilenamePrefix->text().toStdString().c_str());
    displayPrefs();
}

void PresetFileController::changedConvertParams() {
    if (!isRunning()) return;
    preset()->PropPutStr("ConvertParams", 0, textfieldConverterParams->text().toStdString().c_str());
    displayPrefs();
}

void PresetFileController::switchShowNameMacros(bool checked) {
    // Keeps a half-typed prefix or parameter line, which displayPrefs would otherwise replace with
    // the stored one.
    harvest();
    putSwitch("ShowNameMacros", checked);
    displayPrefs();
}

void PresetFileController::switchConvertRaw(bool checked) {
    // The backup setting lives in the Destination preset, and a missing key counts as on. Only
    // switching the converter on is refused; switching it off always goes through.
    if (checked && params().Destination()->PropGetInt("WantBackup", 0, 1) == 0) {
        // The click has already ticked the box, so it is cleared by hand while KeepRaw keeps its
        // value. setChecked emits no clicked signal, so this handler is not entered again.
        switchConvertRawBox->setChecked(false);
        UiServices::instance().alert(this, {AlertRequest::Kind::Warning,
                                            "DNG Converter can run only if a pre-conversion backup is created.",
                                            {},
                                            {"OK"}});
        return;
    }
    putSwitch("KeepRaw", checked);
    displayPrefs();
}

void PresetFileController::selectConverter() {
    // A cancelled chooser leaves the key as it was, so there is nothing to show again.
    if (setFolderOrAppPreferenceForKey("ConverterApp", tr("Choose Adobe DNG Converter application"), true)) {
        displayPrefs();
    }
}

void PresetFileController::previewChanged(int row) {
    const QString option = popupPreview->itemData(row).toString();
    // No displayPrefs call, as no other control depends on the preview option.
    if (!option.isEmpty()) preset()->PropPutStr("Preview", 0, option.toStdString().c_str());
}

void PresetFileController::selectViewer() {
    const QString viewer = getFolderOrAppWithPrompt(this, tr("Choose image viewer application"), true, {}, {});
    // Unlike the converter, a cancelled chooser is stored too, as kNoViewer, so cancelling is how
    // a viewer is removed. The temporary string behind c_str lives until the call ends.
    preset()->PropPutStr("ViewerApp", 0, viewer.isEmpty() ? kNoViewer : viewer.toStdString().c_str());
    displayPrefs();
}

void PresetFileController::actionGPSInput() { emit gpsInputRequested(); }

// The typed list becomes the newest filter value. Never nested: the warning
// below takes the focus from the field, which would ask for it again.
void PresetFileController::changedExtensions() {
    if (!isRunning() || changingExtensions_) return;
    changingExtensions_ = true;
    // With neither button checked, checkedId is -1 and the list is taken as Exclude.
    const bool include = matrixExtensionsInclude->checkedId() == 0;
    std::string list = extension_filter::cleanList(textfieldExtensions->text().toStdString());
    if (list.empty()) {
        if (include) {
            UiServices::instance().alert(
                this, {AlertRequest::Kind::Warning, "Including no extensions will prevent ingestion of any files.",
                       {}, {"OK"}});
        }
        // The stored value always has something after its prefix: a blank field becomes kNone,
        // with a warning for Include and silently for Exclude.
        list = extension_filter::kNone;
    }
    storeNewestExtensions((include ? preset_text::kIncludePrefix : extension_filter::kExcludePrefix) + list);
    // Rebuilding the popup also refills the field and the radio buttons from its first row. The
    // guard stays up until that is done.
    populateExtensionsMRUPopup();
    changingExtensions_ = false;
}

// A failed store is reported but not returned, so callers carry on and the controls may show a
// filter that the preset does not hold.
void PresetFileController::storeNewestExtensions(const std::string &value) {
    if (!preset()->PropPutMRU(preset_text::kExtensionsKey, value.c_str())) {
        logfmt_alert("ERROR: Can't store MRU extensions.");
    }
}

void PresetFileController::populateExtensionsMRUPopup() {
    std::vector<std::string> stored;
    FVPreset &p = *preset();
    for (int i = 0; i < p.PropCount(preset_text::kExtensionsKey); ++i) {
        stored.push_back(textOf(p.PropGetStr(preset_text::kExtensionsKey, i, "")));
    }
    {
        // Muted while rows are removed and added. The one wanted reaction is the direct call after
        // this block.
        const QSignalBlocker quiet(popupExtensionsMRU);
        popupExtensionsMRU->clear();
        for (const std::string &item : extension_filter::menuItems(stored)) popupExtensionsMRU->addItem(shown(item));
        popupExtensionsMRU->setCurrentIndex(0);
    }
    // Selecting from code emits no activated signal, so the handler is called directly to bring
    // the field and the radio buttons in line. Row 0 has to exist, because the text of a missing
    // row is empty and would be stored as the newest filter.
    chooseExtensionsMRU(0);
}

// Makes one row the current filter: stores it as the newest, moves it to the top and spreads it
// over the radio buttons and the field. The rows are moved by hand because
// populateExtensionsMRUPopup calls this method and would recurse without end.
void PresetFileController::chooseExtensionsMRU(int row) {
    // Taken as a copy before the row is removed, since everything below still needs it.
    const QString title = popupExtensionsMRU->itemText(row);
    storeNewestExtensions(title.toStdString());
    {
        const QSignalBlocker quiet(popupExtensionsMRU);
        popupExtensionsMRU->removeItem(row);
        // Looks for a second row with the same text once the chosen one is gone, so the title is
        // not listed twice. From A, B, C, choosing row 2 leaves A, B and then gives C, A, B.
        const int same = popupExtensionsMRU->findText(title, Qt::MatchExactly);
        if (same >= 0) popupExtensionsMRU->removeItem(same);
        popupExtensionsMRU->insertItem(0, title);
        popupExtensionsMRU->setCurrentIndex(0);
    }
    const extension_filter::Parts parts = extension_filter::split(title.toStdString());
    (parts.include ? radioInclude : radioExclude)->setChecked(true);
    // The field shows the list without its prefix; the radio buttons carry that part, and
    // changedExtensions joins the two again.
    textfieldExtensions->setText(shown(parts.list));
    popupExtensionsMRU->setEnabled(true);
    radioInclude->setEnabled(true);
    radioExclude->setEnabled(true);
    textfieldExtensions->setEnabled(true);
}

// ---- Summaries of a File Handling preset -------------------------------------

namespace {

// The default must not be null: it also replaces a null value, and the result is built from it.
std::string textOf(const FVPreset &preset, const char *key, const char *dflt) {
    const char *value = ::PropGetStr(preset.propSet(), key, 0, dflt);
    return value != nullptr ? value : dflt;
}

// A value other than 0 counts as on, the same test displayPrefs applies to its boxes.
bool isOn(const FVPreset &preset, const char *key, int dflt) {
    return ::PropGetInt(preset.propSet(), key, 0, dflt) != 0;
}

std::string previewDescription(const std::string &preview) {
    // Index 2 is read below, so shorter text has to leave here. Only that character decides: "-p1"
    // gives '1' and so the medium-size preview.
    if (preview.size() <= 2) return "";
    switch (preview[2]) {
    case '0': return "no JPEG preview";
    case '1': return "medium-size JPEG preview";
    case '2': return "full-size JPEG preview";
    default: return "[unknown preview option]";
    }
}

}  // namespace

// Reads index 0 alone, so the summary is a single entry with its prefix rather than the whole
// list. A preset without one reads as excluding nothing.
std::string PresetFileController::FilterDisplay(const FVPreset &file) {
    return textOf(file, "ExtensionsMRU", "EXCLUDE: [none]");
}

// Follows the same dependencies as the editor: verify only leaves out preview and embedding, which
// displayPrefs greys in that case. KeepRaw 1, VerifyOnly 0, Preview "-p2" and Embed 1 give "Run
// DNG Converter, full-size JPEG preview, embed raw".
std::string PresetFileController::DNGDisplay(const FVPreset &file) {
    if (!isOn(file, "KeepRaw", 0)) return "Do not run DNG Converter";
    std::string text = "Run DNG Converter, ";
    if (isOn(file, "VerifyOnly", 0)) {
        text += " verify only";
    } else {
        text += previewDescription(textOf(file, "Preview", "-p0"));
        if (isOn(file, "Embed", 0)) text += ", embed raw";
    }
    return text;
}

std::string PresetFileController::JPEGDisplay(const FVPreset &file) {
    std::string text;
    // The comma goes in only when a word is already there, so verify and extract without the merge
    // give "verify, extract". With all three off the summary is an empty string, which callers
    // have to expect.
    auto add = [&](const char *key, const char *word) {
        if (!isOn(file, key, 0)) return;
        if (!text.empty()) text += ", ";
        text += word;
    };
    add("WantJPEGVerify", "verify");
    add("XMPtoJPG", "merge XMPs");
    add("ExtractJPG", "extract");
    return text;
}

// The preset is not consulted; the text comes entirely from GPXstatus.
std::string PresetFileController::GPSDisplay(const FVPreset &) { return GPXstatus(true); }

// displayPrefs shows this same text in the viewer field, so the editor and the summary cannot
// differ.
std::string PresetFileController::ViewerDisplay(const FVPreset &file) { return textOf(file, "ViewerApp", "[none]"); }
