/*
 * Builds the card-status window and drives it from run(), which stays in a local event loop until
 * finish() ends it. Slots, workers and results belong to core_; the handlers pass clicks to it and
 * paint its views into the rows. Each tick repaints, and starts the completion pass when core_
 * reports the batch done. The flags inPass_, inStop_ and finished_ keep handlers from overlapping
 * a pass, a stop or the end of the run. Timing, launcher and observer are shared by the process,
 * and the launcher must be set before run() because the constructor hands it to core_.
 */
#include "app/ingest/CardStatusController.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "app/ingest/CardEjector.h"
#include "app/ingest/ViewerLauncher.h"
#include "app/ui/UiServices.h"
#include "share/FVP/catalog/dbif.h"
#include "share/shell/shell.h"
#include "share/util/strutil.h"

#ifndef FV_SUPPORT_EMAIL
// The build may define another address, but it must be a plain string literal, because
// QStringLiteral puts a prefix in front of it.
#define FV_SUPPORT_EMAIL "support@ferrovale.example"
#endif

namespace {

CardStatusController::Timing g_timing;
CardStatusCore::Launcher g_launcher;
std::function<void()> g_refreshObserver;
// Not owned: it points at the window on run()'s stack, and is null outside a run.
CardStatusController* g_window = nullptr;

QString shown(const std::string& bytes) { return QString::fromStdString(utf8OrLatin1(bytes)); }

// There is no default label, so a compiler can warn when a new Tint is not handled. Black leaves
// the switch and reaches the last return.
QColor colourOf(CardStatusCore::Tint tint) {
    switch (tint) {
    case CardStatusCore::Tint::Green: return QColor::fromRgbF(0.0f, 0.7f, 0.0f, 1.0f);
    case CardStatusCore::Tint::Red: return QColor(Qt::red);
    case CardStatusCore::Tint::Orange: return QColor(255, 140, 0);
    case CardStatusCore::Tint::Gray: return QColor(Qt::gray);
    case CardStatusCore::Tint::Black: break;
    }
    return QColor(Qt::black);
}

void setTextColour(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

int alert(QWidget* parent, AlertRequest::Kind kind, const QString& message, const QString& informative = {}) {
    AlertRequest request;
    request.kind = kind;
    request.message = message;
    request.informativeText = informative;
    request.buttons = QStringList{QStringLiteral("OK")};
    return UiServices::instance().alert(parent, request);
}

const QString kDoNotDelete =
    QStringLiteral("Do not delete images from card until they have been successfully ingested.");

// A null array, an index past the end or a null entry gives the fallback. Text that is not a
// number gives 0 from atoi, not the fallback.
int argNumber(const char* const* argv, int argc, int index, int fallback) {
    return argv && index < argc && argv[index] ? std::atoi(argv[index]) : fallback;
}

}  // namespace

void CardStatusController::setTiming(const Timing& timing) { g_timing = timing; }
void CardStatusController::setLauncher(CardStatusCore::Launcher launcher) { g_launcher = std::move(launcher); }
void CardStatusController::setRefreshObserver(std::function<void()> observer) {
    g_refreshObserver = std::move(observer);
}
QWidget* CardStatusController::getWindow() { return g_window; }

CardStatusController::CardStatusController(const IngestionArgs& args, bool multi)
    : QWidget(nullptr, Qt::Window), core_(args, multi, g_launcher) {
    setObjectName(QStringLiteral("CardStatus"));
    setWindowTitle(QStringLiteral("Card Status"));
    // Set before the window is shown, since Qt does not apply a new modality to a window that is
    // already visible.
    setWindowModality(Qt::ApplicationModal);
    buildWindow();
}

CardStatusController::~CardStatusController() {
    // run() clears the pointer itself on its normal way out; this covers leaving it by an
    // exception.
    if (g_window == this) g_window = nullptr;
}

void CardStatusController::buildWindow() {
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    // All rows are made once, and refresh() hides the ones without a source. Object names count
    // from 1, so slot 0 owns tfName1, tfStatus1, btn1 and cb1.
    for (int i = 0; i < kControlSlots; ++i) {
        Row& row = rows_[static_cast<size_t>(i)];
        const QString n = QString::number(i + 1);
        row.name = new QLabel(this);
        row.name->setObjectName(QStringLiteral("tfName") + n);
        // Plain text keeps a card name that looks like markup from being rendered as rich text.
        row.name->setTextFormat(Qt::PlainText);
        row.name->setMinimumWidth(280);
        row.status = new QLabel(this);
        row.status->setObjectName(QStringLiteral("tfStatus") + n);
        row.status->setTextFormat(Qt::PlainText);
        row.status->setMinimumWidth(320);
        row.start = new QPushButton(QStringLiteral("Start"), this);
        row.start->setObjectName(QStringLiteral("btn") + n);
        row.check = new QCheckBox(this);
        row.check->setObjectName(QStringLiteral("cb") + n);
        grid->addWidget(row.name, i, 0);
        grid->addWidget(row.status, i, 1);
        grid->addWidget(row.start, i, 2);
        grid->addWidget(row.check, i, 3);
        // i is captured by value, so each button keeps its own slot number after the loop has
        // ended.
        connect(row.start, &QPushButton::clicked, this, [this, i] { onSlotStartClicked(i); });
        // clicked comes only from the user's action. toggled would also fire when refresh() calls
        // setChecked().
        connect(row.check, &QCheckBox::clicked, this, [this, i] { onSlotCheckClicked(i); });
    }
    grid->setColumnStretch(0, 2);
    grid->setColumnStretch(1, 3);
    layout->addLayout(grid);
    layout->addStretch(1);

    auto* statusRow = new QHBoxLayout;
    tfStatus_ = new QLabel(this);
    tfStatus_->setObjectName(QStringLiteral("tfStatus"));
    tfStatus_->setTextFormat(Qt::PlainText);
    progInd_ = new QProgressBar(this);
    progInd_->setObjectName(QStringLiteral("progInd"));
    progInd_->setRange(0, 0);   // indeterminate
    progInd_->setMaximumWidth(160);
    progInd_->setTextVisible(false);
    statusRow->addWidget(tfStatus_, 1);
    statusRow->addWidget(progInd_);
    layout->addLayout(statusRow);

    auto* buttons = new QHBoxLayout;
    // Buttons are added to the row as they are made, so the order of these calls is the order on
    // screen.
    auto makeButton = [&](const char* name, const char* title) {
        auto* b = new QPushButton(QString::fromLatin1(title), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    btnRefresh_ = makeButton("btnRefresh", "Refresh");
    btnEject_ = makeButton("btnEject", "Eject");
    buttons->addStretch(1);
    btnStop_ = makeButton("btnStop", "Stop");
    btnClose_ = makeButton("btnClose", "Close");
    btnStart_ = makeButton("btnStart", "Start All");
    layout->addLayout(buttons);
    connect(btnStart_, &QPushButton::clicked, this, &CardStatusController::onStartAllClicked);
    connect(btnStop_, &QPushButton::clicked, this, &CardStatusController::onStopClicked);
    connect(btnClose_, &QPushButton::clicked, this, &CardStatusController::onCloseClicked);
    connect(btnRefresh_, &QPushButton::clicked, this, &CardStatusController::onRefreshClicked);
    connect(btnEject_, &QPushButton::clicked, this, &CardStatusController::onEjectClicked);

    // Only created here; run() starts it once the window is shown, so no tick comes while the
    // window is being set up.
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &CardStatusController::onTick);
}

// The window lives on this stack frame, so a pointer from getWindow() must not be kept after run()
// returns.
int CardStatusController::run(const char* const* argv, int argc, bool multi, int* finalStartingNumber,
                              bool wantBurnPrimary, bool wantBurnPre) {
    const IngestionArgs args = IngestionArgs::fromC(argc, argv);
    CardStatusController window(args, multi);
    g_window = &window;
    if (!multi && argv && argc > kArgCardFolder && argv[kArgCardFolder]) window.source_ = argv[kArgCardFolder];
    if (multi && args.hasFileArray)
        alert(&window, AlertRequest::Kind::Warning,
              QStringLiteral("Chosen or multi-camera-shoot image files will be ignored."),
              QStringLiteral("This feature is not available when you press the Cards button."));
    // A missing starting number becomes 1 and a missing ingestion id -1. These values must be in
    // place before slot 0 is started below.
    window.core_.setRunValues(argNumber(argv, argc, kArgStartingNumber, 1), argNumber(argv, argc, kArgIngestionId, -1),
                              wantBurnPrimary, wantBurnPre);
    if (multi) window.setStatusLine(QString::fromLatin1(CardStatusCore::kNoCardsPrompt));
    // The rows are listed (unused ones hidden) before the window takes its
    // size, so a single source gets one row and no blank band.
    window.refresh();
    window.adjustSize();
    // At most 180 points: as tall as its one row, status line and Stop need.
    if (!multi) window.resize(window.width(), std::min(180, window.height()));
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window.move(area.center() - window.rect().center());
    }
    window.show();
    // A single-source row has no visible Start button, so its start is made here.
    if (!multi) window.onSlotStartClicked(0);

    QEventLoop loop;
    window.loop_ = &loop;
    window.timer_->start(static_cast<int>(g_timing.refresh.count()));
    // finish() sets finished_ before it ends the loop, which is how its own ending is told from an
    // outside quit. If the window was finished before this point, the loop is not entered at all.
    while (!window.finished_) {
        const int code = loop.exec();
        if (window.finished_) break;
        // The loop was ended from outside (the application is quitting):
        // the workers are stopped first, and the code is the result.
        if (window.core_.busy()) window.onStopClicked();
        // A negative code is kept and every other code becomes -1: a quit with code 0 returns -1,
        // while -2 stays -2.
        window.result_ = code < 0 ? code : -1;
        window.finished_ = true;
    }
    window.timer_->stop();
    // loop is a local variable, so the member is cleared before it goes out of scope.
    window.loop_ = nullptr;
    // The control block is reached through core_, so the number is copied out while the window
    // still exists.
    if (finalStartingNumber) *finalStartingNumber = window.core_.control()->getStartingNumber();
    window.showStatus();
    window.hide();
    g_window = nullptr;
    return window.result_;
}

void CardStatusController::setStatusLine(const QString& text) { tfStatus_->setText(text); }

// Lists the sources anew in core_, then brings rows, status line and buttons into line with it.
// Callers make sure that no batch is running, since the slots are replaced.
void CardStatusController::refresh() {
    if (core_.multi()) {
        std::vector<MountedCard> cards = mountedCards();
        // Cards beyond the last slot get no row; the first ones in the order of mountedCards() are
        // kept.
        if (cards.size() > kControlSlots) cards.resize(kControlSlots);
        core_.listCards(cards);
    } else {
        core_.listSingleSource(source_);
    }
    for (int i = 0; i < kControlSlots; ++i) {
        Row& row = rows_[static_cast<size_t>(i)];
        const CardStatusCore::Slot& slot = core_.slot(i);
        row.name->setVisible(slot.listed);
        row.status->setVisible(slot.listed);
        row.start->setVisible(slot.listed && core_.multi());
        row.check->setVisible(slot.listed && core_.multi());
        row.name->setText(shown(slot.name));
        row.check->setChecked(slot.ticked);
        // Undoes the gray that onSlotCheckClicked() gives to an unticked row, which may now stand
        // for another card.
        setTextColour(row.name, Qt::black);
        setTextColour(row.status, Qt::black);
    }
    if (core_.multi()) {
        setStatusLine(QString::fromLatin1(core_.listedCount() == 0 ? CardStatusCore::kNoCardsPrompt
                                                                   : CardStatusCore::kIdle));
    }
    updateControls();
    showStatus();
}

// Copies the current view of each slot into its row and changes nothing in core_, so it can be
// called at any stage, even during the stop wait.
void CardStatusController::showStatus() {
    for (int i = 0; i < kControlSlots; ++i) {
        const CardStatusCore::SlotView view = core_.view(i);
        Row& row = rows_[static_cast<size_t>(i)];
        row.status->setText(shown(view.status));
        setTextColour(row.status, colourOf(view.tint));
    }
    // Called last, so the observer finds the rows already updated.
    if (g_refreshObserver) g_refreshObserver();
}

void CardStatusController::updateControls() {
    const bool busy = core_.busy();
    // Having no live worker is not enough: the batch must be closed too, so ticks and cards stay
    // fixed until the completion pass has dealt with it.
    const bool idle = !busy && !core_.batchOpen() && !inPass_ && !inStop_;
    const bool multi = core_.multi();
    const bool haveCards = core_.listedCount() > 0;
    for (int i = 0; i < kControlSlots; ++i) {
        Row& row = rows_[static_cast<size_t>(i)];
        const CONTROL_STATE state = core_.control()->getState(i);
        row.check->setEnabled(idle);
        // Depends on this slot's own state, not on idle. With slot 0 running and slot 1 not
        // started, the second row can still be started while Start All is disabled.
        row.start->setEnabled(!inPass_ && !inStop_ && state != CONTROL_STARTED && state != CONTROL_RUNNING);
    }
    btnStart_->setVisible(multi);
    btnClose_->setVisible(multi);
    btnRefresh_->setVisible(multi);
    btnEject_->setVisible(multi);
    btnStart_->setEnabled(idle && haveCards);
    btnEject_->setEnabled(idle && haveCards);
    btnRefresh_->setEnabled(idle);
    btnClose_->setEnabled(idle);
    btnStop_->setEnabled(busy && !inPass_ && !inStop_);
    // Also shown during the pass, when the workers have finished but the results are still being
    // handled.
    progInd_->setVisible(core_.batchOpen() || inPass_);
}

void CardStatusController::reportStartFailure(int error) {
    alert(this, AlertRequest::Kind::Critical, QStringLiteral("Unable to create thread."),
          QStringLiteral("Error code: ") + QString::number(error));
}

void CardStatusController::onSlotStartClicked(int slot) {
    if (inPass_ || inStop_ || finished_) return;
    const int error = core_.startOne(slot);
    if (error == 0 && core_.busy()) setStatusLine(QStringLiteral("Ingestion(s) active"));
    updateControls();
    showStatus();
    // Reported last, so rows and buttons are already right while the alert is open.
    if (error != 0) reportStartFailure(error);
}

void CardStatusController::onSlotCheckClicked(int slot) {
    Row& row = rows_[static_cast<size_t>(slot)];
    // The box has already switched when clicked arrives, so isChecked() is the new choice.
    core_.setTicked(slot, row.check->isChecked());
    const QColor colour = row.check->isChecked() ? QColor(Qt::black) : QColor(Qt::gray);
    setTextColour(row.name, colour);
    setTextColour(row.status, colour);
    showStatus();
}

void CardStatusController::onStartAllClicked() {
    if (core_.busy() || core_.batchOpen() || inPass_ || inStop_) return;
    const std::vector<CardStatusCore::StartFailure> failures = core_.startAll();
    if (core_.busy()) setStatusLine(QStringLiteral("Ingestion(s) active"));
    updateControls();
    showStatus();
    // Each failed slot gets its own alert: three failures show three in turn, after the window has
    // been updated.
    for (const CardStatusCore::StartFailure& failure : failures) reportStartFailure(failure.error);
}

// Asks the workers to stop, waits for a limited time, gives up on those still running, then
// records the stop in the log and the catalog. With the default timing the wait lasts at most 89
// steps of one second.
void CardStatusController::onStopClicked() {
    if (!core_.busy() || inPass_ || inStop_) return;
    // Stays set until the alert below is closed, so a timer tick in between cannot start a
    // completion pass.
    inStop_ = true;
    core_.requestStop();
    updateControls();
    // The wait takes no input: it only repaints, step by step.
    for (int step = 1; step <= g_timing.stopSteps && core_.busy(); ++step) {
        showStatus();
        setStatusLine(QStringLiteral("Waiting for threads to terminate (%1)").arg(step));
        // repaint() draws at once. update() would only queue the drawing for the event loop, which
        // does not run during this wait.
        repaint();
        const auto end = std::chrono::steady_clock::now() + g_timing.stopStep;
        // Looks again every 20 ms, so the wait ends soon after the last worker does instead of
        // using up the whole step.
        while (core_.busy() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    core_.abandonUnfinished();
    showStatus();
    setStatusLine(QStringLiteral("Stopped by user"));
    writeLog("\nStopped by user\n");
    // The catalog has a lock of its own; a worker left behind may still hold
    // the engine's thread lock, so it is not taken here.
    DbAddIngestionResult(core_.control()->getIngestionId(), "Stopped by user");
    updateControls();
    alert(this, AlertRequest::Kind::Critical, QStringLiteral("Ingestion was stopped and images may be invalid!"),
          kDoNotDelete);
    inStop_ = false;
    // Needed a second time, because the call before the alert still saw inStop_ set and left the
    // buttons disabled.
    updateControls();
}

void CardStatusController::onCloseClicked() {
    // Closing takes effect only when no worker of the window is alive.
    if (core_.busy() || core_.batchOpen() || inPass_ || inStop_) return;
    okToClose_ = true;
    finish(result_);
}

void CardStatusController::closeEvent(QCloseEvent* event) {
    // The event is never accepted, so Qt does not hide the window by itself. A permitted close
    // goes through finish(), and run() then hides the window.
    event->ignore();
    if (!finished_) onCloseClicked();
}

void CardStatusController::onRefreshClicked() {
    if (core_.busy() || core_.batchOpen() || inPass_ || inStop_) return;
    refresh();
}

void CardStatusController::onEjectClicked() {
    if (core_.busy() || core_.batchOpen() || inPass_ || inStop_) return;
    for (int i = 0; i < kControlSlots; ++i) {
        const CardStatusCore::Slot& slot = core_.slot(i);
        // Every listed card is ejected, ticked or not. eject() logs its own failures, so its
        // result is not needed here.
        if (slot.listed) CardEjector::eject(slot.device);
    }
    refresh();
    alert(this, AlertRequest::Kind::Information,
          QStringLiteral("If cards remain mounted, press the Refresh button after a short wait."));
}

void CardStatusController::onTick() {
    if (inPass_ || inStop_ || finished_) return;
    if (core_.batchDone()) runCompletionPass();
    // The pass of a single-source run calls finish(), after which there is nothing left to update.
    if (finished_) return;
    showStatus();
    updateControls();
}

void CardStatusController::runCompletionPass() {
    // Set before anything else: an alert opened by a hook can let the timer tick, and onTick()
    // must then not start a second pass.
    inPass_ = true;
    updateControls();
    showStatus();
    CardStatusCore::PassHooks hooks;
    hooks.results = [](const std::string& text) { writeLog(text.c_str()); };
    hooks.renameFailed = [this] {
        alert(this, AlertRequest::Kind::Warning, QStringLiteral("Error occurred renaming number-range folder"));
    };
    hooks.batchFailed = [this] {
        alert(this, AlertRequest::Kind::Critical, QStringLiteral("Ingestion Error!"),
              kDoNotDelete + QStringLiteral("\n\nFor Technical Support, send an email to ") +
                  QStringLiteral(FV_SUPPORT_EMAIL) +
                  QStringLiteral(" that includes a description of the problem, the platform (Win or Mac), the "
                                 "version number, a copy of the main-window output, and the log file (Tools-View "
                                 "Log)."));
    };
    hooks.launchViewer = [](const std::string& folder) {
        ViewerLauncher::shared().launch(getPropSet(), folder.c_str());
    };
    const CardStatusCore::PassOutcome outcome = core_.completionPass(hooks);
    // An empty status leaves the line as it was.
    if (!outcome.status.empty()) setStatusLine(QString::fromStdString(outcome.status));
    showStatus();
    // Cleared before updateControls(), which would otherwise keep the buttons disabled. A Cards
    // run is then ready for another batch.
    inPass_ = false;
    if (!core_.multi()) {
        finish(outcome.result);
        return;
    }
    updateControls();
}

void CardStatusController::finish(int result) {
    result_ = result;
    finished_ = true;
    timer_->stop();
    // The exit code does not matter, as run() looks at finished_ first. loop_ is null until run()
    // has made its loop; in that case finished_ alone ends the run.
    if (loop_) loop_->exit(0);
}
