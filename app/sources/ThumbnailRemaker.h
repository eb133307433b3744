// Makes chooser pictures again for cells that come back into view after
// theirs were let go: one thread with its own image reader, started at the
// first request.  Each new list of requests replaces the waiting one (the
// picture being made is finished); results go to the UI thread by queued
// signal.  The thread never touches a widget and never waits for the UI.
#pragma once

#include <QImage>
#include <QObject>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ThumbnailRemaker : public QObject {
    Q_OBJECT
public:
    struct Request {
        size_t index = 0;  // the cell
        std::string path;  // its file (or camera file path)
    };

    explicit ThumbnailRemaker(QObject *parent = nullptr);
    ~ThumbnailRemaker() override;  // stops after the current picture and joins

    // From now on, makes the pictures of `requests` in their order for cells
    // of `cellSize`; the results carry `generation`.
    void request(int generation, int cellSize, std::vector<Request> requests);

signals:
    // A null picture: the file gives none.
    void remade(int generation, qulonglong index, const QImage &picture);

private:
    void run();

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Request> waiting_;  // guarded by lock_, as are the three below
    int generation_ = 0;
    int cellSize_ = 160;
    bool quit_ = false;
    std::thread thread_;
};
