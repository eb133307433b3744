// Main-window fields: quick fields, catalog popups, develop defaults, and
// names that are not UTF-8.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QtTest/QTest>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>

#include <sys/stat.h>

#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "app/main/DevelopDefaultsList.h"
#include "app/main/FVTop.h"
#include "app/main/PopupItems.h"
#include "app/tools/MacroLabController.h"
#include "share/FVP/catalog/dbif.h"
#include "share/FVP/presets/FVParams.h"
#include "share/platform/xdgfolders.h"
#include "share/shell/shell.h"
#include "tests/support/app/app_home.h"
#include "tests/support/app/screenshot.h"
#include "tests/support/app/scripted_ui.h"
#include "tests/support/app/widget_clicks.h"
#include "tests/support/setfile_builder.h"
#include "tests/support/temp_folder.h"

namespace {

// Creates the settings folder with owner-only rights (0700) and returns it. The tests write their
// set files here before home.start(), so the program finds them on its first read.
std::string storeRoot(const AppHome &home) {
    const std::string root = home.file(".config/FerrovalePro");
    makeFolders(root, 0700);
    return root;
}

// A Master set whose texts use the quick fields Q01 ... Qnn.
void writeMasterWithQuickFields(const AppHome &home, const std::string &name, int count) {
    SetFileBuilder set;
    set.header();
    for (int i = 1; i <= count; ++i) {
        char line[40];
        // The number is padded to two digits: i = 1 gives {@qf.Q01} and i = 10 gives {@qf.Q10}.
        // The labels checked below, such as Q08 and Q09, depend on this padding.
        std::snprintf(line, sizeof line, "{@qf.Q%02d}", i);
        set.line("Text" + std::to_string(i), line);
    }
    set.writeTo(storeRoot(home), "Preset_Master", name);
}

// Collects the label texts in pair order, skipping hidden pairs. isHidden() tells whether a widget
// was itself hidden, so the answer does not depend on the window being on screen.
std::vector<QString> shownLabels(const FVTop &top) {
    std::vector<QString> labels;
    for (const auto &pair : top.widgets().quickFields)
        if (!pair.label->isHidden()) labels.push_back(pair.label->text());
    return labels;
}

}  // namespace

// Starts on a Master that names ten quick fields, two more than there are pairs, then switches to
// one that names three. The first half checks the alert and the Results text, the second that the
// spare pairs are hidden and the old messages go.
TEST(QuickFieldsTest, TenNamesFillEightPairsAndListTheRestThenThreeHideTheOthers) {
    AppHome home;
    home.setDefault("IncompatibilityWarning", "7");
    home.setDefault("Preset_Master", "Ten");
    writeMasterWithQuickFields(home, "Ten", 10);
    writeMasterWithQuickFields(home, "Three", 3);
    ScriptedUi ui;
    // The overflow alert comes up inside home.start(), so its answer has to be queued before the
    // start.
    ui.queueAlert(1);
    auto top = home.start();

    // An ASSERT, because the next lines index the first alert and would read past the end of an
    // empty list.
    ASSERT_EQ(ui.alerts().size(), 1u);
    EXPECT_EQ(ui.alerts()[0].message, "Too many Quick Field labels.");
    EXPECT_EQ(ui.alerts()[0].informativeText, "See Results field for details.");
    EXPECT_EQ(shownLabels(*top).size(), 8u);
    EXPECT_EQ(shownLabels(*top).back(), "Q08");
    EXPECT_EQ(top->resultsText(),
              "\nToo many Quick Field labels. A maximum of 8 are allowed.\n\n"
              "No room for Quick Field label \"Q09\".\nNo room for Quick Field label \"Q10\".\n");
    saveScreenshot(*top->window(), "main_window_quick_fields_overflow");

    // A value typed under a label is kept in the Master.
    QTest::keyClicks(top->widgets().quickFields[0].value, "Anna");

    // A marker in the log. "Three" overflows nothing, so the missing marker further down shows
    // that the switch itself empties Results.
    writeLog("something\n");
    ASSERT_TRUE(chooseInPopup(top->widgets().popupPresetMaster, "Three"));
    EXPECT_EQ(shownLabels(*top), (std::vector<QString>{"Q01", "Q02", "Q03"}));
    // Indexes 3 to 7 are the five pairs that "Three" leaves unused. shownLabels() looks at labels
    // only, so the value fields are checked here on their own.
    for (size_t i = 3; i < 8; ++i) EXPECT_TRUE(top->widgets().quickFields[i].value->isHidden());
    EXPECT_FALSE(top->resultsText().contains("something"));  // cleared again: the flag stays set
    EXPECT_EQ(ui.alerts().size(), 1u);
}

// The label comes from the macro {@qf.Event} in one of the Master's texts, the value from the
// Master's key of the same name with the prefix qf_. An edit goes back to that key.
TEST(QuickFieldsTest, ValuesLiveInTheMasterUnderTheirNames) {
    AppHome home;
    home.setDefault("IncompatibilityWarning", "7");
    SetFileBuilder().header().line("Text1", "{@qf.Event}").line("qf_Event", "Gala").writeTo(storeRoot(home),
                                                                                          "Preset_Master", "Default");
    ScriptedUi ui;
    auto top = home.start();
    QLineEdit *value = top->widgets().quickFields[0].value;
    EXPECT_EQ(top->widgets().quickFields[0].label->text(), "Event");
    EXPECT_EQ(value->text(), "Gala");
    // Selecting first makes the typed text replace "Gala" instead of being added to it.
    value->selectAll();
    QTest::keyClicks(value, "Ball");
    // Moves what the fields hold into the presets; the Master is read only after this call.
    top->grabDataFields();
    EXPECT_STREQ(top->params()->Master()->PropGetStr("qf_Event", 0, ""), "Ball");
}

// Calls the list builder directly on made-up folders, without starting the program. Separators are
// turned into "---" so that one comparison covers titles, order and grouping.
TEST(DevelopDefaultsTest, ListsSettingsThenLightroomPresetsSortedWithNoneAndRefresh) {
    TempFolder folder;
    folder.makeFolder("cr");
    folder.makeFolder("lr/User Presets");
    // Each name tests one rule. Vivid.XMP shows that the extension's case does not matter, .xmp
    // has no name before the extension and is dropped, and notes.txt has the wrong extension. A
    // before b before Refresh shows that sorting ignores case.
    for (const char *name : {"Vivid.XMP", ".xmp", "b.xmp", "A.xmp", "notes.txt", "Refresh.xmp"})
        folder.write(std::string("cr/") + name, "x");
    // The same template name is also written in the subfolder below. Both stay in the list, told
    // apart by the suffixes (LR) and (LR User Preset).
    folder.write("lr/Soft.lrtemplate", "x");
    folder.write("lr/.lrtemplate", "x");
    folder.write("lr/User Presets/Soft.lrtemplate", "x");
    struct Case {
        const char *name;
        std::string cr, lr;
        std::vector<std::string> titles;
    };
    // A missing folder and an empty path both leave out their group together with its separator,
    // so the list never opens with "---". [none] and the Refresh command remain in all three
    // cases.
    const std::vector<Case> cases = {
        {"both", folder.file("cr"), folder.file("lr"),
         {"A", "b", "Refresh", "Vivid", "---", "Soft (LR)", "Soft (LR User Preset)", "---", "[none]", "---",
          "Refresh"}},
        {"Lightroom only", folder.file("missing"), folder.file("lr"),
         {"Soft (LR)", "Soft (LR User Preset)", "---", "[none]", "---", "Refresh"}},
        {"nothing", "", "", {"[none]", "---", "Refresh"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> titles;
        // Titles alone cannot tell a settings file called Refresh from the command: in the first
        // case the word appears twice. The popup test below covers that difference.
        for (const DevelopDefaultsItem &item : developDefaultsItems(c.cr, c.lr))
            titles.push_back(item.kind == DevelopDefaultsItem::Kind::Separator ? "---" : item.title);
        EXPECT_EQ(titles, c.titles);
    }
}

TEST(DevelopDefaultsTest, PopupKeepsNamesApartFromCommandsAndFallsBackToNone) {
    AppHome home;
    home.setDefault("IncompatibilityWarning", "7");
    const std::string cr = home.file(".local/share/Adobe/CameraRaw/Settings");
    makeFolders(cr, 0700);
    // Empty files are enough, since the popup goes by the file names.
    for (const char *name : {"Vivid.xmp", "Refresh.xmp"}) {
        FILE *f = fopen((cr + "/" + name).c_str(), "w");
        fclose(f);
    }
    // The Master names a settings file that is gone.
    SetFileBuilder().header().line("CRDefaults", "Gone").writeTo(storeRoot(home), "Preset_Master", "Default");
    // A second Master with the same missing file. Switching to it after a valid choice shows that
    // the fallback also works on a change of Master, not only at the start.
    SetFileBuilder().header().line("CRDefaults", "Gone").writeTo(storeRoot(home), "Preset_Master", "Old");
    home.setDefault("PresetReminder", "0");
    ScriptedUi ui;
    auto top = home.start();
    QComboBox *popup = top->widgets().popupCRDefaults;
    // describe() puts commands in angle brackets, so the file Refresh and the command <Refresh>
    // can be told apart in one string.
    EXPECT_EQ(popup_items::describe(popup), "Refresh|Vivid|---|<[none]>|---|<Refresh>");
    EXPECT_EQ(popup_items::selectedCommand(popup).value_or("?"), "[none]");

    // A Master naming a file that is gone shows "[none]", not the last choice.
    ASSERT_TRUE(chooseInPopup(popup, "Vivid"));
    ASSERT_TRUE(chooseInPopup(top->widgets().popupPresetMaster, "Old"));
    EXPECT_EQ(popup_items::selectedCommand(popup).value_or("?"), "[none]");
    // The fallback is also written into the Master in memory: "Gone" from the file has become
    // "[none]".
    EXPECT_STREQ(top->params()->Master()->PropGetStr("CRDefaults", 0, ""), "[none]");

    // A settings file called "Refresh" is a name like any other.
    ASSERT_TRUE(chooseInPopup(popup, "Refresh"));
    EXPECT_STREQ(top->params()->Master()->PropGetStr("CRDefaults", 0, ""), "Refresh");
    // A choice in this popup goes into the File Handling preset as well as the Master, which is
    // why the File Handling mark appears on the next line.
    EXPECT_STREQ(top->params()->File()->PropGetStr("CRDefaults", 0, ""), "Refresh");
    EXPECT_FALSE(top->widgets().m_indPresetFile->isHidden());

    // The command rereads the folder and keeps the choice.
    FILE *f = fopen((cr + "/Apple.xmp").c_str(), "w");
    fclose(f);
    popup->setFocus();
    QTest::keyClick(popup, Qt::Key_End);  // the last item, the command
    // Apple sorts in front, so Refresh moves from index 0 to index 1. The choice therefore has to
    // be restored by name; keeping the index would select Apple.
    EXPECT_EQ(popup_items::describe(popup), "Apple|Refresh|Vivid|---|<[none]>|---|<Refresh>");
    EXPECT_EQ(popup_items::selectedName(popup).value_or("?"), "Refresh");
}

// A Master that remembers an unknown client must not leave the popup without a choice. The second
// half takes the catalog away from the running program and refills the card popup.
TEST(CatalogPopupsTest, StaleLastClientSelectsTheFirstAndACardListFailureIsReported) {
    AppHome home;
    home.setDefault("IncompatibilityWarning", "7");
    SetFileBuilder().header().line("LastDB_Client", "Nobody").writeTo(storeRoot(home), "Preset_Master", "Default");
    ScriptedUi ui;
    auto top = home.start();
    QComboBox *clients = top->widgets().popupClient;
    ASSERT_GT(clients->count(), 0);
    EXPECT_EQ(clients->currentIndex(), 0);
    // The current client follows the row on show, not the name "Nobody" stored in the Master. The
    // "?" makes the check fail if the selected row is not a client at all.
    EXPECT_EQ(top->currentClient(), popup_items::selectedName(clients).value_or("?"));
    EXPECT_EQ(popup_items::describe(clients).endsWith("|---|<Manage...>"), true);
    EXPECT_GT(top->widgets().popupProject->count(), 0);

    DbResetForTests();  // the catalog is gone
    top->populateCardMenu();
    EXPECT_TRUE(top->resultsText().endsWith("\nERROR: Can't get cards from database.\n"));
    // The old cards are removed too, so the popup does not go on offering rows from a catalog that
    // cannot be read.
    EXPECT_EQ(top->widgets().popupCard->count(), 0);
}

TEST(CatalogPopupsTest, NamesThatAreNotUtf8AreShownDecodedAndStoredAsTheirBytes) {
    AppHome home;
    home.setDefault("IncompatibilityWarning", "7");
    // In Latin-1 the byte E9 is é, but alone at the end of a string it is not valid UTF-8. The
    // popups must show é, yet store this one byte again and not the two bytes C3 A9 that UTF-8
    // would use.
    const std::string latin1 = "Caf\xe9";
    SetFileBuilder().header().line("Creator", "X").writeTo(storeRoot(home), "Preset_Photog", latin1);
    ScriptedUi ui;
    auto top = home.start();
    int row = 0, column = 0, id = 0;
    ASSERT_TRUE(DbAddClient(&row, &column, true, &id, latin1.c_str(), "old client"));
    // The client was added straight to the catalog after the start, so the popup has to be
    // refilled before it can be chosen.
    top->populateClientMenu();

    ASSERT_TRUE(chooseInPopup(top->widgets().popupClient, QStringLiteral("Caf\u00e9")));
    // Read without grabDataFields(): choosing a client reaches the Master at once. The
    // photographer below is read after the fields are grabbed.
    EXPECT_STREQ(top->params()->Master()->PropGetStr("LastDB_Client", 0, ""), latin1.c_str());
    EXPECT_EQ(top->currentClient(), latin1);

    ASSERT_TRUE(chooseInPopup(top->widgets().popupPresetPhotog, QStringLiteral("Caf\u00e9")));
    top->grabDataFields();
    EXPECT_STREQ(top->params()->Master()->PropGetStr("MetaPhotog", 0, ""), latin1.c_str());
    EXPECT_EQ(top->params()->Photographer()->propSet()->setname.value_or(""), latin1);
}

// The macro lab expands {@notes} from the Notes field as it stands, not from
// the last ingestion's start.
TEST(NotesFieldTest, NotesMacroFollowsTheFieldAsTyped) {
    AppHome home;
    home.setDefault("IncompatibilityWarning", "7");
    ScriptedUi ui;
    auto top = home.start();
    QLineEdit *notes = top->widgets().ingestionNotes;
    QTest::keyClicks(notes, "Smith wedding");

    QAction *open = top->window()->findChild<QAction *>(QStringLiteral("Macro Lab"));
    ASSERT_NE(open, nullptr);
    open->trigger();
    QApplication::processEvents();
    auto *lab = top->window()->findChild<MacroLabController *>();
    ASSERT_NE(lab, nullptr);
    auto *input = lab->findChild<QPlainTextEdit *>(QStringLiteral("textViewInput"));
    auto *output = lab->findChild<QPlainTextEdit *>(QStringLiteral("textViewOutput"));
    auto *run = lab->findChild<QPushButton *>(QStringLiteral("buttonRun"));
    // Types the macro afresh, runs it and returns the output. The square brackets show where the
    // expansion begins and ends, so leftover text or stray spaces would fail the comparison.
    const auto expand = [&] {
        input->selectAll();
        QTest::keyClicks(input, "[{@notes}]");
        QTest::mouseClick(run, Qt::LeftButton);
        return output->toPlainText();
    };
    EXPECT_EQ(expand(), "[Smith wedding]");

    // No ingestion has run between the two expansions, so the new text can only come from the
    // field itself.
    notes->selectAll();
    QTest::keyClicks(notes, "Jones party");
    EXPECT_EQ(expand(), "[Jones party]");
    saveScreenshot(*lab, QStringLiteral("notes_macro_follows_field"));
    EXPECT_TRUE(ui.allAnswered());
}

// The catalog popups show the rows the catalog macros read, after each event
// that refills them or changes the Master; where a popup shows no row, the
// macro reads none. The macro lab is asked as a user would: type, Run.
TEST(CatalogPopupsTest, TheRowsThePopupsShowAreTheRowsTheMacrosRead) {
    AppHome home;
    home.setDefault("IncompatibilityWarning", "7");
    // None of these three names exists in the catalog. The set is written before the start but
    // under a name other than Default, and is chosen only in the second event.
    SetFileBuilder()
        .header()
        .line("LastDB_Card", "#999")
        .line("LastDB_Client", "Nobody")
        .line("LastDB_Project", "Nothing")
        .writeTo(storeRoot(home), "Preset_Master", "Stale");
    ScriptedUi ui;
    auto top = home.start();
    const FVTop::Widgets &w = top->widgets();

    top->showMacroLab();
    MacroLabController *lab = nullptr;
    // The macro lab is looked for among the application's top-level widgets, by its type.
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *found = qobject_cast<MacroLabController *>(widget)) lab = found;
    ASSERT_NE(lab, nullptr);
    // Runs the three catalog macros in the lab, joined by "|" in the same order as popupsShow(),
    // so that the two strings can be compared directly.
    const auto macrosSay = [lab] {
        auto *input = lab->findChild<QPlainTextEdit *>("textViewInput");
        input->selectAll();
        QTest::keyClick(input, Qt::Key_Delete);
        QTest::keyClicks(input, "{@card.name}|{@client.name}|{@project.name}");
        QTest::mouseClick(lab->findChild<QPushButton *>("buttonRun"), Qt::LeftButton);
        return lab->findChild<QPlainTextEdit *>("textViewOutput")->toPlainText().toStdString();
    };
    // A popup without a selected row gives an empty part. For a client without projects the string
    // ends in "|", and the macro must then expand to nothing as well.
    const auto popupsShow = [&w] {
        return popup_items::selectedName(w.popupCard).value_or("") + "|" +
               popup_items::selectedName(w.popupClient).value_or("") + "|" +
               popup_items::selectedName(w.popupProject).value_or("");
    };

    // The events run in order on one window and each starts from the state the last one left. The
    // repair relies on the client "Bare" added and selected just before it, so the order must be
    // kept.
    const struct {
        const char *event;
        std::function<void()> act;
    } events[] = {
        {"fresh start", [] {}},
        {"a Master naming rows that are gone",
         [&] {
             ASSERT_TRUE(chooseInPopup(w.popupPresetMaster, "Stale"))
                 << popup_items::describe(w.popupPresetMaster).toStdString();
         }},
        {"the popups refilled, as after a repair", [&] { top->populateClientAndCard(); }},
        {"a client without projects",
         [&] {
             ASSERT_TRUE(DbAddClient(nullptr, nullptr, false, nullptr, "Bare", "no projects"));
             top->populateClientMenu();
             ASSERT_TRUE(chooseInPopup(w.popupClient, "Bare"));
             EXPECT_EQ(popup_items::selectedName(w.popupProject), std::nullopt);
         }},
        {"a repair from the Tools menu, which gives the bare client a project",
         [&] {
             // The answer is queued before the menu item is triggered, because the dialog runs
             // inside trigger().
             ui.queueModal([](QDialog &dialog) {
                 QTest::mouseClick(dialog.findChild<QPushButton *>("buttonRepair"), Qt::LeftButton);
                 QTest::mouseClick(dialog.findChild<QPushButton *>("buttonClose"), Qt::LeftButton);
                 return dialog.result();
             });
             QAction *repair = top->window()->findChild<QAction *>(QStringLiteral("Verify and Repair Catalog..."));
             ASSERT_NE(repair, nullptr);
             repair->trigger();
             EXPECT_TRUE(ui.allAnswered());
             EXPECT_NE(popup_items::selectedName(w.popupProject), std::nullopt);
         }},
    };
    for (const auto &e : events) {
        SCOPED_TRACE(e.event);
        // A failed ASSERT inside an event leaves only that event's lambda; the checks below still
        // run for it, and so do the later events.
        e.act();
        const std::string shown = popupsShow();
        // Without a card the string would start with "|". This check keeps the comparison below
        // from passing merely because popups and macros are both empty.
        EXPECT_NE(shown.substr(0, 1), "|") << "no card shown";
        EXPECT_EQ(macrosSay(), shown);
        // Cutting at the last "|" drops the project: "card|Bare|project" becomes "card|Bare",
        // which is what the two current values give when joined.
        EXPECT_EQ(top->currentCard() + "|" + top->currentClient(), shown.substr(0, shown.rfind('|')));
    }
    // A catalog that cannot be read shows no rows but forgets none.
    const std::string card = top->currentCard();
    DbResetForTests();
    // Both the refill and the update of the marks run against the lost catalog. The popup loses
    // its selected row, but the remembered card and client must keep the values they had before.
    top->populateClientAndCard();
    top->setIndicators();
    EXPECT_EQ(popup_items::selectedName(w.popupCard), std::nullopt);
    EXPECT_EQ(top->currentCard(), card);
    EXPECT_EQ(top->currentClient(), "Bare");
    saveScreenshot(*lab, "macro_lab_catalog_rows");
    saveScreenshot(*top->window(), "main_window_catalog_rows");
}
