// A real card, as root: in a private mount namespace the application meets
// a real mount.  A tmpfs covers /media; once the mount watch runs, an ext4
// image holding DCIM/ is mounted through a loop device at /media/CARD.  The
// volume layer reads the real mount table and a sysfs tree that makes the
// loop device a removable reader (a loop device never is one).  With
// AutoIngest and AutoEject the card is ingested at once, and the eject
// unmounts it through a udisksctl stand-in.
//
// The scenario runs in a child process of its own, so the namespace and its
// mounts end with it.
#include <QApplication>
#include <QTimer>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/ingest/CardMountWatch.h"
#include "app/ingest/CardScanner.h"
#include "app/ingest/CardStatusController.h"
#include "app/ingest/IngestionStarter.h"
#include "app/ingest/MountedCards.h"
#include "app/ingest/ProgramPath.h"
#include "share/FVP/presets/FVParams.h"
#include "share/util/childproc.h"
#include "tests/app/ingest/ingest_window_fixture.h"
#include "tests/support/app/scripted_ui.h"
#include "tests/support/card_builder.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/preset_env.h"
#include "tests/support/self_process.h"
#include "tests/support/volume_fixture.h"

using namespace fvtest;

namespace {

constexpr const char* kWorkVariable = "FV_REAL_CARD_WORK";
// Differs from the 0 of success and the 1 of failure, so the outer test can tell a system that
// refuses the setup from an application that went wrong.
constexpr int kSkipped = 77;

// The shell host of the scenario: an eject asked for by a worker is carried
// out on the main thread, as the application's host does it.
class QueuedEjectHost : public FakeShellHost {
public:
    // Must be set before an eject can be asked for: calling an empty std::function throws.
    std::function<void()> eject;
    void requestEject() override {
        FakeShellHost::requestEject();
        // Queued, so the call returns at once and the eject runs later from the event loop, on the
        // thread of the application object. It refers to this host, which has to live until then.
        QMetaObject::invokeMethod(qApp, [this] { eject(); }, Qt::QueuedConnection);
    }
};

// Gives fixed answers where a user would be asked, but passes the run on to the real card-status
// controller.
class ScenarioWindow : public IngestionStarterHost {
public:
    void setStatusMain(const std::string&, bool) override {}
    std::string clientName() override { return "Client_001"; }
    std::string projectName() override { return "project_001"; }
    std::string cardName() override { return "#001"; }
    // No value means that the question was cancelled. The count lets the scenario notice that it
    // was asked at all, which must not happen here.
    std::optional<std::string> userChoice() override {
        ++questions;
        return std::nullopt;
    }
    int chooseBackup(const std::string&, const std::string&, std::string&) override { return 0; }
    std::string primaryFolder() override { return primary; }
    int runCardStatus(const char* const* argv, int argc, bool multi, int* finalStartingNumber, bool wantBurnPrimary,
                      bool wantBurnPre) override {
        return CardStatusController::run(argv, argc, multi, finalStartingNumber, wantBurnPrimary, wantBurnPre);
    }
    void ejectCurrentCard() override {
        // The card line changes only when the starter really ejected; the scenario waits for this
        // text before it ends.
        if (starter && starter->ejectCurrentCard()) cardLine = CardScanner::kNoCard;
    }

    std::string primary;
    // Set after construction, because the starter takes the window as an argument and so has to be
    // made second. The window does not own it.
    IngestionStarter* starter = nullptr;
    std::string cardLine;
    int questions = 0;
};

// Waits for the program to end and returns its output on success, otherwise its error text; `ok`
// tells which. When the lookup finds nothing, /usr/sbin is tried, since tools such as losetup may
// lie outside PATH.
std::string runProgram(const std::vector<std::string>& argv, bool* ok) {
    fv::ChildOptions options;
    options.argv = argv;
    options.argv[0] = fv::findProgram(argv[0]);
    if (options.argv[0].empty()) options.argv[0] = "/usr/sbin/" + argv[0];
    options.captureStdout = true;
    const fv::ChildResult result = fv::runChild(options);
    *ok = result.succeeded();
    return result.succeeded() ? result.stdoutText : result.stderrText + result.error;
}

// The spaces make the path match a whole field, so "/media/CARD" is not found in a line about
// "/media/CARD2".
bool mounted(const std::string& mountPoint) {
    return contains(TempFolder::read("/proc/self/mountinfo"), " " + mountPoint + " ");
}

int fail(const std::string& what) {
    std::fprintf(stderr, "FAIL: %s\n", what.c_str());
    return 1;
}

int skip(const std::string& why) {
    std::fprintf(stderr, "SKIP: %s\n", why.c_str());
    return kSkipped;
}

// Returns 0, 1 or kSkipped. What the system may refuse, such as the namespace, a mount or a loop
// device, leads to a skip; a fault in the test's own files or in the application's behaviour leads
// to a failure.
int playScenario(const std::string& work) {
    if (unshare(CLONE_NEWNS) != 0) return skip(std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno));
    // A new namespace can still share mount events with the one it was copied from. Without this
    // step the mounts below could appear outside the child.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return skip(std::string("making / private: ") + std::strerror(errno));
    // The empty tmpfs hides whatever the machine has under /media, so CARD can be created there
    // without touching it.
    if (mount("tmpfs", "/media", "tmpfs", 0, "mode=0755") != 0)
        return skip(std::string("tmpfs on /media: ") + std::strerror(errno));

    // The card's content, its ext4 image and the loop device behind it.
    for (int i = 0; i < 2; ++i) {
        JpegOptions options;
        options.seed = static_cast<uint32_t>(60 + i);
        const Bytes jpeg = buildJpeg(options);
        if (!writeCardFile(work + "/tree", "DCIM/100TEST/IMG_000" + std::to_string(i) + ".JPG",
                           std::string(jpeg.begin(), jpeg.end()), 1710496800 + i))
            return fail("card content");
    }
    const std::string image = work + "/card.img";
    {
        const int fd = open(image.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        // 16 << 20 is 16 MiB. ftruncate sets the size without writing data, and mkfs.ext4 makes
        // the file system as large as the file.
        if (fd < 0 || ftruncate(fd, 16 << 20) != 0) return fail("image file");
        close(fd);
    }
    bool ok = false;
    // The option -d copies the tree into the new file system, so the image need not be mounted to
    // be filled.
    std::string said = runProgram({"mkfs.ext4", "-q", "-d", work + "/tree", image}, &ok);
    if (!ok) return skip("mkfs.ext4 -d refused: " + said);
    said = runProgram({"losetup", "--find", "--show", image}, &ok);
    if (!ok) return skip("no loop device: " + said);
    // losetup prints the device and a line end: "/dev/loop0\n" becomes "/dev/loop0".
    const std::string device = said.substr(0, said.find('\n'));
    // Gives the loop device back on each return from here on. It is declared before the objects
    // that follow, so it goes after them.
    struct LoopDetach {
        std::string device;
        ~LoopDetach() {
            bool done = false;
            runProgram({"losetup", "-d", device}, &done);
        }
    } detach{device};
    struct stat node {};
    if (stat(device.c_str(), &node) != 0 || !S_ISBLK(node.st_mode)) return fail("loop device " + device);
    const std::string deviceName = device.substr(device.rfind('/') + 1);

    // The volume layer: the real mount table, and a sysfs tree in which the
    // loop device is a removable card reader.
    VolumeFixture volumes;
    // The real major and minor numbers tie this made-up disk to the line that the real mount table
    // will show for the card.
    volumes.addDisk({deviceName, major(node.st_rdev), minor(node.st_rdev), "Loop", "Card Reader", "", true, false},
                    0);
    volumes.install();
    // Copied after install(), so the fixture's sysfs tree stays in use and only the mount table is
    // exchanged for the real one.
    VolumeSources sources = volumeSources();
    sources.mountinfo = "/proc/self/mountinfo";
    setVolumeSources(sources);

    std::filesystem::create_directories(work + "/bin");
    // For "unmount -b /dev/loop0" the third argument is the device, and that is really unmounted.
    // A power-off is only written down.
    if (!writeScript(work + "/bin/udisksctl", "echo \"$*\" >> '" + work + "/udisksctl.calls'\n"
                                              "if [ \"$1\" = unmount ]; then umount \"$3\" || exit 1; fi\n"))
        return fail("udisksctl stand-in");
    PathFirst path(work + "/bin");

    PresetEnvironment env;
    ScriptedUi ui;
    CatalogScope catalog;
    if (!catalog.ok()) return fail("catalog");
    FVParams params;
    QueuedEjectHost host;
    host.setMasterPropSet(params.Master()->propSet());
    for (const char* key : {"AutoIngest", "AutoEject"}) params.Master()->PropPutInt(key, 0, 1);
    params.Master()->PropPutInt("WantBackup", 0, 0);
    params.Master()->PropPutInt("EnableMeta", 0, 0);
    // This source would normally need a question. AutoIngest has to take the card just mounted
    // instead, and the count of questions is checked at the end.
    params.Master()->PropPutStr("CardFolder", 0, "[user choice]");

    CardScanner scanner;
    ScenarioWindow window;
    window.primary = work + "/Pictures";
    IngestionStarter starter(params, scanner, window);
    window.starter = &starter;
    host.eject = [&] { window.ejectCurrentCard(); };
    window.cardLine = scanner.scan(mountedCards()).cardLine;
    if (window.cardLine != CardScanner::kNoCard) return fail("a card before the mount: " + window.cardLine);

    CardMountWatch watch([&] { return !starter.running(); });
    if (!watch.watching()) return fail("mount watch");
    // Means that no start has returned yet; an ingestion itself returns -1, 0 or 1.
    int result = -2;
    QObject::connect(&watch, &CardMountWatch::mountsChanged, [&] {
        CardScanner::Scan scan;
        const bool startNow = scanner.mountSeen(mountedCards(), true, true, &scan);
        if (scan.changed) window.cardLine = scan.cardLine;
        if (startNow) result = starter.start();
    });
    int mountError = 0;
    // The delay lets the mount happen while the event loop is already turning. errno is saved at
    // once, before another call can change it.
    QTimer::singleShot(100, [&] {
        std::filesystem::create_directories("/media/CARD");
        if (mount(device.c_str(), "/media/CARD", "ext4", 0, nullptr) != 0) mountError = errno;
    });
    // A failed mount or a result other than 1 ends the wait at once. After a success it goes on
    // until the card line says that there is no card, because the queued eject may come later than
    // the return of start().
    const bool ended = pumpUntil(
        [&] { return mountError != 0 || (result != -2 && (result != 1 || window.cardLine == CardScanner::kNoCard)); },
        60000);
    if (mountError != 0) return skip(std::string("mounting the loop device refused: ") + std::strerror(mountError));
    // If the eject did not unmount the card, this does, so that the loop device can be let go.
    if (mounted("/media/CARD")) umount("/media/CARD");

    if (!ended)
        return fail("no ingestion and eject within a minute; card line: " + window.cardLine + ", result " +
                    std::to_string(result) + ", udisksctl: " + TempFolder::read(work + "/udisksctl.calls") + "\n" +
                    host.resultsText());
    if (result != 1 || !ui.alerts().empty())
        return fail("ingestion result " + std::to_string(result) + ", alerts " + std::to_string(ui.alerts().size()) +
                    "\n" + host.resultsText());
    if (window.questions != 0) return fail("the source question was asked");
    const std::vector<std::string> copied = listTree(work + "/Pictures");
    if (copied.size() != 2) return fail("copies: " + std::to_string(copied.size()));
    const std::string calls = TempFolder::read(work + "/udisksctl.calls");
    // The whole text is compared: one unmount, then one power-off, and nothing else.
    if (calls != "unmount -b " + device + "\npower-off -b " + device + "\n") return fail("udisksctl calls: " + calls);
    if (host.ejectRequests() != 1) return fail("eject requests: " + std::to_string(host.ejectRequests()));
    std::fprintf(stderr, "PASS: %s ingested and ejected\n", device.c_str());
    return 0;
}

}  // namespace

// Leaving the mount namespace affects the whole process, so the scenario gets one of its own, and
// the filter makes that child run only the scenario test.
TEST(RealCardTest, AutoIngestAndAutoEjectOfALoopMountedCard) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a card image";
    TempFolder work;
    const SelfProcessResult child = runSelfWithEnvironment({{kWorkVariable, work.path()}}, "RealCardChildProcess.*");
    if (child.exitStatus == kSkipped) GTEST_SKIP() << child.standardError;
    EXPECT_EQ(child.exitStatus, 0) << child.standardError;
}

// The scenario itself; it runs only in the process the test above starts.
TEST(RealCardChildProcess, Scenario) {
    const char* work = std::getenv(kWorkVariable);
    if (work == nullptr) GTEST_SKIP() << "runs only in the process RealCardTest starts";
    const int status = playScenario(work);
    std::fflush(stderr);
    // Ends the process here so that the scenario's status reaches the parent and not the test
    // runner's own. _exit does not flush stdio, hence the flush before it.
    _exit(status);
}
