#include "share/util/ec.h"

#include "share/util/logfmt.h"
#include "tests/support/self_process.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Child scenarios: run when the test executable is started with FV_EC_SCENARIO
// set; each pushes entries and leaves through exit(), which prints the trace.
void innerReader()
{
    errno = ENOENT;
    EC_PUSH(0);
}

void playScenario(const std::string &scenario)
{
    if (const char *log = std::getenv("FV_EC_LOG")) {
        logfmt_enable(true);
        logfmt_setpath(log);
    }
    if (scenario == "two") {
        innerReader();
        ec_push("PropRead", "proper.cpp", 120, "ps = prop_read(path)", 0, 0);
    } else if (scenario == "literal") {
        ec_push("fmt", "f.cpp", 1, "printf(\"%s %d %n\")", EAGAIN, 0);
    } else if (scenario == "unknown-errno") {
        ec_push("f", "f.cpp", 2, nullptr, 9999, 0);
    } else if (scenario == "long") {
        const std::string huge(5000, 'q');
        ec_push("f", "f.cpp", 3, huge.c_str(), 0, 0);
    } else if (scenario == "race") {
        // Two threads push the first entries at the same moment; the trace
        // must still be printed exactly once.
        std::thread a([] { ec_push("a", "a.cpp", 1, "a()", 0, 0); });
        std::thread b([] { ec_push("b", "b.cpp", 2, "b()", 0, 0); });
        a.join();
        b.join();
    }
    std::exit(0);
}

const bool scenarioPlayed = [] {
    if (const char *scenario = std::getenv("FV_EC_SCENARIO")) {
        playScenario(scenario);
    }
    return false;
}();

size_t occurrences(const std::string &text, const std::string &piece)
{
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
        ++count;
    }
    return count;
}

TEST(ErrorTrace, PrintsTheChainNewestFirstAtExitToStderrAndLog)
{
    TempFolder folder;
    const std::string log = folder.file("fv_log.txt");
    const SelfProcessResult child = runSelfWithEnvironment({{"FV_EC_SCENARIO", "two"}, {"FV_EC_LOG", log}});
    ASSERT_EQ(child.exitStatus, 0) << child.standardError;
    const std::string expectedFirst = "ERROR:\t0: PropRead [proper.cpp:120] ps = prop_read(path)\n";
    const std::string expectedSecond = std::string("\t1: innerReader [ec_test.cpp:") ;
    EXPECT_EQ(child.standardError.rfind(expectedFirst, 0), 0u) << child.standardError;
    const size_t second = child.standardError.find(expectedSecond);
    ASSERT_NE(second, std::string::npos) << child.standardError;
    EXPECT_NE(child.standardError.find("] 0\n\t\t*** ENOENT (2: \"" + std::string(std::strerror(ENOENT)) + "\") ***\n", second),
              std::string::npos)
        << child.standardError;

    const std::string logText = TempFolder::read(log);
    EXPECT_NE(logText.find("]: ERROR:\t0: PropRead [proper.cpp:120] ps = prop_read(path)\n"), std::string::npos) << logText;
    EXPECT_NE(logText.find("*** ENOENT (2: "), std::string::npos) << logText;
}

TEST(ErrorTrace, ExitPrinting)
{
    struct Case {
        const char *scenario;
        std::string expectedStderr;  // exact, or a prefix when `prefixOnly`
        bool prefixOnly;
    } cases[] = {
        {"none", "", false},
        // Two symbols share the value: the first row's name is printed; "%" stays literal.
        {"literal",
         std::string("ERROR:\t0: fmt [f.cpp:1] printf(\"%s %d %n\")\n\t\t*** EAGAIN (") + std::to_string(EAGAIN) +
             ": \"" + std::strerror(EAGAIN) + "\") ***\n",
         false},
        {"unknown-errno", "ERROR:\t0: f [f.cpp:2] \n\t\t*** ? (9999: ", true},
        // The 200-byte message and the 225-byte line are cut, never overrun.
        {"long", "ERROR:\t0: f [f.cpp:3] " + std::string(200 - 1 - std::strlen("f [f.cpp:3] "), 'q') + "\n", false},
    };
    for (const Case &c : cases) {
        const SelfProcessResult child = runSelfWithEnvironment({{"FV_EC_SCENARIO", c.scenario}});
        EXPECT_EQ(child.exitStatus, 0) << c.scenario;
        if (c.prefixOnly) {
            EXPECT_EQ(child.standardError.rfind(c.expectedStderr, 0), 0u) << c.scenario << ": " << child.standardError;
        } else {
            EXPECT_EQ(child.standardError, c.expectedStderr) << c.scenario;
        }
    }
}

TEST(ErrorTraceThreadTest, FirstPushesFromTwoThreadsPrintTheTraceOnce)
{
    for (int round = 0; round < 5; ++round) {
        const SelfProcessResult child = runSelfWithEnvironment({{"FV_EC_SCENARIO", "race"}});
        ASSERT_EQ(child.exitStatus, 0);
        EXPECT_EQ(occurrences(child.standardError, "ERROR:\t0: "), 1u) << child.standardError;
        EXPECT_EQ(occurrences(child.standardError, "\t1: "), 1u) << child.standardError;
    }
}

TEST(ErrorTrace, MessageFormatting)
{
    char buffer[200];
    EXPECT_STREQ(syserrmsgtype(buffer, sizeof buffer, "text", 0, 0), "text");
    const std::string withErrno = std::string("text\n\t\t*** EACCES (") + std::to_string(EACCES) + ": \"" +
                                  std::strerror(EACCES) + "\") ***";
    EXPECT_EQ(std::string(syserrmsgtype(buffer, sizeof buffer, "text", EACCES, 0)), withErrno);
    char tiny[6];
    EXPECT_STREQ(syserrmsgtype(tiny, sizeof tiny, "abcdefgh", 0, 0), "abcde");

    const char *description = nullptr;
    EXPECT_STREQ(get_macrostr("errno", ENOENT, &description), "ENOENT");
    EXPECT_STREQ(description, "");
    EXPECT_STREQ(get_macrostr("errno", EWOULDBLOCK, nullptr), "EAGAIN");
    EXPECT_STREQ(get_macrostr("signal", ENOENT, &description), "?");
    EXPECT_STREQ(get_macrostr("errno", -5, nullptr), "?");
}

}  // namespace
