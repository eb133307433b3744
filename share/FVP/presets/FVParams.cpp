/*
 * Creates one preset of each kind and works across them. To list the quick-field names, qfGet
 * empties the shared list and lets four presets scan themselves; each scan calls back into qfAdd,
 * which skips names already present. The starting number is a global setting rather than a preset
 * value.
 */
#include "share/FVP/presets/FVParams.h"

#include "share/shell/shell.h"
#include "share/util/logfmt.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <strings.h>

FVParams::FVParams() {
    presets_[kMaster] = std::make_unique<FVPreset_Master>(this);
    presets_[kDestination] = std::make_unique<FVPreset_Destination>(this);
    presets_[kFile] = std::make_unique<FVPreset_File>(this);
    presets_[kMeta] = std::make_unique<FVPreset_Meta>(this);
    presets_[kPhotographer] = std::make_unique<FVPreset_Photog>(this);
    presets_[kContent] = std::make_unique<FVPreset_Content>(this);
    presets_[kRights] = std::make_unique<FVPreset_Rights>(this);
    presets_[kKeywords] = std::make_unique<FVPreset_Keywords>(this);
}

FVParams::~FVParams() = default;

// The result points into this object's buffer, which the next call overwrites.
const char *FVParams::getStartingNumber() {
    getGlobalPropStr("StartingNumber", startingNumber_, sizeof startingNumber_);
    if (startingNumber_[0] == '\0') snprintf(startingNumber_, sizeof startingNumber_, "1");
    return startingNumber_;
}

void FVParams::setStartingNumber(const char *text) { setGlobalPropStr("StartingNumber", text); }

bool FVParams::qfAdd(const char *name) {
    if (name == nullptr) return true;
    for (const std::string &label : qfLabels_) {
        if (strcasecmp(label.c_str(), name) == 0) return true;
    }
    try {
        qfLabels_.emplace_back(name);
    } catch (const std::bad_alloc &) {
        logfmt_alert("Out of memory allocating QuickField labels (FVParam-8)");
        // A partial list is dropped; the false result ends the scan and makes qfGet return null.
        qfLabels_.clear();
        qfLabels_.shrink_to_fit();
        return false;
    }
    return true;
}

const char *const *FVParams::qfGet() {
    qfLabels_.clear();
    qfList_.clear();
    for (Kind kind : {kMaster, kPhotographer, kContent, kRights}) {
        if (!presets_[kind]->qfScan()) return nullptr;
    }
    std::sort(qfLabels_.begin(), qfLabels_.end(), [](const std::string &a, const std::string &b) {
        const int folded = strcasecmp(a.c_str(), b.c_str());
        return folded != 0 ? folded < 0 : a < b;
    });
    // Pointers are taken only after sorting, which moves the strings about. They hold until the
    // names are next rebuilt or added to.
    for (const std::string &label : qfLabels_) qfList_.push_back(label.c_str());
    qfList_.push_back(nullptr);
    return qfList_.data();
}

bool FVParams::checkInconsistencies() {
    const bool keepRaw = File()->PropGetInt("KeepRaw", 0, 0) != 0;
    // A set without "WantBackup" counts as having the backup on, so only an explicit 0 conflicts
    // with "KeepRaw".
    const bool wantBackup = Destination()->PropGetInt("WantBackup", 0, 1) != 0;
    if (keepRaw && !wantBackup) {
        logfmt_alert(
            "DNG Converter can be run only if there's a pre-conversion backup. Change either the Destination or "
            "File Handling settings.");
        return false;
    }
    return true;
}
