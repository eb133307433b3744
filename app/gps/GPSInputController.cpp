#include "app/gps/GPSInputController.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <vector>

#include "app/ui/UiServices.h"
#include "share/FVP/gps/gpx.h"
#include "share/FVP/gps/gpxtag.h"

namespace {

// The pickers hold moments that the preset stores as 32-bit seconds.
constexpr std::int64_t kLatestMoment = 2147483647;

QDateTime moment(std::int64_t seconds) { return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC); }

QDateTimeEdit* makePicker(QWidget* parent, const char* name) {
    auto* picker = new QDateTimeEdit(parent);
    picker->setObjectName(name);
    picker->setTimeSpec(Qt::UTC);
    picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"));
    picker->setMinimumDateTime(moment(0));
    picker->setMaximumDateTime(moment(kLatestMoment));
    picker->setDateTime(moment(0));
    return picker;
}

// The wait cursor while gpsbabel runs; restored on every way out.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

}  // namespace

GPSInputController::GPSInputController(QWidget* parent) : QDialog(parent) { buildWindow(); }

GPSInputController::~GPSInputController() = default;

void GPSInputController::buildWindow() {
    setObjectName(QStringLiteral("GPSInput"));
    setWindowTitle(tr("GPS"));

    switchWantGPS_ = new QCheckBox(tr("Tag ingested images with GPS positions"), this);
    switchWantGPS_->setObjectName(QStringLiteral("switchWantGPS"));

    // The camera's clock: its zone, and the error of its clock as one moment
    // seen on the camera and on a true clock.
    auto* clockBox = new QGroupBox(tr("Camera clock"), this);
    popupZones_ = new QComboBox(clockBox);
    popupZones_->setObjectName(QStringLiteral("popupZones"));
    popupZones_->setMaxVisibleItems(24);
    switchDST_ = new QCheckBox(tr("Daylight-saving time"), clockBox);
    switchDST_->setObjectName(QStringLiteral("switchDST"));
    EXIFTime_ = makePicker(clockBox, "EXIFTime");
    ActualTime_ = makePicker(clockBox, "ActualTime");
    switchChoosePhoto_ = new QPushButton(tr("Choose photo..."), clockBox);
    switchChoosePhoto_->setObjectName(QStringLiteral("switchChoosePhoto"));
    clear_ = new QPushButton(tr("Clear"), clockBox);
    clear_->setObjectName(QStringLiteral("clear"));
    adjustment_ = new QLabel(clockBox);
    adjustment_->setObjectName(QStringLiteral("adjustment"));

    auto* clockGrid = new QGridLayout(clockBox);
    clockGrid->addWidget(new QLabel(tr("Camera time zone:"), clockBox), 0, 0);
    clockGrid->addWidget(popupZones_, 0, 1);
    clockGrid->addWidget(switchDST_, 0, 2);
    clockGrid->addWidget(new QLabel(tr("Camera showed:"), clockBox), 1, 0);
    clockGrid->addWidget(EXIFTime_, 1, 1);
    clockGrid->addWidget(switchChoosePhoto_, 1, 2);
    clockGrid->addWidget(new QLabel(tr("Actual time:"), clockBox), 2, 0);
    clockGrid->addWidget(ActualTime_, 2, 1);
    clockGrid->addWidget(clear_, 2, 2);
    clockGrid->addWidget(adjustment_, 3, 1, 1, 2);

    // Where the track data comes from.
    auto* dataBox = new QGroupBox(tr("GPS data"), this);
    matrixInputSource_ = new QButtonGroup(this);
    matrixInputSource_->setObjectName(QStringLiteral("matrixInputSource"));
    auto* sourceRow = new QHBoxLayout;
    const char* const sourceNames[] = {"Files", "Garmin", "Magellan"};
    for (int id = 0; id < 3; ++id) {
        auto* radio = new QRadioButton(tr(sourceNames[id]), dataBox);
        radio->setObjectName(QStringLiteral("source%1").arg(sourceNames[id]));
        matrixInputSource_->addButton(radio, id);
        sourceRow->addWidget(radio);
    }
    sourceRow->addStretch(1);
    popupDevice_ = new QComboBox(dataBox);
    popupDevice_->setObjectName(QStringLiteral("popupDevice"));
    popupDevice_->setMinimumContentsLength(14);
    switchSaveFile_ = new QCheckBox(tr("Save device data to a file"), dataBox);
    switchSaveFile_->setObjectName(QStringLiteral("switchSaveFile"));
    btnReadFile_ = new QPushButton(tr("Load GPS Data..."), dataBox);
    btnReadFile_->setObjectName(QStringLiteral("btnReadFile"));
    btnDetails_ = new QPushButton(tr("Details"), dataBox);
    btnDetails_->setObjectName(QStringLiteral("btnDetails"));
    btnDetails_->setToolTip(tr("Hold Shift (or Alt) to compare two tracks"));
    textfieldStatus_ = new QLabel(dataBox);
    textfieldStatus_->setObjectName(QStringLiteral("textfieldStatus"));
    textfieldStatus_->setWordWrap(true);
    // Room for a status line that wraps, so a load never has to grow the window.
    textfieldStatus_->setMinimumHeight(2 * textfieldStatus_->fontMetrics().lineSpacing() + 4);
    textfieldStatus_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* deviceRow = new QHBoxLayout;
    deviceRow->addWidget(popupDevice_);
    deviceRow->addWidget(switchSaveFile_);
    deviceRow->addStretch(1);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(btnReadFile_);
    buttonRow->addWidget(btnDetails_);
    buttonRow->addStretch(1);
    auto* dataLayout = new QVBoxLayout(dataBox);
    dataLayout->addLayout(sourceRow);
    dataLayout->addLayout(deviceRow);
    dataLayout->addLayout(buttonRow);
    dataLayout->addWidget(textfieldStatus_);

    btnClose_ = new QPushButton(label_, this);
    btnClose_->setObjectName(QStringLiteral("btnClose"));
    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch(1);
    closeRow->addWidget(btnClose_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(switchWantGPS_);
    layout->addWidget(clockBox);
    layout->addWidget(dataBox);
    layout->addLayout(closeRow);

    // Return finishes typing a time; it must not press a button.
    for (QPushButton* b : findChildren<QPushButton*>()) b->setAutoDefault(false);

    connect(switchWantGPS_, &QCheckBox::clicked, this, &GPSInputController::onWantGPSClicked);
    connect(popupZones_, &QComboBox::activated, this, &GPSInputController::onZoneActivated);
    connect(switchDST_, &QCheckBox::clicked, this, &GPSInputController::onDSTClicked);
    connect(EXIFTime_, &QDateTimeEdit::editingFinished, this, &GPSInputController::onTimeEdited);
    connect(ActualTime_, &QDateTimeEdit::editingFinished, this, &GPSInputController::onTimeEdited);
    connect(switchChoosePhoto_, &QPushButton::clicked, this, &GPSInputController::onChoosePhotoClicked);
    connect(clear_, &QPushButton::clicked, this, &GPSInputController::onClearClicked);
    connect(matrixInputSource_, &QButtonGroup::idClicked, this, &GPSInputController::onInputSourceClicked);
    connect(popupDevice_, &QComboBox::activated, this, &GPSInputController::onDeviceActivated);
    connect(switchSaveFile_, &QCheckBox::clicked, this, &GPSInputController::onSaveFileClicked);
    connect(btnReadFile_, &QPushButton::clicked, this, &GPSInputController::onReadClicked);
    connect(btnDetails_, &QPushButton::clicked, this, &GPSInputController::onDetailsClicked);
    connect(btnClose_, &QPushButton::clicked, this, &GPSInputController::onCloseClicked);

    showStatus();
    adjustment_->setText(tr("Adjustment: %1 seconds").arg(0));
}

void GPSInputController::setPreset(FVPreset* preset, const QString& label) {
    model_.setPreset(preset);
    label_ = label;
    displayControls();
}

bool GPSInputController::run() {
    UiServices::instance().runModal(*this);
    return GPXactive();
}

void GPSInputController::setClock(std::function<std::time_t()> now) {
    model_.setClock(std::move(now));
    if (model_.preset()) displayControls();
}

// The zone and DST box show the preset's state (a click stores it before
// anything asks), so the preset's correction is the one shown.
int GPSInputController::correction() const { return model_.presetCorrection(); }

// Shows the preset and the data set. Acts on nothing: the refills below are
// blocked from every signal, and nothing is written but the two adjustment
// moments the pickers show (the engine's adjustment follows them).
void GPSInputController::displayControls() {
    const QSignalBlocker blockZones(popupZones_);
    const QSignalBlocker blockDevice(popupDevice_);
    const QSignalBlocker blockDST(switchDST_);
    const QSignalBlocker blockWant(switchWantGPS_);
    const QSignalBlocker blockSave(switchSaveFile_);
    const QSignalBlocker blockSource(matrixInputSource_);

    const int source = model_.source();
    btnClose_->setText(label_);

    matrixInputSource_->setExclusive(false);
    for (QAbstractButton* b : matrixInputSource_->buttons()) b->setChecked(matrixInputSource_->id(b) == source);
    matrixInputSource_->setExclusive(true);

    const std::string device = model_.device();
    popupDevice_->clear();
    for (const std::string& port :
         GPSInputModel::deviceChoices(GPSInputModel::serialDevices(deviceFolder_), device))
        popupDevice_->addItem(fromUtf8(port));
    popupDevice_->setCurrentIndex(popupDevice_->findText(fromUtf8(device), Qt::MatchExactly));

    const GPSInputModel::ControlStates states = model_.controlStates();
    popupDevice_->setVisible(states.deviceVisible);
    switchSaveFile_->setVisible(states.deviceVisible);
    switchSaveFile_->setChecked(model_.saveFile());
    switchDST_->setChecked(model_.zoneDST());

    fillZones();
    const GPSInputModel::ZoneChoice zone = model_.zoneChoice();
    popupZones_->setCurrentIndex(zone.row);
    switchDST_->setChecked(zone.dst);

    switchWantGPS_->setChecked(states.readEnabled);
    for (QWidget* w : std::vector<QWidget*>{btnReadFile_, btnDetails_, popupZones_, switchDST_, popupDevice_})
        w->setEnabled(states.readEnabled);
    for (QAbstractButton* b : matrixInputSource_->buttons()) b->setEnabled(states.readEnabled);

    showStatus();
    setPickers(model_.adjustEXIF(), model_.adjustActual());
    showAdjustment();
}

void GPSInputController::fillZones() {
    popupZones_->clear();
    const char* const* rows = GPXTimeZones();
    for (int i = 0; rows[i]; ++i) {
        if (std::string_view(rows[i]) == "-")
            popupZones_->insertSeparator(i);
        else
            popupZones_->addItem(QString::fromUtf8(rows[i]));
    }
}

void GPSInputController::showStatus() {
    textfieldStatus_->setText(currentGPX ? QString::fromUtf8(currentGPX->status()) : tr("No data loaded."));
}

void GPSInputController::setPickers(std::int64_t exifTime, std::int64_t actualTime) {
    const QSignalBlocker blockExif(EXIFTime_);
    const QSignalBlocker blockActual(ActualTime_);
    EXIFTime_->setDateTime(moment(exifTime));
    ActualTime_->setDateTime(moment(actualTime));
}

// Also stores both moments and hands the adjustment to the engine.
void GPSInputController::showAdjustment() {
    const int seconds =
        model_.storeAdjustment(EXIFTime_->dateTime().toSecsSinceEpoch(), ActualTime_->dateTime().toSecsSinceEpoch());
    adjustment_->setText(tr("Adjustment: %1 seconds").arg(seconds));
}

void GPSInputController::onWantGPSClicked(bool checked) {
    model_.setWantGPS(checked);
    displayControls();
}

void GPSInputController::onZoneActivated(int index) {
    const char* const* rows = GPXTimeZones();
    if (index < 0) return;
    model_.setZone(rows[index]);
    // Loaded times were corrected for the zone shown before; the status says
    // why the data is gone, or a user who loaded it would not know.
    const bool hadData = currentGPX != nullptr;
    GPXcleanup();
    displayControls();
    if (hadData) textfieldStatus_->setText(tr("No data loaded: the camera zone changed, so the data loaded for the "
                                              "zone before was dropped. Load it again."));
}

// The loaded positions are UTC and still good; only the camera times they
// are matched with move by the hour, so the data takes the new correction.
void GPSInputController::onDSTClicked(bool checked) {
    model_.setZoneDST(checked);
    // A preset that names no zone is shown the system's zone and DST state;
    // the user's choice belongs to the zone shown and is kept with it, or
    // the next showing would take the system's state again.
    const int row = popupZones_->currentIndex();
    if (row >= 0 && model_.zone() != GPXTimeZones()[row]) model_.setZone(GPXTimeZones()[row]);
    model_.applyToLoadedData();
    showStatus();
}

void GPSInputController::onTimeEdited() { showAdjustment(); }

void GPSInputController::onChoosePhotoClicked() {
    PickRequest request;
    request.title = tr("Choose photo");
    request.prompt = tr("Choose photo");
    request.message = tr("Choose photo to set EXIF time control on panel.");
    if (!lastPhoto_.isEmpty()) request.startFolder = QFileInfo(lastPhoto_).absolutePath();
    const QStringList picked = UiServices::instance().pickFiles(this, request);
    if (picked.isEmpty()) return;
    lastPhoto_ = picked.first();
    std::int64_t taken = 0;
    if (!GPSInputModel::photoMoment(lastPhoto_.toStdString(), correction(), &taken)) {
        alert(tr("Unable to get EXIF datetime from image."));
        return;
    }
    // Both show the same moment: the adjustment is 0 until the user moves
    // the actual time to the true time the photo shows.
    setPickers(taken, taken);
    showAdjustment();
}

void GPSInputController::onClearClicked() {
    setPickers(0, 0);
    showAdjustment();
}

void GPSInputController::onInputSourceClicked(int id) {
    model_.setSource(id);
    displayControls();
}

void GPSInputController::onDeviceActivated(int index) {
    if (index < 0) return;
    model_.setDevice(popupDevice_->itemText(index).toStdString());
    displayControls();
}

void GPSInputController::onSaveFileClicked(bool checked) { model_.setSaveFile(checked); }

void GPSInputController::onReadClicked() {
    const int source = model_.source();
    if (source == GPSInputModel::kFiles)
        readFiles();
    else if (source == GPSInputModel::kGarmin || source == GPSInputModel::kMagellan)
        readDevice(source);
}

void GPSInputController::readFiles() {
    PickRequest request;
    request.title = tr("Select GPX or LOG files");
    request.prompt = tr("Select");
    request.message = tr("Select GPX or LOG files");
    request.nameFilters = {tr("GPS tracks (*.gpx *.GPX *.log *.LOG)")};
    request.multiple = true;
    const QStringList picked = UiServices::instance().pickFiles(this, request);
    if (picked.isEmpty()) return;

    std::vector<std::string> paths;
    for (const QString& p : picked) paths.push_back(p.toStdString());
    showLoading();
    const GPSInputModel::LoadResult r = GPSInputModel::loadFiles(paths, correction());
    if (!r.ok) alert(fromUtf8(r.message));
    displayControls();
}

void GPSInputController::readDevice(int source) {
    std::string saveFile;
    if (model_.saveFile()) {
        PickRequest request;
        request.title = tr("File for saving GPS data");
        request.nameFilters = {tr("GPX files (*.gpx)")};
        request.defaultSuffix = QStringLiteral("gpx");
        const QString picked = UiServices::instance().pickSaveFile(this, request);
        // gpsbabel must never read the path as an option.
        if (!picked.isEmpty()) saveFile = QFileInfo(picked).absoluteFilePath().toStdString();
    }
    showLoading();
    GPSInputModel::LoadResult r;
    {
        const WaitCursor wait;
        r = GPSInputModel::loadDevice(source, model_.device(), saveFile, correction());
    }
    if (!r.ok) alert(fromUtf8(r.message));
    displayControls();
}

void GPSInputController::showLoading() {
    textfieldStatus_->setText(tr("Loading GPS data..."));
    textfieldStatus_->repaint();
}

void GPSInputController::onDetailsClicked() {
    if (!currentGPX) return;
    // Window managers often take Alt-clicks for themselves; Shift asks too.
    const Qt::KeyboardModifiers mods = QApplication::keyboardModifiers();
    // Made on a thread of the data set's own, so a large set or tracks that
    // overlap for years never hold the window; a click while the details
    // are still being written is ignored.
    currentGPX->analyzeInBackground(mods.testFlag(Qt::AltModifier) || mods.testFlag(Qt::ShiftModifier));
}

void GPSInputController::onCloseClicked() { accept(); }

void GPSInputController::alert(const QString& message) {
    UiServices::instance().alert(this, {AlertRequest::Kind::Warning, message, {}, {tr("OK")}});
}
