// What a choice in a preset popup does: switch to a set, or save, save as,
// rename or delete the current one, with the name prompt and confirmations
// going through the shell services.
#include "share/FVP/presets/FVPreset.h"

#include "share/FVP/presets/FVPresetKeys.h"
#include "share/shell/shell.h"
#include "share/util/logfmt.h"

#include <cstring>
#include <string>

#include <sys/stat.h>

namespace {

bool hasName(const PROPSET *set) { return set->setname && !set->setname->empty(); }

// True when both paths name one file. Texts are not enough: on a file system
// that ignores case "Portrait" and "portrait" are the same file.
bool sameFile(const std::string &a, const std::string &b) {
    struct stat first, second;
    if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool entryExists(const std::string &path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// Asks for a set name; false when the user cancelled.
bool askName(std::string &name) {
    char buffer[FVPreset::kRememberedMax + 1] = "";
    if (getPresetName(buffer, sizeof buffer) == 0) return false;
    name = buffer;
    return true;
}

}  // namespace

void FVPreset::openTemplateEditor() {
    if (strcmp(category_, "Preset_Photog") == 0) {
        showPresetPhotographerDialog(this, 0, 0);
    } else if (strcmp(category_, "Preset_Content") == 0) {
        showPresetContentDialog(this, 0, 0);
    } else if (strcmp(category_, "Preset_Rights") == 0) {
        showPresetRightsDialog(this, 0, 0);
    }
}

bool FVPreset::mayTakeName(const char *setname) {
    // A refused name is no other set's: the save itself fails and says so.
    if (setname == nullptr || !PropNameIsValid(setname)) return true;
    const std::string target = PropSetPath(category_, setname);
    if (!entryExists(target)) return true;
    // Saving a set onto its own file is a plain save.
    if (propset_ && hasName(propset_.get()) && sameFile(PropSetPath(category_, propset_->setname->c_str()), target))
        return true;
    const std::string question = std::string("A preset named ") + setname + " already exists. Replace it?";
    return ShowConfirmReplaceDialog(question.c_str()) != 0;
}

// Saves the current set under `setname` and remembers it; a refused name fails
// like any other save. When another set holds the name and the user keeps it,
// nothing is written, `changed` becomes false and the command ends handled.
bool FVPreset::saveUnder(const char *setname, const char *failure, bool *changed) {
    if (!mayTakeName(setname)) {
        *changed = false;
        return true;
    }
    if (!::PropSaveAs(propset_.get(), setname)) {
        logfmt_alert("%s", failure);
        return false;
    }
    setRemembered(setname);
    return true;
}

bool FVPreset::saveAs(bool *changed) {
    std::string setname;
    if (!askName(setname)) {
        *changed = false;
        return true;
    }
    return saveUnder(setname.c_str(), "Preset error - unable to save (FVParam-6)", changed);
}

bool FVPreset::renameSet(bool *changed) {
    const std::string oldName = *propset_->setname;
    std::string newName;
    if (!askName(newName)) {
        *changed = false;
        return true;
    }
    if (!saveUnder(newName.c_str(), "Preset error - unable to save (FVParam-7)", changed)) return false;
    // Kept by the user: the old set stays as it was.
    if (!*changed) return true;
    if (oldName != newName) {
        const std::string oldPath = PropSetPath(category_, oldName.c_str());
        const std::string newPath = PropSetPath(category_, newName.c_str());
        if (!sameFile(oldPath, newPath)) ::PropSetDelete(category_, oldName.c_str());
    }
    return true;
}

bool FVPreset::deleteSet(bool *changed) {
    const std::string oldName = *propset_->setname;
    if (confirmDialog("OK to delete preset \"%s\"?", oldName.c_str()) == 0) {
        *changed = false;
        return true;
    }
    takeEmptySet();
    setDefaults();
    ::PropSetDelete(category_, oldName.c_str());
    setRemembered(preset_text::kDefaultName);
    return true;
}

bool FVPreset::doDropDown(const char *choice, bool *changed) {
    bool ignored = false;
    if (changed == nullptr) changed = &ignored;
    *changed = true;
    if (!propset_) {
        logfmt_alert("Preset error - not initialized (FVParam-3)");
        return false;
    }
    if (choice == nullptr || choice[0] == '\0') return true;

    if (strcmp(choice, kNew) == 0 || strcmp(choice, kSet) == 0) {
        openTemplateEditor();
        return true;
    }
    if (strcmp(choice, kSave) == 0) {
        if (hasName(propset_.get())) {
            if (!::PropSave(propset_.get())) {
                logfmt_alert("Preset error - unable to save (FVParam-5)");
                return false;
            }
            setRemembered(propset_->setname->c_str());
            return true;
        }
        return saveUnder(preset_text::kDefaultName, "Preset error - unable to save (FVParam-4)", changed);
    }
    if (strcmp(choice, kSaveAs) == 0) return saveAs(changed);
    if (strcmp(choice, kRename) == 0) {
        // An unnamed set is given its first name through the kind's own
        // command, so that a linked kind also updates the Master.
        if (!hasName(propset_.get())) return doDropDown(kSaveAs, changed);
        return renameSet(changed);
    }
    if (strcmp(choice, kDelete) == 0) {
        if (hasName(propset_.get()) && *propset_->setname != preset_text::kDefaultName) return deleteSet(changed);
        ShowAlert("Can't delete Default preset.");
        return true;
    }

    *changed = false;
    if (switchPreset(choice)) {
        setRemembered(choice);
    } else if (!PropNameIsValid(choice) || !entryExists(PropSetPath(category_, choice))) {
        // A set that is gone gives way to Default. One that is there but
        // cannot be read stays the choice, so nothing the user chose is
        // forgotten before the file is mended or another set is chosen.
        setRemembered(preset_text::kDefaultName);
    }
    return true;
}
