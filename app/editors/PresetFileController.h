// The File Handling editor: how ingested files are named (a name format
// with a prefix), whether Adobe DNG Converter runs and how, which file
// extensions are taken or skipped, the JPEG options, the viewer opened
// after a run, and the way into the GPS window. It also supplies the File
// Handling summary texts of the main window.
#pragma once

#include "app/editors/PresetDetailController.h"

#include <string>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class FVPreset;

class PresetFileController : public PresetDetailController {
    Q_OBJECT
public:
    // For the File Handling preset of `params`.
    explicit PresetFileController(FVParams &params, QWidget *parent = nullptr);

    // The ready-made name formats.
    static const PresetData *namePresets();

signals:
    // The GPS button: the main window opens its GPS window.
    void gpsInputRequested();

protected:
    void setupWindow() override;
    void displayPrefs() override;
    void grabTextfields() override;

private slots:
    void chooseNameFormatPresets(int row);
    void changedNameFormat();
    void changedFilenamePrefix();
    void changedConvertParams();
    void switchShowNameMacros(bool checked);
    void switchConvertRaw(bool checked);
    void selectConverter();
    void previewChanged(int row);
    void changedExtensions();
    void chooseExtensionsMRU(int row);
    void selectViewer();
    void actionGPSInput();

private:
    void buildWindow();
    void updateNamingExamples();
    void populateExtensionsMRUPopup();
    void storeNewestExtensions(const std::string &value);
    void putSwitch(const char *key, bool checked);
    QCheckBox *addSwitch(const QString &label, const char *outlet, const char *key);

    QComboBox *popupNameFormatPresets;
    QLineEdit *textfieldNameFormat;
    QCheckBox *switchShowNameMacrosBox;
    QLineEdit *textfieldNameExample;
    QLineEdit *textfieldFilenamePrefix;
    QCheckBox *switchConvertRawBox;
    QLineEdit *textfieldConverterApp;
    QPushButton *buttonConverterApp;
    QLineEdit *textfieldConverterParams;
    QCheckBox *switchVerifyOnly;
    QComboBox *popupPreview;
    QCheckBox *switchEmbed;
    QCheckBox *switchWantXMPtoJPG;
    QCheckBox *switchWantExtractJPG;
    QCheckBox *switchWantJPEGVerify;
    QComboBox *popupExtensionsMRU;
    QButtonGroup *matrixExtensionsInclude;
    QRadioButton *radioInclude;
    QRadioButton *radioExclude;
    QLineEdit *textfieldExtensions;
    QLineEdit *textfieldViewerApp;
    QPushButton *buttonViewerApp;
    QCheckBox *switchWantViewerFolder;
    QPushButton *buttonGPS;
    bool changingExtensions_ = false;

    // ---- Summaries of a File Handling preset ---------------------------------
    // What the main window shows of the File Handling settings. Each reads the
    // preset's current set; a preset without a set reads as all defaults.
public:
    // The newest "ExtensionsMRU" value; "EXCLUDE: [none]" when there is none.
    static std::string FilterDisplay(const FVPreset &file);
    // Whether and how the DNG converter runs.
    static std::string DNGDisplay(const FVPreset &file);
    // "verify", "merge XMPs", "extract": those switched on, joined by ", ".
    static std::string JPEGDisplay(const FVPreset &file);
    // The short status of the current GPS data.
    static std::string GPSDisplay(const FVPreset &file);
    // "ViewerApp" (default "[none]").
    static std::string ViewerDisplay(const FVPreset &file);
};
