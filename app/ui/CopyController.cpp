/*
 * Builds the progress dialog and records a press of Cancel in one process-wide flag. The copying
 * code has to poll wantCancel; pressing the button neither closes the window nor stops anything by
 * itself.
 */
#include "app/ui/CopyController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <atomic>

namespace {
// Atomic because a worker thread may read it while the window's thread writes it.
std::atomic<bool> cancelRequested{false};
}  // namespace

CopyController::CopyController(QWidget *parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Loading"));
    auto *layout = new QVBoxLayout(this);
    progressIndicator_ = new QProgressBar(this);
    status_ = new QLabel(this);
    status_->setTextFormat(Qt::PlainText);
    cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
    layout->addWidget(status_);
    layout->addWidget(progressIndicator_);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(cancelButton_);
    layout->addLayout(row);
    setMinimumWidth(380);
    connect(cancelButton_, &QPushButton::clicked, this, &CopyController::stop);
    // Clears a request left by an earlier window, which would otherwise cancel the new copy at
    // once.
    cancelRequested.store(false);
}

bool CopyController::wantCancel() { return cancelRequested.load(); }

void CopyController::stop() { cancelRequested.store(true); }
