// Tells the main window when the mount table changed, so that it scans for
// cards: the kernel marks /proc/self/mountinfo on every mount and unmount,
// and a QSocketNotifier hands that mark to the event loop.  One wake-up
// gives one notice.  A change while the main window is busy (an ingestion
// or a Cards run) is dropped; one while another modal dialog is open is
// delivered when that dialog has closed, if the window is idle then.
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <string>

class MountTableWatcher;
class QSocketNotifier;
class QTimer;

class CardMountWatch : public QObject {
    Q_OBJECT

public:
    explicit CardMountWatch(std::function<bool()> idle, const std::string& mountinfo = "/proc/self/mountinfo",
                            QObject* parent = nullptr);
    ~CardMountWatch() override;

    bool watching() const;

signals:
    void mountsChanged();

private slots:
    void onTableMarked();
    void onModalCheck();

private:
    std::function<bool()> idle_;
    std::unique_ptr<MountTableWatcher> watcher_;
    QSocketNotifier* notifier_ = nullptr;
    QTimer* modalCheck_ = nullptr;
};
