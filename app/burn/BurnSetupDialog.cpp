/*
 * Lets the user pick a scanned drive or name an image file, and accepts only once a drive with a
 * fitting medium is held. Both ways end in tryDrive, a listed drive by its address and a file by a
 * "stdio:" address, so one medium check serves both. A refusal shows its reason inside the dialog
 * and leaves it open for another try. After acceptance the caller moves the drive out with
 * takeDrive.
 */
#include "app/burn/BurnSetupDialog.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "app/burn/burnmedia.h"
#include "app/ui/UiServices.h"

namespace {

QString fromBytes(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

}  // namespace

BurnSetupDialog::BurnSetupDialog(QWidget* parent, DiscRecorder& recorder, int media, const QString& title,
                                 const QString& discName)
    : QDialog(parent), recorder_(recorder), media_(media) {
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    // Scanned once per dialog. The rows of driveList_ are added in the order of drives_, which
    // lets onBurnClicked use the row number as an index.
    drives_ = recorder_.scanDrives();

    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(media_ == 1 ? tr("Insert a blank CD or DVD to burn %1, or burn it to an image file.").arg(discName)
                                           : tr("Insert a blank DVD to burn %1, or burn it to an image file.").arg(discName),
                               this);
    heading->setWordWrap(true);
    layout->addWidget(heading);

    driveList_ = new QListWidget(this);
    for (const DriveDescription& d : drives_)
        driveList_->addItem(QStringLiteral("%1 (%2)").arg(fromBytes(d.name), fromBytes(d.address)));
    if (!drives_.empty()) driveList_->setCurrentRow(0);
    layout->addWidget(driveList_);
    // Without a drive the empty list and the Burn button are hidden, but an image file can still
    // be written.
    if (drives_.empty()) {
        driveList_->hide();
        auto* none = new QLabel(tr("No disc burner was found."), this);
        layout->addWidget(none);
    }

    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("problem"));
    problem_->setWordWrap(true);
    // Plain text, because the messages carry paths and drive errors whose characters must not be
    // read as markup.
    problem_->setTextFormat(Qt::PlainText);
    problem_->setStyleSheet(QStringLiteral("color: #b00000"));
    problem_->hide();
    layout->addWidget(problem_);

    auto* buttons = new QHBoxLayout;
    imageButton_ = new QPushButton(QStringLiteral("Image file…"), this);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    burnButton_ = new QPushButton(tr("Burn"), this);
    buttons->addWidget(imageButton_);
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(burnButton_);
    layout->addLayout(buttons);
    if (drives_.empty()) burnButton_->hide();
    else burnButton_->setDefault(true);

    connect(burnButton_, &QPushButton::clicked, this, &BurnSetupDialog::onBurnClicked);
    connect(imageButton_, &QPushButton::clicked, this, &BurnSetupDialog::onImageFileClicked);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    setMinimumWidth(440);
}

BurnSetupDialog::~BurnSetupDialog() = default;

void BurnSetupDialog::onBurnClicked() {
    int row = driveList_->currentRow();
    // currentRow is -1 when nothing is selected, and that must not reach the cast to an unsigned
    // index.
    if (row < 0 || row >= static_cast<int>(drives_.size())) {
        showProblem(tr("Choose a drive."));
        return;
    }
    tryDrive(drives_[static_cast<std::size_t>(row)].address);
}

void BurnSetupDialog::onImageFileClicked() {
    PickRequest request;
    request.title = tr("Image file");
    request.prompt = tr("Choose");
    request.startFolder = QDir::homePath();
    request.nameFilters = {tr("Disc images (*.iso)")};
    request.defaultSuffix = QStringLiteral("iso");
    const QString picked = UiServices::instance().pickSaveFile(this, request);
    if (picked.isEmpty()) return;
    const std::string path = picked.toLocal8Bit().toStdString();

    // libburn writes onto whatever the path names, a device included: only a
    // regular file (or a name not yet taken) is an image file.
    struct stat st;
    // stat follows symbolic links, so a link to a device is refused just like the device itself.
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            showProblem(tr("%1 is not a regular file; choose another name for the image file.").arg(picked));
            return;
        }
        AlertRequest replace{AlertRequest::Kind::Warning, tr("\"%1\" already exists. Replace it?").arg(picked),
                             tr("The image file will be written anew."), {tr("Replace"), tr("Cancel")}};
        // The alert gives 1 for the first button, Replace. Any other answer leaves the old file
        // and this dialog as they were.
        if (UiServices::instance().alert(this, replace) != 1) return;
        // A file written over in place would keep the old tail past the new image.
        if (::unlink(path.c_str()) != 0) {
            showProblem(tr("Cannot replace %1: %2").arg(picked, QString::fromLocal8Bit(std::strerror(errno))));
            return;
        }
    }
    // "stdio:" is libburn's address form for a file used as a drive: /home/a/x.iso becomes
    // stdio:/home/a/x.iso.
    tryDrive("stdio:" + path);
}

void BurnSetupDialog::tryDrive(const std::string& address) {
    drive_.reset();
    std::string error;
    std::unique_ptr<RecorderDrive> drive = recorder_.openDrive(address, &error);
    if (!drive) {
        showProblem(fromBytes(error));
        return;
    }
    // A null prompt means that the medium fits. drive_ is filled only past this check, so an
    // accepted dialog holds a drive whose medium passed.
    if (const char* prompt = mediumPrompt(media_, drive->medium())) {
        showProblem(QString::fromUtf8(prompt));
        return;  // the drive is released; the user may insert another medium
    }
    drive_ = std::move(drive);
    accept();
}

void BurnSetupDialog::showProblem(const QString& text) {
    problem_->setText(text);
    problem_->show();
    adjustSize();  // room for the wrapped text
}
