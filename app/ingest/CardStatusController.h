// The card-status window: every ingestion runs inside it.  run() shows the
// window application-modal, makes its control block, starts the workers and
// drives a local event loop in which a 500 ms timer refreshes the slot lines
// and runs the completion pass once every slot of a batch has finished.  A
// single-source run starts slot 0 at once and ends after its pass; a Cards
// run lists up to eight mounted cards and stays until it is closed.
#pragma once

#include <QWidget>

#include <array>
#include <chrono>
#include <memory>

#include "app/ingest/CardStatusCore.h"

class QCheckBox;
class QEventLoop;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

class CardStatusController : public QWidget {
    Q_OBJECT

public:
    // Runs the window from opening to closing.  1 when a single-source run's
    // completion pass succeeded, 0 when it failed or was stopped; a Cards
    // run's result means nothing.  `finalStartingNumber` (may be null)
    // receives the next running number to use.
    static int run(const char* const* argv, int argc, bool multi, int* finalStartingNumber, bool wantBurnPrimary,
                   bool wantBurnPre);
    // The open window, for sheets such as the burner's; null when none.
    static QWidget* getWindow();

    // Seams for tests and benchmarks; the defaults are what the user gets.
    struct Timing {
        std::chrono::milliseconds refresh{500};   // status refresh and completion check
        std::chrono::milliseconds stopStep{1000}; // one "Waiting for threads" step
        int stopSteps = 89;
    };
    static void setTiming(const Timing& timing);
    static void setLauncher(CardStatusCore::Launcher launcher);
    // Called after every status refresh of the open window (benchmarks).
    static void setRefreshObserver(std::function<void()> observer);

    ~CardStatusController() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void onSlotStartClicked(int slot);
    void onSlotCheckClicked(int slot);
    void onStartAllClicked();
    void onStopClicked();
    void onCloseClicked();
    void onRefreshClicked();
    void onEjectClicked();
    void onTick();

private:
    CardStatusController(const IngestionArgs& args, bool multi);

    struct Row {
        QLabel* name = nullptr;
        QLabel* status = nullptr;
        QPushButton* start = nullptr;
        QCheckBox* check = nullptr;
    };

    void buildWindow();
    void refresh();
    void showStatus();
    void updateControls();
    void reportStartFailure(int error);
    void runCompletionPass();
    void setStatusLine(const QString& text);
    void finish(int result);

    CardStatusCore core_;
    std::string source_;   // a single-source run's source
    std::array<Row, kControlSlots> rows_;
    QPushButton* btnStart_ = nullptr;
    QPushButton* btnStop_ = nullptr;
    QPushButton* btnClose_ = nullptr;
    QPushButton* btnRefresh_ = nullptr;
    QPushButton* btnEject_ = nullptr;
    QLabel* tfStatus_ = nullptr;
    QProgressBar* progInd_ = nullptr;
    QTimer* timer_ = nullptr;
    QEventLoop* loop_ = nullptr;

    bool okToClose_ = false;
    bool inPass_ = false;
    bool inStop_ = false;
    bool finished_ = false;
    int result_ = 0;
};
