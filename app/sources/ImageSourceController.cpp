/*
 * Fills a list with the card rows followed by the camera rows, and turns the chosen row back into
 * a folder or a camera name. That order is the link between table_ and the vectors cardFolders_
 * and cameras_: setImgCapture builds it and getSelection relies on it. Each way of choosing stores
 * selection_ first and then closes the dialog with 1.
 */
#include "app/sources/ImageSourceController.h"

#include <QEventLoop>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/editors/PresetDetailController.h"
#include "app/sources/SourceListing.h"
#include "share/platform/camera.h"

namespace {

void runEventLoopForOneSecond() {
    // A nested loop keeps the window painting and answering while it waits; the timer ends it
    // after 1000 ms.
    QEventLoop loop;
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
}

// Labels and paths may hold any bytes; what is not UTF-8 is shown as Latin-1.
QString displayText(const std::string &text) {
    const QByteArray bytes = QByteArray::fromStdString(text);
    QString shown = QString::fromUtf8(bytes);
    if (shown.toUtf8() != bytes) shown = QString::fromLatin1(bytes);
    return shown;
}

}  // namespace

ImageSourceController::ImageSourceController(QWidget *parent)
    : QDialog(parent), waitForCards_(runEventLoopForOneSecond) {
    setWindowTitle(tr("Image Source"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Choose the source of the images:"), this));
    table_ = new QListWidget(this);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(table_);
    auto *buttons = new QHBoxLayout;
    otherButton_ = new QPushButton(tr("Other..."), this);
    refreshButton_ = new QPushButton(tr("Refresh"), this);
    cancelButton_ = new QPushButton(tr("Cancel"), this);
    chooseButton_ = new QPushButton(tr("Choose"), this);
    chooseButton_->setDefault(true);
    buttons->addWidget(otherButton_);
    buttons->addWidget(refreshButton_);
    buttons->addStretch();
    buttons->addWidget(cancelButton_);
    buttons->addWidget(chooseButton_);
    layout->addLayout(buttons);
    resize(420, 260);

    connect(chooseButton_, &QPushButton::clicked, this, &ImageSourceController::onChooseClicked);
    connect(cancelButton_, &QPushButton::clicked, this, &ImageSourceController::onCancelClicked);
    connect(otherButton_, &QPushButton::clicked, this, &ImageSourceController::onOtherClicked);
    connect(refreshButton_, &QPushButton::clicked, this, &ImageSourceController::onRefreshClicked);
    connect(table_, &QListWidget::itemDoubleClicked, this, &ImageSourceController::onRowDoubleClicked);
}

ImageSourceController::~ImageSourceController() = default;

void ImageSourceController::setImgCapture(std::shared_ptr<ImgCapture> capture) {
    // A null capture leaves the present one in place, which lets Refresh reuse this method.
    // Without any capture the camera list is simply empty.
    if (capture) imgCapture_ = std::move(capture);
    cameras_ = imgCapture_ ? imgCapture_->cameras() : std::vector<std::string>();
    getCards();
    table_->clear();
    for (const std::string &row : cardNames_) table_->addItem(displayText(row));
    for (const std::string &row : cameras_) table_->addItem(displayText(row));
}

// Names and folders are pushed in pairs, so the same index in both vectors means the same card.
void ImageSourceController::getCards() {
    cardNames_.clear();
    cardFolders_.clear();
    for (const SourceCard &card : listSourceCards()) {
        cardNames_.push_back(card.row);
        cardFolders_.push_back(card.folder);
    }
    if (!cardNames_.empty()) return;
    // No card yet: give one that is being mounted a moment (the lists are
    // not read again).
    setButtonsEnabled(false);
    // With the default wait, the two calls hold the caller for about two seconds. Events are
    // delivered meanwhile, and the disabled buttons keep a click on Refresh from starting another
    // listing inside this one.
    waitForCards_();
    waitForCards_();
    setButtonsEnabled(true);
}

void ImageSourceController::setButtonsEnabled(bool on) {
    for (QPushButton *button : {chooseButton_, otherButton_, refreshButton_, cancelButton_}) button->setEnabled(on);
}

void ImageSourceController::getSelection() {
    const int row = table_->currentRow();
    // A list can have a current row that is not selected, so both are checked; otherwise a row the
    // user had deselected would still be chosen.
    if (row < 0 || !table_->currentItem() || !table_->currentItem()->isSelected()) {
        selection_.reset();
    } else if (static_cast<size_t>(row) < cardFolders_.size()) {
        selection_ = cardFolders_[static_cast<size_t>(row)];
    } else if (static_cast<size_t>(row) - cardFolders_.size() < cameras_.size()) {
        // Rows after the cards count into cameras_: with 2 cards, row 3 is cameras_[1]. The stored
        // name is used, not the row's text, since displayText may have changed its bytes.
        selection_ = cameras_[static_cast<size_t>(row) - cardFolders_.size()];
    } else {
        selection_.reset();
    }
}

void ImageSourceController::onChooseClicked() {
    getSelection();
    // The result is 1 even with no row selected, so callers have to test selection() as well.
    done(1);
}

void ImageSourceController::onRowDoubleClicked(QListWidgetItem *) { onChooseClicked(); }

// selection_ is left as it was, so the result code has to be looked at before the selection.
void ImageSourceController::onCancelClicked() { done(0); }

void ImageSourceController::onOtherClicked() {
    const QString folder =
        PresetDetailController::getFolderOrAppWithPrompt(this, tr("Choose source"), false, QString(), QString());
    if (folder.isEmpty())
        selection_.reset();
    else
        selection_ = QFile::encodeName(folder).toStdString();
    done(1);
}

void ImageSourceController::onRefreshClicked() { setImgCapture(nullptr); }
