/*
 * Edits one Destination preset through a window of folder, folder format, numbering, partition and
 * burn settings, and answers questions about such a preset through static functions. The widgets
 * hold no settings of their own: the slots write to the preset, and displayPrefs then redraws the
 * window from it, so text typed but not yet stored has to be saved before a redraw. buildWindow
 * has to run before anything touches the widgets, because it assigns their pointers. The static
 * summaries read a preset without needing a window, and displayPrefs uses them for its folder
 * fields.
 */
#include "app/editors/PresetDestinationController.h"

#include "app/ui/UiServices.h"
#include "share/FVP/presets/FVParams.h"
#include "share/FVP/presets/FVPreset.h"
#include "share/FVP/presets/FVPresetKeys.h"
#include "share/platform/xdgfolders.h"
#include "share/util/proper.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QVBoxLayout>


namespace {

// The longest Pictures path the editor takes.
constexpr size_t kPicturesPathMax = 999;

// Each row pairs the popup label with the macro text it stands for, and the null pair ends the
// table, so readers need no count. The two numbers in a datetime macro are a start counted from 1
// and a length: with 20240511, "1,4" gives 2024, "5,2" gives 05 and "7,2" gives 11. The "directly
// in Primary Folder" row uses "." because an empty macro would be taken for the "Custom" row in
// chooseFolderFormatPresets.
const PresetData kFolderPresets[] = {
    {"YYYY/MM/YYYY-MM-DD", preset_text::kDefaultFolderFormat},
    {"YYYY/YYYY-MM-DD", "{@datetime,1,4}/{@datetime,1,4}-{@datetime,5,2}-{@datetime,7,2}"},
    {"YYYY/MM/YYYY-MM-DD subject",
     "{@datetime,1,4}/{@datetime,5,2}/{@datetime,1,4}-{@datetime,5,2}-{@datetime,7,2} {@qf.subject}"},
    {"YYYY/YYYY-MM-DD subject", "{@datetime,1,4}/{@datetime,1,4}-{@datetime,5,2}-{@datetime,7,2} {@qf.subject}"},
    {"0420-0511 (number range)", "{@numberrange}"},
    {"client/project/0420-0511", "{@client.name}/{@project.name}/{@numberrange}"},
    {"[none] (directly in Primary Folder)", "."},
    {nullptr, nullptr},
};

// Alerts when the default folders have no Pictures folder to go in.
void checkPicturesFolder() {
    // The left side is a std::string, so this compares the characters and not the two pointers.
    if (PresetDestinationController::defaultPicturesFolder() != PresetDestinationController::kNoPicturesFolder) return;
    UiServices::instance().alert(
        nullptr, {AlertRequest::Kind::Warning, "PresetDestinationController - can't find Pictures folder", {}, {}});
}

// Reads the bytes as UTF-8, which the toStdString calls on the way back to the preset also
// produce.
QString shown(const std::string &text) { return QString::fromStdString(text); }

// A text value of the preset; an integer or missing value reads as empty.
std::string textOf(const char *value) { return value != nullptr ? value : ""; }

// Checks the button with `id` and no other; none when no button has it.
void selectOnly(QButtonGroup &group, int id) {
    // An exclusive group does not let its checked button be unchecked, so exclusivity is lifted
    // for the loop. Without that, a stored digit count of 7 would leave the old button checked
    // instead of clearing 4, 5 and 6.
    group.setExclusive(false);
    for (QAbstractButton *button : group.buttons()) button->setChecked(group.id(button) == id);
    group.setExclusive(true);
}

}  // namespace

const PresetData *PresetDestinationController::folderPresets() { return kFolderPresets; }

// Builds the widgets but loads no values into them; that waits for setupWindow.
PresetDestinationController::PresetDestinationController(FVParams &params, QWidget *parent)
    : PresetDetailController(params, params.Destination(), "PresetDestination", parent) {
    // The alert is given a null parent, since the window has no contents yet at this point.
    checkPicturesFolder();
    buildWindow();
}

// Creates the widgets, lays them out and connects them last. Each widget has a Qt parent, which
// deletes it, so the member pointers own nothing.
void PresetDestinationController::buildWindow() {
    auto *layout = new QVBoxLayout(this);

    auto *folders = new QGroupBox(tr("Folders"), this);
    auto *folderGrid = new QGridLayout(folders);
    // Read-only fields show text derived from the preset, so no signal of theirs is connected and
    // nothing is read back from them.
    auto readOnlyField = [this](const char *name) {
        auto *field = new QLineEdit(this);
        field->setReadOnly(true);
        field->setObjectName(name);
        field->setMinimumWidth(360);
        return field;
    };
    auto chooseButton = [this](const char *name) {
        auto *button = new QPushButton(tr("Choose..."), this);
        button->setObjectName(name);
        return button;
    };
    textfieldPrimaryFolder = readOnlyField("textfieldPrimaryFolder");
    textfieldBackupFolder = readOnlyField("textfieldBackupFolder");
    textfieldBackupFolderPost = readOnlyField("textfieldBackupFolderPost");
    buttonSelectPrimary = chooseButton("buttonSelectPrimary");
    buttonSelectBackup = chooseButton("buttonSelectBackup");
    buttonSelectBackupPost = chooseButton("buttonSelectBackupPost");
    switchWantBackupBox = new QCheckBox(tr("Pre-conversion backup"), this);
    switchWantBackupBox->setObjectName("switchWantBackup");
    switchWantBackupPostBox = new QCheckBox(tr("Post-conversion backup"), this);
    switchWantBackupPostBox->setObjectName("switchWantBackupPost");
    folderGrid->addWidget(new QLabel(tr("Primary folder"), this), 0, 0);
    folderGrid->addWidget(textfieldPrimaryFolder, 0, 1);
    folderGrid->addWidget(buttonSelectPrimary, 0, 2);
    folderGrid->addWidget(switchWantBackupBox, 1, 0);
    folderGrid->addWidget(textfieldBackupFolder, 1, 1);
    folderGrid->addWidget(buttonSelectBackup, 1, 2);
    folderGrid->addWidget(switchWantBackupPostBox, 2, 0);
    folderGrid->addWidget(textfieldBackupFolderPost, 2, 1);
    folderGrid->addWidget(buttonSelectBackupPost, 2, 2);
    layout->addWidget(folders);

    auto *arrangement = new QGroupBox(tr("Folder arrangement"), this);
    auto *arrangementGrid = new QGridLayout(arrangement);
    popupFolderFormatPresets = new QComboBox(this);
    popupFolderFormatPresets->setObjectName("popupFolderFormatPresets");
    switchShowFolderMacrosBox = new QCheckBox(tr("Show macros"), this);
    switchShowFolderMacrosBox->setObjectName("switchShowFolderMacros");
    textfieldFolderFormat = new QLineEdit(this);
    textfieldFolderFormat->setObjectName("textfieldFolderFormat");
    textfieldFolderExample = readOnlyField("textfieldFolderExample");
    arrangementGrid->addWidget(new QLabel(tr("Format"), this), 0, 0);
    arrangementGrid->addWidget(popupFolderFormatPresets, 0, 1);
    arrangementGrid->addWidget(switchShowFolderMacrosBox, 0, 2);
    arrangementGrid->addWidget(textfieldFolderFormat, 1, 1, 1, 2);
    arrangementGrid->addWidget(new QLabel(tr("Example"), this), 2, 0);
    arrangementGrid->addWidget(textfieldFolderExample, 2, 1, 1, 2);
    layout->addWidget(arrangement);

    auto *numbers = new QGroupBox(tr("Number ranges"), this);
    auto *numberGrid = new QGridLayout(numbers);
    // The button ids 1 and 2 are the very values stored under "NumberRangeSource", so changing
    // them would change the meaning of saved presets. displayPrefs and numberRangeDisplay both
    // test for 2, the auto numbers.
    matrixNumberRangeSource = new QButtonGroup(this);
    auto *fromFileNames = new QRadioButton(tr("Filename numbers"), this);
    auto *running = new QRadioButton(tr("Auto numbers"), this);
    fromFileNames->setObjectName("radioNumberRangeSource1");
    running->setObjectName("radioNumberRangeSource2");
    matrixNumberRangeSource->addButton(fromFileNames, 1);
    matrixNumberRangeSource->addButton(running, 2);
    matrixNumberRangeDigits = new QButtonGroup(this);
    textfieldNumberRangeDigitsLabel = new QLabel(tr("Digits"), this);
    numberGrid->addWidget(fromFileNames, 0, 0);
    numberGrid->addWidget(running, 1, 0);
    numberGrid->addWidget(textfieldNumberRangeDigitsLabel, 1, 1);
    // The id of each button is its digit count, stored as it is. Columns follow from it: 4, 5 and
    // 6 digits go to columns 2, 3 and 4, just right of the "Digits" label in column 1.
    for (int digits = 4; digits <= 6; ++digits) {
        auto *button = new QRadioButton(QString::number(digits), this);
        button->setObjectName(QStringLiteral("radioNumberRangeDigits%1").arg(digits));
        matrixNumberRangeDigits->addButton(button, digits);
        numberGrid->addWidget(button, 1, digits - 2);
    }
    switchWantPartitionBox = new QCheckBox(tr("Partition folders, images per folder"), this);
    switchWantPartitionBox->setObjectName("switchWantPartition");
    textfieldPartitionSize = new QLineEdit(this);
    textfieldPartitionSize->setObjectName("textfieldPartitionSize");
    // Digits only, at most six of them.
    textfieldPartitionSize->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), textfieldPartitionSize));
    textfieldPartitionSize->setMaximumWidth(90);
    numberGrid->addWidget(switchWantPartitionBox, 2, 0, 1, 2);
    numberGrid->addWidget(textfieldPartitionSize, 2, 2, 1, 2);
    // The otherwise empty column 5 takes up the spare width, which keeps the radio buttons close
    // together on the left.
    numberGrid->setColumnStretch(5, 1);
    layout->addWidget(numbers);

    auto *burn = new QGroupBox(tr("Burn after ingestion"), this);
    auto *burnRow = new QHBoxLayout(burn);
    switchWantBurnPrimaryBox = new QCheckBox(tr("Primary folders"), this);
    switchWantBurnPrimaryBox->setObjectName("switchWantBurnPrimary");
    switchWantBurnPreBox = new QCheckBox(tr("Pre-conversion backup"), this);
    switchWantBurnPreBox->setObjectName("switchWantBurnPre");
    burnRow->addWidget(switchWantBurnPrimaryBox);
    burnRow->addWidget(switchWantBurnPreBox);
    burnRow->addStretch();
    layout->addWidget(burn);

    layout->addLayout(makeButtonRow());
    makeNoButtonDefault();

    // The signals connected here answer user actions: clicked, idClicked, activated and
    // editingFinished are not sent by setChecked or setText. displayPrefs can therefore fill the
    // widgets without its changes coming back as edits; toggled or textChanged would break that.
    connect(buttonSelectPrimary, &QPushButton::clicked, this, &PresetDestinationController::selectPrimary);
    connect(buttonSelectBackup, &QPushButton::clicked, this, &PresetDestinationController::selectBackup);
    connect(buttonSelectBackupPost, &QPushButton::clicked, this, &PresetDestinationController::selectBackupPost);
    connect(switchWantBackupBox, &QCheckBox::clicked, this, &PresetDestinationController::switchWantBackup);
    connect(switchWantBackupPostBox, &QCheckBox::clicked, this, &PresetDestinationController::switchWantBackupPost);
    connect(switchShowFolderMacrosBox, &QCheckBox::clicked, this,
            &PresetDestinationController::switchShowFolderMacros);
    connect(switchWantBurnPrimaryBox, &QCheckBox::clicked, this, &PresetDestinationController::switchWantBurnPrimary);
    connect(switchWantBurnPreBox, &QCheckBox::clicked, this, &PresetDestinationController::switchWantBurnPre);
    connect(matrixNumberRangeSource, &QButtonGroup::idClicked, this,
            &PresetDestinationController::chooseNumberRangeSource);
    connect(matrixNumberRangeDigits, &QButtonGroup::idClicked, this,
            &PresetDestinationController::chooseNumberRangeDigits);
    connect(switchWantPartitionBox, &QCheckBox::clicked, this, &PresetDestinationController::switchWantPartition);
    connect(textfieldPartitionSize, &QLineEdit::editingFinished, this,
            &PresetDestinationController::changedPartitionSize);
    // activated is also sent when the user picks the row that is already current, so a ready-made
    // format can be applied again after the text was altered by hand.
    connect(popupFolderFormatPresets, &QComboBox::activated, this,
            &PresetDestinationController::chooseFolderFormatPresets);
    connect(textfieldFolderFormat, &QLineEdit::editingFinished, this,
            &PresetDestinationController::changedFolderFormat);
}

// The base class goes first, then the popup receives the table together with the stored format,
// and the other widgets are filled last.
void PresetDestinationController::setupWindow() {
    PresetDetailController::setupWindow();
    populateMacroPreset(*popupFolderFormatPresets, kFolderPresets,
                        textOf(preset()->PropGetStr("FolderFormat", 0, preset_text::kDefaultFolderFormat)));
    displayPrefs();
}

// Copies from the preset to the widgets and writes nothing. The defaults given here decide what a
// preset without these keys shows: pre-conversion backup on, post-conversion backup off, filename
// numbers, 4 digits, partition size 300 but switched off.
void PresetDestinationController::displayPrefs() {
    FVPreset &p = *preset();
    switchWantBackupBox->setChecked(p.PropGetInt("WantBackup", 0, 1) != 0);
    switchWantBackupPostBox->setChecked(p.PropGetInt("WantBackupPost", 0, 0) != 0);

    // These texts come from the static summaries, so an empty setting shows its default folder and
    // a backup that is switched off is marked " (not used)".
    textfieldPrimaryFolder->setText(shown(primaryFolder(p)));
    textfieldBackupFolder->setText(shown(backupFolderDisplay(p)));
    textfieldBackupFolderPost->setText(shown(backupFolderPostDisplay(p)));

    const int source = p.PropGetInt("NumberRangeSource", 0, 1);
    selectOnly(*matrixNumberRangeSource, source);
    selectOnly(*matrixNumberRangeDigits, p.PropGetInt("NumberRangeDigits", 0, 4));
    // Digits matter only for auto numbers, source 2. With filename numbers the buttons are
    // disabled but still show the stored count.
    for (QAbstractButton *button : matrixNumberRangeDigits->buttons()) button->setEnabled(source == 2);
    textfieldNumberRangeDigitsLabel->setEnabled(source == 2);

    const bool partition = p.PropGetInt("WantPartition", 0, 0) != 0;
    switchWantPartitionBox->setChecked(partition);
    textfieldPartitionSize->setText(shown(textOf(p.PropGetStr("PartitionSize", 0, "300"))));
    textfieldPartitionSize->setEnabled(partition);

    const bool showMacros = p.PropGetInt("ShowFolderMacros", 0, 0) != 0;
    switchShowFolderMacrosBox->setChecked(showMacros);
    // Hiding the field does not empty it. updateNamingExamples fills it either way, and it must,
    // because grabTextfields stores its text even while it is hidden.
    textfieldFolderFormat->setVisible(showMacros);

    updateNamingExamples();

    switchWantBurnPrimaryBox->setChecked(p.PropGetInt("BurnPrimary", 0, 0) != 0);
    switchWantBurnPreBox->setChecked(p.PropGetInt("BurnPre", 0, 0) != 0);
}

// Works from the stored format and not from the field, so a newly typed format must be put in the
// preset before this is called, or it is replaced by the old one.
void PresetDestinationController::updateNamingExamples() {
    const std::string format = textOf(preset()->PropGetStr("FolderFormat", 0, preset_text::kDefaultFolderFormat));
    textfieldFolderFormat->setText(shown(format));
    textfieldFolderExample->setText(shown(makeExampleWithTemplate(format, false)));
}

// The format is stored before updateNamingExamples reads it back for the example. The partition
// size goes through changedPartitionSize and so keeps its conditions: nothing is written for an
// empty field or when isRunning() is false.
void PresetDestinationController::grabTextfields() {
    preset()->PropPutStr("FolderFormat", 0, textfieldFolderFormat->text().toStdString().c_str());
    changedPartitionSize();
    updateNamingExamples();
}

void PresetDestinationController::putSwitch(const char *key, bool checked) {
    preset()->PropPutInt(key, 0, checked ? 1 : 0);
}

// The window is redrawn only when the call returns true. displayPrefs then shows the result,
// including the default folder if the setting is empty.
void PresetDestinationController::selectPrimary() {
    if (setFolderOrAppPreferenceForKey("PrimaryFolder", tr("Choose primary root folder"), false)) displayPrefs();
}

void PresetDestinationController::selectBackup() {
    if (setFolderOrAppPreferenceForKey("BackupFolder", tr("Choose backup root folder"), false)) displayPrefs();
}

void PresetDestinationController::selectBackupPost() {
    if (setFolderOrAppPreferenceForKey("BackupFolderPost", tr("Choose backup root folder"), false)) displayPrefs();
}

// Switching off is refused while the File preset has "KeepRaw" set. The box has already changed by
// the time of the click, so it is checked again by hand, and the return leaves the preset
// untouched.
void PresetDestinationController::switchWantBackup(bool checked) {
    if (!checked && params().File()->PropGetInt("KeepRaw", 0, 0) != 0) {
        switchWantBackupBox->setChecked(true);
        UiServices::instance().alert(
            this, {AlertRequest::Kind::Warning, "DNG Conversion/Verification can run only if a backup is created.", {}, {}});
        return;
    }
    putSwitch("WantBackup", checked);
    // Must follow the write, because the check reads the preset. Switching this backup off while
    // the post-conversion one is on gives 0 and 1, which brings the alert and resets
    // "WantBackupPost" to 0.
    backupCheckAndChange(true);
    displayPrefs();
}

// Stores the choice first and lets the rule undo it: without a pre-conversion backup the 1 just
// written goes back to 0, and displayPrefs clears the box again.
void PresetDestinationController::switchWantBackupPost(bool checked) {
    putSwitch("WantBackupPost", checked);
    backupCheckAndChange(true);
    displayPrefs();
}

void PresetDestinationController::switchShowFolderMacros(bool checked) {
    // harvest comes before displayPrefs here, since the redraw fills the text fields from the
    // preset and would overwrite a format still being typed.
    harvest();
    putSwitch("ShowFolderMacros", checked);
    displayPrefs();
}

void PresetDestinationController::switchWantBurnPrimary(bool checked) {
    putSwitch("BurnPrimary", checked);
    displayPrefs();
}

void PresetDestinationController::switchWantBurnPre(bool checked) {
    putSwitch("BurnPre", checked);
    displayPrefs();
}

// The tag is the id of the clicked button, 1 or 2. The redraw also enables or disables the digit
// buttons to match.
void PresetDestinationController::chooseNumberRangeSource(int tag) {
    preset()->PropPutInt("NumberRangeSource", 0, tag);
    harvest();
    displayPrefs();
}

void PresetDestinationController::chooseNumberRangeDigits(int tag) {
    preset()->PropPutInt("NumberRangeDigits", 0, tag);
    harvest();
    displayPrefs();
}

void PresetDestinationController::switchWantPartition(bool checked) {
    putSwitch("WantPartition", checked);
    harvest();
    displayPrefs();
}

// An emptied field keeps the size stored before.
void PresetDestinationController::changedPartitionSize() {
    if (!isRunning()) return;
    const std::string size = textfieldPartitionSize->text().toStdString();
    // Stored as text, which is how displayPrefs and numberRangeDisplay read it.
    if (!size.empty()) preset()->PropPutStr("PartitionSize", 0, size.c_str());
}

// harvest runs first so that the "Custom" row can simply return and leave the typed format in
// place. For other rows the macro has to be in the field before changedFolderFormat is called, as
// that takes its text from there, even when the field is hidden.
void PresetDestinationController::chooseFolderFormatPresets(int row) {
    harvest();
    const QString macro = popupFolderFormatPresets->itemData(row).toString();
    if (macro.isEmpty()) return;  // "Custom" stands for what was typed
    textfieldFolderFormat->setText(macro);
    changedFolderFormat();
    displayPrefs();
}

// Unlike the partition size, an empty text is passed to the preset too. The redraw brings the
// example into line with the new format.
void PresetDestinationController::changedFolderFormat() {
    if (!isRunning()) return;
    preset()->PropPutStr("FolderFormat", 0, textfieldFolderFormat->text().toStdString().c_str());
    displayPrefs();
}

// The rule is broken in one case only: "WantBackup" is 0 and "WantBackupPost" is not. A missing
// "WantBackup" counts as 1, so a preset without either key passes. The result tells how things
// stood on entry, so it is false even when `change` has just put the preset right.
bool PresetDestinationController::backupCheckAndChange(bool change) {
    FVPreset &p = *params().Destination();
    if (p.PropGetInt("WantBackup", 0, 1) != 0 || p.PropGetInt("WantBackupPost", 0, 0) == 0) return true;
    UiServices::instance().alert(
        this, {AlertRequest::Kind::Warning, "Post-conversion backup allowed only if pre-conversion backup created.", {}, {}});
    if (change) p.PropPutInt("WantBackupPost", 0, 0);
    return false;
}

// ---- Summaries of a Destination preset ------------------------------------

namespace {

// A null result gives the default here, while the one-argument textOf turns it into an empty
// string. A stored empty string is returned as it is.
std::string textOf(const FVPreset &preset, const char *key, const char *dflt) {
    const char *value = ::PropGetStr(preset.propSet(), key, 0, dflt);
    return value != nullptr ? value : dflt;
}

// The defaults passed in have to agree with those in displayPrefs and backupCheckAndChange, such
// as 1 for "WantBackup". Otherwise a preset lacking the key would be described one way and treated
// another.
int intOf(const FVPreset &preset, const char *key, int dflt) {
    return ::PropGetInt(preset.propSet(), key, 0, dflt);
}

// A missing key and an empty value both lead to the default. With the Pictures folder at
// /home/me/Pictures and the suffix "/FerrovaleBackupPre", the result is
// /home/me/Pictures/FerrovaleBackupPre; a folder the user chose is returned without the suffix.
std::string orDefault(const FVPreset &preset, const char *key, const char *suffix) {
    std::string folder = textOf(preset, key, "");
    if (folder.empty()) folder = PresetDestinationController::defaultPicturesFolder() + suffix;
    return folder;
}

}  // namespace

// The folder is never created here; a Pictures folder that does not exist
// yet (a fresh home) is still the place for the default folders, which the
// first ingestion makes.
std::string PresetDestinationController::defaultPicturesFolder() {
    const std::string folder = picturesFolder();
    // The length is counted in bytes, not characters: a path of 999 bytes is accepted and one of
    // 1000 gives the placeholder text.
    if (folder.empty() || folder.size() > kPicturesPathMax) return kNoPicturesFolder;
    return folder;
}

std::string PresetDestinationController::primaryFolder(const FVPreset &destination) {
    // The empty suffix makes the Pictures folder itself the default.
    return orDefault(destination, "PrimaryFolder", "");
}

std::string PresetDestinationController::backupFolder(const FVPreset &destination) {
    return orDefault(destination, "BackupFolder", "/FerrovaleBackupPre");
}

std::string PresetDestinationController::backupFolderPost(const FVPreset &destination) {
    return orDefault(destination, "BackupFolderPost", "/FerrovaleBackupPost");
}

// For showing only. The added " (not used)" would become part of the folder name, so code that
// needs the path has to call backupFolder.
std::string PresetDestinationController::backupFolderDisplay(const FVPreset &destination) {
    std::string text = backupFolder(destination);
    if (intOf(destination, "WantBackup", 1) == 0) text += " (not used)";
    return text;
}

std::string PresetDestinationController::backupFolderPostDisplay(const FVPreset &destination) {
    std::string text = backupFolderPost(destination);
    // The default is 0 here, against 1 for the pre-conversion backup, so a preset without the key
    // shows this folder as not used.
    if (intOf(destination, "WantBackupPost", 0) == 0) text += " (not used)";
    return text;
}

// Source 2 with 5 digits and partitioning by 300 gives "auto numbers, 5 digits, partitioned by
// 300". Every source other than 2 reads as filename numbers, and the digit count is then left out.
std::string PresetDestinationController::numberRangeDisplay(const FVPreset &destination) {
    std::string text;
    if (intOf(destination, "NumberRangeSource", 1) == 2) {
        text = "auto numbers, " + std::to_string(intOf(destination, "NumberRangeDigits", 4)) + " digits";
    } else {
        text = "filename numbers";
    }
    if (intOf(destination, "WantPartition", 0) != 0)
        text += ", partitioned by " + textOf(destination, "PartitionSize", "300");
    return text;
}
