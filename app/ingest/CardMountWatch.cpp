/*
 * Turns the mark on the watcher's descriptor into mountsChanged. The notifier calls onTableMarked,
 * which emits at once, drops the change if idle_ says no, or starts a 200 ms poll that waits for
 * modal dialogs to close.
 */
#include "app/ingest/CardMountWatch.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include "share/platform/mountinfo.h"

CardMountWatch::CardMountWatch(std::function<bool()> idle, const std::string& mountinfo, QObject* parent)
    : QObject(parent), idle_(std::move(idle)), watcher_(std::make_unique<MountTableWatcher>(mountinfo)) {
    modalCheck_ = new QTimer(this);
    modalCheck_->setInterval(200);
    connect(modalCheck_, &QTimer::timeout, this, &CardMountWatch::onModalCheck);
    if (watcher_->fd() >= 0) {
        notifier_ = new QSocketNotifier(watcher_->fd(), QSocketNotifier::Exception, this);
        connect(notifier_, &QSocketNotifier::activated, this, &CardMountWatch::onTableMarked);
    }
}

// Defined here because unique_ptr needs the complete MountTableWatcher type to delete it.
CardMountWatch::~CardMountWatch() = default;

bool CardMountWatch::watching() const { return notifier_ != nullptr; }

void CardMountWatch::onTableMarked() {
    // Reading the table acknowledges the mark; without it the notifier fires again at once.
    watcher_->waitForChange(0);
    if (idle_ && !idle_()) return;
    if (QApplication::activeModalWidget() != nullptr) {
        // Further changes during the same dialog only restart this timer, so they merge into one
        // notice.
        modalCheck_->start();
        return;
    }
    emit mountsChanged();
}

void CardMountWatch::onModalCheck() {
    if (QApplication::activeModalWidget() != nullptr) return;
    modalCheck_->stop();
    if (!idle_ || idle_()) emit mountsChanged();
}
