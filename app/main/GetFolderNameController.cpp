/*
 * Builds the dialog around one line edit governed by two separate rules: the validator vets an
 * edit before it lands, and onTextChanged decides afterwards whether OK is enabled. A caller sets
 * the prompt with setTag before showing the dialog and reads folderName once it has ended as
 * Accepted. Both rules are given the text as UTF-8.
 */
#include "app/main/GetFolderNameController.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/main/EntryRules.h"

FolderNameFormatter::FolderNameFormatter(QObject *parent) : QValidator(parent) {}

QValidator::State FolderNameFormatter::validate(QString &input, int &) const {
    // Invalid makes the line edit drop the edit and keep its old text, so an entry that is merely
    // incomplete must pass here and be held back by OK instead.
    return folderNameAccepts(input.toStdString()) ? Acceptable : Invalid;
}

GetFolderNameController::GetFolderNameController(QWidget *parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Name"));
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    textfieldMsg_ = new QLabel(this);
    textfieldFolderName_ = new QLineEdit(this);
    textfieldFolderName_->setValidator(new FolderNameFormatter(textfieldFolderName_));
    textfieldFolderName_->setMinimumWidth(320);
    auto *buttons = new QDialogButtonBox(this);
    buttonOK_ = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    buttonCancel_ = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    buttonOK_->setDefault(true);
    layout->addWidget(textfieldMsg_);
    layout->addWidget(textfieldFolderName_);
    layout->addWidget(buttons);
    connect(buttonOK_, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    connect(buttonCancel_, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    connect(textfieldFolderName_, &QLineEdit::textChanged, this, &GetFolderNameController::onTextChanged);
    enableOK(false);
}

void GetFolderNameController::setTag(const QString &tag) {
    textfieldMsg_->setText(QStringLiteral("Enter new ") + tag + QStringLiteral(" (/ and : not allowed):"));
    textfieldFolderName_->clear();
    // clear() emits no textChanged when the entry is already empty, so OK is switched off here as
    // well.
    enableOK(false);
}

void GetFolderNameController::enableOK(bool enable) { buttonOK_->setEnabled(enable); }

std::string GetFolderNameController::folderName() const { return textfieldFolderName_->text().toStdString(); }

void GetFolderNameController::onTextChanged(const QString &text) { enableOK(folderNameOkEnabled(text.toStdString())); }
