/*
 * Runs a whole burn as a small state machine on the main thread. burn builds the disc trees,
 * starts the first disc and then spins a local event loop while a timer calls onPumpTimeout. For
 * each disc burnNextDiscStartAt makes the track, runs the setup dialog and starts the write;
 * pollWrite watches it, and writeEnded and discFinished choose between the next disc, another try
 * and the end. Three flags carry this from one timer round to the next: writing_ for a write to
 * poll, burnNext_ for a disc to start, burning_ for a loop that goes on.
 */
#include "app/burn/FVPBurner.h"

#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <filesystem>

#include "app/burn/BurnProgressDialog.h"
#include "app/burn/BurnSetupDialog.h"
#include "app/burn/burndiscs.h"
#include "app/burn/burnmedia.h"
#include "app/ui/UiServices.h"
#include "share/shell/shell.h"
#include "share/util/logfmt.h"

namespace {

// The burn's private folder for the frozen log copies, removed with them.
class ScratchFolder {
public:
    ScratchFolder() {
        const char* tmp = std::getenv("TMPDIR");
        // mkdtemp replaces the six X's in place, so the pattern then holds the real folder name. A
        // TMPDIR that is not an absolute path is passed over for /tmp. On failure path_ stays
        // empty, which burn checks for.
        std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/fvburn.XXXXXX";
        if (mkdtemp(pattern.data())) path_ = pattern;
    }
    ~ScratchFolder() {
        if (path_.empty()) return;
        // With an error_code a failed removal is reported here instead of thrown, as an exception
        // must not leave a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Polling interval of the drive and of the burn's own steps.
constexpr int kPumpMilliseconds = 10;

// One flag for all FVPBurner objects, so a burn started through another of them is refused too.
bool g_burnRunning = false;

QString fromBytes(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

}  // namespace

FVPBurner::FVPBurner(DiscRecorder* recorder, QObject* parent) : QObject(parent), recorder_(recorder) {
    if (!recorder_) {
        ownRecorder_ = std::make_unique<LibburnRecorder>();
        recorder_ = ownRecorder_.get();
    }
}

FVPBurner::~FVPBurner() = default;

bool FVPBurner::isBurning() { return g_burnRunning; }

bool FVPBurner::burn(const char* label, const char* volumeBase, const char* root, int numDiscs, const Disc* discs,
                     bool standalone, const char** msg) {
    // The state below belongs to one burn; a second one (from another
    // window while the first waits in a dialog) would tear it apart.
    if (g_burnRunning) {
        // The text is kept in a member because the caller reads it through *msg after this call
        // has returned.
        message_ = "A burn is already running.";
        *msg = message_.c_str();
        return false;
    }
    g_burnRunning = true;
    // Clears the flag on every way out of burn, the early return after a failed build included.
    struct RunningFlag {
        ~RunningFlag() { g_burnRunning = false; }
    } runningFlag;

    writeLog("\n");
    window_ = windowFinder_ ? windowFinder_(standalone) : nullptr;
    savedWindowTitle_ = window_ ? window_->windowTitle() : QString();

    media_ = burnMediaFor(numDiscs, discs);
    showAlert(fromBytes(burnNotice(label, media_, numDiscs)), QString(), {});

    discs_.clear();
    curNumDisc_ = 0;
    // A burn stopped after a failure leaves this true. burnNextDiscStartAt would then return with
    // nothing started while burning_ is still set, and the event loop would never end.
    burnError_ = false;
    burnNext_ = false;
    writing_ = false;
    BurnDiscBuilder builder(volumeBase ? volumeBase : "Disc", root ? root : "");
    if (!builder.build(numDiscs, discs, &message_)) {
        logfmt("%s", message_.c_str());
        *msg = message_.c_str();
        return false;
    }
    // The folder lasts until burn returns, so the log copies stay in place for every write and
    // re-burn, and discs_ is cleared before they go.
    ScratchFolder scratch;
    if (!standalone) {
        if (scratch.path().empty()) logfmt("Cannot make a folder for the log copies; the discs go without them");
        else builder.addLogCopies(scratch.path());
    }
    discs_ = std::move(builder.discs());

    burning_ = true;
    burnNextDiscStartAt(0);
    // The first disc may already have ended the burn, for instance when its setup was cancelled;
    // the loop is then not entered.
    if (burning_) {
        QEventLoop loop;
        loop_ = &loop;
        QTimer pump;
        pump.setInterval(kPumpMilliseconds);
        connect(&pump, &QTimer::timeout, this, &FVPBurner::onPumpTimeout);
        pump.start();
        loop.exec();
        loop_ = nullptr;
    }

    // Whatever ended the burn, the window gets its own title back.
    setWindowTitle(savedWindowTitle_);
    writeLog("\n");
    progress_.reset();
    drive_.reset();
    track_.reset();
    discs_.clear();
    window_ = nullptr;
    // True means that the burn was carried through to an end, not that every disc was written: a
    // cancelled setup or a stop after a failure comes here as well.
    return true;
}

void FVPBurner::onPumpTimeout() {
    // A dialog opened from here runs its own event loop, in which this timer
    // keeps firing: those rounds wait for it.
    if (inPump_) return;
    inPump_ = true;
    if (burning_) {
        if (writing_) pollWrite();
        else if (burnNext_) burnNextDiscStartAt(-1);
    }
    inPump_ = false;
    // burning_ is cleared deep inside the calls above, so the round that ended the burn also ends
    // the loop.
    if (!burning_ && loop_) loop_->quit();
}

bool FVPBurner::showAlert(const QString& message, const QString& informative, const QStringList& buttons) {
    AlertRequest request{AlertRequest::Kind::Information, message, informative, buttons};
    return UiServices::instance().alert(window_, request) == 1;
}

void FVPBurner::setWindowTitle(const QString& title) {
    if (window_) window_->setWindowTitle(title);
}

QString FVPBurner::discName(int index) const {
    return fromBytes(discs_[static_cast<std::size_t>(index)]->volumeId());
}

void FVPBurner::burnNextDiscStartAt(int index) {
    burnNext_ = false;
    // A negative index keeps curNumDisc_, which discFinished has moved on after a success or left
    // alone for a re-burn.
    if (index >= 0) curNumDisc_ = index;
    if (burnError_) return;
    const int numDiscs = static_cast<int>(discs_.size());
    // With 3 discs the indices 0 to 2 are written, and the call that finds curNumDisc_ at 3
    // reports the success.
    if (curNumDisc_ >= numDiscs) {
        const QString burned = QStringLiteral("%1 disc(s) were burned.").arg(numDiscs);
        showAlert(QStringLiteral("Successful burn."), burned, {});
        writeLogFmt("Successful burn -- %s\n", burned.toUtf8().constData());
        burning_ = false;
        return;
    }

    const QString name = discName(curNumDisc_);
    std::string error;
    // The track is made afresh for each try, since writeEnded drops the one before.
    track_ = recorder_->makeTrack(*discs_[static_cast<std::size_t>(curNumDisc_)], &error);
    if (!track_) {
        // No setup can be offered for a disc without a track, and trying the
        // same disc again would fail the same way: the burn ends here.
        logfmt("Cannot make the track of disc %s: %s", name.toUtf8().constData(), error.c_str());
        showAlert(QStringLiteral("Burn failed with an error."), fromBytes(error), {});
        burning_ = false;
        return;
    }

    const QString setupTitle = QStringLiteral("Setting up to burn %1 (of %2)").arg(name).arg(numDiscs);
    setWindowTitle(setupTitle);
    BurnSetupDialog setup(window_, *recorder_, media_, setupTitle, name);
    if (UiServices::instance().runModal(setup) != QDialog::Accepted) {
        track_.reset();
        burning_ = false;
        return;
    }
    drive_ = setup.takeDrive();
    if (!drive_) {
        track_.reset();
        burning_ = false;
        return;
    }

    const QString burnTitle = QStringLiteral("Burning %1 (of %2)").arg(name).arg(numDiscs);
    setWindowTitle(burnTitle);
    progress_ = std::make_unique<BurnProgressDialog>(window_, burnTitle, name);
    connect(progress_.get(), &BurnProgressDialog::cancelRequested, this, &FVPBurner::onCancelRequested);
    progress_->show();
    // A write that cannot start goes the same way as one that fails later, so the user is offered
    // a re-burn in both cases.
    if (!drive_->startWrite(*track_, &error)) {
        writeEnded(false, error);
        return;
    }
    // From here on onPumpTimeout polls the write, and onCancelRequested passes a cancel on to the
    // drive.
    writing_ = true;
}

void FVPBurner::onCancelRequested() {
    // This only asks the drive to stop. The dialog stays until pollWrite finds the drive no longer
    // busy and ends the write through writeEnded.
    if (writing_ && drive_) drive_->cancel();
}

void FVPBurner::pollWrite() {
    double fraction = 0;
    if (drive_->busy(&fraction)) {
        progress_->setFraction(fraction);
        return;
    }
    std::string error;
    bool ok = drive_->wroteWell(&error);
    writeEnded(ok, error);
}

void FVPBurner::writeEnded(bool ok, const std::string& error) {
    writing_ = false;
    // startWrite was given the track by reference, so the drive goes before the track does.
    drive_.reset();  // released and ejected
    track_.reset();
    progress_.reset();
    if (!ok) {
        burnError_ = true;
        errorString_ = error;
        logfmt("Burning disc %s failed: %s", discName(curNumDisc_).toUtf8().constData(), error.c_str());
    }
    discFinished();
}

void FVPBurner::discFinished() {
    const QString name = discName(curNumDisc_);
    if (!burnError_) {
        writeLogFmt("Burned disc %s successfully.\n", name.toUtf8().constData());
        ++curNumDisc_;
        // The next disc is left to a later timer round, so its dialogs do not open from within the
        // end of this one.
        burnNext_ = true;
        return;
    }
    showAlert(QStringLiteral("Burn failed with an error."), fromBytes(errorString_), {});
    const bool reburn = showAlert(QStringLiteral("Do you want to try to re-burn disc %1?").arg(name),
                                  QStringLiteral("You will be prompted to insert a fresh disc."),
                                  {QStringLiteral("Re-burn"), QStringLiteral("Stop")});
    // Neither answer moves curNumDisc_. A re-burn has to clear burnError_, or burnNextDiscStartAt
    // would return without starting anything.
    if (reburn) {
        burnError_ = false;
        burnNext_ = true;
    } else {
        burning_ = false;
    }
}
