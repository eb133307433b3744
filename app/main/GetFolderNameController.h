// The name dialog: asks for a new name (of a preset, a folder...). The entry
// refuses "/", ":" and "\" and a 32nd character as typed or pasted; OK is
// enabled only while the entry holds a usable name, so the dialog opens with
// OK off.
#pragma once

#include <QDialog>
#include <QValidator>

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

class FolderNameFormatter : public QValidator {
    Q_OBJECT
public:
    explicit FolderNameFormatter(QObject *parent = nullptr);
    State validate(QString &input, int &pos) const override;
};

class GetFolderNameController : public QDialog {
    Q_OBJECT
public:
    explicit GetFolderNameController(QWidget *parent = nullptr);

    // The prompt "Enter new " + tag + " (/ and : not allowed):"; empties the entry.
    void setTag(const QString &tag);
    void enableOK(bool enable);
    // The entry's text (UTF-8).
    std::string folderName() const;

    QLabel *textfieldMsg() const { return textfieldMsg_; }
    QLineEdit *textfieldFolderName() const { return textfieldFolderName_; }
    QPushButton *buttonOK() const { return buttonOK_; }

private:
    void onTextChanged(const QString &text);

    QLabel *textfieldMsg_;
    QLineEdit *textfieldFolderName_;
    QPushButton *buttonOK_;
    QPushButton *buttonCancel_;
};
