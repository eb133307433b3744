// The macro lab over a real catalog and a Master set.
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

#include "app/tools/MacroLabController.h"
#include "share/FVP/catalog/dbif.h"
#include "share/util/proper.h"
#include "tests/app/tools/tool_test_env.h"
#include "tests/support/app/screenshot.h"
#include "tests/support/catalog_fixture.h"

namespace {

// Joins the catalog fixture to the tool-window environment. Members are built in the order
// declared, so env has moved the user defaults into the temporary folder before the master set is
// read.
class MacroLabTest : public fvtest::CatalogTest {
protected:
    MacroLabTest() : env("UTC"), master(PropRead("Preset_Master", nullptr)) {
        // The host receives a raw pointer while master keeps ownership, so the set must stay alive
        // as long as the window may expand macros from it.
        env.host.setMasterPropSet(master.get());
    }
    // The catalog is opened before the window is built, so the window finds it ready from its
    // first moment.
    void SetUp() override {
        CatalogTest::SetUp();
        openCatalog();
        window = std::make_unique<MacroLabController>();
        window->showWindow();
        settle();
    }
    // The window goes before the base class tears down, so it does not outlive the catalog it was
    // built over.
    void TearDown() override {
        window.reset();
        CatalogTest::TearDown();
    }
    QPlainTextEdit *input() { return window->findChild<QPlainTextEdit *>("textViewInput"); }
    QPlainTextEdit *output() { return window->findChild<QPlainTextEdit *>("textViewOutput"); }
    void click(const char *name) { QTest::mouseClick(window->findChild<QPushButton *>(name), Qt::LeftButton); }
    // Clears and types through key events, as a user would, so whatever the input already holds is
    // replaced and not added to.
    void type(const QString &text) {
        input()->selectAll();
        QTest::keyClick(input(), Qt::Key_Delete);
        QTest::keyClicks(input(), text);
    }

    ToolWindowEnv env;
    PropSetPtr master;
    std::unique_ptr<MacroLabController> window;
};

}  // namespace

TEST_F(MacroLabTest, FirstShowingFillsTheHelpTextAndRunExpandsIt) {
    window->showPresets(nullptr);
    EXPECT_TRUE(input()->toPlainText().startsWith("card\n\tcard.name: {@card.name}\n"
                                                  "\tcard.inservice_dt: {@card.inservice_dt}\n"
                                                  "\tcard.description: {@card.description}\n\nclient\n"))
        << input()->toPlainText().left(300).toStdString();
    // Showing the help fills only the input; the output stays empty until Run is pressed.
    EXPECT_TRUE(output()->toPlainText().isEmpty());
    // Shown again: the input is not empty, so nothing is asked and nothing changes.
    window->showPresets(nullptr);
    EXPECT_TRUE(env.ui.alerts().empty());
    saveScreenshot(*window, "macro_lab_help");

    ASSERT_TRUE(DbAddClient(nullptr, nullptr, true, nullptr, "Acme", "anvils"));
    // Adding the client is not enough for the macros to find it. They take the client named under
    // LastDB_Client in the master set, so the name here must match the one just added.
    PropPutStr(master.get(), "LastDB_Client", 0, "Acme");
    // Two macros with a value and one unknown name, which must come through as typed and not turn
    // into an empty string.
    type("{@client.name} / {@client.description} / {@nosuchmacro}");
    click("buttonRun");
    EXPECT_EQ(output()->toPlainText(), "Acme / anvils / {@nosuchmacro}");
    saveScreenshot(*window, "macro_lab_run");
}

TEST_F(MacroLabTest, ShowAllAsksBeforeReplacingTypedText) {
    type("{@client.name}");
    // The answer is queued before the click because the click runs the handler, dialog included,
    // before it returns. Answers count the buttons from 1, so 1 is "Keep" and 2 is "Overwrite".
    env.ui.queueAlert(1);  // Keep
    click("buttonShowAll");
    EXPECT_EQ(env.ui.alerts().back().message, "OK to overwrite text?");
    EXPECT_EQ(env.ui.alerts().back().buttons, (QStringList{"Keep", "Overwrite"}));
    EXPECT_EQ(input()->toPlainText(), "{@client.name}");
    // Closing the dialog without choosing a button must count as Keep, so the typed text survives.
    env.ui.queueAlert(0);  // dismissed
    click("buttonShowAll");
    EXPECT_EQ(input()->toPlainText(), "{@client.name}");
    env.ui.queueAlert(2);  // Overwrite
    click("buttonShowAll");
    EXPECT_TRUE(input()->toPlainText().startsWith("card\n"));
    EXPECT_TRUE(env.ui.allAnswered());
}
