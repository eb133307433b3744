/*
 * Lets the user edit a name and a description and keeps two copies of each: the text in the
 * widgets and the result in the members. The results start as the original texts and are
 * overwritten only by OK, so after Cancel the getters still return what was passed in. The
 * dialog's return code tells the two cases apart.
 */
#include "app/tools/NameDescController.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/tools/ClientProjectRules.h"

namespace {

QString trimmed(const QString &text) { return QString::fromStdString(trimBlanks(text.toStdString())); }

}  // namespace

NameDescController::NameDescController(const QString &name, const QString &desc, const QString &title,
                                       QWidget *parent)
    : QDialog(parent), tfName_(new QLineEdit(name, this)), tfDesc_(new QPlainTextEdit(desc, this)), name_(name),
      desc_(desc) {
    setObjectName("NameDesc");
    setWindowTitle(title);
    tfName_->setObjectName("tfName");
    tfDesc_->setObjectName("tfDesc");
    // Tab moves on to the next field instead of entering a tab character in the description.
    tfDesc_->setTabChangesFocus(true);
    auto *ok = new QPushButton(tr("OK"), this);
    ok->setObjectName("buttonOK");
    ok->setDefault(true);
    auto *cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName("buttonCancel");
    connect(ok, &QPushButton::clicked, this, &NameDescController::onOKClicked);
    connect(cancel, &QPushButton::clicked, this, &NameDescController::onCancelClicked);

    auto *fields = new QFormLayout;
    fields->addRow(tr("Name:"), tfName_);
    fields->addRow(tr("Description:"), tfDesc_);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    resize(420, 200);
}

void NameDescController::onOKClicked() {
    name_ = trimmed(tfName_->text());
    desc_ = trimmed(tfDesc_->toPlainText());
    // The value 1 equals QDialog::Accepted, and the 0 used by Cancel equals QDialog::Rejected.
    done(1);
}

void NameDescController::onCancelClicked() { done(0); }
