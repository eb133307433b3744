// The eight preset kinds and the linking of the Master to the Destination, File
// Handling, Metadata and Keywords sets it names.
#include "share/FVP/presets/FVPreset.h"

#include "share/FVP/presets/FVParams.h"
#include "share/FVP/presets/FVPresetKeys.h"
#include "share/util/logfmt.h"

#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

// Ties a linked kind to the Master. The category must equal the one the kind's constructor passes,
// since linkedPresetOf compares them, and the masterKey must equal the one its doDropDown writes.
struct LinkedKind {
    const char *category;
    const char *masterKey;  // the Master's key naming the linked set
};

constexpr LinkedKind kLinkedKinds[] = {
    {"Preset_Destination", "PresetDestination"},
    {"Preset_File", "PresetFile"},
    {"Preset_Meta", "PresetMeta"},
    {"Preset_Keywords", "PresetKeywords"},
};

// Copies each key, read with its default, keeping its type.
void copyKeys(const PROPSET *from, PROPSET *to, std::span<const PresetKey> keys) {
    // Either set may be missing, as when the owner has no Master; the copy is then skipped without
    // an alert.
    if (from == nullptr || to == nullptr) return;
    for (const PresetKey &key : keys) {
        if (key.isInt) {
            PropPutInt(to, key.key, 0, PropGetInt(from, key.key, 0, key.intDefault));
        } else {
            PropPutStr(to, key.key, 0, PropGetStr(from, key.key, 0, key.textDefault));
        }
    }
}

// The values of a list property from index 0 up to the first absent or empty one.
std::vector<std::string> listUntilEmpty(const PROPSET *set, const char *key) {
    std::vector<std::string> values;
    for (int i = 0;; ++i) {
        const char *value = PropGetStr(set, key, i, nullptr);
        // An empty value ends the list like an absent one: "A", "", "B" yields only "A".
        if (value == nullptr || value[0] == '\0') break;
        values.emplace_back(value);
    }
    return values;
}

// Writes the list at the same indices; further values of `to` stay.
void copyExtensions(const PROPSET *from, PROPSET *to) {
    if (from == nullptr || to == nullptr) return;
    // The source is read in full before anything is written. An empty source list therefore writes
    // nothing at all.
    const std::vector<std::string> values = listUntilEmpty(from, preset_text::kExtensionsKey);
    for (size_t i = 0; i < values.size(); ++i) {
        PropPutStr(to, preset_text::kExtensionsKey, static_cast<int>(i), values[i].c_str());
    }
}

// Replaces the vocabulary of `to` by that of `from`. Without check marks every
// line gets a blank in place of its check mark (the third character).
void replaceVocabulary(const PROPSET *from, PROPSET *to, bool keepCheckMarks) {
    if (from == nullptr || to == nullptr) return;
    // The lines are copied out before the delete, so they survive even if both arguments are the
    // same set.
    const std::vector<std::string> lines = listUntilEmpty(from, preset_text::kVocabularyKey);
    PropDelete(to, preset_text::kVocabularyKey);
    for (std::string line : lines) {
        // Works on a copy of the line, so the source keeps its marks. "--xDog" becomes "-- Dog"; a
        // line under three characters has no mark position and passes unchanged.
        if (!keepCheckMarks && line.size() >= 3) line[2] = ' ';
        PropPutStr(to, preset_text::kVocabularyKey, -1, line.c_str());
    }
}

// A set's "Vocabulary" values and its changed mark, to be put back.
class VocabularySnapshot {
public:
    // Needs a non-null set. The values are copied with their types, so deleting the property later
    // does not touch them.
    explicit VocabularySnapshot(const PROPSET *set) : dirty_(set->dirty) {
        if (const PROP *prop = PropFind(set, preset_text::kVocabularyKey)) {
            for (const auto &value : prop->values) values_.push_back(*value);
        }
    }
    // Puts back every stored value, empty ones included, unlike listUntilEmpty. The changed mark
    // is written last so that it overrides whatever the calls before it did to it.
    void restore(PROPSET *set) const {
        PropDelete(set, preset_text::kVocabularyKey);
        for (const PROPVAL &value : values_) {
            if (value.type == PROPVAL::TYPE_INT) {
                PropPutInt(set, preset_text::kVocabularyKey, -1, value.v);
            } else {
                PropPutStr(set, preset_text::kVocabularyKey, -1, value.strval.c_str());
            }
        }
        set->dirty = dirty_;
    }

private:
    std::vector<PROPVAL> values_;
    bool dirty_;
};

// Rename is not listed, but for an unnamed set the base class turns it into a virtual doDropDown
// with "Save As...", which enters the kind's override again and is recognised here.
bool isSaveCommand(const char *choice) {
    return choice != nullptr && (strcmp(choice, FVPreset::kSave) == 0 || strcmp(choice, FVPreset::kSaveAs) == 0);
}

// The owner's preset of a linked kind, or null.
FVPreset *linkedPresetOf(FVParams *params, const char *category) {
    if (params == nullptr) return nullptr;
    for (FVPreset *preset : {params->Destination(), params->File(), params->Meta(), params->Keywords()})
        if (preset != nullptr && strcmp(preset->category(), category) == 0) return preset;
    return nullptr;
}

void rememberInMaster(PROPSET *master, const char *masterKey, const char *remembered) {
    if (master != nullptr) PropPutStr(master, masterKey, 0, remembered);
}

}  // namespace

// ---- Master -----------------------------------------------------------------

FVPreset_Master::FVPreset_Master(FVParams *params) : FVPreset(params, "Preset_Master", "Master") {}

// Relies on "Include: " and "Exclude: " both being nine characters long. "Include: JPG" gives
// include mode and "JPG"; the default text gives exclude mode and the list from "BC" on. A text
// shorter than nine characters gives exclude mode with an empty list. The result points into the
// stored text and is no copy.
const char *FVPreset_Master::extensions(bool *include) {
    bool includeMode = false;
    const char *list = "";
    const char *filter = PropGetStr(preset_text::kExtensionsKey, 0, preset_text::kDefaultExtensions);
    const size_t prefixLength = strlen(preset_text::kIncludePrefix);
    if (filter != nullptr && strlen(filter) >= prefixLength) {
        includeMode = strncmp(filter, preset_text::kIncludePrefix, prefixLength) == 0;
        list = filter + prefixLength;
    }
    if (include != nullptr) *include = includeMode;
    return list;
}

// Merging goes on even when the Master's own switch failed, since that leaves an empty set in
// place. The return value tells only about the Master's own set; trouble with a linked set is
// alerted but does not change it.
bool FVPreset_Master::switchPreset(const char *name) {
    const bool switched = FVPreset::switchPreset(name);
    // The vocabulary that came with the Master's own set is dropped before the loop, so the list
    // comes from the linked sets alone.
    PROPSET *master = propSet();
    ::PropDelete(master, preset_text::kVocabularyKey);
    for (const LinkedKind &kind : kLinkedKinds) {
        const char *linkedName = ::PropGetStr(master, kind.masterKey, 0, preset_text::kDefaultName);
        const std::string setname = linkedName != nullptr ? linkedName : preset_text::kDefaultName;
        FVPreset *linkedPreset = linkedPresetOf(params(), kind.category);
        // Clears the note of an earlier switch, so that a name is noted only if this pass has
        // alerted about it.
        if (linkedPreset != nullptr) linkedPreset->setNamedByMaster(nullptr);
        std::string problem;
        PropSetPtr linked = PropRead(kind.category, setname.c_str(), &problem);
        if (!linked) {
            // Three cases: a set with a reported problem and a missing set other than Default are
            // both alerted, while a missing Default with no problem stays silent and unnoted.
            bool named = true;
            if (!problem.empty()) {
                logfmt_alert("Preset error - can't read preset \"%s\" (%s) (FVParam-18)", setname.c_str(),
                             problem.c_str());
            } else if (setname != preset_text::kDefaultName) {
                logfmt_alert("Preset error - can't read preset \"%s\" (FVParam-18)", setname.c_str());
            } else {
                named = false;
            }
            if (named && linkedPreset != nullptr) linkedPreset->setNamedByMaster(setname.c_str());
            // The Master keeps its own copies of this kind's keys, and the remaining kinds are
            // still merged.
            continue;
        }
        // A damaged linked set still gives the values it holds; the kind's
        // own switch, which follows, names its file.
        ::PropCopyAll(master, linked.get());
    }
    return switched;
}

// ---- Destination --------------------------------------------------------------

FVPreset_Destination::FVPreset_Destination(FVParams *params)
    : FVPreset(params, "Preset_Destination", "Destination") {}

// For a save, the Master's values are pulled into the set first, so what gets written is what the
// Master holds. After a cancelled "Save As..." the copy back below returns those same values.
bool FVPreset_Destination::doDropDown(const char *choice, bool *changed) {
    if (isSaveCommand(choice)) copyPropsFromMaster();
    if (!FVPreset::doDropDown(choice, changed)) return false;
    // Read after the base call, which may have changed the remembered name; deleting a set, for
    // example, makes it "Default".
    rememberInMaster(masterSet(), "PresetDestination", getRemembered());
    // Also runs after a switch that failed and left an empty set; the Master then receives the
    // table defaults, such as "300" for PartitionSize.
    copyPropsToMaster();
    return true;
}

void FVPreset_Destination::copyPropsToMaster() { copyKeys(propSet(), masterSet(), destinationKeys()); }

void FVPreset_Destination::copyPropsFromMaster() { copyKeys(masterSet(), propSet(), destinationKeys()); }

// ---- File Handling ------------------------------------------------------------

FVPreset_File::FVPreset_File(FVParams *params) : FVPreset(params, "Preset_File", "File Handling") {}

// Same order as for Destination: pull from the Master before a save, then record the name, then
// push the values back.
bool FVPreset_File::doDropDown(const char *choice, bool *changed) {
    if (isSaveCommand(choice)) copyPropsFromMaster();
    if (!FVPreset::doDropDown(choice, changed)) return false;
    rememberInMaster(masterSet(), "PresetFile", getRemembered());
    copyPropsToMaster();
    return true;
}

void FVPreset_File::copyPropsToMaster() {
    copyKeys(propSet(), masterSet(), fileKeys());
    copyExtensions(propSet(), masterSet());
}

void FVPreset_File::copyPropsFromMaster() {
    copyKeys(masterSet(), propSet(), fileKeys());
    copyExtensions(masterSet(), propSet());
}

// ---- Metadata -----------------------------------------------------------------

FVPreset_Meta::FVPreset_Meta(FVParams *params) : FVPreset(params, "Preset_Meta", "Metadata") {}

// This kind has no copyProps overrides, so both copies are made here directly from the metaKeys
// table.
bool FVPreset_Meta::doDropDown(const char *choice, bool *changed) {
    if (isSaveCommand(choice)) copyKeys(masterSet(), propSet(), metaKeys());
    if (!FVPreset::doDropDown(choice, changed)) return false;
    rememberInMaster(masterSet(), "PresetMeta", getRemembered());
    copyKeys(propSet(), masterSet(), metaKeys());
    return true;
}

// ---- Photographer, Content, Rights ----------------------------------------------

FVPreset_Photog::FVPreset_Photog(FVParams *params) : FVPreset(params, "Preset_Photog", "Photographer") {}

// Within the constructor this call reaches this class's own setDefaults. The base must have a set
// by then, because PropPutStr alerts without one.
FVPreset_Content::FVPreset_Content(FVParams *params) : FVPreset(params, "Preset_Content", "Content") {
    setDefaults();
}

// The values are macro texts. In CatalogSets and Keywords the "</rdf:li><rdf:li>" closes one RDF
// list item and opens the next, so the existing value and the added one become separate items.
void FVPreset_Content::setDefaults() {
    static constexpr struct {
        const char *key;
        const char *value;
    } kDefaults[] = {
        {"JobIdentifier", "{@QF.job}"},
        {"Location", "{@QF.location}"},
        {"Caption", "{@QF.subject}"},
        {"CatalogSets", "{@CatalogSets}</rdf:li><rdf:li>{@client.name}|{@project.name}"},
        {"Keywords", "{@Keywords}</rdf:li><rdf:li>{@IPTCcontent.keywords}"},
        {"DateCreated", "{@datetimeany,1,4}-{@datetimeany,5,2}-{@datetimeany,7,2}"},
    };
    for (const auto &entry : kDefaults) PropPutStr(entry.key, 0, entry.value);
}

FVPreset_Rights::FVPreset_Rights(FVParams *params) : FVPreset(params, "Preset_Rights", "Rights") {}

// ---- Keywords -----------------------------------------------------------------

FVPreset_Keywords::FVPreset_Keywords(FVParams *params) : FVPreset(params, "Preset_Keywords", "Keywords") {}

bool FVPreset_Keywords::doDropDown(const char *choice, bool *changed) {
    bool ignored = false;
    // Unlike the other kinds, this override reads the flag itself after the base call, so a null
    // pointer has to be replaced here.
    if (changed == nullptr) changed = &ignored;
    std::optional<VocabularySnapshot> before;
    if (isSaveCommand(choice) && propSet() != nullptr) {
        const bool keepCheckMarks = confirmDialog("Include checkmarks in preset?") != 0;
        // Must be taken before the next line overwrites the set's list with the Master's.
        before = VocabularySnapshot(propSet());
        replaceVocabulary(masterSet(), propSet(), keepCheckMarks);
    }
    if (!FVPreset::doDropDown(choice, changed)) return false;
    // The flag alone is not enough: switching to another set also leaves it false, but takes no
    // snapshot and must go on to update the Master. Keeping an existing set instead of replacing
    // it ends here too.
    if (before && !*changed) {
        // "Save As..." was cancelled: nothing was saved, so the set keeps its
        // own list and the Master keeps its check marks.
        before->restore(propSet());
        return true;
    }
    rememberInMaster(masterSet(), "PresetKeywords", getRemembered());
    // Marks are kept because the choice was already applied to the set: if the user declined them,
    // the blanks now reach the Master as well.
    replaceVocabulary(propSet(), masterSet(), true);
    return true;
}
