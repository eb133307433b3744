/*
 * Shows how far one write has come and turns a wish to stop into a single signal. Cancel, Escape
 * and the close box all meet in onCancelClicked, which leaves the dialog open; its owner removes
 * it once the write is over.
 */
#include "app/burn/BurnProgressDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

BurnProgressDialog::BurnProgressDialog(QWidget* parent, const QString& title, const QString& discName)
    : QDialog(parent) {
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    status_ = new QLabel(tr("Writing %1…").arg(discName), this);
    layout->addWidget(status_);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 1000);
    bar_->setValue(0);
    layout->addWidget(bar_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    cancel_ = new QPushButton(tr("Cancel"), this);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, &BurnProgressDialog::onCancelClicked);
    setMinimumWidth(400);
}

void BurnProgressDialog::setFraction(double fraction) {
    // Adding 0.5 rounds to the nearest step: 0.2506 gives 251.1, cut to 251.
    bar_->setValue(static_cast<int>(fraction * 1000.0 + 0.5));
}

void BurnProgressDialog::reject() { onCancelClicked(); }

void BurnProgressDialog::onCancelClicked() {
    // The disabled button doubles as the record of a stop already asked for, so a second Escape
    // sends no second signal.
    if (!cancel_->isEnabled()) return;
    cancel_->setEnabled(false);
    status_->setText(tr("Stopping…"));
    emit cancelRequested();
}
