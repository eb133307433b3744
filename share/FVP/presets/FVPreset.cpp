#include "share/FVP/presets/FVPreset.h"

#include "share/FVP/presets/FVParams.h"
#include "share/FVP/presets/FVPresetKeys.h"
#include "share/shell/shell.h"
#include "share/util/logfmt.h"

#include <cstring>
#include <strings.h>

namespace {

bool isCommand(const char *choice) {
    for (const char *command : {FVPreset::kSave, FVPreset::kSaveAs, FVPreset::kRename, FVPreset::kDelete}) {
        if (strcmp(choice, command) == 0) return true;
    }
    return false;
}

// The quick-field name of the first "{@qf.NAME}" in `text`, blanks around the
// name dropped; empty when there is none or it is not usable.
std::string quickFieldName(const char *text) {
    static constexpr char kOpen[] = "{@qf.";
    static constexpr size_t kOpenLength = sizeof kOpen - 1;
    static constexpr size_t kNameMax = 99;
    const char *start = nullptr;
    for (const char *p = text; *p != '\0'; ++p) {
        if (strncasecmp(p, kOpen, kOpenLength) == 0) {
            start = p + kOpenLength;
            break;
        }
    }
    if (start == nullptr) return {};
    while (*start == ' ') ++start;
    const char *close = strchr(start, '}');
    if (close == nullptr) return {};
    const char *end = close;
    while (end > start && end[-1] == ' ') --end;
    const size_t length = static_cast<size_t>(end - start);
    if (length > kNameMax) return {};
    return std::string(start, length);
}

}  // namespace

FVPreset::FVPreset(FVParams *params, const char *category, const char *name)
    : category_(category), name_(name), propset_(::PropRead(category, nullptr)), params_(params) {
    getRemembered();
}

FVPreset::~FVPreset() = default;

PROPSET *FVPreset::masterSet() const {
    if (params_ == nullptr || params_->Master() == nullptr) return nullptr;
    return params_->Master()->propSet();
}

void FVPreset::takeEmptySet() { propset_ = ::PropRead(category_, nullptr); }

bool FVPreset::isTemplateKind() const {
    return strcmp(category_, "Preset_Photog") == 0 || strcmp(category_, "Preset_Content") == 0 ||
           strcmp(category_, "Preset_Rights") == 0;
}

const char *FVPreset::getRemembered() {
    getGlobalPropStr(category_, remembered_, sizeof remembered_);
    if (remembered_[0] == '\0') return preset_text::kDefaultName;
    return remembered_;
}

void FVPreset::setRemembered(const char *name) {
    // Only a usable set name is kept: the remembered name is read back as a
    // file name at the next start.
    if (name == nullptr || !PropNameIsValid(name)) name = preset_text::kDefaultName;
    setGlobalPropStr(category_, name);
}

void FVPreset::setNamedByMaster(const char *name) { namedByMaster_ = name != nullptr ? name : ""; }

bool FVPreset::switchPreset(const char *name) {
    if (name == nullptr) name = preset_text::kDefaultName;
    // The Master that links this set has just named it as unreadable: the
    // user hears of one file once.
    const bool alreadyNamed = !namedByMaster_.empty() && namedByMaster_ == name;
    namedByMaster_.clear();
    propset_.reset();
    std::string problem;
    propset_ = ::PropRead(category_, name, &problem);
    if (propset_) {
        // A damaged set keeps the values that could be read and its name, so
        // the choice stands and nothing is rewritten until the user saves or
        // chooses another; the file is named so the loss is not unseen, and
        // the alert says that its own values, not the defaults, are in force.
        if (!problem.empty())
            logfmt_alert("Can't read preset \"%s\" (%s). The values that could be read are used.", name,
                         problem.c_str());
        return true;
    }
    // A missing "Default" is the normal first start; one that is there but
    // cannot be read is named, or its settings would be lost unseen.
    if (alreadyNamed) {
        // Named by the Master already.
    } else if (!problem.empty()) {
        logfmt_alert("Can't read preset \"%s\" (%s). Default assumed.", name, problem.c_str());
    } else if (strcmp(name, preset_text::kDefaultName) != 0) {
        logfmt_alert("Can't read preset \"%s\". Default assumed.", name);
    }
    takeEmptySet();
    return false;
}

void FVPreset::copyPropsToMaster() {}

void FVPreset::copyPropsFromMaster() {}

const char *FVPreset::extensions(bool *) {
    logfmt_alert("FVPreset::extensions not implemented");
    return nullptr;
}

void FVPreset::setDefaults() {}

void FVPreset::cancelChanges() {
    propset_.reset();
    const std::string remembered = getRemembered();
    propset_ = ::PropRead(category_, remembered.c_str());
    if (!propset_ && remembered == preset_text::kDefaultName) takeEmptySet();
}

void FVPreset::resetToDefaults() {
    if (!propset_) return;
    const std::optional<std::string> setname = propset_->setname;
    takeEmptySet();
    propset_->setname = setname;
    // The store writes only a changed set: without this mark the next Save
    // would report success and keep the old file.
    propset_->dirty = true;
}

const char *FVPreset::enumStart() {
    enumCount_ = ::PropSetCount(category_);
    enumIndex_ = 0;
    return enumNext();
}

const char *FVPreset::enumNext() {
    enumName_.clear();
    if (enumIndex_ >= enumCount_) return nullptr;
    std::optional<std::string> setname;
    ::PropSetGet(category_, enumIndex_++, setname);
    if (!setname) return nullptr;
    enumName_ = std::move(*setname);
    return enumName_.c_str();
}

bool FVPreset::doNotChange(const char *choice) {
    if (choice != nullptr && isCommand(choice)) return false;
    if (!dirty_) return false;
    return confirmDialog("You have one or more unsaved presets. OK to lose settings?") == 0;
}

bool FVPreset::qfScan() {
    if (!propset_ || params_ == nullptr) return true;
    for (const auto &prop : propset_->props) {
        const PROPVAL &first = *prop->values.front();
        if (first.type != PROPVAL::TYPE_STRING) continue;
        const std::string label = quickFieldName(first.strval.c_str());
        if (label.empty()) continue;
        if (!params_->qfAdd(label.c_str())) return false;
    }
    return true;
}

int FVPreset::PropGetInt(const char *name, int index, int dflt) {
    if (!propset_) {
        logfmt_alert("Preset error - not initialized (FVParam-9)");
        return 0;
    }
    return ::PropGetInt(propset_.get(), name, index, dflt);
}

const char *FVPreset::PropGetStr(const char *name, int index, const char *dflt) {
    if (!propset_) {
        logfmt_alert("Preset error - not initialized (FVParam-10)");
        return nullptr;
    }
    return ::PropGetStr(propset_.get(), name, index, dflt);
}

bool FVPreset::PropPutInt(const char *name, int index, int value) {
    if (!propset_) {
        logfmt_alert("Preset error - not initialized (FVParam-11)");
        return false;
    }
    return ::PropPutInt(propset_.get(), name, index, value);
}

bool FVPreset::PropPutStr(const char *name, int index, const char *value) {
    if (!propset_) {
        logfmt_alert("Preset error - not initialized (FVParam-12)");
        return false;
    }
    return ::PropPutStr(propset_.get(), name, index, value);
}

bool FVPreset::PropPutMRU(const char *name, const char *value) {
    if (!propset_) {
        logfmt_alert("Preset error - not initialized (FVParam-15)");
        return false;
    }
    return ::PropPutMRU(propset_.get(), name, value);
}

int FVPreset::PropCount(const char *name) {
    if (!propset_) {
        logfmt_alert("Preset error - not initialized (FVParam-16)");
        return 0;
    }
    return ::PropCount(propset_.get(), name);
}

void FVPreset::PropDelete(const char *name) {
    if (!propset_) {
        logfmt_alert("Preset error - not initialized (FVParam-17)");
        return;
    }
    ::PropDelete(propset_.get(), name);
}
