// The update check against a loopback server of the test's own: when the
// weekly check is due, what it asks, and what each reply shows.
#include <QApplication>

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include "app/main/FVTop.h"
#include "app/main/UpdateCheck.h"
#include "share/shell/shell.h"
#include "fv_build_settings.h"
#include "tests/support/app/app_home.h"
#include "tests/support/app/loopback_http.h"
#include "tests/support/app/scripted_ui.h"

namespace {

// Replaces the application's global update endpoint with a local HTTP server, one per case, and
// compares the requests that arrive with the view and the alerts. EndpointOverride holds the swap
// for the length of a case, and viewText delivers waiting text before the view is read. The first
// test goes through startupUpdateCheck, where the stored date and the switch decide whether a
// request is sent. The second calls doCheckForUpdate directly, so each reply is tried both as a
// start-up check and as an on-demand one.
constexpr const char *kFailed = "\nUpdate check failed (ingestion will proceed)";
constexpr const char *kMayBe = "An FerrovalePro update may be available.";
constexpr const char *kPath = "/Ferrovale/update_check.php";

// Points the check at `server` with a short time-out, and back afterwards.
class EndpointOverride {
public:
    // The old endpoint is copied before the body overwrites it. Declare the override after its
    // server, so that it is undone before the server goes away.
    explicit EndpointOverride(const LoopbackHttp &server) : saved_(updateEndpoint()) {
        updateEndpoint() = {server.url(kPath), 700};
    }
    // Runs on every way out of a case, also when a failed ASSERT returns early, so the next case
    // does not inherit the address of a server that is gone.
    ~EndpointOverride() { updateEndpoint() = saved_; }

private:
    UpdateEndpoint saved_;
};

std::string viewText(const FVTop &top) {
    shell_deliver_results();
    QApplication::processEvents();
    return top.resultsText().toStdString();
}

// The buffer starts out empty, so an absent setting can be compared as an empty string.
std::string storedDate() {
    char text[128] = "";
    getGlobalPropStr("UpdateCheckDateV3", text, sizeof text);
    return text;
}

}  // namespace

TEST(UpdateCheckTest, StartUpAsksOnlyWhenDueStoringTheDateFirstAndTheMenuAlwaysAsks) {
    const std::time_t now = std::time(nullptr);
    const std::time_t day = 86400;
    struct Case {
        const char *name;
        std::optional<std::string> stored;
        bool switchedOn;
        bool asks;
    };
    // Seven days is inclusive: six days is too early, exactly seven asks. A date that cannot be
    // read or lies in the future also asks, so a bad value cannot put the check off for good.
    const Case cases[] = {
        {"absent", std::nullopt, true, true},
        {"garbage", "last Tuesday", true, true},
        {"future", formatUpdateCheckDate(now + 30 * day), true, true},
        {"six days", formatUpdateCheckDate(now - 6 * day), true, false},
        {"exactly seven", formatUpdateCheckDate(now - 7 * day), true, true},
        {"eight days", formatUpdateCheckDate(now - 8 * day), true, true},
        {"switched off", formatUpdateCheckDate(now - 8 * day), false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppHome home;
        if (c.stored) home.setDefault("UpdateCheckDateV3", *c.stored);
        if (!c.switchedOn) home.setDefault("UpdateCheckV3", "0");
        ScriptedUi ui;
        LoopbackHttp server({200, "YES"});
        EndpointOverride endpoint(server);
        auto top = home.make();
        top->startupUpdateCheck();
        ASSERT_EQ(server.requests().size(), c.asks ? 1u : 0u);
        if (c.asks) {
            EXPECT_EQ(server.requests().front(), std::string("GET ") + kPath + "?product=" + FV_PRODUCT_CODE +
                                                     "&platform=linux&version=" + getFVVersion() + "&pro=1 HTTP/1.1");
            const std::optional<std::time_t> stored = parseUpdateCheckDate(storedDate());
            ASSERT_TRUE(stored.has_value()) << storedDate();
            // Up to five seconds may lie between taking the time at the top of the test and
            // storing the date.
            EXPECT_LE(std::llabs(static_cast<long long>(*stored - now)), 5);
            EXPECT_NE(viewText(*top).find(" (up-to-date)\n"), std::string::npos);
        } else {
            // A check that is not due must leave the stored date as it was, or the week would
            // start over at each launch.
            EXPECT_EQ(storedDate(), c.stored.value_or(""));
        }
        // The menu command asks whatever the switch and the date say.
        ui.queueAlert(1);
        top->checkForUpdate();
        // The server counts across both calls, so the menu's request is the second one where the
        // start already asked, and the first one otherwise.
        EXPECT_EQ(server.requests().size(), c.asks ? 2u : 1u);
        ASSERT_EQ(ui.alerts().size(), 1u);
        EXPECT_EQ(ui.alerts().back().message, "FerrovalePro is up-to-date.");
    }
}

TEST(UpdateCheckTest, EachReplyShowsAsPlainTextOrAsTheFailureLine) {
    const std::string huge(10 * 1024 * 1024, 'A');
    struct Case {
        const char *name;
        LoopbackHttp::Reply reply;
        std::string shownAtStartUp;  // after "\n\n"; empty: none
        bool failed;
    };
    // In the markup row the tags stay as plain text, newline and tab are kept, the other control
    // bytes and the carriage return are dropped, and byte e9 turns into its UTF-8 form c3 a9. Ten
    // megabytes are cut to 65536 characters. Lower-case yes is a message like any other, not the
    // up-to-date reply.
    const Case cases[] = {
        {"lower-case yes", {200, "yes", true}, "yes", false},
        {"a message", {200, "Update to 3.5", true}, "Update to 3.5", false},
        {"markup and control bytes", {200, "<b>3.5</b>\x01\x1b[1m\x7f\x85\xe9\r\n\tnow", true},
         "<b>3.5</b>[1m\xc3\xa9\n\tnow", false},
        {"empty", {200, "", true}, "", true},
        {"not found", {404, "YES", true}, "", true},
        {"ten megabytes", {200, huge, true}, std::string(64 * 1024, 'A'), false},
        {"never answering", {200, "YES", false}, "", true},
    };
    for (const Case &c : cases) {
        for (const bool onDemand : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (onDemand ? " on demand" : " at start-up"));
            AppHome home;
            ScriptedUi ui;
            LoopbackHttp server(c.reply);
            EndpointOverride endpoint(server);
            auto top = home.make();
            if (!c.failed) ui.queueAlert(1);
            top->doCheckForUpdate(onDemand, getFVVersion());
            const std::string view = viewText(*top);
            EXPECT_EQ(server.requests().size(), 1u);
            if (c.failed) {
                EXPECT_TRUE(ui.alerts().empty());
                // A failure shows as this line in the view and raises no alert, on demand as well
                // as at start-up.
                EXPECT_NE(view.find(kFailed), std::string::npos) << view;
                continue;
            }
            EXPECT_EQ(view.find(kFailed), std::string::npos);
            ASSERT_EQ(ui.alerts().size(), 1u);
            EXPECT_EQ(ui.alerts().front().message, kMayBe);
            EXPECT_EQ(ui.alerts().front().informativeText,
                      "Choose Ferrovale Web Site from the Help menu to download a new version.");
            const std::size_t at = view.find("\n\n" + c.shownAtStartUp);
            if (onDemand) {
                // On demand the alert alone reports the update; the server's text is not put in
                // the view.
                EXPECT_EQ(at, std::string::npos);
            } else {
                ASSERT_NE(at, std::string::npos) << view.substr(0, 300);
                // Compares up to the end of the view, so text beyond the cut or a stray trailing
                // character would fail.
                EXPECT_EQ(view.substr(at + 2), c.shownAtStartUp);
            }
        }
    }
}
