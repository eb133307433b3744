// The client, project and card manager driven as a user would; the name
// editor is answered by scripts that type into it.
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/tools/ClientProjectController.h"
#include "app/tools/ClientProjectRules.h"
#include "share/FVP/catalog/dbif.h"
#include "tests/app/tools/tool_test_env.h"
#include "tests/support/app/screenshot.h"
#include "tests/support/catalog_fixture.h"

namespace {

// Checks the manager window's grids, selection and answers against the catalog, and the rules for
// names and removed rows on their own. A test queues its replies to editors and alerts in the
// order they will be asked for, then clicks one button; the whole chain runs inside that click, so
// replies must be queued beforehand. Outcomes are read from the grids, from the window's getters
// and through side(), which queries the catalog directly. Typed carries what an editor showed from
// its script back to the test.
struct Typed {
    QString name;
    QString desc;
    QString seenName;  // what the editor showed when it opened
    QString title;
};

// A script for the name editor: types the texts and presses OK (or Cancel).
ScriptedUi::ModalScript typeInEditor(const QString &name, const QString &desc = QString(), bool ok = true,
                                     std::shared_ptr<Typed> seen = nullptr) {
    // Captures by value, because the script runs after typeInEditor has returned. The copied
    // shared pointer still leads to the test's own Typed.
    return [=](QDialog &dialog) {
        auto *tfName = dialog.findChild<QLineEdit *>("tfName");
        auto *tfDesc = dialog.findChild<QPlainTextEdit *>("tfDesc");
        EXPECT_NE(tfName, nullptr);
        // Read before anything is typed, while the field still holds the name the editor
        // suggested.
        if (seen) {
            seen->seenName = tfName->text();
            seen->title = dialog.windowTitle();
        }
        // Clearing first makes the typed name the whole name. It also lets an empty name leave the
        // field empty, since typing nothing over a selection would keep the old text.
        tfName->selectAll();
        QTest::keyClick(tfName, Qt::Key_Delete);
        QTest::keyClicks(tfName, name);
        // A null desc, the default, leaves the description as the editor showed it.
        if (!desc.isNull()) {
            tfDesc->selectAll();
            QTest::keyClicks(tfDesc, desc);
        }
        QTest::mouseClick(dialog.findChild<QPushButton *>(ok ? "buttonOK" : "buttonCancel"), Qt::LeftButton);
        return dialog.result();
    };
}

class ManagerTest : public fvtest::CatalogTest {
protected:
    ManagerTest() : env("UTC") {}
    void SetUp() override {
        CatalogTest::SetUp();
        openCatalog();
    }
    // The window goes first, while the catalog it works on is still there.
    void TearDown() override {
        dialog.reset();
        CatalogTest::TearDown();
    }
    // With "[show cards]" as the project, the first name is taken as a card instead of a client.
    void open(const std::string &clientOrCard, const std::string &project) {
        dialog = std::make_unique<ClientProjectController>(clientOrCard, project);
        dialog->show();
        settle();
    }
    template <typename T>
    T *child(const char *name) {
        T *found = dialog->findChild<T *>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    void click(const char *button) { QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton); }
    QStringList rows(const char *grid) {
        QStringList names;
        auto *table = child<QTableWidget>(grid);
        for (int r = 0; r < table->rowCount(); ++r) names << table->item(r, 0)->text();
        return names;
    }
    // With no row selected this gives a null string, so a comparison with a name fails instead of
    // the test crashing.
    QString selected(const char *grid) {
        auto *table = child<QTableWidget>(grid);
        const auto picked = table->selectionModel()->selectedRows();
        return picked.isEmpty() ? QString() : table->item(picked.front().row(), 0)->text();
    }
    void clickRow(const char *grid, int row) {
        auto *table = child<QTableWidget>(grid);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                          table->visualItemRect(table->item(row, 0)).center());
    }
    // Holds the alerts of the whole test so far, oldest first. Later steps therefore look at
    // back() and not at the full list.
    QStringList alertTexts() const {
        QStringList texts;
        for (const auto &a : env.ui.alerts()) texts << a.message;
        return texts;
    }

    ToolWindowEnv env;
    std::unique_ptr<ClientProjectController> dialog;
};

}  // namespace

TEST(ClientProjectRulesTest, TypedNamesAndTheRowAfterARemoval) {
    // Blanks and tabs go from both ends; inner blanks and a line break stay.
    EXPECT_EQ(trimBlanks("  Smith   "), "Smith");
    EXPECT_EQ(trimBlanks("\t Smith & Co \t"), "Smith & Co");
    EXPECT_EQ(trimBlanks("   "), "");
    EXPECT_EQ(trimBlanks("line\n"), "line\n");
    // foundRow and foundKey tell which row already has the name, -1 for none; ownKey is the row
    // being edited, -1 for a new one. A name found under key 4 is refused for a new row but
    // accepted when ownKey is 4, which lets a row change its own case. An empty name is refused
    // even then.
    struct Case {
        const char *name;
        int foundRow, foundKey, ownKey;
        NameCheck check;
    };
    const Case cases[] = {
        {"", -1, -1, -1, NameCheck::Required},    {"Acme", -1, -1, -1, NameCheck::Ok},
        {"acme", 0, 4, -1, NameCheck::Exists},    {"ACME", 0, 4, 4, NameCheck::Ok},
        {"Zed", 1, 9, 4, NameCheck::Exists},      {"", 0, 4, 4, NameCheck::Required},
    };
    for (const Case &c : cases) EXPECT_EQ(checkTypedName(c.name, c.foundRow, c.foundKey, c.ownKey), c.check) << c.name;
    // Takes the removed row and the number of rows left. Removing row 2 with 2 left selects row 1,
    // the new last one; with none left the answer is -1, no row.
    EXPECT_EQ(rowAfterRemoval(1, 1), 0);
    EXPECT_EQ(rowAfterRemoval(0, 2), 0);
    EXPECT_EQ(rowAfterRemoval(2, 2), 1);
    EXPECT_EQ(rowAfterRemoval(0, 0), -1);
}

TEST_F(ManagerTest, AddingAClientLoopsUntilANewNameThenEditsItsProject) {
    // The true asks for a first project too. Client_001 has Project_001, so Acme gets Project_002
    // and Zed, added later, Project_003.
    ASSERT_TRUE(DbAddClient(nullptr, nullptr, true, nullptr, "Acme", "anvils"));
    open("Acme", "Project_002");
    EXPECT_EQ(rows("tvClients"), (QStringList{"Acme", "Client_001"}));
    EXPECT_EQ(selected("tvClients"), "Acme");
    EXPECT_EQ(selected("tvProjects"), "Project_002");

    auto first = std::make_shared<Typed>();
    auto project = std::make_shared<Typed>();
    // Three blanks trim to nothing, so the name counts as missing and the editor comes back after
    // the alert.
    env.ui.queueModal(typeInEditor("   ", QString(), true, first));
    env.ui.queueAlert(1);
    env.ui.queueModal(typeInEditor("acme"));
    env.ui.queueAlert(1);
    env.ui.queueModal(typeInEditor("  Zed   ", "last \t"));
    // Cancel drops the typed text but not the project, which keeps its suggested name.
    env.ui.queueModal(typeInEditor("ignored", QString(), false, project));
    click("btnClientAdd");
    EXPECT_EQ(first->title, "Client Name and Description");
    EXPECT_EQ(first->seenName, "");
    EXPECT_EQ(alertTexts(), (QStringList{"Client name is required.", "Client name already exists."}));
    EXPECT_EQ(project->title, "Project Name and Description");
    EXPECT_EQ(project->seenName, "Project_003");
    EXPECT_EQ(side().value("select description from client where name = 'Zed'"), "last");
    EXPECT_EQ(selected("tvClients"), "Zed");
    EXPECT_EQ(rows("tvProjects"), QStringList{"Project_003"});
    EXPECT_EQ(dialog->getClientOrCard(), "Zed");
    EXPECT_EQ(dialog->getProject(), "Project_003");
    EXPECT_TRUE(env.ui.allAnswered());
    saveScreenshot(*dialog, "manager_clients");
}

TEST_F(ManagerTest, RenamingAcceptsACaseChangeAndRefusesAnotherRowsName) {
    ASSERT_TRUE(DbAddClient(nullptr, nullptr, true, nullptr, "Acme", "anvils"));
    open("Acme", "");
    // This name belongs to another row, so it is refused. "ACME" below differs from the edited
    // row's own name in case alone and passes.
    env.ui.queueModal(typeInEditor("Client_001"));
    env.ui.queueAlert(1);
    env.ui.queueModal(typeInEditor("ACME"));
    click("btnClientEdit");
    EXPECT_EQ(alertTexts(), QStringList{"Client name already exists."});
    // Looked up by the description, which the rename left alone, to show that the same record
    // changed its name.
    EXPECT_EQ(side().value("select name from client where description = 'anvils'"), "ACME");
    EXPECT_EQ(selected("tvClients"), "ACME");
    EXPECT_EQ(dialog->getClientOrCard(), "ACME");

    // Projects are compared within their client.
    env.ui.queueModal(typeInEditor("project_002"));
    env.ui.queueAlert(1);
    env.ui.queueModal(typeInEditor("Launch", "day one"));
    click("btnProjectAdd");
    EXPECT_EQ(alertTexts().back(), "Project name already exists.");
    // Launch sorts before Project_002, so the selection has to follow the new record and not a
    // fixed position.
    EXPECT_EQ(rows("tvProjects"), (QStringList{"Launch", "Project_002"}));
    EXPECT_EQ(selected("tvProjects"), "Launch");
    EXPECT_EQ(dialog->getProject(), "Launch");
    EXPECT_TRUE(env.ui.allAnswered());
}

TEST_F(ManagerTest, RemovingKeepsARowSelectedAndRefusesTheLastOne) {
    ASSERT_TRUE(DbAddClient(nullptr, nullptr, true, nullptr, "Zed", nullptr));
    open("Zed", "");
    EXPECT_EQ(rows("tvClients"), (QStringList{"Client_001", "Zed"}));
    env.ui.queueAlert(1);  // Keep
    click("btnClientDel");
    EXPECT_EQ(env.ui.alerts().back().message, "Delete client \"Zed\"?");
    EXPECT_EQ(env.ui.alerts().back().informativeText, "This operation cannot be undone.");
    EXPECT_EQ(rows("tvClients").size(), 2);
    env.ui.queueAlert(2);  // Delete
    click("btnClientDel");
    EXPECT_EQ(rows("tvClients"), QStringList{"Client_001"});
    // Zed was row 1 and one row is left, so row 0 is selected, as in rowAfterRemoval(1, 1).
    EXPECT_EQ(selected("tvClients"), "Client_001");
    EXPECT_EQ(rows("tvProjects"), QStringList{"Project_001"});
    EXPECT_EQ(dialog->getClientOrCard(), "Client_001");
    EXPECT_EQ(dialog->getProject(), "Project_001");
    // Deleting hides the client but keeps its record under a longer name. In LIKE the underscore
    // stands for any one character, so this matches "Zed", one character and an opening bracket.
    EXPECT_EQ(side().value("select hidden from client where name like 'Zed_(%'"), "1");
    env.ui.queueAlert(1);
    click("btnClientDel");
    EXPECT_EQ(env.ui.alerts().back().message, "Can't delete last client.");
    env.ui.queueAlert(1);
    click("btnProjectDel");
    EXPECT_EQ(env.ui.alerts().back().message, "Can't delete last project.");

    // A click beside the rows, or one that would deselect, leaves a row selected.
    auto *clients = child<QTableWidget>("tvClients");
    // Five pixels above the bottom edge lies below the single row. The Control click further down
    // would normally toggle the selected row off.
    QTest::mouseClick(clients->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, clients->viewport()->height() - 5));
    clickRow("tvClients", 0);
    QTest::mouseClick(clients->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      clients->visualItemRect(clients->item(0, 0)).center());
    EXPECT_EQ(selected("tvClients"), "Client_001");
    EXPECT_TRUE(child<QPushButton>("btnClientEdit")->isEnabled());
    EXPECT_EQ(dialog->getClientOrCard(), "Client_001");
    EXPECT_TRUE(env.ui.allAnswered());
}

// The getters must give the rows really selected, not the unknown names passed in.
TEST_F(ManagerTest, UnknownNamesAtOpeningSelectTheFirstRowsNotAMarker) {
    open("Nobody", "Nothing");
    EXPECT_EQ(selected("tvClients"), "Client_001");
    EXPECT_EQ(selected("tvProjects"), "Project_001");
    EXPECT_EQ(dialog->getClientOrCard(), "Client_001");
    EXPECT_EQ(dialog->getProject(), "Project_001");
}

TEST_F(ManagerTest, CardModeShowsOnlyTheCards) {
    ASSERT_TRUE(DbAddCard(nullptr, nullptr, nullptr, "Blue", "16 GB"));
    open("Blue", "[show cards]");
    EXPECT_EQ(dialog->windowTitle(), "Manage Cards");
    EXPECT_EQ(child<QLabel>("tfLabel")->text(), "Card");
    EXPECT_EQ(dialog->width(), 247);
    EXPECT_FALSE(child<QTableWidget>("tvProjects")->isVisible());
    EXPECT_FALSE(child<QPushButton>("btnProjectAdd")->isVisible());
    // #001 is already in a fresh catalog; the test adds only Blue.
    EXPECT_EQ(rows("tvClients"), (QStringList{"#001", "Blue"}));
    EXPECT_EQ(selected("tvClients"), "Blue");
    env.ui.queueModal(typeInEditor("blue"));
    env.ui.queueAlert(1);
    // Unlike a new client, a new card brings up no project editor, so this is the last reply.
    env.ui.queueModal(typeInEditor("Red", "32 GB"));
    click("btnClientAdd");
    EXPECT_EQ(alertTexts(), QStringList{"Card name already exists."});
    EXPECT_EQ(selected("tvClients"), "Red");
    EXPECT_EQ(dialog->getClientOrCard(), "Red");
    saveScreenshot(*dialog, "manager_cards");
    EXPECT_TRUE(env.ui.allAnswered());
}

TEST_F(ManagerTest, RunsModallyUntilClose) {
    // Does not use open(), because run() shows the window itself and returns once the queued
    // script has clicked Close.
    dialog = std::make_unique<ClientProjectController>("Client_001", "Project_001");
    env.ui.queueModal([](QDialog &shown) {
        QTest::mouseClick(shown.findChild<QPushButton *>("btnClose"), Qt::LeftButton);
        return shown.result();
    });
    EXPECT_EQ(dialog->run(), 1);
    EXPECT_EQ(env.ui.modalTitles().front(), "Manage Clients and Projects");
}
