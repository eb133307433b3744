// Damaged inputs cost the file or folder they touch, never the run: each is
// named in the job log, the other images are copied, the run ends failed and
// its report counts what was really copied.
#include <gtest/gtest.h>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/card_builder.h"
#include "tests/support/ingestion_test_util.h"
#include "tests/support/macro_test_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text_checks.h"

namespace {

namespace fs = std::filesystem;
using fvtest::contains;
using fvtest::IngestionArgsBuilder;

const std::string kTemplate = std::string(FV_SOURCE_DIR) + "/resources/Ferrovale-IPTC.3.4.xmp";
// The name fits the 255 bytes that common Linux file systems allow, so the card can hold it. The
// row expects the copy to keep 195 of the letters, 199 characters with the extension.
const std::string kLongBase(246, 'L');   // with ".JPG": a name of 250 characters

// One row of the table. The loop calls damage after the card has its first good image and before
// the arguments are built, since the returned path goes into them.
struct Damage {
    const char* what;
    // Damages the card (or writes a template) in `row`; returns the template
    // path to use ("" for none).
    std::function<std::string(const std::string& row, const std::string& card)> damage;
    // The opening newline pins the message to the start of a log line. The row's folder is known
    // only at run time, so expand fills it in.
    std::string logLine;                 // with {ROW} for the row's folder
    std::string statusText;              // with {ROW}
    // Compared as a whole and in order with the destination's listing, so an extra file such as a
    // sidecar fails the row.
    std::vector<std::string> copies;     // below the destination
    // In every row this equals the length of copies: a damaged file that never arrives is not
    // counted.
    int unverified;
    bool backup = false;                 // first copies under a backup root
};

// Works on its own copy of the text, so the table keeps its marks. Each search restarts at the
// beginning, so row must not contain the mark itself or the loop would not end.
std::string expand(std::string text, const std::string& row) {
    for (size_t at; (at = text.find("{ROW}")) != std::string::npos;) text.replace(at, 5, row);
    return text;
}

// Counts matches that do not overlap: "aa" is found twice in "aaaa". An empty part would match at
// the same place forever, so callers must pass some text.
size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// A template for a card of two images, ingested with a backup.
std::string writeTemplate(const std::string& row, const std::string& bytes) {
    fvtest::writeCardFile(row + "/card", "IMG_0002.JPG", "second bytes", 1700000050);
    const std::string path = row + "/template.xmp";
    // Written beside the card folder, not in it, so the template is not among the files to ingest.
    fvtest::writeCardFile(row, "template.xmp", bytes, 1600000000);
    return path;
}

TEST(IngestionDamagedInputTest, EachDamageCostsItsFileAndIsNamed) {
    const std::string wholeTemplate = fvtest::readWholeFile(kTemplate);
    // With more than 200 bytes, the truncated template below still has at least 80 bytes.
    ASSERT_GT(wholeTemplate.size(), 200u);
    const std::vector<Damage> rows = {
        {"template truncated",
         [&](const std::string& row, const std::string&) {
             // Multiplying first matters in integer arithmetic: 1000 bytes give 400, while 2 / 5
             // on its own would be 0.
             return writeTemplate(row, wholeTemplate.substr(0, wholeTemplate.size() * 2 / 5));
         },
         "\nERROR: metadata template is not well-formed XML, no sidecar was made: \"{ROW}/template.xmp\"",
         "{ROW}/template.xmp", {"IMG_0001.JPG", "IMG_0002.JPG"}, 2, true},
        {"template random",
         [&](const std::string& row, const std::string&) {
             std::string bytes;
             unsigned x = 12345;
             // A fixed seed gives the same bytes on each run. Unsigned arithmetic wraps without
             // undefined behaviour, and the cast keeps bits 16 to 23 of x, so the first byte is
             // 0xDC.
             for (int i = 0; i < 3000; ++i) bytes += static_cast<char>((x = x * 1103515245 + 12345) >> 16);
             return writeTemplate(row, bytes);
         },
         "\nERROR: metadata template is not well-formed XML, no sidecar was made: \"{ROW}/template.xmp\"",
         "{ROW}/template.xmp", {"IMG_0001.JPG", "IMG_0002.JPG"}, 2, true},
        {"name with a backslash",
         [](const std::string&, const std::string& card) {
             fvtest::writeCardFile(card, "a\\b.JPG", "backslash bytes", 1700000100);
             return std::string();
         },
         "\nERROR: file name holds \"\\\", copied as \"a-b.JPG\": \"{ROW}/card/a\\b.JPG\"\n",
         "file name", {"IMG_0001.JPG", "a-b.JPG"}, 2},
        {"name of 250 characters",
         [](const std::string&, const std::string& card) {
             fvtest::writeCardFile(card, kLongBase + ".JPG", "long bytes", 1700000100);
             return std::string();
         },
         "\nERROR: file name too long, copied as \"" + kLongBase.substr(0, 195) + ".JPG\": \"{ROW}/card/" +
             kLongBase + ".JPG\"\n",
         "file name", {"IMG_0001.JPG", kLongBase.substr(0, 195) + ".JPG"}, 2},
        {"unreadable folder",
         [](const std::string&, const std::string& card) {
             fvtest::writeCardFile(card, "locked/IMG_0002.JPG", "locked bytes", 1700000100);
             fvtest::writeCardFile(card, "open/IMG_0003.JPG", "open bytes", 1700000100);
             // The mode changes only after the file inside is written. The readable folder beside
             // it shows that the walk goes on past the locked one.
             chmod((card + "/locked").c_str(), 0);
             return std::string();
         },
         "\nERROR: Permission denied: \"{ROW}/card/locked\"\n", "Permission denied",
         {"IMG_0001.JPG", "IMG_0003.JPG"}, 2},
        {"unreadable file",
         [](const std::string&, const std::string& card) {
             fvtest::writeCardFile(card, "IMG_0002.JPG", "unreadable bytes", 1700000100);
             fvtest::writeCardFile(card, "IMG_0003.JPG", "third bytes", 1700000100);
             // The name can still be listed, as that takes rights on the folder only; the failure
             // comes when the file is opened.
             chmod((card + "/IMG_0002.JPG").c_str(), 0);
             return std::string();
         },
         "\nERROR: can't open: \"{ROW}/card/IMG_0002.JPG\"\n", "can't open", {"IMG_0001.JPG", "IMG_0003.JPG"}, 2},
    };

    TempFolder tmp;
    // Root reads everything: the runs use the file-system rights of an
    // ordinary user (this thread alone runs them).
    const bool root = geteuid() == 0;
    const uid_t nobody = 65534;
    MacroFixtureScope macros;
    int index = 0;
    for (const Damage& row : rows) {
        // A fresh folder for each row keeps earlier copies out of the exact listing checked at its
        // end.
        const std::string rowFolder = tmp.file("row" + std::to_string(index++));
        const std::string card = rowFolder + "/card";
        ASSERT_TRUE(fvtest::writeCardFile(card, "IMG_0001.JPG", "first bytes", 1700000000));
        const std::string templatePath = row.damage(rowFolder, card);
        if (root) {
            // Runs after the damage so that the new files change owner too. Mode 0 shuts out even
            // the owner, so the locked entries stay unreadable.
            for (const auto& entry : fs::recursive_directory_iterator(tmp.path(), fs::directory_options::skip_permission_denied))
                ASSERT_EQ(lchown(entry.path().c_str(), nobody, nobody), 0);
            // The iterator does not yield the folder it starts from, so that one is changed
            // separately.
            ASSERT_EQ(chown(tmp.path().c_str(), nobody, nobody), 0);
        }
        // On Linux, leaving file-system user 0 also drops the thread's capabilities to bypass file
        // permissions. The call returns the former id, which is kept for switching back.
        const int previous = root ? setfsuid(nobody) : 0;
        IngestionArgsBuilder args(card, rowFolder + "/dest");
        args.set(kArgSidecarTemplate, templatePath);
        if (row.backup) args.set(kArgWantBackup, "1").set(kArgBackupFolder, rowFolder + "/backup");
        const JobOutcome out = runJob(args.build(), card);
        // Switched back before the next row, whose changes of ownership need root's rights again.
        if (root) setfsuid(previous);

        SCOPED_TRACE(row.what);
        EXPECT_FALSE(out.ok);
        // Matches inside longer words too, so a closing line with SUCCESSFUL also fails the row.
        EXPECT_FALSE(contains(out.log, "SUCCESS")) << out.log;
        // Named once, and nothing else reported because of it.
        EXPECT_EQ(occurrences(out.log, expand(row.logLine, rowFolder)), 1u)
            << expand(row.logLine, rowFolder) << "\n--- in ---\n" << out.log;
        EXPECT_FALSE(contains(out.log, "no second copy")) << out.log;
        EXPECT_FALSE(contains(out.status, "sidecar_copy has no access")) << out.status;
        EXPECT_TRUE(contains(out.status, expand(row.statusText, rowFolder))) << out.status;
        EXPECT_EQ(fvtest::listTree(rowFolder + "/dest"), row.copies);
        // The newline ends the number, so an expected 2 does not match a reported 25.
        EXPECT_TRUE(contains(out.log, "    Files copied without error but unverified: " + std::to_string(row.unverified) + "\n"))
            << out.log;
    }
}

}  // namespace
