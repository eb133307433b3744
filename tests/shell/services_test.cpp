/*
 * Checks the functions through which the program reaches settings, ingestion notes, presets,
 * dialogs and system facts. The settings tests use the store of the whole process, which their
 * fixture points at a temporary file. Most of the others prepare a FakeShellHost with answers,
 * call the function and then look at the result or at what the host recorded. Functions that fill
 * a caller's buffer cut the text to its size and close it with a zero.
 */
#include "share/shell/shell.h"

#include "share/platform/userdefaults.h"
#include "share/util/proper.h"
#include "tests/support/fake_shell_host.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

class ShellSettings : public ::testing::Test {
protected:
    void SetUp() override { reopenProcessUserDefaults(folder.file("conf/defaults.conf")); }
    // Points the process at a file without settings, so that later tests do not see the values
    // stored here.
    void TearDown() override { reopenProcessUserDefaults(folder.file("unused.conf")); }
    TempFolder folder;
};

TEST_F(ShellSettings, MissingIntegersReadOneAndStoredValuesSurviveAReopen)
{
    // An absent integer reads as 1, so a stored 0 has to be told from a missing key, also after
    // the file is read again.
    EXPECT_EQ(getGlobalPropInt("NeverStored"), 1);
    setGlobalPropInt("NeverStored", 0);
    EXPECT_EQ(getGlobalPropInt("NeverStored"), 0);
    setGlobalPropInt("StartingNumber", -42);
    setGlobalPropStr("CardFolder", "/media/u/EOS_DIGITAL/DCIM");

    // Opening the same path again replaces the values in memory with those from the file, so the
    // checks below show what was saved.
    reopenProcessUserDefaults(folder.file("conf/defaults.conf"));
    EXPECT_EQ(getGlobalPropInt("NeverStored"), 0);
    EXPECT_EQ(getGlobalPropInt("StartingNumber"), -42);
    char buffer[64];
    getGlobalPropStr("CardFolder", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "/media/u/EOS_DIGITAL/DCIM");
}

TEST_F(ShellSettings, StringsAreCutToTheBufferAndNullRemoves)
{
    setGlobalPropStr("Key", "12345678");
    // Five bytes hold four characters and the closing zero, so "12345678" comes back as "1234".
    char buffer[5];
    getGlobalPropStr("Key", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "1234");
    setGlobalPropStr("Key", nullptr);
    getGlobalPropStr("Key", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "");
    // Removed, the key reads as an absent integer again.
    EXPECT_EQ(getGlobalPropInt("Key"), 1);
}

TEST_F(ShellSettings, BooleanReadsHonourTheirDefault)
{
    EXPECT_FALSE(getGlobalPropBool("AbsentMeansOff", false));
    EXPECT_TRUE(getGlobalPropBool("AbsentMeansOn", true));
    // The stored value is the opposite of the default in both checks, so the answer can only come
    // from the store.
    setGlobalPropInt("Flag", 0);
    EXPECT_FALSE(getGlobalPropBool("Flag", true));
    setGlobalPropInt("Flag", 1);
    EXPECT_TRUE(getGlobalPropBool("Flag", false));
}

TEST(ShellValues, DataForKeyAnswersNotesAndPrefixOnly)
{
    FakeShellHost host;
    shell_set_ingestion_notes("Wedding, 2nd shooter");
    char buffer[8];
    // Filled with a visible character so that the closing zero must come from the call. Eight
    // bytes hold the seven letters of "Wedding".
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(getDataForKey("notes", buffer, sizeof buffer), buffer);
    EXPECT_STREQ(buffer, "Wedding");
    char prefix[16];
    EXPECT_STREQ(getDataForKey("prefix", prefix, sizeof prefix), "IMG");  // no Master set
    char untouched[4] = {'u', 'u', 'u', '\0'};
    // Keys are compared with their case, so "Notes" is unknown although "notes" is not. An unknown
    // key gives null and leaves the buffer alone.
    EXPECT_EQ(getDataForKey("Notes", untouched, sizeof untouched), nullptr);
    EXPECT_EQ(getDataForKey("client", untouched, sizeof untouched), nullptr);
    EXPECT_STREQ(untouched, "uuu");
}

// A host whose notes field can be read on one thread only, as a window's.
class NotesFieldHost : public FakeShellHost {
public:
    bool windowNotes(std::string &notes) override {
        // Returning false tells the shell that the field cannot be read here, and it then answers
        // with the notes kept from an ingestion.
        if (std::this_thread::get_id() != fieldThread) return false;
        notes = field;
        return true;
    }
    std::string field;
    // The thread that creates the host becomes the one allowed to read the field.
    std::thread::id fieldThread = std::this_thread::get_id();
};

TEST(ShellValues, NotesAreTheFieldOutsideAnIngestionAndFrozenWhileOneRuns)
{
    NotesFieldHost host;
    char buffer[64];
    // Asks on this thread or on a new one, which is joined before the value is returned, so buffer
    // and value are not used by two threads at once. A null answer becomes "(null)" to keep it
    // apart from empty notes.
    const auto notesOn = [&](bool otherThread) {
        std::string value;
        const auto ask = [&] { value = getDataForKey("notes", buffer, sizeof buffer) ? buffer : "(null)"; };
        if (otherThread) {
            std::thread worker(ask);
            worker.join();
        } else {
            ask();
        }
        return value;
    };
    host.field = "typed";
    EXPECT_EQ(notesOn(false), "typed");
    EXPECT_EQ(notesOn(true), "");  // no ingestion yet, and the field is not for other threads

    {
        // While this object lives, each thread gets the notes it was made with. When it ends, the
        // field's thread reads the field again.
        const IngestionNotesScope run("at start");
        host.field = "changed meanwhile";
        EXPECT_EQ(notesOn(false), "at start");
        EXPECT_EQ(notesOn(true), "at start");
    }
    EXPECT_EQ(notesOn(false), "changed meanwhile");
    EXPECT_EQ(notesOn(true), "at start");  // a worker left behind keeps its run's notes
}

TEST(ShellValues, PrefixAndAutoEjectComeFromTheMasterPreset)
{
    FakeShellHost host;
    PropSetPtr master = PropRead("Preset_Master", nullptr);
    ASSERT_NE(master, nullptr);
    host.setMasterPropSet(master.get());
    char prefix[16];
    EXPECT_STREQ(getDataForKey("prefix", prefix, sizeof prefix), "IMG");
    EXPECT_FALSE(ejectCardWanted());
    // ejectCard looks at the preset itself, so callers need not ask ejectCardWanted first.
    ejectCard();  // "AutoEject" absent: off
    EXPECT_EQ(host.ejectRequests(), 0);

    // The host holds a pointer to this same set, so changes to it show at the next call without
    // setting it again.
    PropPutStr(master.get(), "FilenamePrefix", 0, "Wedding");
    PropPutInt(master.get(), "AutoEject", 0, 1);
    EXPECT_STREQ(getDataForKey("prefix", prefix, sizeof prefix), "Wedding");
    EXPECT_TRUE(ejectCardWanted());
    ejectCard();
    EXPECT_EQ(host.ejectRequests(), 1);
    PropPutInt(master.get(), "AutoEject", 0, 0);
    EXPECT_FALSE(ejectCardWanted());
    ejectCard();
    EXPECT_EQ(host.ejectRequests(), 1);
    // The host must let go of the set before it is freed, as it was given only the bare pointer.
    host.setMasterPropSet(nullptr);
    PropFree(master);
}

// A name typed with blanks around it is the name without them, so that it
// meets the other sets of that name; blanks alone are no name.
TEST(ShellValues, PresetNamesLoseTheWhiteSpaceAroundThem)
{
    const struct {
        const char *typed;
        int answer;
        const char *name;
    } cases[] = {{" Tokyo ", 1, "Tokyo"}, {"\tTokyo\r\n", 1, "Tokyo"}, {"New  York", 1, "New  York"},
                 {"  ", 0, ""}, {"Paris", 1, "Paris"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        FakeShellHost host;
        host.answerPresetName(c.typed);
        char name[64];
        // The result is 1 if something is left after trimming and 0 if not, with an empty name in
        // the buffer. Blanks inside a name stay as typed, as in "New  York".
        EXPECT_EQ(getPresetName(name, sizeof name), c.answer);
        EXPECT_STREQ(name, c.name);
    }
}

TEST(ShellValues, DialogsForwardToTheHost)
{
    FakeShellHost host;
    host.answerConfirm(true);
    host.answerPresetName("Studio");
    // Answers are used up in the order given: the first request gets "Studio", the second the
    // empty name.
    host.answerPresetName("");
    // The byte \xFF is not valid UTF-8. The host gets it converted from Latin-1, as \xC3\xBF.
    ShowAlert("Disk full \xFF");
    EXPECT_EQ(ShowConfirmDialog("Overwrite?"), 1);
    EXPECT_EQ(ShowConfirmDialog("Again?"), 0);  // no scripted answer left: No
    char name[4];
    // A name that is cut still counts as an answer: four bytes hold "Stu" and the zero, and the
    // result is 1.
    EXPECT_EQ(getPresetName(name, sizeof name), 1);
    EXPECT_STREQ(name, "Stu");
    EXPECT_EQ(getPresetName(name, sizeof name), 0);
    EXPECT_STREQ(name, "");
    showPresetRightsDialog(nullptr, 0, 0);
    setStatusMain("Ready", true);
    EXPECT_EQ(host.alerts(), std::vector<std::string>{"Disk full \xC3\xBF"});
    EXPECT_EQ(host.editorsShown(), std::vector<MetadataKind>{MetadataKind::Rights});
    ASSERT_EQ(host.statuses().size(), 1u);
    EXPECT_EQ(host.statuses()[0], std::make_pair(std::string("Ready"), true));
}

TEST(ShellValues, MetadataSetsStopAtTheFirstMissingOne)
{
    FakeShellHost host;
    int a = 0;
    int b = 0;
    // The addresses of two integers serve as distinct pointers. They are only passed on and
    // compared, so this holds as long as getMetadataPropsets does not look inside a set.
    auto *photographer = reinterpret_cast<PROPSET *>(&a);
    auto *content = reinterpret_cast<PROPSET *>(&b);
    host.setMetadataPropSet(MetadataKind::Photographer, photographer);
    host.setMetadataPropSet(MetadataKind::Content, content);
    PROPSET *p = nullptr;
    PROPSET *c = nullptr;
    PROPSET *r = nullptr;
    // The result is 0 because the rights set is missing, yet the two sets found before it have
    // already been written to the caller's pointers.
    EXPECT_EQ(getMetadataPropsets(&p, &c, &r), 0);
    EXPECT_EQ(p, photographer);
    EXPECT_EQ(c, content);
    EXPECT_EQ(r, nullptr);
    host.setMetadataPropSet(MetadataKind::Rights, content);
    EXPECT_EQ(getMetadataPropsets(&p, &c, &r), 1);
    EXPECT_EQ(r, content);
}

TEST(ShellValues, UtcOffsetFollowsTheTimeZone)
{
    const char *old = std::getenv("TZ");
    // Copied before setenv, which may make the old pointer invalid.
    const std::string saved = old != nullptr ? old : "";
    setenv("TZ", "UTC", 1);
    // The C library must be told to read TZ again after each change, also after the old value is
    // put back.
    tzset();
    EXPECT_EQ(utcOffset(), 0);
    setenv("TZ", "EST5", 1);  // fixed offset, no daylight saving
    tzset();
    // TZ counts hours west of Greenwich as positive, while utcOffset counts seconds to the east:
    // EST5 gives -18000.
    EXPECT_EQ(utcOffset(), -5 * 3600);
    // A variable that was not set must be removed again, because an empty TZ means UTC and not the
    // system's zone.
    if (old != nullptr) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

TEST(ShellValues, OsVersionNamesLinux)
{
    const std::string version = getOSVersion();
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the text.
    EXPECT_EQ(version.rfind("Linux ", 0), 0u) << version;
    EXPECT_NE(version.find(" ("), std::string::npos) << version;
    EXPECT_STREQ(getFVVersion(), FV_VERSION);
}

}  // namespace
