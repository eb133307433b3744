// Paths longer than the engine's limits, on the card or at the destination,
// cost only their own file: it is named in the job log on a line a person can
// read, every other file is copied, and the run ends failed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "share/FVP/ingest/ingestion_paths.h"
#include "share/util/strutil.h"
#include "tests/support/camera_raws.h"
#include "tests/support/card_builder.h"
#include "tests/support/card_rows.h"
#include "tests/support/ingestion_test_util.h"
#include "tests/support/macro_test_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text_checks.h"

namespace {

using fvtest::contains;
using fvtest::IngestionArgsBuilder;

const std::string kTemplate = std::string(FV_SOURCE_DIR) + "/resources/Ferrovale-IPTC.3.4.xmp";
constexpr time_t kTime = 1700000000;

// A relative folder of exactly `length` bytes: components of 99 `letter`s.
std::string folderOfLength(size_t length, char letter) {
    // Every hundredth byte is a slash. A length of 250 gives 99 letters, a slash, 99 letters, a
    // slash and 50 letters.
    std::string folder;
    while (folder.size() < length) folder += folder.size() % 100 == 99 ? '/' : letter;
    // A length that is a multiple of 100 would end in a slash, and the callers add their own. The
    // slash becomes a letter, so the length stays exact and the last component has 100 letters,
    // still below the 255 bytes Linux allows for a name.
    if (!folder.empty() && folder.back() == '/') folder.back() = letter;
    return folder;
}

// The job-log lines that begin with `start`.
std::vector<std::string> linesStarting(const std::string& log, const std::string& start) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        // A last line without a newline still counts, and `at` then moves past the end of the log
        // and ends the loop.
        if (end == std::string::npos) end = log.size();
        // Compares at the start of a line only, so the same words further along a line are not
        // found.
        if (log.compare(at, start.size(), start) == 0) lines.push_back(log.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

bool endsWith(const std::string& text, const std::string& end) {
    // The size is tested first because the subtraction would wrap around for a text shorter than
    // `end`.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The card of one row of a table, in `row`: it holds IMG_0001.JPG, the
// image every row copies whatever else the row puts beside it.
std::string cardOfRow(const std::string& row) {
    const std::string card = row + "/card";
    // EXPECT and not ASSERT, since a fatal assertion can't be used in a function that returns a
    // value.
    EXPECT_TRUE(fvtest::writeCardFile(card, "IMG_0001.JPG", "first", kTime));
    return card;
}

TEST(IngestionLongPathTest, AFolderPathOfAThousandCharactersCostsOnlyItsFile) {
    MacroFixtureScope macros;
    TempFolder tmp;
    const std::string card = tmp.file("DCIM");
    // 1,000 bytes of three-byte characters in folders of 99 bytes: far below
    // what Linux takes, above what the engine holds.
    std::string longFolder;
    // 33 euro signs fill a component of 99 bytes, then comes a slash. The loop goes on while four
    // more bytes fit, so it stops with 997 to 999 bytes: here after nine full components with
    // their slashes (900) and 33 more signs, at 999.
    for (size_t component = 0; longFolder.size() + 4 <= 1000;) {
        if (component == 99) {
            longFolder += '/';
            component = 0;
        } else {
            longFolder += "\xE2\x82\xAC";   // the euro sign
            component += 3;
        }
    }
    // At least one byte is always left to fill, so the folder ends in an "x" of one byte. The
    // check of the line's end below looks for it.
    longFolder.append(1000 - longFolder.size(), 'x');
    ASSERT_TRUE(fvtest::writeCardFile(card, "100/IMG_0001.JPG", "first", kTime));
    ASSERT_TRUE(fvtest::writeCardFile(card, longFolder + "/IMG_0002.JPG", "second", kTime));
    ASSERT_TRUE(fvtest::writeCardFile(card, "100/IMG_0003.JPG", "third", kTime));

    const JobOutcome out = runJob(IngestionArgsBuilder(card, tmp.file("dest")).build(), card);
    EXPECT_FALSE(out.ok);
    EXPECT_FALSE(contains(out.log, "SUCCESS")) << out.log;
    // The two good files come from 100/ but stand directly in the root, as the job was given no
    // folder format.
    EXPECT_EQ(fvtest::listTree(tmp.file("dest")), (std::vector<std::string>{"IMG_0001.JPG", "IMG_0003.JPG"}));
    // The third file shows that the run went on after the one it could not take.
    EXPECT_EQ(TempFolder::read(tmp.file("dest/IMG_0003.JPG")), "third");
    EXPECT_TRUE(contains(out.status, "path too long")) << out.status;

    // Named once, by the start and the end of its path, on a line short
    // enough to read and cut between characters.
    const std::vector<std::string> lines = linesStarting(out.log, "ERROR: path too long: \"");
    ASSERT_EQ(lines.size(), 1u) << out.log;
    const std::string& line = lines[0];
    // The start that is kept reaches past the card's own path into the long folder.
    EXPECT_TRUE(contains(line, "\"" + card + "/\xE2\x82\xAC")) << line;
    EXPECT_TRUE(contains(line, "...")) << line;
    EXPECT_TRUE(endsWith(line, "x/IMG_0002.JPG\"")) << line;
    // The path alone has more than 1,000 bytes, so a line this short proves that it was shortened.
    EXPECT_LE(line.size(), 560u);
    EXPECT_TRUE(isValidUtf8(line.data(), line.size())) << line;
    // The file that was given up is not counted as copied.
    EXPECT_TRUE(contains(out.log, "    Files copied without error but unverified: 2\n")) << out.log;
}

// One card, one argument vector and what must come of them. `build` is a function and not a ready
// vector because the paths depend on the row's folder, which is known only when runRows reaches
// the row.
struct LongPathRow {
    const char* what;
    // Builds the card and its argument vector in `row`; fills the roots the
    // row checks.
    std::function<IngestionArgsBuilder(const std::string& row, const std::string& card, std::string& firstRoot,
                                       std::string& secondRoot)>
        build;
    std::vector<std::string> firstCopies;    // below the first root, all that is there
    std::vector<std::string> secondCopies;   // below the second root (rows with a backup)
    // Texts the job log holds, with {CARD}, {FIRST} and {SECOND} for the card and the roots.
    std::vector<std::string> logged;
    // Most rows lose a file and so must end failed. The rows at a limit, where nothing may be
    // lost, set this to true as their last value.
    bool ok = false;
};

std::string expand(std::string text, const std::string& card, const std::string& firstRoot,
                   const std::string& secondRoot = std::string()) {
    // The numbers 6, 7 and 8 are the lengths of the placeholders. Each search begins again at the
    // front of the text, so a path put in must not hold the placeholder it replaces, or the loop
    // would not end.
    for (size_t at; (at = text.find("{CARD}")) != std::string::npos;) text.replace(at, 6, card);
    for (size_t at; (at = text.find("{FIRST}")) != std::string::npos;) text.replace(at, 7, firstRoot);
    for (size_t at; (at = text.find("{SECOND}")) != std::string::npos;) text.replace(at, 8, secondRoot);
    return text;
}

// Runs each row on a card of its own and checks what it copied and logged.
void runRows(const std::vector<LongPathRow>& rows) {
    MacroFixtureScope macros;
    TempFolder tmp;
    int index = 0;
    for (const LongPathRow& row : rows) {
        SCOPED_TRACE(row.what);
        // A folder for each row keeps the copies of one row out of the listings of the next.
        const std::string rowFolder = fvtest::rowFolders(tmp, index++).folder;
        const std::string card = cardOfRow(rowFolder);
        std::string firstRoot, secondRoot;
        // The card must exist before this call, which adds the row's files to it and fills both
        // roots. The checks below read the roots, so they can't be used any earlier.
        const IngestionArgsBuilder args = row.build(rowFolder, card, firstRoot, secondRoot);
        const JobOutcome out = runJob(args.build(), card);

        EXPECT_EQ(out.ok, row.ok) << out.log;
        // The word must be absent from a failed run as well as present in a good one.
        EXPECT_EQ(contains(out.log, "SUCCESS"), row.ok) << out.log;
        EXPECT_EQ(fvtest::listTree(firstRoot), row.firstCopies);
        // Rows without a backup leave the second root empty, and their `secondCopies` is not
        // looked at.
        if (!secondRoot.empty()) {
            EXPECT_EQ(fvtest::listTree(secondRoot), row.secondCopies);
        }
        for (const std::string& text : row.logged)
            EXPECT_TRUE(contains(out.log, expand(text, card, firstRoot, secondRoot))) << text << "\n--- in ---\n" << out.log;
        // Every line that names a file stays whole and readable.
        for (const std::string& line : linesStarting(out.log, "ERROR: ")) {
            // Some errors name no file, such as the one about making a unique name, and have no
            // quote to end with.
            if (!contains(line, "\"")) continue;
            // A line may hold two shortened paths, source and destination, so the bound is about
            // twice the one for a single path.
            EXPECT_LE(line.size(), 1100u) << line;
            EXPECT_TRUE(endsWith(line, "\"")) << line;
        }
        // Removed row by row, with a helper for deep trees: one row nests 50 folders of 100 bytes,
        // over 5,000 bytes of path, while Linux takes at most 4,096 in one call.
        EXPECT_TRUE(fvtest::removeDeepTree(rowFolder));
    }
}

// Each row puts one file at, or just past, a different limit, and IMG_0001.JPG must be copied in
// all of them. The lengths are worked out from the row's folder, because the place of the
// temporary folder differs from machine to machine.
TEST(IngestionLongPathTest, EachShapeOfLongPathCostsOnlyItsFile) {
    const std::vector<LongPathRow> rows = {
        {"a full source path over the limit whose folder is within it",
         [](const std::string& row, const std::string& card, std::string& first, std::string&) {
             // The folder has 980 bytes and the file's path below the card 993. It is the card's
             // own path in front that takes the whole over the limit.
             fvtest::writeCardFile(card, folderOfLength(980, 'F') + "/IMG_0002.JPG", "second", kTime);
             first = row + "/dest";
             return IngestionArgsBuilder(card, first);
         },
         {"IMG_0001.JPG"}, {},
         {"\nERROR: path too long: \"{CARD}/FFF", "F/IMG_0002.JPG\"\n"}},
        {"a listed file under a folder too long",
         [](const std::string& row, const std::string& card, std::string& first, std::string&) {
             const std::string relative = folderOfLength(1000, 'L') + "/IMG_0002.JPG";
             fvtest::writeCardFile(card, relative, "second", kTime);
             first = row + "/dest";
             // The job gets its files as a list here, so the long path comes from the arguments
             // and not from a walk through the card.
             return IngestionArgsBuilder(card, first).files({card + "/IMG_0001.JPG", card + "/" + relative});
         },
         {"IMG_0001.JPG"}, {},
         {"\nERROR: path too long: \"{CARD}/LLL", "L/IMG_0002.JPG\"\n"}},
        {"a folder deeper than the system takes whole",
         [](const std::string& row, const std::string& card, std::string& first, std::string&) {
             // 50 folders with their slashes make 5,050 bytes, more than one system call takes.
             // IMG_0003.JPG at the bottom is therefore never named in the log: the walk reports a
             // folder it can't enter and counts one unread entry.
             const std::vector<std::string> deep(50, std::string(100, 'D'));
             fvtest::writeDeepCardFile(card, deep, "IMG_0003.JPG", "third", kTime);
             // Twelve folders make 1,212 bytes, which the system takes and the engine does not, so
             // this file can be found and is named as too long.
             fvtest::writeDeepCardFile(card, std::vector<std::string>(deep.begin(), deep.begin() + 12),
                                       "IMG_0002.JPG", "second", kTime);
             first = row + "/dest";
             return IngestionArgsBuilder(card, first);
         },
         {"IMG_0001.JPG"}, {},
         {"\nERROR: path too long: \"{CARD}/DDD", "D/IMG_0002.JPG\"\n", "\nERROR: error accessing path (2): \"{CARD}/DDD",
          "    Entries that could not be read: 1\n"}},
        {"a destination made too long by the folder format under a deep root",
         [](const std::string& row, const std::string& card, std::string& first, std::string&) {
             // The source path comes to 974 characters (961 for the card with the folder, 13 for
             // the name), which is within the limit.
             fvtest::writeCardFile(card, folderOfLength(960 - card.size(), 'M') + "/IMG_0002.JPG", "second", kTime);
             // This root is 36 characters longer than the card's path, as a slash and 40 letters
             // stand where the card has "/card". With the source folder repeated below it the
             // copy's path reaches 974 + 36 = 1010.
             first = row + "/" + std::string(40, 'R');
             return IngestionArgsBuilder(card, first).set(kArgFolderFormat, "{@sourcepath}");
         },
         {"IMG_0001.JPG"}, {},
         {"\nERROR: path too long: \"{CARD}/MMM", "M/IMG_0002.JPG\" --> \"{FIRST}/MMM"}},
        {"a path too long only once the numbered suffix is added",
         [](const std::string& row, const std::string& card, std::string& first, std::string&) {
             fvtest::writeCardFile(card, "IMG_0002.JPG", "second", kTime);
             // Both copies' paths are 995 characters; the second one's name
             // is taken by another file.
             first = row + "/" + folderOfLength(995 - row.size() - 1 - 13, 'S');
             // Other contents, so the file there can't pass for a duplicate and the copy needs a
             // number. "_00001" adds six characters, and 995 + 6 = 1001 is too long. The other
             // picture stays, which is why the name is among the expected copies.
             fvtest::writeCardFile(first, "IMG_0002.JPG", "another picture", kTime);
             return IngestionArgsBuilder(card, first);
         },
         {"IMG_0001.JPG", "IMG_0002.JPG"}, {},
         {"\nERROR: Can't make unique name. Change file name preference.\n",
          "\nERROR: File create error: \"{CARD}/IMG_0002.JPG\" --> \"", "S/IMG_0002_00001.JPG\"\n"}},
        {"a second copy whose folder only the deeper primary root makes too long",
         [](const std::string& row, const std::string& card, std::string& first, std::string& second) {
             // The same contents as the IMG_0001.JPG at the top of the card. The folder format
             // repeats the source folders, so the two go to different folders and both are
             // expected.
             fvtest::writeCardFile(card, "A/IMG_0001.JPG", "first", kTime);
             // The leading "0" sorts this folder before A and B, in the order the expected listing
             // has.
             fvtest::writeCardFile(card, "0" + folderOfLength(700, 'P') + "/IMG_0002.JPG", "second", kTime);
             fvtest::writeCardFile(card, "B/IMG_0003.JPG", "third", kTime);
             first = row + "/backup";
             // 3,450 bytes of root, a slash and the folder's 701 make 4,152, past the 4,096 of the
             // system, while A and B still fit. Under the short backup root the same folder fits
             // easily, so only the second copy is lost.
             second = row + "/" + folderOfLength(3450, 'W');
             return IngestionArgsBuilder(card, second)
                 .set(kArgWantBackup, "1")
                 .set(kArgBackupFolder, first)
                 .set(kArgConverterPath, "none")
                 .set(kArgFolderFormat, "{@sourcepath}");
         },
         {"0" + folderOfLength(700, 'P') + "/IMG_0002.JPG", "A/IMG_0001.JPG", "B/IMG_0003.JPG", "IMG_0001.JPG"},
         {"A/IMG_0001.JPG", "B/IMG_0003.JPG", "IMG_0001.JPG"},
         {"\nERROR: no second copy of \"{FIRST}/0PPP", "P/IMG_0002.JPG\"\n"}},
        {"a third copy whose folder only the deeper post-conversion root makes too long",
         [](const std::string& row, const std::string& card, std::string& first, std::string& second) {
             fvtest::writeCardFile(card, "0" + folderOfLength(700, 'Q') + "/IMG_0002.JPG", "second", kTime);
             fvtest::writeCardFile(card, "B/IMG_0003.JPG", "third", kTime);
             first = row + "/backup";
             // Both the first and the second root are short here, so both hold all the files. Only
             // the post-conversion root is too deep. It has no placeholder and its files are not
             // listed, so the log line is what proves the loss.
             second = row + "/primary";
             return IngestionArgsBuilder(card, second)
                 .set(kArgWantBackup, "1")
                 .set(kArgBackupFolder, first)
                 .set(kArgConverterPath, "none")
                 .set(kArgWantBackupPost, "1")
                 .set(kArgBackupFolderPost, row + "/" + folderOfLength(3450, 'T'))
                 .set(kArgFolderFormat, "{@sourcepath}");
         },
         {"0" + folderOfLength(700, 'Q') + "/IMG_0002.JPG", "B/IMG_0003.JPG", "IMG_0001.JPG"},
         {"0" + folderOfLength(700, 'Q') + "/IMG_0002.JPG", "B/IMG_0003.JPG", "IMG_0001.JPG"},
         {"\nERROR: no post-conversion backup of \"{SECOND}/0QQQ", "Q/IMG_0002.JPG\"\n"}},
        {"a DNG conversion whose working folder the deeper primary root makes too long",
         [](const std::string& row, const std::string& card, std::string& first, std::string& second) {
             const std::string deep = "0" + folderOfLength(700, 'P');
             fvtest::writeCardFile(card, deep + "/IMG_0002.CR2", "second raw", kTime);
             fvtest::writeCardFile(card, "B/IMG_0003.CR2", "third raw", kTime);
             first = row + "/backup";
             // The raw's primary folder can be made (4,090 characters); the
             // converter's working folder inside it cannot.
             second = row + "/" + folderOfLength(4090 - deep.size() - 1 - row.size() - 1, 'W');
             // The second root is as long as it must be for root, slash and the raw's folder to
             // make 4,090 characters. That leaves no room below 4,096 for a working folder.
             // IMG_0003.CR2 lies in a short folder and is converted, and the JPEG is copied as it
             // is.
             return IngestionArgsBuilder(card, second)
                 .set(kArgWantBackup, "1")
                 .set(kArgBackupFolder, first)
                 .set(kArgConverterPath, std::string(FV_TEST_TOOLS_DIR) + "/dng_converter_standin")
                 .set(kArgFolderFormat, "{@sourcepath}");
         },
         {"0" + folderOfLength(700, 'P') + "/IMG_0002.CR2", "B/IMG_0003.CR2", "IMG_0001.JPG"},
         {"B/IMG_0003.dng", "IMG_0001.JPG"},
         {"\nError code = 36; path = \"", "\nERROR: no second copy of \"{FIRST}/0PPP", "P/IMG_0002.CR2\"\n"}},
        {"a folder name from the format longer than a name may be",
         [](const std::string& row, const std::string& card, std::string& first, std::string&) {
             // The name itself, 154 characters with its extension, is allowed. It is the folder
             // made by using it twice that passes the 255 bytes of a name.
             fvtest::writeCardFile(card, "sub/" + std::string(150, 'N') + ".JPG", "second", kTime);
             first = row + "/dest";
             // Names 150 characters long give a folder of 300; IMG_0001's is 16.
             return IngestionArgsBuilder(card, first).set(kArgFolderFormat, "{@filename}{@filename}");
         },
         {"IMG_0001IMG_0001/IMG_0001.JPG"}, {},
         {"\nError code = 36; path = \"{FIRST}/NNN", "\nERROR: can't create target path: \"{CARD}/sub/NNN",
          "N.JPG\" --> \"{FIRST}/NNN"}},
        {"a folder name of 255 bytes on the card and at the destination",
         [](const std::string& row, const std::string& card, std::string& first, std::string&) {
             // Exactly the longest name Linux allows, so both the walk and the making of the
             // folder must take it without an error.
             fvtest::writeCardFile(card, std::string(255, 'G') + "/IMG_0002.JPG", "second", kTime);
             first = row + "/dest";
             return IngestionArgsBuilder(card, first).set(kArgFolderFormat, "{@sourcepath}");
         },
         {std::string(255, 'G') + "/IMG_0002.JPG", "IMG_0001.JPG"}, {}, {"SUCCESSFUL INGESTION"}, true},
        {"a destination at the limit keeps its copy and its sidecar",
         [](const std::string& row, const std::string& card, std::string& first, std::string&) {
             // 997 characters: with no folder from the format, the longest
             // copy path the limit takes (its "." counts).
             first = row + "/" + folderOfLength(997 - row.size() - 1 - 13, 'K');
             // The sidecar's name is as long as the image's, since .xmp replaces .JPG, so it fits
             // wherever the copy fits.
             return IngestionArgsBuilder(card, first).set(kArgSidecarTemplate, kTemplate);
         },
         {"IMG_0001.JPG", "IMG_0001.xmp"}, {}, {"SUCCESSFUL INGESTION"}, true},
        {"a raw at the limit keeps its preview, whose path is longer",
         [](const std::string& row, const std::string& card, std::string& first, std::string&) {
             // A raw with a preview inside, since the row checks a JPEG extracted from it.
             fvtest::writeCardFile(card, "IMG_0002.CR2",
                                   fvtest::asText(fvtest::cameraTiffRaw("Canon", "Canon EOS 5D", "2023:11:14 22:13:20", 2)),
                                   kTime);
             // The raw's copy has a path of 997 characters. Its preview goes to JPEG/ below the
             // same root, five characters more, and must be written all the same.
             first = row + "/" + folderOfLength(997 - row.size() - 1 - 13, 'V');
             return IngestionArgsBuilder(card, first).set(kArgExtractJpeg, "1");
         },
         {"IMG_0001.JPG", "IMG_0002.CR2", "JPEG/IMG_0002.jpg"}, {}, {"    JPEGs extracted: 1\n"}, true},
    };

    runRows(rows);
}

// Other shapes a card's folders take: none of them loses or silently skips a
// file, and none stops the others.
TEST(IngestionLongPathTest, OtherShapesOfACardLoseNothing) {
    std::vector<std::string> many;
    // 2 to 3001 gives 3,000 names. With IMG_0001.JPG from cardOfRow the job copies 3,001 files.
    for (int i = 2; i <= 3001; ++i) {
        char name[32];
        snprintf(name, sizeof name, "MNY_%04d.JPG", i);
        many.emplace_back(name);
    }
    std::vector<std::string> manyCopies = many;
    manyCopies.emplace_back("IMG_0001.JPG");
    // The listing is compared element by element, so the expected names must be in the same sorted
    // order.
    std::sort(manyCopies.begin(), manyCopies.end());
    // Each row copies into row/dest.
    const auto onCard = [](std::function<void(const std::string& card)> build) {
        // `build` is captured by value because the function returned here is called from runRows,
        // long after the parameter is gone.
        return [build](const std::string& row, const std::string& card, std::string& first, std::string&) {
            build(card);
            first = row + "/dest";
            return IngestionArgsBuilder(card, first);
        };
    };
    const std::vector<LongPathRow> rows = {
        {"a name that is not UTF-8",
         onCard([](const std::string& card) { fvtest::writeCardFile(card, "IMG_\xFF\xFE.JPG", "latin", kTime); }),
         {"IMG_0001.JPG", "IMG_\xFF\xFE.JPG"}, {}, {"2 files copied from card"}, true},
        {"names that differ only in case",
         onCard([](const std::string& card) {
             // Differs from the card's IMG_0001.JPG only in case and is no clash, so it keeps its
             // name.
             fvtest::writeCardFile(card, "img_0001.jpg", "lower", kTime);
             // All files go into one folder, so this one does clash with the IMG_0001.JPG at the
             // top, and one of the two must take _00001.
             fvtest::writeCardFile(card, "sub/IMG_0001.JPG", "below", kTime);
         }),
         {"IMG_0001.JPG", "IMG_0001_00001.JPG", "img_0001.jpg"}, {}, {"3 files copied from card"}, true},
        {"a link to itself and a link up the tree",
         onCard([](const std::string& card) {
             // The link points to itself and can't be opened as a file. It must be skipped with a
             // note in the log, not counted as a failure.
             symlink("loop.jpg", (card + "/loop.jpg").c_str());
             fvtest::writeCardFile(card, "sub/IMG_0002.JPG", "below", kTime);
             // Leads back to the card's top folder, so a walk that followed it would go round and
             // copy the same files again. The file before it comes first because writing it
             // creates sub/.
             symlink("..", (card + "/sub/up").c_str());
         }),
         {"IMG_0001.JPG", "IMG_0002.JPG"}, {},
         {"Skipped symbolic link: {CARD}/loop.jpg\n", "Skipped symbolic link: {CARD}/sub/up\n"}, true},
        {"three thousand files in one folder",
         onCard([&many](const std::string& card) {
             // Each file holds its own name, so no two have equal contents and none can be dropped
             // as a duplicate.
             for (const std::string& name : many) fvtest::writeCardFile(card, "many/" + name, name, kTime);
         }),
         manyCopies, {}, {"3001 files copied from card"}, true},
    };
    runRows(rows);
}

TEST(IngestionLongPathTest, ReadablePathKeepsItsStartAndEndOnCharacterBoundaries) {
    const std::string euro = "\xE2\x82\xAC";
    std::string euros;
    // 400 signs make 1,200 bytes, so the cuts fall among characters of three bytes.
    for (int i = 0; i < 400; ++i) euros += euro;
    struct Case {
        const char* what;
        std::string path;
    } cases[] = {
        {"short", "/media/CARD/DCIM/100CANON/IMG_0001.JPG"},
        {"at the length", "/" + std::string(kReadablePathLength - 1, 'a')},
        {"one over", "/" + std::string(kReadablePathLength, 'b') + "/IMG.JPG"},
        {"three-byte characters", "/" + euros + "/IMG_0002.JPG"},
        {"bytes that are not UTF-8", "/" + std::string(900, '\xFF') + "/IMG_\xFE.JPG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string shown = readablePath(c.path);
        // A path of exactly the permitted length counts as short enough and must come back
        // unchanged.
        if (c.path.size() <= kReadablePathLength) {
            EXPECT_EQ(shown, c.path);
            continue;
        }
        EXPECT_LE(shown.size(), kReadablePathLength);
        // Moving a cut to a character boundary may cost a few bytes on either side of the gap. Up
        // to six in all are accepted, more would mean that text was dropped without need.
        EXPECT_GE(shown.size(), kReadablePathLength - 6);
        const size_t gap = shown.find("...");
        ASSERT_NE(gap, std::string::npos);
        // Compares the bytes before the dots with as many from the front of the path.
        EXPECT_EQ(c.path.compare(0, gap, shown, 0, gap), 0);   // the start
        const std::string tail = shown.substr(gap + 3);
        EXPECT_TRUE(endsWith(c.path, tail));                    // the end, file name included
        // The tail must hold at least the last slash and the whole file name, since that is how a
        // person finds the file.
        EXPECT_TRUE(endsWith(tail, c.path.substr(c.path.rfind('/'))));
        // A path that is not UTF-8 to begin with can't become valid by cutting, so for it just the
        // length, the start and the end are checked.
        if (isValidUtf8(c.path.data(), c.path.size())) {
            EXPECT_TRUE(isValidUtf8(shown.data(), shown.size()));
        }
    }
}

}  // namespace
