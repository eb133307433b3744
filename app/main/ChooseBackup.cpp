/*
 * Puts the question about an unreachable backup root and turns each button into a Result code
 * through done(). setBadFolder sets the texts and decides whether the previous folder is offered,
 * so it belongs before the dialog is shown. After NewFolder the caller reads the chosen root from
 * newFolder().
 */
#include "app/main/ChooseBackup.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/UiServices.h"
#include "share/util/strutil.h"

namespace {
QString shown(const std::string &bytes) { return QString::fromStdString(utf8OrLatin1(bytes)); }
}  // namespace

ChooseBackup::ChooseBackup(QWidget *parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Backup Folder"));
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    badFolder_ = new QLabel(this);
    prevFolder_ = new QLabel(this);
    badFolder_->setWordWrap(true);
    prevFolder_->setWordWrap(true);
    // Plain text keeps a folder name such as "<b>x</b>" from being drawn as markup.
    badFolder_->setTextFormat(Qt::PlainText);
    prevFolder_->setTextFormat(Qt::PlainText);
    layout->addWidget(badFolder_);
    layout->addWidget(prevFolder_);
    auto *buttons = new QHBoxLayout;
    stopButton_ = new QPushButton(QStringLiteral("Stop Ingestion"), this);
    chooseButton_ = new QPushButton(QStringLiteral("Choose New Folder..."), this);
    usePrevButton_ = new QPushButton(QStringLiteral("Use Previous Folder"), this);
    buttons->addWidget(stopButton_);
    buttons->addStretch(1);
    buttons->addWidget(chooseButton_);
    buttons->addWidget(usePrevButton_);
    layout->addLayout(buttons);
    setMinimumWidth(480);
    connect(stopButton_, &QPushButton::clicked, this, &ChooseBackup::stopIngestion);
    connect(usePrevButton_, &QPushButton::clicked, this, &ChooseBackup::usePreviousFolder);
    connect(chooseButton_, &QPushButton::clicked, this, &ChooseBackup::chooseFolder);
    // Starts without an offer, so the previous-folder button stays hidden until a caller supplies
    // a folder.
    setBadFolder(std::string(), std::nullopt);
}

void ChooseBackup::setBadFolder(const std::string &badFolder, const std::optional<std::string> &previousFolder) {
    badFolder_->setText(QStringLiteral("Can't access backup folder ") + shown(badFolder));
    if (previousFolder) {
        prevFolder_->setText(QStringLiteral("Use previous folder ") + shown(*previousFolder) + QStringLiteral("?"));
        usePrevButton_->setVisible(true);
        usePrevButton_->setDefault(true);
    } else {
        prevFolder_->clear();
        usePrevButton_->setVisible(false);
        usePrevButton_->setDefault(false);
    }
}

// The code 0 equals QDialog::Rejected, which is why Escape needs no handling of its own.
void ChooseBackup::stopIngestion() { done(StopIngestion); }

void ChooseBackup::usePreviousFolder() { done(UsePrevious); }

// Ends with NewFolder even when the picker was cancelled, so a caller must test newFolder() before
// using it.
void ChooseBackup::chooseFolder() {
    PickRequest request;
    request.title = QStringLiteral("Choose backup root folder");
    request.prompt = QStringLiteral("Choose backup root folder");
    const QStringList chosen = UiServices::instance().pickFolders(this, request);
    if (chosen.isEmpty()) {
        // Clears a root left from an earlier run of the same dialog.
        newFolder_.reset();
    } else {
        newFolder_ = chosen.front().toStdString();
    }
    done(NewFolder);
}
