// The catalog window driven as a user would, over a real catalog.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/tools/DatabaseController.h"
#include "app/tools/ShowText.h"
#include "share/FVP/catalog/dbif.h"
#include "tests/app/tools/tool_test_env.h"
#include "tests/support/app/screenshot.h"
#include "tests/support/catalog_fixture.h"

namespace {

// Works through the catalog window's tables, cell edits, export, parameter viewer and deletions,
// comparing what the grid shows with what the catalog holds. Records are added through the Db
// calls, then the window is opened, a table is chosen and widgets are driven by their object
// names. side() queries the catalog apart from the window, so a change that reached just one of
// the two is noticed. Ages and periods depend on the clock set by setNow, so it has to be right
// before records are added and before the window opens.
class DatabaseWindowTest : public fvtest::CatalogTest {
protected:
    // A fixed zone keeps local times, such as the 14:05:09 in the exported file, the same on every
    // machine.
    DatabaseWindowTest() : env("UTC") {}

    void SetUp() override {
        CatalogTest::SetUp();
        openCatalog();
    }
    void TearDown() override {
        window.reset();
        CatalogTest::TearDown();
    }
    void open() {
        window = std::make_unique<DatabaseController>();
        window->showWindow();
        // The window has to be active, because typeInto finds the cell editor as the widget that
        // has the focus.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        settle();
    }

    template <typename T>
    T *child(const char *name) {
        T *found = window->findChild<T *>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QTableView *grid() { return child<QTableView>("tableView"); }
    QString status() { return child<QLabel>("status")->text(); }
    void click(const char *button) { QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton); }
    // setCurrentIndex does not emit activated, which Qt keeps for a user's choice, so it is
    // emitted by hand. A title that is missing ends this helper, not the calling test.
    void choose(const char *popup, const QString &title) {
        auto *combo = child<QComboBox>(popup);
        const int at = combo->findText(title);
        ASSERT_GE(at, 0) << title.toStdString();
        combo->setCurrentIndex(at);
        emit combo->activated(at);
    }
    QString cell(int row, int column) { return grid()->model()->index(row, column).data().toString(); }
    void clickRow(int row) {
        const QRect r = grid()->visualRect(grid()->model()->index(row, 0));
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    }
    // Opens the cell's editor and types into it, leaving it open.
    QLineEdit *typeInto(int row, int column, const QString &text) {
        const QModelIndex index = grid()->model()->index(row, column);
        grid()->setCurrentIndex(index);
        // edit() opens the cell's editor and gives it the focus, which is how the next line finds
        // it.
        grid()->edit(index);
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        EXPECT_NE(editor, nullptr);
        if (editor == nullptr) return nullptr;
        // Selecting the old text makes the typed text replace it. Nothing is committed here: each
        // test decides whether Return, a refresh or a loss of focus does that.
        editor->selectAll();
        QTest::keyClicks(editor, text);
        return editor;
    }
    // Moves the clock so that the record is dated when, and leaves it there. A test that needs
    // another present has to call setNow again afterwards.
    int addIngestion(const char *notes, std::time_t when) {
        setNow(when);
        const int id = DbInsertIngestion("Client_001", "Project_001", "#001", 0, 0, 0, notes);
        EXPECT_GT(id, 0);
        return id;
    }

    ToolWindowEnv env;
    std::unique_ptr<DatabaseController> window;
};

}  // namespace

TEST_F(DatabaseWindowTest, EachTableShowsItsParameterAndButtons) {
    ASSERT_TRUE(DbAddClient(nullptr, nullptr, true, nullptr, "Acme", "anvils"));
    open();
    EXPECT_EQ(window->currentTable(), "Clients");
    EXPECT_EQ(status(), "2 records shown");
    EXPECT_EQ(cell(0, 0), "Acme");
    struct Case {
        const char *table;
        const char *param;  // "" when none is shown
        bool add, del, records, detail;
    };
    // Beside the pop-up's title, each row says which controls are visible: Add and Delete go with
    // the IPTC tables and UserData, Delete Records and Detail with Ingestions alone.
    const Case cases[] = {
        {"Clients", "", false, false, false, false},   {"Cards", "", false, false, false, false},
        {"Projects", "Client:", false, false, false, false}, {"Ingestions", "Filter:", false, false, true, true},
        {"IPTCcontact", "", true, true, false, false}, {"IPTCcontent", "", true, true, false, false},
        {"IPTCimage", "", true, true, false, false},   {"IPTCstatus", "", true, true, false, false},
        {"UserData", "", true, true, false, false},
    };
    // One window goes through all the tables, so controls shown for one must also vanish for the
    // next, as Detail does between Ingestions and IPTCcontact.
    for (const Case &c : cases) {
        choose("popupTableNames", c.table);
        SCOPED_TRACE(c.table);
        EXPECT_EQ(window->currentTable(), c.table);
        const bool hasParam = c.param[0] != '\0';
        EXPECT_EQ(child<QLabel>("textfieldParam")->isVisible(), hasParam);
        EXPECT_EQ(child<QComboBox>("popupParam")->isVisible(), hasParam);
        if (hasParam) {
            EXPECT_EQ(child<QLabel>("textfieldParam")->text(), c.param);
        }
        EXPECT_TRUE(child<QPushButton>("buttonExport")->isVisible());
        EXPECT_EQ(child<QPushButton>("buttonAdd")->isVisible(), c.add);
        EXPECT_EQ(child<QPushButton>("buttonDelete")->isVisible(), c.del);
        EXPECT_EQ(child<QPushButton>("buttonDeleteRecords")->isVisible(), c.records);
        EXPECT_EQ(child<QPushButton>("buttonDetail")->isVisible(), c.detail);
        EXPECT_FALSE(child<QPushButton>("buttonManage")->isVisible());
        // The column count belongs to the query made last, so it is compared right after the table
        // was chosen.
        EXPECT_EQ(grid()->model()->columnCount(), DbGetCurrentNumColumns());
    }
    choose("popupTableNames", "UserData");
    EXPECT_EQ(grid()->model()->columnCount(), 9);
    saveScreenshot(*window, "database_userdata");
}

TEST_F(DatabaseWindowTest, ProjectsFollowTheClientPopUpWithOneLoadEach) {
    // With false no first project is made, which leaves Acme with exactly the two added below.
    ASSERT_TRUE(DbAddClient(nullptr, nullptr, false, nullptr, "Acme", nullptr));
    ASSERT_TRUE(DbAddProject(nullptr, nullptr, "Acme", nullptr, "Rockets", nullptr));
    ASSERT_TRUE(DbAddProject(nullptr, nullptr, "Acme", nullptr, "Anvils", nullptr));
    open();
    // Opening has already loaded the grid, so loads are counted from here. Choosing Projects also
    // fills the client pop-up, and that must not cause a second load.
    const int loads = window->gridLoads();
    choose("popupTableNames", "Projects");
    EXPECT_EQ(window->gridLoads(), loads + 1);
    EXPECT_EQ(child<QComboBox>("popupParam")->currentText(), "Acme");
    EXPECT_EQ(status(), "2 records shown");
    EXPECT_EQ(cell(0, 0), "Anvils");
    EXPECT_EQ(cell(1, 0), "Rockets");
    choose("popupParam", "Client_001");
    EXPECT_EQ(window->gridLoads(), loads + 2);
    // The status has no singular form.
    EXPECT_EQ(status(), "1 records shown");
    EXPECT_EQ(cell(0, 0), "Project_001");
    // The shell's way in: a table and its parameter.
    window->selectTable("Projects", "Acme");
    EXPECT_EQ(cell(0, 0), "Anvils");
    saveScreenshot(*window, "database_projects");
}

TEST_F(DatabaseWindowTest, IngestionPeriodsAndNotesStoredAtOnceEvenMidEdit) {
    const std::time_t now = fvtest::localTime(2008, 6, 3, 14, 5, 9);
    // Ages are in days of 86400 seconds. At 100 and 10 days, the default period of 1 month takes
    // in the second record alone, and All takes in both.
    addIngestion("old", now - 100 * 86400);
    const int recent = addIngestion("recent", now - 10 * 86400);
    // addIngestion left the clock ten days back; it must return to now before the window works out
    // its period.
    setNow(now);
    open();
    window->selectTable("Ingestions");
    EXPECT_EQ(child<QComboBox>("popupParam")->currentText(), "1 month");
    EXPECT_EQ(status(), "1 records shown");
    choose("popupParam", "All");
    EXPECT_EQ(status(), "2 records shown");
    EXPECT_EQ(cell(0, 9), "recent");  // newest first
    EXPECT_EQ(cell(1, 9), "old");
    // Column 9, the notes, can be edited; its neighbour cannot.
    EXPECT_FALSE(grid()->model()->flags(grid()->model()->index(0, 8)) & Qt::ItemIsEditable);

    // Typed and confirmed.
    QLineEdit *editor = typeInto(0, 9, "first");
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Return);
    settle();
    EXPECT_EQ(side().value("select notes from ingestion where ingestion_sk = " + std::to_string(recent)), "first");
    // Typed, then the list is refreshed after an ingestion while the editor is open.
    ASSERT_NE(typeInto(0, 9, "second"), nullptr);
    // Reloading the grid would lose an open editor's text, so that text has to be stored first. No
    // Return was pressed here.
    window->refreshIngestions();
    EXPECT_EQ(side().value("select notes from ingestion where ingestion_sk = " + std::to_string(recent)), "second");
    EXPECT_EQ(cell(0, 9), "second");
    // Typed, then another window takes the focus.
    ASSERT_NE(typeInto(1, 9, "third"), nullptr);
    QWidget other;
    other.show();
    other.activateWindow();
    // Waits until the other window is really active, since it is the loss of focus that has to
    // store the text.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    settle();
    // Asks for the typed text itself: the answer is "third" only if a record holds it.
    EXPECT_EQ(side().value("select notes from ingestion where notes = 'third'"), "third");
    EXPECT_EQ(cell(1, 9), "third");
    window->showWindow();
    saveScreenshot(*window, "database_ingestions");
}

TEST_F(DatabaseWindowTest, AddEditsTheNewRowAndDeleteAsksFirst) {
    open();
    choose("popupTableNames", "IPTCimage");
    click("buttonAdd");
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "Image_0001");
    EXPECT_EQ(grid()->currentIndex().row(), 0);
    // End drops the selection, so the typing adds to the suggested text: Image_0001 becomes
    // Image_0001_cover instead of being replaced.
    QTest::keyClick(editor, Qt::Key_End);
    QTest::keyClicks(editor, "_cover");
    saveScreenshot(*window, "database_iptcimage_add");
    QTest::keyClick(editor, Qt::Key_Return);
    settle();
    EXPECT_EQ(side().value("select id from IPTCimage"), "Image_0001_cover");
    EXPECT_EQ(status(), "1 records shown");

    // The new row is still selected after the edit, so the selection is cleared to reach the
    // refusal.
    grid()->clearSelection();
    env.ui.queueAlert(1);
    click("buttonDelete");
    EXPECT_EQ(env.ui.alerts().back().message, "No row is selected.");
    clickRow(0);
    env.ui.queueAlert(1);  // Keep
    click("buttonDelete");
    EXPECT_EQ(env.ui.alerts().back().message, "Delete record?");
    EXPECT_EQ(side().count("select count(*) from IPTCimage"), 1);
    env.ui.queueAlert(2);  // Delete
    click("buttonDelete");
    EXPECT_EQ(side().count("select count(*) from IPTCimage"), 0);
    EXPECT_EQ(status(), "0 records shown");
    EXPECT_TRUE(env.ui.allAnswered());
}

TEST_F(DatabaseWindowTest, RefusedCellIsReportedAndExportReadsBack) {
    // Added before addIngestion moves the clock to June 1, which is why the export gives June 3 as
    // the creation time. The quotes and commas are there to test the export's quoting.
    ASSERT_TRUE(DbAddClient(nullptr, nullptr, true, nullptr, "Say \"hi\", Co", "a, b"));
    // SQLite aborts any update of the table with this message. Inserts are not affected, so the
    // record below can still be added.
    side().exec("create trigger refuse before update on ingestion begin select raise(abort, 'notes are frozen'); end");
    addIngestion("kept", fvtest::localTime(2008, 6, 1));
    open();
    window->selectTable("Ingestions", "All");
    QLineEdit *editor = typeInto(0, 9, "changed");
    ASSERT_NE(editor, nullptr);
    // Queued before Return, because storing the cell is what brings up the alert.
    env.ui.queueAlert(1);
    QTest::keyClick(editor, Qt::Key_Return);
    settle();
    ASSERT_FALSE(env.ui.alerts().empty());
    EXPECT_EQ(env.ui.alerts().back().message, "Database Error");
    EXPECT_TRUE(env.ui.alerts().back().informativeText.contains("notes are frozen"));
    EXPECT_EQ(side().value("select notes from ingestion"), "kept");
    // The refused text must not stay in the grid: the cell shows the stored notes again.
    EXPECT_EQ(cell(0, 9), "kept");

    choose("popupTableNames", "Clients");
    const std::string csv = env.temp.file("clients.csv");
    env.ui.queueSaveFile(QString::fromStdString(csv));
    env.ui.queueAlert(1);
    click("buttonExport");
    EXPECT_EQ(env.ui.picks().back().title, "File for saving data");
    EXPECT_EQ(env.ui.picks().back().defaultSuffix, "csv");
    EXPECT_EQ(env.ui.alerts().back().message, "Records exported successfully.");
    // Fields are all quoted and parted by a comma and a blank, and a quote inside a field is
    // doubled. Say "hi", Co thus becomes "Say ""hi"", Co", with its comma kept inside the field.
    EXPECT_EQ(TempFolder::read(csv),
              "\"Name\", \"ID\", \"Time Record Created\", \"Description\"\n"
              "\"Client_001\", \"1\", \"2008-06-03 14:05:09\", \"\"\n"
              "\"Say \"\"hi\"\", Co\", \"2\", \"2008-06-03 14:05:09\", \"a, b\"\n");
    // The folder does not exist, so the file cannot be opened. That failure has to come back as an
    // alert.
    env.ui.queueSaveFile(QString::fromStdString(env.temp.file("no-such-folder/x.csv")));
    env.ui.queueAlert(1);
    click("buttonExport");
    EXPECT_EQ(env.ui.alerts().back().message, "Export Error");
    EXPECT_EQ(env.ui.alerts().back().informativeText, "Can't open file for writing");
    EXPECT_TRUE(env.ui.allAnswered());
}

TEST_F(DatabaseWindowTest, DetailShowsTheWholeParameterText) {
    std::string longText;
    // Grows past 5000 characters and closes with a marker, so a text cut short anywhere shows up
    // in both the length and the ending.
    for (int i = 0; longText.size() < 5000; ++i) longText += "Parameter line " + std::to_string(i) + "\n";
    longText += "THE END";
    const int withText = addIngestion("a", fvtest::localTime(2008, 6, 1));
    ASSERT_TRUE(DbAddIngestionArgs(withText, longText.c_str()));
    // A stored but empty text, which has a message of its own, different from the one for a
    // catalog without stored parameters.
    const int empty = addIngestion("b", fvtest::localTime(2008, 6, 2));
    ASSERT_TRUE(DbAddIngestionArgs(empty, ""));
    open();
    window->selectTable("Ingestions", "All");
    // The newest record comes first, so the one from June 1 sits in row 1; column 0 holds its id.
    ASSERT_EQ(cell(1, 0).toInt(), withText);

    QString shown, title;
    // Captures by reference, which works because the viewer runs inside the click, while the
    // test's variables still exist. Both viewers write to the same two strings.
    const auto readViewer = [&](QDialog &dialog) {
        title = dialog.windowTitle();
        shown = dialog.findChild<QPlainTextEdit *>("textView")->toPlainText();
        saveScreenshot(dialog, "database_detail");
        QTest::mouseClick(dialog.findChild<QPushButton *>("OKButton"), Qt::LeftButton);
        return dialog.result();
    };
    click("buttonDetail");  // no row: nothing
    EXPECT_TRUE(env.ui.modalTitles().isEmpty());
    clickRow(1);
    env.ui.queueModal(readViewer);
    click("buttonDetail");
    EXPECT_EQ(title, "Ingestion Parameters");
    // The text is plain ASCII, so one byte makes one QChar and the two lengths can be compared.
    EXPECT_EQ(shown.size(), static_cast<qsizetype>(longText.size()));
    EXPECT_TRUE(shown.endsWith("\nTHE END"));
    clickRow(0);
    env.ui.queueModal(readViewer);
    click("buttonDetail");
    EXPECT_EQ(shown, "No parameter details available.");
    EXPECT_TRUE(env.ui.allAnswered());
}

TEST_F(DatabaseWindowTest, DetailInACatalogThatNeverStoredParameters) {
    // No DbAddIngestionArgs call follows, so the viewer has to cope with a catalog where
    // parameters were never stored.
    addIngestion("old catalog", fvtest::localTime(2008, 6, 1));
    open();
    window->selectTable("Ingestions", "All");
    clickRow(0);
    QString shown;
    env.ui.queueModal([&](QDialog &dialog) {
        shown = dialog.findChild<QPlainTextEdit *>("textView")->toPlainText();
        // Ends the viewer by its return value, without pressing OK.
        return 1;
    });
    click("buttonDetail");
    EXPECT_EQ(shown, "No parameters stored.");
}

TEST_F(DatabaseWindowTest, DeleteRecordsAsksAndKeepDeletesNothing) {
    const std::time_t now = fvtest::localTime(2008, 6, 3, 14, 5, 9);
    // 730 days lies beyond the limit of one year and 7 days well within it, so Delete should take
    // exactly one of the two.
    addIngestion("two years ago", now - 730 * 86400);
    addIngestion("last week", now - 7 * 86400);
    setNow(now);
    open();
    window->selectTable("Ingestions", "All");
    ASSERT_EQ(status(), "2 records shown");

    env.ui.queueAlert(1);  // Keep
    click("buttonDeleteRecords");
    ASSERT_EQ(env.ui.alerts().size(), 1u);
    EXPECT_EQ(env.ui.alerts()[0].message, "Delete ingestion records older than 1 year?");
    EXPECT_EQ(env.ui.alerts()[0].informativeText,
              "You may want to export the records before deleting them. This operation cannot be undone.");
    EXPECT_EQ(side().count("select count(*) from ingestion"), 2);
    EXPECT_EQ(status(), "2 records shown");

    env.ui.queueAlert(2);  // Delete
    click("buttonDeleteRecords");
    // Comparing the whole list shows both that the old record went and that the recent one stayed.
    EXPECT_EQ(side().rows("select notes from ingestion"), std::vector<std::string>{"last week"});
    EXPECT_EQ(status(), "1 records shown");
    EXPECT_TRUE(env.ui.allAnswered());
}
