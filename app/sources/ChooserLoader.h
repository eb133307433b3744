// The chooser's loader: one thread with its own image reader lists the
// source (a folder tree, or a camera through the shared camera-access
// object, of which it is then the only reader) and makes every cell's
// thumbnail.  Finished cells go to the UI thread by queued signal, in list
// order; the thread never touches a widget and never waits for the UI.
#pragma once

#include <QImage>
#include <QObject>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/sources/ChooserCells.h"

struct LoadedCell {
    int generation = 0;
    ChooserCellInfo info;
    QImage image;  // null: "No thumbnail"
};
Q_DECLARE_METATYPE(LoadedCell)

struct LoadSummary {
    int generation = 0;
    int entries = 0;                   // what the listing offered
    int skipped = 0;                   // left out by the extension filter
    std::vector<std::string> folders;  // the folder rows
    bool cameraSource = false;
};
Q_DECLARE_METATYPE(LoadSummary)

class ChooserLoader : public QObject {
    Q_OBJECT
public:
    explicit ChooserLoader(QObject *parent = nullptr);
    ~ChooserLoader() override;  // stops and joins

    // Starts loading `source` for cells of `cellSize`; a load still running
    // is stopped and joined first.  Cells and the end carry `generation`.
    void start(const std::string &source, int cellSize, int generation);
    // Asks the thread to stop after its current file and waits for it.
    void stopAndJoin();
    bool running() const { return thread_.joinable(); }
    // Called on the loader thread before each file with its index; tests
    // use it to pace a load.  Set it only while no load runs.
    void setBeforeEachFile(std::function<void(int)> hook) { beforeEachFile_ = std::move(hook); }
    // A stop was asked for; a hook holding the thread lets go then.
    bool stopRequested() const { return stop_.load(); }

signals:
    // The listing is known (before the first cell).
    void listed(const LoadSummary &summary);
    void cellLoaded(const LoadedCell &cell);
    // The last cell was posted; `stopped` when the load was cut short.
    void finished(int generation, bool stopped);

private:
    void run(std::string source, int cellSize, int generation);

    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::function<void(int)> beforeEachFile_;
};
