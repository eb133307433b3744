/*
 * Builds the main window, ties its controls to the FVTop actions and takes everything down again.
 * The constructor runs the steps in order: buildWindow creates the widgets and keeps their
 * pointers in w_, and connectActions then hangs the actions on them. Closing the window and ending
 * the desktop session both go through applicationShouldTerminate, so either can be refused. The
 * destructor withdraws the globally registered objects before their owners go.
 */
#include "app/main/FVTop.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSessionManager>
#include <QSplitter>
#include <QVBoxLayout>

#include "app/burn/FVPBurner.h"
#include "app/main/FirstWindowGeometry.h"
#include "app/main/GetFolderNameController.h"
#include "app/main/QtShellHost.h"
#include "app/ui/WheelScrollsForm.h"
#include "share/FVP/presets/FVParams.h"
#include "share/platform/camera.h"
#include "share/platform/camera_gphoto2.h"
#include "share/shell/shell.h"

// Points to the FVTop built last, and is null before the first one and after that one is
// destroyed.
FVTop *FVTop::instance_ = nullptr;

FVTop::FVTop()
    : window_(std::make_unique<QMainWindow>()),
      params_(std::make_unique<FVParams>()),
      host_(std::make_unique<QtShellHost>(*this)) {
    // Set before anything is built, so code reached from the steps below can already use
    // getInstance().
    instance_ = this;
    imgCapture_ = std::make_shared<ImgCapture>(std::make_shared<Gphoto2Backend>());
    // The same capture object is kept as a member and as the default, which lets the destructor
    // tell whether the default is still its own.
    ImgCapture::setDefaultImgCapture(imgCapture_);
    buildWindow();
    buildMenus();
    // Needs buildWindow to have run, since it connects to the widgets held in w_.
    connectActions();
    window_->installEventFilter(this);
    subscribeToMounts();
}

FVTop::~FVTop() {
    removeDiscRecorder();
    // host_ is destroyed with the members after this body, so the shell must not keep pointing to
    // it. A host that someone else has set in the meantime is left in place.
    if (shell_host() == host_.get()) shell_set_host(nullptr);
    if (ImgCapture::defaultImgCapture() == imgCapture_) ImgCapture::setDefaultImgCapture(nullptr);
    // Taken off first so that events sent while the window is being destroyed no longer reach
    // eventFilter.
    if (window_) window_->removeEventFilter(this);
    nameDialog_.reset();
    // The window owns its widgets through Qt's parent links, so the pointers in w_ are invalid
    // from here on.
    window_.reset();
    // An FVTop built later has already put itself here, and must not be cleared by the end of an
    // older one.
    if (instance_ == this) instance_ = nullptr;
}

FVTop *FVTop::getInstance() { return instance_; }

// Gives null when no FVTop exists, so callers have to test the result.
QMainWindow *FVTop::getWindow() { return instance_ != nullptr ? instance_->window() : nullptr; }

namespace {

// A field that only displays: it can't be edited, and without a focus policy the Tab key passes
// over it.
QLineEdit *summaryField(QWidget *parent) {
    auto *field = new QLineEdit(parent);
    field->setReadOnly(true);
    field->setFocusPolicy(Qt::NoFocus);
    return field;
}

// Starts hidden, so a freshly built window claims no changes.
QLabel *modifiedMark(QWidget *parent) {
    auto *mark = new QLabel(QStringLiteral("modified"), parent);
    mark->setStyleSheet(QStringLiteral("color: #b00000; font-style: italic;"));
    mark->setVisible(false);
    return mark;
}

// A popup row: the popup stretches, the modified mark follows it.
QHBoxLayout *popupRow(QComboBox *popup, QLabel *mark) {
    // The row has no parent yet: the caller must add it to a layout, which then owns it. Callers
    // may also append further buttons after the mark.
    auto *row = new QHBoxLayout;
    row->addWidget(popup, 1);
    if (mark != nullptr) row->addWidget(mark);
    return row;
}

// Every popup of the window holds commands after its names (Save, Delete,
// Manage..., Refresh): the wheel scrolls the form over it and never chooses.
QComboBox *popup(QWidget *parent) {
    auto *box = new QComboBox(parent);
    // The width follows the 14 characters set below and not the longest item, so a long preset
    // name can't widen its column.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(14);
    wheel_scrolls_form::install(*box);
    return box;
}

}  // namespace

// Creates the widgets from the top of the window to the bottom. Each gets a parent, which deletes
// it later, so w_ holds plain pointers that live as long as the window. The popups and summaries
// are created empty here.
void FVTop::buildWindow() {
    QMainWindow &main = *window_;
    main.setWindowTitle(QStringLiteral("FerrovalePro"));
    // The preset panes scroll and a splitter shares the height between them
    // and the results, so the window fits a laptop screen; the status line
    // and the buttons below them are always in view.
    auto *frame = new QWidget(&main);
    main.setCentralWidget(frame);
    auto *frameLayout = new QVBoxLayout(frame);
    auto *splitter = new QSplitter(Qt::Vertical, frame);
    splitter->setObjectName(QStringLiteral("mainSplitter"));
    // Neither part can be dragged down to nothing; the minimum heights of 160 and 100 set how
    // small they get.
    splitter->setChildrenCollapsible(false);
    frameLayout->addWidget(splitter, 1);
    auto *panes = new QScrollArea(splitter);
    panes->setObjectName(QStringLiteral("presetPanes"));
    // Lets the form take the width of the scroll area; otherwise it would stay at its preferred
    // size when the window is widened.
    panes->setWidgetResizable(true);
    panes->setFrameShape(QFrame::NoFrame);
    panes->setMinimumHeight(160);
    auto *central = new QWidget(panes);
    panes->setWidget(central);
    splitter->addWidget(panes);
    auto *outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);

    // Master preset on top.
    auto *masterRow = new QHBoxLayout;
    masterRow->addWidget(new QLabel(QStringLiteral("Master preset:"), central));
    w_.popupPresetMaster = popup(central);
    w_.m_indPresetMaster = modifiedMark(central);
    masterRow->addWidget(w_.popupPresetMaster, 1);
    masterRow->addWidget(w_.m_indPresetMaster);
    // This stretch has the same factor as the popup, so the two share the spare width and the
    // popup doesn't run across the whole window.
    masterRow->addStretch(1);
    outer->addLayout(masterRow);

    auto *columns = new QHBoxLayout;
    auto *left = new QVBoxLayout;
    auto *right = new QVBoxLayout;
    // The columns share the width 3 to 2: 1000 pixels, leaving spacing aside, give 600 and 400 as
    // long as the minimum widths allow it.
    columns->addLayout(left, 3);
    columns->addLayout(right, 2);
    outer->addLayout(columns);

    // Source.
    auto *sourceBox = new QGroupBox(QStringLiteral("Source"), central);
    {
        auto *form = new QGridLayout(sourceBox);
        w_.tfSource = summaryField(sourceBox);
        w_.buttonSetSource = new QPushButton(QStringLiteral("Set..."), sourceBox);
        w_.switchAutoIngest = new QCheckBox(QStringLiteral("Ingest inserted cards automatically"), sourceBox);
        w_.switchAutoEject = new QCheckBox(QStringLiteral("Eject card after ingestion"), sourceBox);
        w_.status2 = new QLabel(sourceBox);
        form->addWidget(new QLabel(QStringLiteral("Card folder:"), sourceBox), 0, 0);
        form->addWidget(w_.tfSource, 0, 1);
        form->addWidget(w_.buttonSetSource, 0, 2);
        form->addWidget(w_.switchAutoIngest, 1, 1);
        form->addWidget(w_.switchAutoEject, 2, 1);
        form->addWidget(new QLabel(QStringLiteral("Card:"), sourceBox), 3, 0);
        // Spans two columns, so the text may also use the space below the "Set..." button.
        form->addWidget(w_.status2, 3, 1, 1, 2);
    }
    left->addWidget(sourceBox);

    // Destination.
    auto *destBox = new QGroupBox(QStringLiteral("Destination"), central);
    {
        auto *form = new QFormLayout(destBox);
        w_.popupPresetDestination = popup(destBox);
        w_.m_indPresetDest = modifiedMark(destBox);
        w_.buttonSetDestination = new QPushButton(QStringLiteral("Edit..."), destBox);
        auto *row = popupRow(w_.popupPresetDestination, w_.m_indPresetDest);
        row->addWidget(w_.buttonSetDestination);
        form->addRow(QStringLiteral("Preset:"), row);
        w_.tfMainWindowPrimary = summaryField(destBox);
        w_.tfMainWindowBackupPre = summaryField(destBox);
        w_.tfMainWindowBackupPost = summaryField(destBox);
        w_.tfMainWindowFolderArrangement = summaryField(destBox);
        w_.tfMainWindowNumberRange = summaryField(destBox);
        form->addRow(QStringLiteral("Primary:"), w_.tfMainWindowPrimary);
        form->addRow(QStringLiteral("Backup:"), w_.tfMainWindowBackupPre);
        form->addRow(QStringLiteral("After DNG:"), w_.tfMainWindowBackupPost);
        form->addRow(QStringLiteral("Folders:"), w_.tfMainWindowFolderArrangement);
        form->addRow(QStringLiteral("Numbers:"), w_.tfMainWindowNumberRange);
    }
    left->addWidget(destBox);

    // File handling.
    auto *fileBox = new QGroupBox(QStringLiteral("File Handling"), central);
    {
        auto *form = new QFormLayout(fileBox);
        w_.popupPresetFile = popup(fileBox);
        w_.m_indPresetFile = modifiedMark(fileBox);
        w_.buttonSetFile = new QPushButton(QStringLiteral("Edit..."), fileBox);
        auto *row = popupRow(w_.popupPresetFile, w_.m_indPresetFile);
        row->addWidget(w_.buttonSetFile);
        form->addRow(QStringLiteral("Preset:"), row);
        w_.tfMainWindowFileNaming = summaryField(fileBox);
        w_.tfMainWindowDNGSummary = summaryField(fileBox);
        w_.tfMainWindowJPEGSummary = summaryField(fileBox);
        w_.tfMainWindowGPSSummary = summaryField(fileBox);
        w_.tfMainWindowFilterSummary = summaryField(fileBox);
        w_.tfMainWindowViewerPath = summaryField(fileBox);
        w_.switchGPS = new QCheckBox(QStringLiteral("Tag"), fileBox);
        w_.popupCRDefaults = popup(fileBox);
        form->addRow(QStringLiteral("File names:"), w_.tfMainWindowFileNaming);
        form->addRow(QStringLiteral("DNG:"), w_.tfMainWindowDNGSummary);
        form->addRow(QStringLiteral("JPEG:"), w_.tfMainWindowJPEGSummary);
        auto *gpsRow = new QHBoxLayout;
        gpsRow->addWidget(w_.switchGPS);
        gpsRow->addWidget(w_.tfMainWindowGPSSummary, 1);
        form->addRow(QStringLiteral("GPS:"), gpsRow);
        form->addRow(QStringLiteral("Filter:"), w_.tfMainWindowFilterSummary);
        form->addRow(QStringLiteral("Viewer:"), w_.tfMainWindowViewerPath);
        form->addRow(QStringLiteral("Develop defaults:"), w_.popupCRDefaults);
    }
    left->addWidget(fileBox);

    // Metadata.
    auto *metaBox = new QGroupBox(QStringLiteral("Metadata"), central);
    {
        auto *form = new QFormLayout(metaBox);
        w_.popupPresetMeta = popup(metaBox);
        w_.m_indPresetMeta = modifiedMark(metaBox);
        w_.switchEnableMeta = new QCheckBox(QStringLiteral("Write metadata"), metaBox);
        auto *row = popupRow(w_.popupPresetMeta, w_.m_indPresetMeta);
        row->addWidget(w_.switchEnableMeta);
        form->addRow(QStringLiteral("Preset:"), row);
        w_.popupPresetPhotog = popup(metaBox);
        w_.popupPresetContent = popup(metaBox);
        w_.popupPresetRights = popup(metaBox);
        form->addRow(QStringLiteral("Photographer:"), w_.popupPresetPhotog);
        form->addRow(QStringLiteral("Content:"), w_.popupPresetContent);
        form->addRow(QStringLiteral("Rights:"), w_.popupPresetRights);
    }
    left->addWidget(metaBox);
    // Takes up the spare height, so the boxes stay together at the top. In the right column the
    // keyword box, added with a factor of 1, does this instead.
    left->addStretch(1);

    // Identification.
    auto *idBox = new QGroupBox(QStringLiteral("Identification"), central);
    {
        auto *form = new QFormLayout(idBox);
        w_.popupClient = popup(idBox);
        w_.popupProject = popup(idBox);
        w_.popupCard = popup(idBox);
        w_.ingestionNotes = new QLineEdit(idBox);
        w_.startingNumber = new QLineEdit(idBox);
        w_.startingNumber->setMaximumWidth(90);
        form->addRow(QStringLiteral("Client:"), w_.popupClient);
        form->addRow(QStringLiteral("Project:"), w_.popupProject);
        form->addRow(QStringLiteral("Card:"), w_.popupCard);
        form->addRow(QStringLiteral("Notes:"), w_.ingestionNotes);
        form->addRow(QStringLiteral("Starting number:"), w_.startingNumber);
    }
    right->addWidget(idBox);

    // Quick fields.
    auto *qfBox = new QGroupBox(QStringLiteral("Quick Fields"), central);
    {
        auto *grid = new QGridLayout(qfBox);
        // Row i holds pair i, and the array's size alone sets how many there are. Both halves
        // start hidden, so label and value have to be shown together when a field comes into use.
        for (size_t i = 0; i < w_.quickFields.size(); ++i) {
            QuickField &pair = w_.quickFields[i];
            pair.label = new QLabel(qfBox);
            pair.value = new QLineEdit(qfBox);
            pair.label->setVisible(false);
            pair.value->setVisible(false);
            grid->addWidget(pair.label, static_cast<int>(i), 0);
            grid->addWidget(pair.value, static_cast<int>(i), 1);
        }
        grid->setColumnStretch(1, 1);
    }
    right->addWidget(qfBox);

    // Keywords.
    auto *kwBox = new QGroupBox(QStringLiteral("Keywords"), central);
    {
        auto *box = new QVBoxLayout(kwBox);
        w_.popupPresetKeywords = popup(kwBox);
        w_.m_indPresetKeyword = modifiedMark(kwBox);
        box->addLayout(popupRow(w_.popupPresetKeywords, w_.m_indPresetKeyword));
        // An empty container whose layout has no margins, so its content can reach the edges. It
        // has to exist before createKeywordOutline is called at the end.
        w_.keywordHost = new QWidget(kwBox);
        auto *hostLayout = new QVBoxLayout(w_.keywordHost);
        hostLayout->setContentsMargins(0, 0, 0, 0);
        w_.keywordHost->setMinimumHeight(120);
        box->addWidget(w_.keywordHost, 1);
        auto *buttons = new QHBoxLayout;
        w_.btnAdd = new QPushButton(QStringLiteral("+"), kwBox);
        w_.btnRem = new QPushButton(QStringLiteral("-"), kwBox);
        w_.btnAdd->setMaximumWidth(40);
        w_.btnRem->setMaximumWidth(40);
        buttons->addWidget(w_.btnAdd);
        buttons->addWidget(w_.btnRem);
        buttons->addStretch(1);
        box->addLayout(buttons);
    }
    right->addWidget(kwBox, 1);

    // Results.
    auto *resultsBox = new QGroupBox(QStringLiteral("Results"), splitter);
    {
        auto *box = new QVBoxLayout(resultsBox);
        w_.textView = new QPlainTextEdit(resultsBox);
        w_.textView->setReadOnly(true);
        // Without this, each text added by the program would also be kept in the undo history,
        // which would grow with the log.
        w_.textView->setUndoRedoEnabled(false);
        w_.textView->setMinimumHeight(100);
        box->addWidget(w_.textView, 1);
    }
    splitter->addWidget(resultsBox);
    // The indexes follow the addWidget calls: 0 is the preset panes, 1 the results. Adding another
    // part above them would shift both.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);

    auto *bottom = new QHBoxLayout;
    w_.status = new QLabel(frame);
    w_.buttonChoose = new QPushButton(QStringLiteral("Choose..."), frame);
    w_.buttonCards = new QPushButton(QStringLiteral("Cards"), frame);
    w_.buttonEject = new QPushButton(QStringLiteral("Eject"), frame);
    w_.buttonStart = new QPushButton(QStringLiteral("Start"), frame);
    w_.buttonStart->setDefault(true);
    bottom->addWidget(w_.status, 1);
    bottom->addWidget(w_.buttonChoose);
    bottom->addWidget(w_.buttonCards);
    bottom->addWidget(w_.buttonEject);
    bottom->addWidget(w_.buttonStart);
    frameLayout->addLayout(bottom);

    // The order differs from the one on screen, with idBox last; code that picks a box by its
    // index depends on it.
    w_.boxes = {sourceBox, destBox, fileBox, metaBox, qfBox, kwBox, resultsBox, idBox};
    createKeywordOutline();
    // The first place: the window and the frame drawn around it within the
    // screen's free area.
    first_window::place(main);
}

// Every action hangs on a signal only the user fires; refills never act.
void FVTop::connectActions() {
    // activated also fires when the current item is chosen again, which lets a command such as
    // "Refresh" be repeated; currentIndexChanged would stay silent. The index is dropped, so the
    // action has to ask the popup itself.
    auto onActivated = [this](QComboBox *box, void (FVTop::*act)()) {
        connect(box, &QComboBox::activated, this, [this, act] { (this->*act)(); });
    };
    onActivated(w_.popupPresetMaster, &FVTop::actionPopupPresetMaster);
    onActivated(w_.popupPresetDestination, &FVTop::actionPopupPresetDestination);
    onActivated(w_.popupPresetFile, &FVTop::actionPopupPresetFile);
    onActivated(w_.popupPresetMeta, &FVTop::actionPopupPresetMeta);
    onActivated(w_.popupPresetPhotog, &FVTop::actionPopupPresetPhotog);
    onActivated(w_.popupPresetContent, &FVTop::actionPopupPresetContent);
    onActivated(w_.popupPresetRights, &FVTop::actionPopupPresetRights);
    onActivated(w_.popupPresetKeywords, &FVTop::actionPopupPresetKeywords);
    onActivated(w_.popupCRDefaults, &FVTop::chooseCRDefaults);
    // These three take an argument, so they don't fit the helper above, which accepts only members
    // without parameters.
    connect(w_.popupClient, &QComboBox::activated, this, [this] { chooseClient(true); });
    connect(w_.popupProject, &QComboBox::activated, this, [this] { chooseProject(true); });
    connect(w_.popupCard, &QComboBox::activated, this, [this] { chooseCard(true); });

    // clicked comes after a check box has changed, so the action sees the new state. setChecked
    // doesn't emit it, which lets code set the boxes without starting an action.
    auto onClicked = [this](QAbstractButton *button, void (FVTop::*act)()) {
        connect(button, &QAbstractButton::clicked, this, [this, act] { (this->*act)(); });
    };
    onClicked(w_.switchAutoIngest, &FVTop::actionAutoIngest);
    onClicked(w_.switchAutoEject, &FVTop::actionAutoEject);
    onClicked(w_.buttonSetSource, &FVTop::actionSetSource);
    onClicked(w_.buttonSetDestination, &FVTop::actionSetDestination);
    onClicked(w_.buttonSetFile, &FVTop::actionSetFile);
    onClicked(w_.switchGPS, &FVTop::actionWantGPS);
    onClicked(w_.switchEnableMeta, &FVTop::actionEnableMeta);
    onClicked(w_.btnAdd, &FVTop::actionKwAdd);
    onClicked(w_.btnRem, &FVTop::actionKwRem);
    onClicked(w_.buttonStart, &FVTop::start);
    onClicked(w_.buttonChoose, &FVTop::choose);
    onClicked(w_.buttonCards, &FVTop::actionShowCards);
    onClicked(w_.buttonEject, &FVTop::eject);
    connect(w_.startingNumber, &QLineEdit::editingFinished, this, [this] {
        // editingFinished also comes when the field merely loses focus. The modified flag is set
        // by typing and cleared by setText, so passing through an untouched number does nothing.
        if (w_.startingNumber->isModified()) chooseStartingNumber();
    });

    // The cast gives null when the program runs under a plain QCoreApplication, and session
    // handling is then left out.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &manager) {
            // The session ends under a running ingestion: it is stopped
            // first, and nothing is asked.
            if (ingestionWindowOpen()) {
                endWithoutQuestion();
                return;
            }
            // Cancelling asks the session manager to call off the logout, the counterpart of
            // ignoring the close event in eventFilter.
            if (!applicationShouldTerminate()) manager.cancel();
        });
    }
}

// Watches the main window for Close only; everything else passes through to the base class
// untouched.
bool FVTop::eventFilter(QObject *watched, QEvent *event) {
    if (watched == window_.get() && event->type() == QEvent::Close) {
        if (!applicationShouldTerminate()) {
            // Both steps are needed: ignore() tells Qt that the close was refused, and returning
            // true keeps the window from handling the event and accepting it after all.
            event->ignore();
            return true;
        }
        // Done only once the close is agreed, so a refused close leaves the other windows open.
        // The event then goes on, and the main window closes in the usual way.
        closeOtherWindows();
    }
    return QObject::eventFilter(watched, event);
}
