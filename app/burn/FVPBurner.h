// The burn of planned discs, one after the other, through window-modal
// dialogs on the window the burn was started from: a notice of the media
// needed, a setup dialog per disc (a drive, or an image file), a progress
// dialog with Cancel, and alerts for the outcome. The burn runs on the main
// thread: `burn` keeps the application's events flowing in a local event
// loop and polls the drive from a timer until the last disc is done or the
// user stops. One burn runs at a time.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "share/FVP/burn/burner.h"
#include "share/platform/discrecorder.h"

class BurnProgressDialog;
class QEventLoop;
class QWidget;

class FVPBurner : public QObject, public DiscBurnStep {
    Q_OBJECT
public:
    // The window the dialogs sit on: the main window for a burn the user
    // started (`standalone`), else the card-status window of the ingestion.
    using WindowFinder = std::function<QWidget*(bool standalone)>;

    // Burns through `recorder` (not owned), or through libburn when null.
    explicit FVPBurner(DiscRecorder* recorder = nullptr, QObject* parent = nullptr);
    ~FVPBurner() override;

    void setWindowFinder(WindowFinder finder) { windowFinder_ = std::move(finder); }

    bool burn(const char* label, const char* volumeBase, const char* root, int numDiscs, const Disc* discs,
              bool standalone, const char** msg) override;

    // True while a burn runs (its dialogs keep the rest of the application
    // live, so a quit or a second burn may be asked for meanwhile).
    static bool isBurning();

private slots:
    void onPumpTimeout();
    void onCancelRequested();

private:
    // True when the first button ended the alert.
    bool showAlert(const QString& message, const QString& informative, const QStringList& buttons);
    void setWindowTitle(const QString& title);
    void burnNextDiscStartAt(int index);
    void pollWrite();
    // The write of the current disc is over: `ok`, or failed with `error`.
    void writeEnded(bool ok, const std::string& error);
    void discFinished();
    QString discName(int index) const;

    std::unique_ptr<DiscRecorder> ownRecorder_;
    DiscRecorder* recorder_;
    WindowFinder windowFinder_;

    // The state of the burn that runs.
    QWidget* window_ = nullptr;
    QString savedWindowTitle_;
    std::vector<std::unique_ptr<DiscImage>> discs_;
    int curNumDisc_ = 0;
    bool burning_ = false;
    bool burnNext_ = false;
    bool burnError_ = false;
    std::string errorString_;
    int media_ = 2;
    std::unique_ptr<DiscTrack> track_;
    std::unique_ptr<RecorderDrive> drive_;
    std::unique_ptr<BurnProgressDialog> progress_;
    bool writing_ = false;
    bool inPump_ = false;
    QEventLoop* loop_ = nullptr;
    // The message a failed `burn` hands back; it lives until the next burn.
    std::string message_;
};
