/*
 * Copies files from generated cards and a memory camera and checks what is left in the target
 * folder and the job log, above all when a copy fails, is cancelled or meets a file of the same
 * name. The ingestion tests pass their arguments to runJob() and compare the outcome with
 * listTree(); two others call the copy functions directly. Where a step has to misbehave or be
 * watched, a StepsOverride puts the test's own function in its place while it is in scope. A
 * camera set with x_setCameraAccess() has to be taken out again after the run.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "share/FVP/ingest/ingestion.h"
#include "share/FVP/ingest/ingestion_shell.h"
#include "tests/support/ingestion_test_util.h"
#include "tests/support/macro_test_env.h"
#include "tests/support/card_builder.h"
#include "tests/support/fake_shell_host.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/memory_camera.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text_checks.h"

namespace {

using fvtest::IngestionArgsBuilder;

using fvtest::contains;

TEST(IngestionCopyTest, DiskFullLeavesNoPartialFileAndNoSuccess) {
    TempFolder tmp;
    const std::string card = tmp.file("card");
    ASSERT_TRUE(fvtest::writeCardFile(card, "a_small.jpg", "small", 1700000000));
    // About 3 MiB, well over the 1 MiB limit set below, while the 5 bytes of a_small.jpg fit.
    ASSERT_TRUE(fvtest::writeSizedFile(card + "/b_big.jpg", 3 * 1024 * 1024 + 5, 7, 1700000000));
    const std::string logPath = tmp.file("job.log");
    // The limit holds for a whole process, and a lowered hard limit can't be raised again without
    // privileges, so the run happens in a child and the test process keeps its own limits.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A file-size limit stands in for a full disk; the write fails with EFBIG.
        signal(SIGXFSZ, SIG_IGN);
        // By default SIGXFSZ ends the process; with the signal ignored first, the write returns an
        // error that the copy code can handle.
        struct rlimit limit = {1024 * 1024, 1024 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        MacroFixtureScope macros;
        const JobOutcome out = runJob(IngestionArgsBuilder(card, tmp.file("dest")).build(), card);
        // The parent can't see the child's memory, so the log goes through a file. The stream is a
        // temporary that closes at the end of this statement, before _exit(), which flushes no
        // streams.
        std::ofstream(logPath) << out.log;
        // The code is turned round: 0 means the run failed as it should. _exit() also skips the
        // destructors and exit handlers the child inherited, which belong to the parent's test
        // run.
        _exit(out.ok ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the run reported success";
    const std::string log = TempFolder::read(logPath);
    EXPECT_TRUE(contains(log, "ERROR: write error -- check drives for sufficient space\n")) << log;
    EXPECT_FALSE(contains(log, "SUCCESS"));
    EXPECT_EQ(fvtest::listTree(tmp.file("dest")), (std::vector<std::string>{"a_small.jpg"}));
}

// A camera that asks for a cancel once the copy is under way.
class CancellingCamera : public MemoryCamera {
public:
    // Has to be the control block the run itself uses, and to be set before the second read.
    std::shared_ptr<Control> control;
    std::atomic<int> reads{0};
    // The counter passes 2 once, so the cancel is asked for once. The read still delivers its
    // data: the copy has to stop because of the cancel, not because of a read error.
    int64_t read(uint32_t object, void* buffer, uint64_t count, uint64_t offset) override {
        if (++reads == 2) control->cancel(0);
        return MemoryCamera::read(object, buffer, count, offset);
    }
};

TEST(IngestionCopyTest, FailedOrCancelledCopiesRemoveTheirTarget) {
    MacroFixtureScope macros;
    TempFolder tmp;
    const std::string card = tmp.file("card");

    {   // A source that shrinks between naming and copying.
        ASSERT_TRUE(fvtest::writeSizedFile(card + "/shrinks.jpg", 200000, 3, 1700000000));
        StepsOverride override;
        // The sidecar made for the copy goes with the failed copy.
        override.steps().sidecarFromTemplate = [&](Ingestion&, const IngestionSteps::SidecarRequest& r, bool& made,
                                                   const char**) {
            std::ofstream(r.sidecarPath) << "<made for the copy/>";
            // Tells the ingestion that this sidecar was made for the copy at hand, which is why it
            // has to go when the copy fails.
            made = true;
            // The source drops from 200000 to 1000 bytes before it is copied. The step itself
            // reports success, which leaves it to the copy's size check to find the difference.
            return truncate(r.sourcePath.c_str(), 1000) == 0;
        };
        const JobOutcome out =
            runJob(IngestionArgsBuilder(card, tmp.file("dest1")).set(kArgSidecarTemplate, "/t.xmp").build(), card);
        EXPECT_FALSE(out.ok);
        EXPECT_TRUE(contains(out.log, "ERROR: initial copy size error\n")) << out.log;
        EXPECT_TRUE(fvtest::listTree(tmp.file("dest1")).empty());
    }
    {   // A cancel in the middle of a long copy.
        auto camera = std::make_shared<CancellingCamera>();
        auto control = std::make_shared<Control>();
        camera->control = control;
        camera->addPatternFile("ptp/LONG.MOV", 6 * 1024 * 1024);
        x_setCameraAccess(camera);
        StepsOverride override;
        override.steps().cameraFiles = [](const std::string&, std::vector<std::string>& files) {
            files = {"ptp/LONG.MOV"};
            return true;
        };
        // A sidecar that was there before the copy is never removed.
        ASSERT_TRUE(fvtest::writeCardFile(tmp.file("dest2"), "LONG.xmp", "<earlier/>", 1600000000));
        // The run gets the control block that the camera cancels; with another one the cancel
        // would not reach it.
        const JobOutcome out = runJob(IngestionArgsBuilder("Device: cam", tmp.file("dest2")).build(), "ptp", control);
        x_setCameraAccess(nullptr);
        EXPECT_FALSE(out.ok);
        EXPECT_TRUE(contains(out.log, "ERROR: Stopped\n")) << out.log;
        EXPECT_LE(camera->reads.load(), 4);   // seen within a block
        EXPECT_EQ(fvtest::listTree(tmp.file("dest2")), std::vector<std::string>{"LONG.xmp"});
        EXPECT_EQ(TempFolder::read(tmp.file("dest2/LONG.xmp")), "<earlier/>");
    }
}

// Uses an Ingestion directly, with no worker thread around it. Its error texts, log and counters
// add up over the calls, so the checks depend on which calls came before.
TEST(IngestionCopyTest, CopiesKeepTimesAndNeverReplaceOrTruncate) {
    MacroFixtureScope macros;
    TempFolder tmp;
    ASSERT_TRUE(fvtest::writeCardFile(tmp.path(), "src.CR2", "raw bytes", 1500000000));
    ASSERT_TRUE(fvtest::writeCardFile(tmp.path(), "src.xmp", "<x/>", 1500000000));
    ASSERT_TRUE(fvtest::writeCardFile(tmp.path(), "kept.CR2", "precious", 1400000000));
    auto control = std::make_shared<Control>();
    Ingest ingest(control, 0, "x");
    Ingestion ingestion(ingest);
    const std::string src = tmp.file("src.CR2");

    EXPECT_FALSE(ingestion.safe_copy_file(src.c_str(), tmp.file("kept.CR2").c_str(), false, true, false));
    EXPECT_EQ(TempFolder::read(tmp.file("kept.CR2")), "precious");
    EXPECT_FALSE(ingestion.safe_copy_file(src.c_str(), src.c_str(), false, false, false));
    EXPECT_EQ(TempFolder::read(src), "raw bytes");
    EXPECT_FALSE(ingestion.safe_copy_file(tmp.file("missing").c_str(), tmp.file("m2").c_str(), false, false, false));
    // Differs from the call above in the last argument and the target's name: with true, a missing
    // source counts as success and adds no error text. That leaves three texts for the three
    // failed calls, joined in call order.
    EXPECT_TRUE(ingestion.safe_copy_file(tmp.file("missing").c_str(), tmp.file("m3").c_str(), false, false, true));
    EXPECT_EQ(ingestion.errorText(),
              "will not overwrite file / source and target are the same file / error accessing path (see message above)");
    const std::string log = ingestion.jobLog();
    EXPECT_TRUE(contains(log, "\nAttempt to overwrite file " + tmp.file("kept.CR2") + "\n"));

    // Replacing is allowed here: the old file is swapped whole for the new one.
    EXPECT_TRUE(ingestion.safe_copy_file(src.c_str(), tmp.file("kept.CR2").c_str(), true, false, false));
    EXPECT_EQ(TempFolder::read(tmp.file("kept.CR2")), "raw bytes");
    struct stat st;
    ASSERT_EQ(stat(tmp.file("kept.CR2").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1500000000);
    // Refused calls and the tolerated missing source don't count; the one real copy does.
    EXPECT_EQ(ingestion.counters().copiedWithoutConversion, 1);
    // No temporary file is left, m2 and m3 were not created, and the source's sidecar was not
    // taken along: there is no kept.xmp.
    EXPECT_EQ(fvtest::listTree(tmp.path()), (std::vector<std::string>{"kept.CR2", "src.CR2", "src.xmp"}));
}

TEST(IngestionCopyTest, ShellCopyRefusesToOverwrite) {
    FakeShellHost host;
    TempFolder tmp;
    tmp.write("a", "new");
    tmp.write("b", "old");
    // This is the free function, which reports to the shell host's results text, where the method
    // of Ingestion writes to the job log.
    EXPECT_FALSE(safe_copy_file(tmp.file("a").c_str(), tmp.file("b").c_str(), false, true, false));
    EXPECT_TRUE(contains(host.resultsText(), "Attempt to overwrite file " + tmp.file("b")));
    EXPECT_EQ(TempFolder::read(tmp.file("b")), "old");
    // Read after the refused copy, so the difference of 1 comes from the successful copy alone.
    const int before = safeCopyCount();
    EXPECT_TRUE(safe_copy_file(tmp.file("a").c_str(), tmp.file("c").c_str(), true, true, false));
    EXPECT_EQ(TempFolder::read(tmp.file("c")), "new");
    EXPECT_EQ(safeCopyCount(), before + 1);
}

TEST(IngestionCopyTest, SidecarsFollowTheFinalName) {
    MacroFixtureScope macros;
    TempFolder tmp;
    const std::string card = tmp.file("card");
    ASSERT_TRUE(fvtest::writeCardFile(card, "IMG_0001.CR2", "raw", 1700000000));
    ASSERT_TRUE(fvtest::writeCardFile(card, "IMG_0001.xmp", "<camera sidecar/>", 1700000000));
    ASSERT_TRUE(fvtest::writeCardFile(card, "IMG_0002.CR2", "raw2", 1700000000));
    // Takes the name IMG_0001 in the target, so the card's picture becomes IMG_0001_00001 and its
    // sidecar has to change its name with it.
    ASSERT_TRUE(fvtest::writeCardFile(tmp.file("dest"), "IMG_0001.CR2", "another image", 1600000000));
    StepsOverride override;
    std::vector<IngestionSteps::SidecarRequest> requests;
    override.steps().sidecarFromTemplate = [&](Ingestion&, const IngestionSteps::SidecarRequest& r, bool& made,
                                               const char**) {
        requests.push_back(r);
        std::ofstream(r.sidecarPath) << "<from template/>";
        made = true;
        return true;
    };
    const JobOutcome out =
        runJob(IngestionArgsBuilder(card, tmp.file("dest")).set(kArgSidecarTemplate, "/tpl.xmp").build(), card);
    ASSERT_TRUE(out.ok) << out.log;
    EXPECT_EQ(fvtest::listTree(tmp.file("dest")),
              (std::vector<std::string>{"IMG_0001.CR2", "IMG_0001_00001.CR2", "IMG_0001_00001.xmp", "IMG_0002.CR2",
                                        "IMG_0002.xmp"}));
    EXPECT_EQ(TempFolder::read(tmp.file("dest/IMG_0001_00001.xmp")), "<camera sidecar/>");
    ASSERT_EQ(requests.size(), 1u);   // only the image without a sidecar of its own
    EXPECT_EQ(requests[0].name, "IMG_0002");
    // The picture's bytes hold no capture time, so the file time is used: 1700000000 is 2023-11-14
    // 22:13:20 UTC. The sequence is 2 because IMG_0001.CR2 took number 1, though it needed no
    // template.
    EXPECT_EQ(requests[0].dateTime, "20231114_221320");
    EXPECT_EQ(requests[0].sequence, "000002");
}

// The decoder's own words about a damaged copy reach the job log with the
// copy's name; the process's standard error stays quiet.
TEST(IngestionCopyTest, DecoderWarningsGoToTheJobLog) {
    MacroFixtureScope macros;
    TempFolder tmp;
    const std::string card = tmp.file("card");
    const fvtest::Bytes cut = fvtest::truncatedInScan(fvtest::buildJpeg({}));
    ASSERT_TRUE(fvtest::writeCardFile(card, "a.jpg", std::string(cut.begin(), cut.end()), 1700000000));
    testing::internal::CaptureStderr();
    const JobOutcome out = runJob(IngestionArgsBuilder(card, tmp.file("dest")).set(kArgWantJpegVerify, "1").build(), card);
    const std::string stderrText = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(out.ok);
    const std::vector<std::string> copied = fvtest::listTree(tmp.file("dest"));
    // A copy that fails verification stays in the target, unlike one that fails while being
    // written. Its name is read from the folder rather than assumed.
    ASSERT_EQ(copied.size(), 1u) << out.log;
    const std::string copy = tmp.file("dest") + "/" + copied[0];
    EXPECT_TRUE(contains(out.log, "Corrupt JPEG: \"" + copy + "\"\n\tJPEG decoder: Premature end of JPEG file (" +
                                      copy + ")\n"))
        << out.log;
    EXPECT_EQ(stderrText.find("Premature end"), std::string::npos) << stderrText;
}

// A JPEG whose frame claims far more than its data fills is not decoded: its
// verification fails with the reason in the job log, every file is copied
// whole, the others are verified and the run does not end as a success.
TEST(IngestionCopyTest, AFrameClaimingMoreThanItsFileIsNamedAndTheOthersGoOn) {
    MacroFixtureScope macros;
    TempFolder tmp;
    const std::string card = tmp.file("card");
    const fvtest::Bytes claiming = fvtest::jpegClaiming(45000, 45000, true);
    ASSERT_TRUE(fvtest::writeCardFile(card, "a.jpg", fvtest::jpegBytes(1), 1700000000));
    ASSERT_TRUE(fvtest::writeCardFile(card, "b.jpg", std::string(claiming.begin(), claiming.end()), 1700000000));
    ASSERT_TRUE(fvtest::writeCardFile(card, "c.jpg", fvtest::jpegBytes(3), 1700000000));
    const JobOutcome out = runJob(IngestionArgsBuilder(card, tmp.file("dest")).set(kArgWantJpegVerify, "1").build(), card);
    EXPECT_FALSE(out.ok);
    const std::vector<std::string> copied = fvtest::listTree(tmp.file("dest"));
    ASSERT_EQ(copied.size(), 3u) << out.log;
    std::string copyOfB;
    for (const std::string& name : copied)
        if (name.find("b.jpg") != std::string::npos) copyOfB = tmp.file("dest") + "/" + name;
    ASSERT_FALSE(copyOfB.empty()) << out.log;
    struct stat info {};
    ASSERT_EQ(stat(copyOfB.c_str(), &info), 0);
    EXPECT_EQ(static_cast<size_t>(info.st_size), claiming.size());
    // The block count equals 2813 x 2813 units of 16 x 16 pixels (45000 / 16 = 2812.5, rounded up)
    // times 6 blocks. The ceiling is 65536 plus 4 for each byte of the file: a 1000-byte file may
    // claim 69536 blocks, while 47477814 would take close to 12 million bytes.
    const std::string reason = "Not decoded: its 45000 x 45000 frame has 47477814 blocks to decode; a " +
                               std::to_string(claiming.size()) + "-byte file codes at most " +
                               std::to_string(65536 + 4 * claiming.size());
    EXPECT_TRUE(contains(out.log, "Corrupt JPEG: \"" + copyOfB + "\"\n\tJPEG decoder: " + reason + " (" + copyOfB + ")\n"))
        << out.log;
    EXPECT_TRUE(contains(out.log, "    JPEGs verified: 2\n    JPEGs corrupt: 1\n")) << out.log;
}

// The override runs on the decode queue's threads: the suite runs under
// ThreadSanitizer, so a race in the test's own state is caught too.
TEST(IngestionCopyThreadTest, OnlyJpgFilesAreVerified) {
    MacroFixtureScope macros;
    TempFolder tmp;
    const std::string card = tmp.file("card");
    for (const char* f : {"a.jpg", "b.JPG", "c.JPEG", "d.jpe"}) ASSERT_TRUE(fvtest::writeCardFile(card, f, f, 1700000000));
    StepsOverride override;
    // Guards verified, which several decode threads may append to at once.
    std::mutex verifiedMutex;
    std::vector<std::string> verified;
    std::atomic<int> lockedDecodes{0};
    override.steps().verifyJpeg = [&](const std::string& path, std::string&) {
        {
            std::lock_guard<std::mutex> lock(verifiedMutex);
            verified.push_back(path.substr(path.find_last_of('/') + 1));
        }
        // Decodes keep their state per call: the slots of a Cards run verify
        // side by side, never one at a time under the thread lock.
        if (engineLocksHeldByThisThread() != 0) ++lockedDecodes;
        return true;
    };
    const JobOutcome out = runJob(IngestionArgsBuilder(card, tmp.file("dest")).set(kArgWantJpegVerify, "1").build(), card);
    ASSERT_TRUE(out.ok) << out.log;
    // The decode threads finish in no fixed order, so the names are sorted first. The list is read
    // without the mutex, which relies on runJob() having finished its decodes before it returns.
    std::sort(verified.begin(), verified.end());
    EXPECT_EQ(verified, (std::vector<std::string>{"a.jpg", "b.JPG"}));
    EXPECT_EQ(lockedDecodes, 0);
    // c.JPEG and d.jpe are copied but stay unverified: the extension jpg counts in either case,
    // the other spellings do not.
    EXPECT_TRUE(contains(out.log, "    JPEGs verified: 2\n    Files copied without error but unverified: 2\n")) << out.log;
}

}  // namespace

namespace {

TEST(IngestionCopyTest, TemplateSidecarsAndXmpMergedIntoJpegCopies) {
    MacroFixtureScope macros;
    TempFolder tmp;
    const std::string card = tmp.file("card");
    fvtest::JpegOptions options;
    const fvtest::Bytes jpeg = fvtest::buildJpeg(options);
    ASSERT_TRUE(fvtest::writeCardFile(card, "a.jpg", std::string(jpeg.begin(), jpeg.end()), 1700000000));
    ASSERT_TRUE(fvtest::writeCardFile(card, "b.CR2", "raw", 1700000000));
    // The template that comes with the sources is used and no step is replaced, so template, merge
    // and verification run together.
    const std::string templatePath = std::string(FV_SOURCE_DIR) + "/resources/Ferrovale-IPTC.3.4.xmp";
    const JobOutcome out = runJob(IngestionArgsBuilder(card, tmp.file("dest"))
                                      .set(kArgSidecarTemplate, templatePath)
                                      .set(kArgXmpToJpeg, "1")
                                      .set(kArgWantJpegVerify, "1")
                                      .build(),
                                  card);
    ASSERT_TRUE(out.ok) << out.log;
    // The JPEG's sidecar went into the JPEG; the raw keeps its own.
    EXPECT_EQ(fvtest::listTree(tmp.file("dest")), (std::vector<std::string>{"a.jpg", "b.CR2", "b.xmp"}));
    // A JPEG carries XMP in an APP1 segment that opens with this text, so it is looked for in the
    // copy as the trace of the merged sidecar.
    EXPECT_TRUE(contains(TempFolder::read(tmp.file("dest/a.jpg")), "http://ns.adobe.com/xap/1.0/"));
    EXPECT_TRUE(contains(TempFolder::read(tmp.file("dest/b.xmp")), "x:xmpmeta"));
    EXPECT_TRUE(contains(out.log, "    JPEGs verified: 1\n")) << out.log;
}

}  // namespace

namespace {

// A JPEG that cannot take its sidecar stops nothing but that merge: the copy
// stays, its sidecar stays beside it, the file is named, every other image is
// copied, and the run ends with the error.
TEST(IngestionCopyTest, AJpegThatCannotTakeItsSidecarStopsOnlyItself) {
    MacroFixtureScope macros;
    TempFolder tmp;
    const std::string card = tmp.file("card");
    fvtest::JpegOptions options;
    // Puts the JFIF segment right after the two-byte start marker. Its marker takes 2 bytes and
    // its counted part 16, bytes 2 to 19 of the file, so a cut after 12 bytes falls in the middle
    // of it.
    options.jfif = true;
    const fvtest::Bytes jpeg = fvtest::buildJpeg(options);
    const std::string good(jpeg.begin(), jpeg.end());
    const std::string cut = good.substr(0, 12);   // ends inside its first segment
    ASSERT_TRUE(fvtest::writeCardFile(card, "a.jpg", good, 1700000000));
    ASSERT_TRUE(fvtest::writeCardFile(card, "b.jpg", cut, 1700000000));
    // One second later than b.jpg and after it by name, so its copy shows that the run went on
    // past the failure.
    ASSERT_TRUE(fvtest::writeCardFile(card, "c.jpg", good, 1700000001));
    const std::string templatePath = std::string(FV_SOURCE_DIR) + "/resources/Ferrovale-IPTC.3.4.xmp";
    const JobOutcome out = runJob(IngestionArgsBuilder(card, tmp.file("dest"))
                                      .set(kArgSidecarTemplate, templatePath)
                                      .set(kArgXmpToJpeg, "1")
                                      .build(),
                                  card);
    EXPECT_FALSE(out.ok);
    EXPECT_FALSE(contains(out.log, "SUCCESS")) << out.log;
    EXPECT_EQ(fvtest::listTree(tmp.file("dest")), (std::vector<std::string>{"a.jpg", "b.jpg", "b.xmp", "c.jpg"}));
    // The failed merge must leave the copy byte for byte as it was on the card.
    EXPECT_EQ(TempFolder::read(tmp.file("dest/b.jpg")), cut);
    EXPECT_TRUE(contains(out.log, "can't write XMP to JPEG: \"" + tmp.file("dest/b.jpg") + "\"")) << out.log;
    EXPECT_TRUE(contains(out.status, "b.jpg")) << out.status;
    // b.jpg counts as copied, since its copy is whole and the merge alone failed.
    EXPECT_TRUE(contains(out.log, "3 files copied from card")) << out.log;
}

}  // namespace
