// Presets: named sets of settings of one kind, each kept as one set of the
// property store. FVParams owns one preset object of each of the eight kinds;
// each holds the set currently chosen for its kind.
//
// The ingestion reads only the Master. The Master names one Destination, File
// Handling, Metadata and Keywords set and holds a copy of their keys; choosing
// or saving one of those kinds copies its keys into the Master.
#pragma once

#include "share/util/proper.h"

#include <string>

class FVParams;

class FVPreset {
public:
    // Texts a popup hands to doDropDown besides set names.
    static constexpr const char *kNew = "New...";
    static constexpr const char *kSet = "Set...";
    static constexpr const char *kSave = "Save";
    static constexpr const char *kSaveAs = "Save As...";
    static constexpr const char *kRename = "Rename...";
    static constexpr const char *kDelete = "Delete";
    static constexpr int kRememberedMax = 200;

    FVPreset(const FVPreset &) = delete;
    FVPreset &operator=(const FVPreset &) = delete;

    // Collects the quick-field names used by the set's texts into the owner.
    virtual bool qfScan();
    virtual ~FVPreset();
    // Performs a popup choice: a command or a set name. `changed` comes back
    // true when the popup must be rebuilt. False only after an alert.
    virtual bool doDropDown(const char *choice, bool *changed);
    // The kind's values between this set and the Master's copies of them.
    virtual void copyPropsToMaster();
    virtual void copyPropsFromMaster();
    // The extension filter in force (Master only): the list text, with
    // `include` telling include from exclude mode.
    virtual const char *extensions(bool *include);
    virtual void setDefaults();
    // Replaces the current set by the set `name` ("Default" when null). On
    // failure alerts, takes an empty unnamed set and returns false. A damaged
    // set file is named in the same alert; the values it still holds are
    // taken and the switch succeeds.
    virtual bool switchPreset(const char *name);
    // The Master's switch named the set `name` of this kind as unreadable;
    // the switch of this kind to that set which follows does not name it
    // again. Any switch forgets it.
    void setNamedByMaster(const char *name);

    // The remembered set name of the kind (a user default named after the
    // category); "Default" when nothing is stored.
    const char *getRemembered();
    void setRemembered(const char *name);

    // Discards the current set and reads the remembered one again.
    void cancelChanges();
    // Empties the set, keeping its name (if any), and marks it changed so that
    // the next save writes it; callers then apply setDefaults.
    void resetToDefaults();

    // Walks the set names of the category. A returned name is valid until the
    // next call.
    const char *enumStart();
    const char *enumNext();

    // True when the user declined to lose unsaved changes for this choice.
    bool doNotChange(const char *choice);
    // True when the current set may be saved under `setname`: no other set of
    // the kind holds that name, or the user agreed to replace it (the
    // question defaults to No). Every save under a new name asks this first.
    bool mayTakeName(const char *setname);

    // Values of the current set; each alerts when the preset has no set.
    int PropGetInt(const char *name, int index, int dflt);
    const char *PropGetStr(const char *name, int index, const char *dflt);
    bool PropPutInt(const char *name, int index, int value);
    bool PropPutStr(const char *name, int index, const char *value);
    bool PropPutMRU(const char *name, const char *value);
    int PropCount(const char *name);
    void PropDelete(const char *name);

    const char *category() const { return category_; }
    const char *name() const { return name_; }
    PROPSET *propSet() const { return propset_.get(); }
    // Replaces the current set (editors that read or make a set themselves).
    void takePropSet(PropSetPtr set) { propset_ = std::move(set); }
    bool isDirty() const { return dirty_; }
    void setDirty(bool dirty) { dirty_ = dirty; }
    FVParams *params() const { return params_; }

protected:
    FVPreset(FVParams *params, const char *category, const char *name);

    // The Master of the owner, or null.
    PROPSET *masterSet() const;
    void takeEmptySet();
    bool isTemplateKind() const;

private:
    bool saveUnder(const char *setname, const char *failure, bool *changed);
    bool saveAs(bool *changed);
    bool renameSet(bool *changed);
    bool deleteSet(bool *changed);
    void openTemplateEditor();

    const char *category_;
    const char *name_;
    PropSetPtr propset_;
    int enumCount_ = 0;
    int enumIndex_ = 0;
    std::string enumName_;
    char remembered_[kRememberedMax + 1] = "";
    std::string namedByMaster_;
    bool dirty_ = false;
    FVParams *params_;
};

class FVPreset_Master : public FVPreset {
public:
    explicit FVPreset_Master(FVParams *params);
    const char *extensions(bool *include) override;
    // Switches the Master's own set, then merges in the Destination, File
    // Handling, Metadata and Keywords sets it names.
    bool switchPreset(const char *name) override;
};

class FVPreset_Destination : public FVPreset {
public:
    explicit FVPreset_Destination(FVParams *params);
    bool doDropDown(const char *choice, bool *changed) override;
    void copyPropsToMaster() override;
    void copyPropsFromMaster() override;
};

class FVPreset_File : public FVPreset {
public:
    explicit FVPreset_File(FVParams *params);
    bool doDropDown(const char *choice, bool *changed) override;
    void copyPropsToMaster() override;
    void copyPropsFromMaster() override;
};

class FVPreset_Meta : public FVPreset {
public:
    explicit FVPreset_Meta(FVParams *params);
    bool doDropDown(const char *choice, bool *changed) override;
};

class FVPreset_Photog : public FVPreset {
public:
    explicit FVPreset_Photog(FVParams *params);
};

class FVPreset_Content : public FVPreset {
public:
    explicit FVPreset_Content(FVParams *params);
    void setDefaults() override;
};

class FVPreset_Rights : public FVPreset {
public:
    explicit FVPreset_Rights(FVParams *params);
};

class FVPreset_Keywords : public FVPreset {
public:
    explicit FVPreset_Keywords(FVParams *params);
    bool doDropDown(const char *choice, bool *changed) override;
};
