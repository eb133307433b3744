/*
 * Exercises preset sets from the file on disk through FVPreset to the Master that FVParams holds.
 * Tests write set files with SetFileBuilder, switch to them or run a drop-down command, then check
 * the set in memory, the saved file, the remembered name and the host's alerts. The Master refers
 * to sets of other kinds through properties such as PresetDestination: switching the Master merges
 * them in, and saving a linked kind takes the Master's values and writes the link back. Answers to
 * prompts must be queued on the host before the command that asks, since an unanswered name prompt
 * counts as cancelled.
 */
#include "share/FVP/presets/FVParams.h"
#include "share/FVP/presets/FVPreset.h"

#include "share/shell/shell.h"
#include "tests/support/stored_entry.h"
#include "tests/support/preset_env.h"
#include "tests/support/setfile_builder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Strings = std::vector<std::string>;

// env_ is declared before params_, so the environment is in place when the constructor builds
// FVParams and is destroyed after it.
class PresetTest : public ::testing::Test {
protected:
    PresetTest() : params_(std::make_unique<FVParams>()) {}

    FVPreset &master() { return *params_->Master(); }
    // Meant for text properties: PropGetStr gives null for an integer, which could not be made
    // into a string.
    static Strings values(FVPreset &preset, const char *key) {
        Strings out;
        for (int i = 0; i < preset.PropCount(key); ++i) out.emplace_back(preset.PropGetStr(key, i, ""));
        return out;
    }
    static std::string text(FVPreset &preset, const char *key) {
        // Three outcomes are kept apart: the text, <absent> through the default, and null for a
        // property that is there as an integer.
        const char *v = preset.PropGetStr(key, 0, "<absent>");
        return v != nullptr ? v : "<int>";
    }

    PresetEnvironment env_;
    std::unique_ptr<FVParams> params_;
};

// ---- Master and its linked sets -------------------------------------------------

TEST_F(PresetTest, MasterSwitchMergesTheLinkedSetsOverItsOwnCopies) {
    // Only the Destination is named, so for File and Keywords the sets called Default are merged.
    // Travel has a PrimaryFolder but no BackupFolder, which leaves the Master its own backup
    // folder.
    SetFileBuilder()
        .header()
        .line("PresetDestination", "Travel")
        .line("PrimaryFolder", "/master/primary")
        .line("BackupFolder", "/master/backup")
        .line("Vocabulary", "01  Stale")
        .writeTo(env_.root(), "Preset_Master", "Studio");
    SetFileBuilder().header().line("PrimaryFolder", "/pics/travel").writeTo(env_.root(), "Preset_Destination", "Travel");
    SetFileBuilder().header().line("NameFormat", "{@filename}").writeTo(env_.root(), "Preset_File", "Default");
    SetFileBuilder()
        .header()
        .line("Vocabulary", "01* Places")
        .line("Vocabulary", "02  Paris")
        .writeTo(env_.root(), "Preset_Keywords", "Default");

    EXPECT_TRUE(master().switchPreset("Studio"));
    EXPECT_EQ(env_.host.alerts(), Strings{});  // the missing Default Metadata set is no error
    EXPECT_EQ(text(master(), "PrimaryFolder"), "/pics/travel");
    EXPECT_EQ(text(master(), "BackupFolder"), "/master/backup");
    EXPECT_EQ(text(master(), "NameFormat"), "{@filename}");
    // A list is replaced as a whole: the Master's stale entry does not survive beside the two from
    // the set.
    EXPECT_EQ(values(master(), "Vocabulary"), (Strings{"01* Places", "02  Paris"}));
}

TEST_F(PresetTest, MasterNamingUnreadableSetsAlertsAndKeepsItsOwnValues) {
    // The second name would lead to the very file written here if it were followed as a path, yet
    // it is refused like a missing set. The unreadable links do not fail the switch, and a missing
    // Default Keywords set raises no alert.
    SetFileBuilder()
        .header()
        .line("PresetDestination", "Gone")
        .line("PresetMeta", "../Preset_Master/Studio")
        .line("PresetKeywords", "Default")
        .line("PrimaryFolder", "/master/primary")
        .line("Vocabulary", "01  Own")
        .writeTo(env_.root(), "Preset_Master", "Studio");

    EXPECT_TRUE(master().switchPreset("Studio"));
    EXPECT_EQ(env_.host.alerts(),
              (Strings{"Preset error - can't read preset \"Gone\" (FVParam-18)",
                       "Preset error - can't read preset \"../Preset_Master/Studio\" (FVParam-18)"}));
    EXPECT_EQ(text(master(), "PrimaryFolder"), "/master/primary");
    EXPECT_EQ(master().PropCount("Vocabulary"), 0);  // only a Keywords set brings one
}

// A Default Destination set that is there but cannot be read (what stands in
// its place never holds the read) is named with its path and the reason
// before its defaults are used, once: by the Master that links it, and not
// again by the kind's own switch that follows.
TEST_F(PresetTest, ADefaultSetThatCannotBeReadIsNamedBeforeItsDefaultsAreUsed) {
    struct Case {
        const char *what;
        StoredEntry entry;
        const char *reason;
    };
    const Case cases[] = {{"fifo", StoredEntry::Fifo, "not a regular file"},
                          {"folder", StoredEntry::Folder, "a folder, not a file"},
                          {"unreadable", StoredEntry::Unreadable, "Permission denied"}};
    SetFileBuilder().header().line("PrimaryFolder", "/master/primary").writeTo(env_.root(), "Preset_Master", "Studio");
    // The unreadable case reads as an ordinary user, who may pass through
    // the folders.
    for (const std::string &folder : {env_.temp.path(), env_.root(), env_.root() + "/Preset_Master"})
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    // The category folder is made by hand because no set is written into it; the entry under test
    // takes the place of the Default file.
    ASSERT_EQ(mkdir((env_.root() + "/Preset_Destination").c_str(), 0755), 0);
    const std::string path = env_.setPath("Preset_Destination", "Default");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(makeStoredEntry(path, c.entry));
        // The host gathers alerts across the rows, so only those added by this row are compared
        // below.
        const size_t alertsBefore = env_.host.alerts().size();
        const bool waited = readWaited(path, c.entry, [&] {
            // Both switches run before the alerts are compared, which is how the single alert is
            // shown to be enough for the two. The Master's switch succeeds without the set, the
            // kind's own reports failure.
            EXPECT_TRUE(master().switchPreset("Studio"));
            EXPECT_FALSE(params_->Destination()->switchPreset("Default"));
        });

        EXPECT_FALSE(waited) << "the read waited on the FIFO";
        const std::string named = path + ": " + c.reason;
        const Strings alerts = env_.host.alerts();
        EXPECT_EQ(Strings(alerts.begin() + static_cast<long>(alertsBefore), alerts.end()),
                  (Strings{"Preset error - can't read preset \"Default\" (" + named + ") (FVParam-18)"}));
        EXPECT_EQ(text(master(), "PrimaryFolder"), "/master/primary");
        EXPECT_EQ(text(*params_->Destination(), "PrimaryFolder"), "<absent>");
        if (c.entry == StoredEntry::Folder) {
            rmdir(path.c_str());
        } else {
            unlink(path.c_str());
        }
    }
}

TEST_F(PresetTest, RememberedNamesSurviveARestart) {
    env_.host.answerPresetName("Travel");
    master().PropPutStr("PrimaryFolder", 0, "/pics/travel");
    // The Destination is saved first, so the Master already holds the link to Travel when it is
    // itself written as Studio; the last checks rely on that link being in the file.
    ASSERT_TRUE(params_->Destination()->doDropDown(FVPreset::kSaveAs, nullptr));
    env_.host.answerPresetName("Studio");
    ASSERT_TRUE(master().doDropDown(FVPreset::kSaveAs, nullptr));

    // FVParams is destroyed before the restart and built anew after it, so what is seen next can
    // come only from stored state.
    params_.reset();
    env_.restart();
    params_ = std::make_unique<FVParams>();
    EXPECT_STREQ(master().getRemembered(), "Studio");
    EXPECT_STREQ(params_->Destination()->getRemembered(), "Travel");
    EXPECT_STREQ(params_->File()->getRemembered(), "Default");
    EXPECT_EQ(text(master(), "PrimaryFolder"), "<absent>");  // nothing is read before the switch

    ASSERT_TRUE(master().switchPreset(master().getRemembered()));
    EXPECT_EQ(text(master(), "PresetDestination"), "Travel");
    EXPECT_EQ(text(master(), "PrimaryFolder"), "/pics/travel");
    EXPECT_EQ(env_.host.alerts(), Strings{});
}

TEST_F(PresetTest, RefusedRememberedNameFailsLikeAnUnreadableSet) {
    setGlobalPropStr("Preset_Meta", "../Preset_Master/Studio");
    // This set does exist and holds EnableMeta, so the count of 0 further down shows that the name
    // was refused and not followed.
    SetFileBuilder().header().line("EnableMeta", "0").writeTo(env_.root(), "Preset_Master", "Studio");
    params_ = std::make_unique<FVParams>();
    FVPreset &meta = *params_->Meta();

    EXPECT_FALSE(meta.switchPreset(meta.getRemembered()));
    EXPECT_EQ(env_.host.alerts(), Strings{"Can't read preset \"../Preset_Master/Studio\". Default assumed."});
    EXPECT_EQ(meta.PropCount("EnableMeta"), 0);

    // Nothing but a usable name is remembered.
    meta.setRemembered(".hidden");
    EXPECT_STREQ(meta.getRemembered(), "Default");
}

// ---- Preset commands -------------------------------------------------------------

TEST_F(PresetTest, SaveOfUnnamedDestinationWritesDefaultAndLinksTheMaster) {
    // The values go into the Master, not the Destination set; Save has to collect them from there
    // before it writes.
    master().PropPutStr("PrimaryFolder", 0, "/pics");
    master().PropPutInt("ShowFolderMacros", 0, 1);
    bool changed = false;
    EXPECT_TRUE(params_->Destination()->doDropDown(FVPreset::kSave, &changed));
    EXPECT_TRUE(changed);
    EXPECT_TRUE(env_.setExists("Preset_Destination", "Default"));
    EXPECT_STREQ(params_->Destination()->getRemembered(), "Default");
    EXPECT_EQ(text(master(), "PresetDestination"), "Default");
    EXPECT_EQ(env_.host.alerts(), Strings{});

    PropSetPtr saved = PropRead("Preset_Destination", "Default");
    ASSERT_TRUE(saved);
    // The saved set mixes three sources: the Master's text, its integer, which reads back from the
    // file as the text 1, and the kind's default for FolderFormat, which nobody set.
    EXPECT_STREQ(PropGetStr(saved.get(), "PrimaryFolder", 0, nullptr), "/pics");
    EXPECT_STREQ(PropGetStr(saved.get(), "ShowFolderMacros", 0, nullptr), "1");
    EXPECT_STREQ(PropGetStr(saved.get(), "FolderFormat", 0, nullptr),
                 "{@datetimeany,1,4}/{@datetimeany,5,2}/{@datetimeany,1,4}-{@datetimeany,5,2}-{@datetimeany,7,2}");
    // The integer goes back into the Master as an integer.
    EXPECT_EQ(master().PropGetStr("ShowFolderMacros", 0, "x"), nullptr);
    EXPECT_EQ(master().PropGetInt("ShowFolderMacros", 0, 0), 1);
}

TEST_F(PresetTest, SaveAsOfFileHandlingTakesTheMastersChangesAndItsFilterList) {
    master().PropPutInt("WantGPS", 0, 1);
    master().PropPutStr("ExtensionsMRU", 0, "Include: NEF");
    master().PropPutStr("ExtensionsMRU", 1, "");
    master().PropPutStr("ExtensionsMRU", 2, "Exclude: DB");

    // Starts as true so that the cancelled prompt has to clear it. Cancelling is no failure, so
    // the command still returns true and only changed tells that nothing was saved.
    bool changed = true;
    EXPECT_TRUE(params_->File()->doDropDown(FVPreset::kSaveAs, &changed));  // the prompt is cancelled
    EXPECT_FALSE(changed);
    EXPECT_EQ(PropSetCount("Preset_File"), 0);

    env_.host.answerPresetName("Fast");
    EXPECT_TRUE(params_->File()->doDropDown(FVPreset::kSaveAs, &changed));
    EXPECT_TRUE(changed);
    PropSetPtr saved = PropRead("Preset_File", "Fast");
    ASSERT_TRUE(saved);
    EXPECT_EQ(PropGetInt(saved.get(), "WantGPS", 0, 0), 1);
    // A File set keeps just the filter in use, the first of the Master's list, while the older
    // ones stay with the Master.
    EXPECT_EQ(PropCount(saved.get(), "ExtensionsMRU"), 1);
    EXPECT_STREQ(PropGetStr(saved.get(), "ExtensionsMRU", 0, nullptr), "Include: NEF");
    EXPECT_STREQ(params_->File()->getRemembered(), "Fast");
    EXPECT_EQ(text(master(), "PresetFile"), "Fast");
    // The Master's longer list keeps its further values.
    EXPECT_EQ(values(master(), "ExtensionsMRU"), (Strings{"Include: NEF", "", "Exclude: DB"}));
}

TEST_F(PresetTest, SaveFailuresAlertWithTheirCodeAndKeepTheRememberedName) {
    struct Case {
        const char *what;
        FVParams::Kind kind;
        const char *setname;      // the current set's name; null for unnamed
        bool blockCategory;       // the category folder cannot be written
        const char *choice;
        const char *answer;       // the name typed into the prompt
        const char *alert;
    };
    // The code in the alert names the command that failed: 4 for saving an unnamed set, 5 for a
    // named one, 6 for Save As and 7 for Rename. The rows with a blocked folder fail on writing,
    // the others on the name typed in.
    const Case cases[] = {
        {"Save unnamed", FVParams::kPhotographer, nullptr, true, FVPreset::kSave, nullptr,
         "Preset error - unable to save (FVParam-4)"},
        {"Save named", FVParams::kPhotographer, "Ann", true, FVPreset::kSave, nullptr,
         "Preset error - unable to save (FVParam-5)"},
        {"Save As climbing out", FVParams::kRights, nullptr, false, FVPreset::kSaveAs, "../evil",
         "Preset error - unable to save (FVParam-6)"},
        {"Save As hidden", FVParams::kMaster, nullptr, false, FVPreset::kSaveAs, ".hidden",
         "Preset error - unable to save (FVParam-6)"},
        {"Save As dot", FVParams::kFile, nullptr, false, FVPreset::kSaveAs, ".", "Preset error - unable to save (FVParam-6)"},
        {"Rename with slash", FVParams::kContent, "Job", false, FVPreset::kRename, "a/b",
         "Preset error - unable to save (FVParam-7)"},
        {"Rename with backslash", FVParams::kContent, "Job", false, FVPreset::kRename, "a\\b",
         "Preset error - unable to save (FVParam-7)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PresetEnvironment env;
        FVParams params;
        FVPreset &preset = *params.preset(c.kind);
        if (c.setname != nullptr && c.blockCategory) {
            // The name is given in memory only, because the category folder is about to be
            // replaced by a plain file and no set can be read from it.
            ASSERT_TRUE(PropSetName(preset.propSet(), c.setname));
            preset.setRemembered(c.setname);
        } else if (c.setname != nullptr) {
            SetFileBuilder().header().line("Creator", "x").writeTo(env.root(), preset.category(), c.setname);
            ASSERT_TRUE(preset.switchPreset(c.setname));
            preset.setRemembered(c.setname);
        }
        if (c.blockCategory) {
            env.temp.makeFolder("prefs");
            // A plain file stands where the category folder should be, so nothing can be written
            // beneath it.
            env.temp.write(std::string("prefs/") + preset.category(), "not a folder");
        }
        preset.PropPutStr("Creator", 0, "changed");
        if (c.answer != nullptr) env.host.answerPresetName(c.answer);
        const std::string rememberedBefore = preset.getRemembered();

        EXPECT_FALSE(preset.doDropDown(c.choice, nullptr));
        EXPECT_EQ(env.host.alerts(), Strings{c.alert});
        EXPECT_EQ(preset.getRemembered(), rememberedBefore);
        // Read as a path from prefs/Preset_Rights, ../evil would end up in prefs/evil; the folder
        // above is checked as well. An empty text means that no such file was written.
        EXPECT_EQ(TempFolder::read(env.temp.file("evil")), "");
        EXPECT_EQ(TempFolder::read(env.temp.file("prefs/evil")), "");
        if (c.setname != nullptr && !c.blockCategory) {
            EXPECT_TRUE(env.setExists(preset.category(), c.setname));
        }
    }
}

TEST_F(PresetTest, RenameMovesTheSetAndNeverDeletesTheFileItWrote) {
    FVPreset &content = *params_->Content();
    SetFileBuilder().header().line("Title", "t").writeTo(env_.root(), "Preset_Content", "Old");
    ASSERT_TRUE(content.switchPreset("Old"));

    env_.host.answerPresetName("Old");  // to its own name: saved, nothing deleted
    // Renaming saves under the new name and removes the old file, so with equal names the removal
    // would take the file just written.
    EXPECT_TRUE(content.doDropDown(FVPreset::kRename, nullptr));
    EXPECT_TRUE(env_.setExists("Preset_Content", "Old"));

    env_.host.answerPresetName("New");
    bool changed = false;
    EXPECT_TRUE(content.doDropDown(FVPreset::kRename, &changed));
    EXPECT_TRUE(changed);
    EXPECT_FALSE(env_.setExists("Preset_Content", "Old"));
    EXPECT_TRUE(env_.setExists("Preset_Content", "New"));
    EXPECT_STREQ(content.getRemembered(), "New");

    // A name that is another path to the file just written: the file stays.
    ASSERT_EQ(symlink("New", env_.setPath("Preset_Content", "Alias").c_str()), 0);
    // Only the name in memory changes: the set is now called Alias, and the rename to New meets
    // two different names for one file. Comparing the names alone would not notice that.
    PropSetName(content.propSet(), "Alias");
    env_.host.answerPresetName("New");
    EXPECT_TRUE(content.doDropDown(FVPreset::kRename, nullptr));
    EXPECT_TRUE(env_.setExists("Preset_Content", "New"));
    EXPECT_TRUE(env_.setExists("Preset_Content", "Alias"));
    EXPECT_EQ(env_.host.alerts(), Strings{});
}

TEST_F(PresetTest, RenameOfAnUnnamedLinkedSetSavesAsAndLinks) {
    env_.host.answerPresetName("First");
    // Without a name there is no old file to remove, so Rename acts as Save As and also writes the
    // link into the Master.
    EXPECT_TRUE(params_->Meta()->doDropDown(FVPreset::kRename, nullptr));
    EXPECT_TRUE(env_.setExists("Preset_Meta", "First"));
    EXPECT_EQ(text(master(), "PresetMeta"), "First");
}

TEST_F(PresetTest, DeleteAsksAndLeavesTheKindsDefaults) {
    FVPreset &content = *params_->Content();
    SetFileBuilder().header().line("Title", "Spring").writeTo(env_.root(), "Preset_Content", "Job");
    ASSERT_TRUE(content.switchPreset("Job"));
    content.setRemembered("Job");

    bool changed = true;
    // Declining counts as handled: the command returns true, changed is cleared and the file
    // stays.
    env_.host.answerConfirm(false);
    EXPECT_TRUE(content.doDropDown(FVPreset::kDelete, &changed));
    EXPECT_FALSE(changed);
    EXPECT_TRUE(env_.setExists("Preset_Content", "Job"));

    env_.host.answerConfirm(true);
    EXPECT_TRUE(content.doDropDown(FVPreset::kDelete, &changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(env_.host.questions(), (Strings{"OK to delete preset \"Job\"?", "OK to delete preset \"Job\"?"}));
    EXPECT_FALSE(env_.setExists("Preset_Content", "Job"));
    // Deleting leaves the set in use but nameless and filled with the kind's defaults, so Title
    // from the file is gone and JobIdentifier is back. The next Save therefore writes it as
    // Default.
    EXPECT_FALSE(content.propSet()->setname);
    EXPECT_EQ(text(content, "Title"), "<absent>");
    EXPECT_EQ(text(content, "JobIdentifier"), "{@QF.job}");
    EXPECT_STREQ(content.getRemembered(), "Default");

    EXPECT_TRUE(content.doDropDown(FVPreset::kSave, nullptr));
    PropSetPtr saved = PropRead("Preset_Content", "Default");
    ASSERT_TRUE(saved);
    EXPECT_STREQ(PropGetStr(saved.get(), "Keywords", 0, nullptr), "{@Keywords}</rdf:li><rdf:li>{@IPTCcontent.keywords}");
    EXPECT_STREQ(PropGetStr(saved.get(), "DateCreated", 0, nullptr),
                 "{@datetimeany,1,4}-{@datetimeany,5,2}-{@datetimeany,7,2}");

    // The Default set is never deleted, named or not.
    ASSERT_TRUE(content.switchPreset("Default"));
    EXPECT_TRUE(content.doDropDown(FVPreset::kDelete, nullptr));
    EXPECT_TRUE(env_.setExists("Preset_Content", "Default"));
    EXPECT_EQ(env_.host.alerts(), Strings{"Can't delete Default preset."});
}

TEST_F(PresetTest, ChoosingASetSwitchesAndRemembersIt) {
    FVPreset &file = *params_->File();
    SetFileBuilder().header().line("KeepRaw", "1").writeTo(env_.root(), "Preset_File", "Raw");

    bool changed = true;
    EXPECT_TRUE(file.doDropDown("Raw", &changed));
    EXPECT_FALSE(changed);
    EXPECT_STREQ(file.getRemembered(), "Raw");
    EXPECT_EQ(master().PropGetInt("KeepRaw", 0, 0), 1);  // the Master now uses it
    EXPECT_EQ(text(master(), "PresetFile"), "Raw");

    ASSERT_EQ(unlink(env_.setPath("Preset_File", "Raw").c_str()), 0);
    // The file vanished since it was last chosen. The command still returns true, but the set
    // falls back to the defaults and Default is remembered in place of Raw.
    EXPECT_TRUE(file.doDropDown("Raw", &changed));
    EXPECT_FALSE(changed);
    EXPECT_EQ(env_.host.alerts(), Strings{"Can't read preset \"Raw\". Default assumed."});
    EXPECT_EQ(file.PropCount("KeepRaw"), 0);
    EXPECT_STREQ(file.getRemembered(), "Default");

    // Unlike the choice of a set, an empty one comes back with changed raised.
    EXPECT_TRUE(file.doDropDown("", &changed));  // nothing chosen
    EXPECT_TRUE(changed);
}

TEST_F(PresetTest, SetOpensTheTemplateEditorOfItsKindOnly) {
    // Four kinds are asked but the Master opens no editor, though it too returns true; the second
    // Rights entry expected below comes from kNew.
    for (FVParams::Kind kind : {FVParams::kPhotographer, FVParams::kContent, FVParams::kRights, FVParams::kMaster}) {
        EXPECT_TRUE(params_->preset(kind)->doDropDown(FVPreset::kSet, nullptr));
    }
    EXPECT_TRUE(params_->preset(FVParams::kRights)->doDropDown(FVPreset::kNew, nullptr));
    EXPECT_EQ(env_.host.editorsShown(), (std::vector<MetadataKind>{MetadataKind::Photographer, MetadataKind::Content,
                                                                   MetadataKind::Rights, MetadataKind::Rights}));
}

TEST_F(PresetTest, KeywordsSavedWithoutCheckMarksLoseThemEverywhere) {
    // The third character is the check mark. Stripping puts a blank in its place, so "01*+Places"
    // becomes "01 +Places" and the characters around it keep their columns.
    master().PropPutStr("Vocabulary", 0, "01*+Places");
    master().PropPutStr("Vocabulary", 1, "02* Paris");
    // An empty value ends the list: the entry after it is neither saved nor kept in the Master,
    // which is left with two.
    master().PropPutStr("Vocabulary", 2, "");
    master().PropPutStr("Vocabulary", 3, "01* Never copied");
    env_.host.answerConfirm(false);

    EXPECT_TRUE(params_->Keywords()->doDropDown(FVPreset::kSave, nullptr));
    EXPECT_EQ(env_.host.questions(), Strings{"Include checkmarks in preset?"});
    PropSetPtr saved = PropRead("Preset_Keywords", "Default");
    ASSERT_TRUE(saved);
    EXPECT_EQ(PropCount(saved.get(), "Vocabulary"), 2);
    EXPECT_STREQ(PropGetStr(saved.get(), "Vocabulary", 0, nullptr), "01 +Places");
    EXPECT_STREQ(PropGetStr(saved.get(), "Vocabulary", 1, nullptr), "02  Paris");
    EXPECT_EQ(values(master(), "Vocabulary"), (Strings{"01 +Places", "02  Paris"}));
}

TEST_F(PresetTest, KeywordsSaveAsCancelledLeavesBothVocabulariesAsTheyWere) {
    master().PropPutStr("Vocabulary", 0, "01  Keywords");
    master().PropPutStr("Vocabulary", 1, "02* Night");
    FVPreset &keywords = *params_->Keywords();
    keywords.PropPutStr("Vocabulary", 0, "01  Keywords");
    // The second entries differ, Night in the Master and Day in the set, so a copy made in either
    // direction before the cancel would show.
    keywords.PropPutStr("Vocabulary", 1, "02  Day");
    // Cleared by hand, so a dirty flag found after the cancel could come only from the command.
    keywords.propSet()->dirty = false;

    env_.host.answerConfirm(false);  // without check marks, then the name panel is cancelled
    bool changed = true;
    EXPECT_TRUE(keywords.doDropDown(FVPreset::kSaveAs, &changed));
    EXPECT_FALSE(changed);
    EXPECT_EQ(values(master(), "Vocabulary"), (Strings{"01  Keywords", "02* Night"}));
    EXPECT_EQ(values(keywords, "Vocabulary"), (Strings{"01  Keywords", "02  Day"}));
    EXPECT_FALSE(keywords.propSet()->dirty);
    EXPECT_EQ(PropSetCount("Preset_Keywords"), 0);

    // Completed, the same answer strips the marks from the set and the Master.
    env_.host.answerConfirm(false);
    env_.host.answerPresetName("Plain");
    EXPECT_TRUE(keywords.doDropDown(FVPreset::kSaveAs, &changed));
    EXPECT_EQ(values(master(), "Vocabulary"), (Strings{"01  Keywords", "02  Night"}));
    EXPECT_TRUE(env_.setExists("Preset_Keywords", "Plain"));
}

TEST_F(PresetTest, ResetThenSaveWritesTheDefaults) {
    // A clean named set read from disk (a kind without defaults of its own, so
    // nothing but the reset changes it), and a Content set with no name yet.
    SetFileBuilder().header().line("Copyright", "Old owner").writeTo(env_.root(), "Preset_Rights", "Studio");
    struct Case {
        FVParams::Kind kind;
        const char *setname;  // null: the set has no name
        const char *oldKey;
        const char *savedAs;
    };
    const Case cases[] = {{FVParams::kRights, "Studio", "Copyright", "Studio"},
                          {FVParams::kContent, nullptr, "Title", "Default"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.savedAs);
        FVPreset &preset = *params_->preset(c.kind);
        if (c.setname != nullptr) {
            ASSERT_TRUE(preset.switchPreset(c.setname));
            ASSERT_TRUE(PropSave(preset.propSet()));  // clean, as after a save
        } else {
            preset.PropPutStr(c.oldKey, 0, "Typed");
        }

        preset.resetToDefaults();
        preset.setDefaults();
        EXPECT_EQ(text(preset, c.oldKey), "<absent>");
        ASSERT_TRUE(preset.doDropDown(FVPreset::kSave, nullptr));

        PropSetPtr saved = PropRead(preset.category(), c.savedAs);
        ASSERT_TRUE(saved);
        EXPECT_EQ(PropCount(saved.get(), c.oldKey), 0);
        if (c.kind == FVParams::kContent) {
            EXPECT_STREQ(PropGetStr(saved.get(), "Caption", 0, nullptr), "{@QF.subject}");
        }
    }
}

TEST_F(PresetTest, PresetWithoutASetAlertsWithTheCodeOfEachOperation) {
    FVPreset &photog = *params_->Photographer();
    photog.setRemembered("Missing");
    photog.cancelChanges();  // the remembered set cannot be read: no set at all
    ASSERT_EQ(photog.propSet(), nullptr);

    struct Case {
        const char *code;
        std::function<void()> call;
    };
    // Without a set the getters ignore the caller's fallback: PropGetInt gives 0 and not 5,
    // PropGetStr null and not x. The lambdas run later, in table order, which the expected list of
    // alerts follows.
    const Case cases[] = {
        {"(FVParam-3)", [&] { EXPECT_FALSE(photog.doDropDown(FVPreset::kSave, nullptr)); }},
        {"(FVParam-9)", [&] { EXPECT_EQ(photog.PropGetInt("Creator", 0, 5), 0); }},
        {"(FVParam-10)", [&] { EXPECT_EQ(photog.PropGetStr("Creator", 0, "x"), nullptr); }},
        {"(FVParam-11)", [&] { EXPECT_FALSE(photog.PropPutInt("Creator", 0, 1)); }},
        {"(FVParam-12)", [&] { EXPECT_FALSE(photog.PropPutStr("Creator", 0, "a")); }},
        {"(FVParam-15)", [&] { EXPECT_FALSE(photog.PropPutMRU("Creator", "a")); }},
        {"(FVParam-16)", [&] { EXPECT_EQ(photog.PropCount("Creator"), 0); }},
        {"(FVParam-17)", [&] { photog.PropDelete("Creator"); }},
    };
    Strings expected;
    for (const Case &c : cases) {
        c.call();
        expected.push_back(std::string("Preset error - not initialized ") + c.code);
    }
    EXPECT_EQ(env_.host.alerts(), expected);
}

TEST_F(PresetTest, UnsavedChangesAreGuardedOnlyWhenSomethingWouldBeLost) {
    FVPreset &meta = *params_->Meta();
    EXPECT_FALSE(meta.doNotChange("Other"));  // nothing unsaved
    meta.setDirty(true);
    // These commands act on the unsaved set itself, so they pass without a question even while it
    // is dirty.
    for (const char *command : {FVPreset::kSave, FVPreset::kSaveAs, FVPreset::kRename, FVPreset::kDelete}) {
        EXPECT_FALSE(meta.doNotChange(command)) << command;
    }
    EXPECT_EQ(env_.host.questions(), Strings{});

    // The answer and the result are opposites: false means the changes may not be lost, so
    // doNotChange returns true and the caller has to stay.
    env_.host.answerConfirm(false);
    EXPECT_TRUE(meta.doNotChange("Other"));
    env_.host.answerConfirm(true);
    EXPECT_FALSE(meta.doNotChange("Other"));
    EXPECT_EQ(env_.host.questions(), (Strings{"You have one or more unsaved presets. OK to lose settings?",
                                              "You have one or more unsaved presets. OK to lose settings?"}));
}

TEST_F(PresetTest, EnumerationListsTheCategoryInOrder) {
    // Written out of order on purpose. Sorting ignores case, which gives A, b, Default; by byte
    // value Default would come before b.
    for (const char *name : {"b", "Default", "A"}) SetFileBuilder().header().writeTo(env_.root(), "Preset_Rights", name);
    FVPreset &rights = *params_->Rights();
    Strings listed;
    for (const char *name = rights.enumStart(); name != nullptr; name = rights.enumNext()) listed.emplace_back(name);
    EXPECT_EQ(listed, (Strings{"A", "b", "Default"}));
    EXPECT_EQ(params_->Keywords()->enumStart(), nullptr);
}

// ---- Extension filter and quick fields ---------------------------------------------

TEST_F(PresetTest, MasterExtensionFilterReadsModeAndList) {
    struct Case {
        const char *stored;  // null: no ExtensionsMRU at all
        bool include;
        const char *list;
    };
    // Without a stored filter a built-in list of exclusions applies. The last row has a mode but
    // no list, and comes back as an exclusion of nothing, not as an inclusion.
    const Case cases[] = {
        {nullptr, false, "BC BCT CCH DB DMG DSC EXE ICO ID ID INF LSC LST MP3 MRK NJB SYS"},
        {"Include: [none]", true, "[none]"},
        {"Include: NEF CR2", true, "NEF CR2"},
        {"Exclude: MP3", false, "MP3"},
        {"Include:", false, ""},
    };
    for (const Case &c : cases) {
        master().PropDelete("ExtensionsMRU");
        if (c.stored != nullptr) master().PropPutStr("ExtensionsMRU", 0, c.stored);
        bool include = !c.include;
        EXPECT_STREQ(master().extensions(&include), c.list) << (c.stored ? c.stored : "absent");
        EXPECT_EQ(include, c.include) << (c.stored ? c.stored : "absent");
    }
    EXPECT_EQ(params_->File()->extensions(nullptr), nullptr);
    EXPECT_EQ(env_.host.alerts(), Strings{"FVPreset::extensions not implemented"});
}

TEST_F(PresetTest, QuickFieldNamesAreCollectedOnceAndSorted) {
    master().PropPutStr("FolderFormat", 0, "{@QF. job }/{@qf.place}");
    master().PropPutStr("NameFormat", 0, "{@qf.b}");
    master().PropPutStr("Other", 0, "{@qf.A}");
    // Differs from the name before it only in case and so counts as a duplicate; the spelling A is
    // the one kept.
    master().PropPutStr("Third", 0, "{@qf.a}");
    // Neither this nor the next two add a name: the macro has no end, the name of 100 characters
    // is too long, and an integer property has no text to scan.
    master().PropPutStr("Unclosed", 0, "{@qf.never");
    master().PropPutStr("TooLong", 0, ("{@qf." + std::string(100, 'n') + "}").c_str());
    master().PropPutInt("Number", 0, 3);
    // Kinds other than the Master are scanned too, but not the Keywords vocabulary.
    params_->Photographer()->PropPutStr("Creator", 0, "{@qf.Photographer}");
    params_->Keywords()->PropPutStr("Vocabulary", 0, "{@qf.notScanned}");

    const char *const *names = params_->qfGet();
    ASSERT_NE(names, nullptr);
    Strings got;
    for (; *names != nullptr; ++names) got.emplace_back(*names);
    // job, location and subject come from the Content defaults.
    EXPECT_EQ(got, (Strings{"A", "b", "job", "location", "Photographer", "subject"}));

    // The names above came out sorted without regard to case; otherwise Photographer would stand
    // before b.
    ASSERT_NE(params_->qfGet(), nullptr);  // a second call starts again
    EXPECT_STREQ(params_->qfGet()[0], "A");
}

}  // namespace
