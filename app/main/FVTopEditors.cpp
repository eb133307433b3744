// Preset editors, metadata-template editors and the keyword outline.
#include "app/main/FVTop.h"

#include <QLayout>
#include <QMainWindow>
#include <QWidget>

#include "app/editors/KeywordView.h"
#include "app/editors/PresetDestinationController.h"
#include "app/editors/PresetFileController.h"
#include "app/editors/PresetMetadataController.h"
#include "share/FVP/presets/FVParams.h"
#include "share/FVP/presets/FVPreset.h"

// Each editor is made once and run again for every use. Safe to call again.
void FVTop::createEditors() {
    QWidget *parent = window_.get();
    if (!destinationEditor_) destinationEditor_ = new PresetDestinationController(*params_, parent);
    if (!fileEditor_) {
        fileEditor_ = new PresetFileController(*params_, parent);
        connect(fileEditor_.data(), &PresetFileController::gpsInputRequested, this, &FVTop::showGPSInput);
    }
    if (!photographerEditor_) photographerEditor_ = new PresetMetadataControllerPhotographer(*params_->Photographer(), parent);
    if (!contentEditor_) contentEditor_ = new PresetMetadataControllerContent(*params_->Content(), parent);
    if (!rightsEditor_) rightsEditor_ = new PresetMetadataControllerRights(*params_->Rights(), parent);
}

void FVTop::actionSetDestination() {
    createEditors();
    grabDataFields();
    if (destinationEditor_->run() == 0) return;
    const bool unsaved = params_->Destination()->isDirty();
    params_->Destination()->copyPropsToMaster();
    if (destinationEditor_->wasSaveAs()) {
        populatePreset(w_.popupPresetDestination, params_->Destination(), false, true, true);
        effectDestination(false);
    }
    setDestinationControlsFromPreset();
    markAfterEditor(Indicator::Destination, unsaved);
    params_->checkInconsistencies();
    showQuickFieldLabels();
}

void FVTop::actionSetFile() {
    createEditors();
    grabDataFields();
    const bool fileWasModified = params_->File()->isDirty();
    const bool masterWasModified = params_->Master()->isDirty();
    fileEditor_->run();
    // Asked before the settings are shown again, which marks the preset
    // (through the develop-defaults choice).
    const bool unsaved = params_->File()->isDirty();
    // Also after Cancel: the editor has put the preset back by then.
    params_->File()->copyPropsToMaster();
    if (fileEditor_->wasSaveAs()) {
        populatePreset(w_.popupPresetFile, params_->File(), false, true, true);
        effectFile(false);
    }
    setFileControlsFromPreset();
    params_->checkInconsistencies();
    showQuickFieldLabels();
    if (fileEditor_->wasCancel()) {
        // The editor put the set back as it was (a GPS window opened from it
        // may have marked it meanwhile), and so are the marks.
        markAsModified(Indicator::File, fileWasModified);
        markAsModified(Indicator::Master, masterWasModified);
    } else {
        markAfterEditor(Indicator::File, unsaved);
    }
}

// The editor has told the preset whether its set still differs from its
// file: unsaved after OK, as written after Save or Save As. The Master now
// holds the kind's values, and after Save As names the new set, so it is
// marked, as after a save in the kind's popup.
void FVTop::markAfterEditor(Indicator indicator, bool unsaved) {
    markAsModified(indicator, unsaved);
    markAsModified(Indicator::Master, true);
}

void FVTop::showMetadataEditor(MetadataKind kind) {
    createEditors();
    switch (kind) {
    case MetadataKind::Photographer: photographerEditor_->run(); break;
    case MetadataKind::Content: contentEditor_->run(); break;
    case MetadataKind::Rights: rightsEditor_->run(); break;
    }
}

void FVTop::createKeywordOutline() {
    if (keywordView_ || w_.keywordHost == nullptr) return;
    keywordView_ = new KeywordView(w_.keywordHost);
    keywordView_->setObjectName("keywordView");
    if (w_.keywordHost->layout() != nullptr) w_.keywordHost->layout()->addWidget(keywordView_);
    connect(keywordView_.data(), &KeywordView::keywordModified, this, &FVTop::markKeywordModified);
}

void FVTop::showKeywordPresets() {
    if (keywordView_) keywordView_->showPresets(params_->Master());
}

void FVTop::storeKeywordChanges() {
    if (keywordView_) keywordView_->storeChanges();
}

void FVTop::actionKwAdd() {
    if (keywordView_) keywordView_->doButtonAdd();
}

void FVTop::actionKwRem() {
    if (keywordView_) keywordView_->doButtonDelete();
}

std::string FVTop::destinationPrimaryFolder() { return PresetDestinationController::primaryFolder(*params_->Destination()); }
