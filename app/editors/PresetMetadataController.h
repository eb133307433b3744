// The metadata-template editors: Photographer, Content and Rights. Each
// shows one field per key of its preset (Rights also a copyright-status
// popup), filled from value 0 of the keys when it opens. The fields reach the
// preset only through Save or Save As; Cancel (the button, Escape, closing
// the window) leaves the preset as it was when the editor opened.
#pragma once

#include <QDialog>
#include <QString>

#include <span>
#include <string>
#include <vector>

#include "share/util/proper.h"

class FVPreset;
class QComboBox;
class QFormLayout;
class QLineEdit;
class QPushButton;

// One field of a template: the preset key and the label beside its field.
struct MetadataField {
    const char *key;
    const char *label;
};

class PresetMetadataController : public QDialog {
    Q_OBJECT
public:
    ~PresetMetadataController() override;

    // Prepares the editor from its preset and runs it modally: 1 after Save
    // or Save As, 0 after Cancel.
    int run();
    FVPreset *preset() const { return m_preset; }

    // The copyright-status popup's item for a stored value, and the value
    // stored for an item.
    static QString copyrightStatusItem(const std::string &stored);
    static std::string copyrightStatusValue(const QString &item);

protected:
    PresetMetadataController(FVPreset &preset, const QString &title, std::span<const MetadataField> fields,
                             QWidget *parent);

    // Title, Save button, fields.
    void setupWindow();
    virtual void loadFields();
    virtual void saveFields();
    QFormLayout *form() const { return form_; }

    void reject() override;

private slots:
    void onResetClicked();
    void onSaveClicked();
    void onSaveAsClicked();

private:
    void finish(int code);

    FVPreset *m_preset;
    QString m_title;
    std::vector<std::pair<const char *, QLineEdit *>> fields_;
    QFormLayout *form_;
    QPushButton *buttonSave;
    bool running_ = false;
    PropSetPtr openedSet_;
};

class PresetMetadataControllerPhotographer : public PresetMetadataController {
    Q_OBJECT
public:
    explicit PresetMetadataControllerPhotographer(FVPreset &preset, QWidget *parent = nullptr);
};

class PresetMetadataControllerContent : public PresetMetadataController {
    Q_OBJECT
public:
    explicit PresetMetadataControllerContent(FVPreset &preset, QWidget *parent = nullptr);
};

class PresetMetadataControllerRights : public PresetMetadataController {
    Q_OBJECT
public:
    explicit PresetMetadataControllerRights(FVPreset &preset, QWidget *parent = nullptr);

protected:
    void loadFields() override;
    void saveFields() override;

private:
    QComboBox *popupCopyrightStatus;
};
