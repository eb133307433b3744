// A card's sidecar through the engine: found whatever the case of its name,
// as the card's own file system finds it, and never costing its image when
// it cannot be carried (a read error, a sidecar that grows or shrinks while
// it is read): the image is copied, verified and counted, the job log names
// the sidecar, its image and the true reason, and the run ends failed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "share/FVP/ingest/ingestion_copyfile.h"
#include "tests/support/camera_raws.h"
#include "tests/support/card_builder.h"
#include "tests/support/card_rows.h"
#include "tests/support/ingestion_test_util.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/macro_test_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text_checks.h"

namespace {

using fvtest::contains;
using fvtest::IngestionArgsBuilder;

std::string sidecarSaying(const std::string& word) {
    return fvtest::dcSidecar("<dc:format>" + word + "</dc:format>");
}

// A metadata template, so an image whose card sidecar is missed gets one
// made from it instead (the fault a case-blind lookup hides).
constexpr const char* kTemplate =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "<rdf:Description rdf:about=\"\"\n xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
    "<dc:format>template</dc:format>\n</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n";

bool hasTemporaries(const std::vector<std::string>& tree) {
    return std::any_of(tree.begin(), tree.end(), [](const std::string& f) { return contains(f, ".fvtmp-"); });
}

// Appends `bytes` to the open file `fd`.
bool appendTo(int fd, long long bytes) {
    const std::string block(1 << 20, 'a');
    if (lseek(fd, 0, SEEK_END) < 0) return false;
    for (long long left = bytes; left > 0; left -= static_cast<long long>(block.size())) {
        if (write(fd, block.data(), static_cast<size_t>(std::min<long long>(left, block.size()))) <= 0) return false;
    }
    return true;
}

bool appendTo(const std::string& path, long long bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = appendTo(fd, bytes);
    return close(fd) == 0 && ok;
}

long long sizeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

long long sizeOf(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// ---------------------------------------------------------------------------
// Names that differ only in case.

TEST(CardSidecarCaseTest, ASidecarIsFoundWhateverTheCaseOfItsName) {
    const struct {
        const char* what;
        std::vector<std::string> sidecars;   // beside IMG_0001.JPG on the card, each saying its own name
        const char* taken;                   // whose words the copy's sidecar holds
        std::vector<std::string> leftBehind; // named as not carried
    } rows[] = {
        {"exact name (control)", {"IMG_0001.xmp"}, "IMG_0001.xmp", {}},
        {"upper-case extension", {"IMG_0001.XMP"}, "IMG_0001.XMP", {}},
        {"lower-case name", {"img_0001.xmp"}, "img_0001.xmp", {}},
        {"mixed case", {"Img_0001.Xmp"}, "Img_0001.Xmp", {}},
        {"exact name beside an upper-case one", {"IMG_0001.XMP", "IMG_0001.xmp"}, "IMG_0001.xmp", {"IMG_0001.XMP"}},
        {"the image's own stem first", {"img_0001.xmp", "IMG_0001.Xmp"}, "IMG_0001.Xmp", {"img_0001.xmp"}},
        {"then by bytes", {"IMG_0001.xmP", "IMG_0001.XMP", "Img_0001.xmp"}, "IMG_0001.XMP",
         {"IMG_0001.xmP", "Img_0001.xmp"}},
    };
    MacroFixtureScope macros;
    TempFolder tmp;
    int index = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto [folder, card, dest] = fvtest::rowFolders(tmp, index++);
        ASSERT_TRUE(fvtest::writeTwoJpegs(card));
        for (const std::string& name : row.sidecars)
            ASSERT_TRUE(fvtest::writeCardFile(card, name, sidecarSaying(name), 1700000000));
        ASSERT_TRUE(fvtest::writeCardFile(folder, "template.xmp", kTemplate, 1700000000));
        const JobOutcome out = runJob(IngestionArgsBuilder(card, dest)
                                          .set(kArgSidecarTemplate, folder + "/template.xmp")
                                          .set(kArgWantJpegVerify, "1")
                                          .build(),
                                      card);
        EXPECT_EQ(fvtest::readWholeFile(dest + "/IMG_0001.xmp"), sidecarSaying(row.taken)) << out.log;
        EXPECT_TRUE(contains(fvtest::readWholeFile(dest + "/IMG_0002.xmp"), "template"));
        EXPECT_EQ(fvtest::readWholeFile(dest + "/IMG_0001.JPG"), fvtest::jpegBytes(1));
        EXPECT_TRUE(contains(out.log, "JPEGs verified: 2\n")) << out.log;
        EXPECT_EQ(fvtest::listTree(dest).size(), 4u) << out.log;
        EXPECT_EQ(out.ok, row.leftBehind.empty()) << out.log;
        EXPECT_EQ(contains(out.log, "SUCCESS"), row.leftBehind.empty()) << out.log;
        for (const std::string& name : row.leftBehind) {
            EXPECT_TRUE(contains(out.log, "\nERROR: sidecar not copied, its name differs only in case from the one "
                                          "taken for \"" + card + "/IMG_0001.JPG\": \"" + card + "/" + name + "\"\n"))
                << name << out.log;
        }
        EXPECT_EQ(contains(out.log, "sidecar not copied"), !row.leftBehind.empty()) << out.log;
    }
}

// Each image takes its own sidecar; a name another image took is no
// sidecar left behind, and images of one stem share theirs.
TEST(CardSidecarCaseTest, SidecarsTakenByOtherImagesAreNotLeftBehind) {
    const struct {
        const char* what;
        std::vector<std::string> images;
        std::vector<std::string> sidecars;
        std::vector<std::pair<std::string, std::string>> copies;   // destination sidecar, whose words
    } rows[] = {
        {"two images differing in case, each with its own", {"IMG_0001.JPG", "img_0001.jpg"},
         {"IMG_0001.xmp", "img_0001.xmp"},
         {{"IMG_0001.xmp", "IMG_0001.xmp"}, {"img_0001.xmp", "img_0001.xmp"}}},
        {"a raw and a JPEG of one stem", {"IMG_0001.CR2", "IMG_0001.JPG"}, {"IMG_0001.XMP"},
         {{"IMG_0001.xmp", "IMG_0001.XMP"}}},
    };
    MacroFixtureScope macros;
    TempFolder tmp;
    int index = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto [folder, card, dest] = fvtest::rowFolders(tmp, index++);
        uint32_t seed = 1;
        for (const std::string& name : row.images)
            ASSERT_TRUE(fvtest::writeCardFile(card, name, fvtest::jpegBytes(seed++), 1700000000));
        for (const std::string& name : row.sidecars)
            ASSERT_TRUE(fvtest::writeCardFile(card, name, sidecarSaying(name), 1700000000));
        const JobOutcome out = runJob(IngestionArgsBuilder(card, dest).build(), card);
        EXPECT_TRUE(out.ok) << out.log;
        EXPECT_FALSE(contains(out.log, "ERROR")) << out.log;
        for (const auto& [copy, words] : row.copies)
            EXPECT_EQ(fvtest::readWholeFile(dest + "/" + copy), sidecarSaying(words)) << copy << out.log;
        EXPECT_EQ(fvtest::listTree(dest).size(), row.images.size() + row.copies.size()) << out.log;
    }
}

// An empty sidecar holds nothing to carry and is no XML a reader takes: it is
// named, the run ends failed, and its image is copied and described by the
// template as one without a sidecar, never left beside an empty file.
TEST(CardSidecarCaseTest, AnEmptySidecarIsNamedAndItsImageGetsTheTemplate) {
    const std::string raw =
        fvtest::asText(fvtest::cameraTiffRaw("Canon", "Canon EOS 5D", "2023:11:14 22:13:20", 3));
    const struct {
        const char* what;
        const char* image;       // beside the empty IMG_0001.xmp
        const char* xmpToJpeg;
        bool packetInJpeg;       // the template's packet went into the JPEG, no sidecar stays
    } rows[] = {
        {"JPEG", "IMG_0001.JPG", "0", false},
        {"JPEG, XMP into JPEG", "IMG_0001.JPG", "1", true},
        {"raw", "IMG_0001.CR2", "0", false},
        {"raw, XMP into JPEG", "IMG_0001.CR2", "1", false},
    };
    MacroFixtureScope macros;
    TempFolder tmp;
    int index = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto [folder, card, dest] = fvtest::rowFolders(tmp, index++);
        const bool isRaw = contains(row.image, ".CR2");
        const std::string image = isRaw ? raw : fvtest::jpegBytes(1);
        ASSERT_TRUE(fvtest::writeCardFile(card, row.image, image, 1700000000));
        ASSERT_TRUE(fvtest::writeCardFile(card, "IMG_0002.JPG", fvtest::jpegBytes(2), 1700000001));
        ASSERT_TRUE(fvtest::writeCardFile(card, "IMG_0001.xmp", "", 1700000000));
        ASSERT_TRUE(fvtest::writeCardFile(folder, "template.xmp", kTemplate, 1700000000));
        const JobOutcome out = runJob(IngestionArgsBuilder(card, dest)
                                          .set(kArgSidecarTemplate, folder + "/template.xmp")
                                          .set(kArgWantJpegVerify, "1")
                                          .set(kArgXmpToJpeg, row.xmpToJpeg)
                                          .build(),
                                      card);
        const std::string copy = fvtest::readWholeFile(dest + "/" + row.image);
        if (row.packetInJpeg) {
            EXPECT_TRUE(contains(copy, "<dc:format>template</dc:format>")) << out.log;
            EXPECT_FALSE(std::filesystem::exists(dest + "/IMG_0001.xmp")) << out.log;
        } else {
            EXPECT_EQ(copy, image) << out.log;
            EXPECT_TRUE(contains(fvtest::readWholeFile(dest + "/IMG_0001.xmp"), "<dc:format>template</dc:format>"))
                << out.log;
        }
        EXPECT_TRUE(contains(out.log, "2 files copied from card")) << out.log;
        EXPECT_TRUE(contains(out.log, std::string("JPEGs verified: ") + (isRaw ? "1" : "2") + "\n")) << out.log;
        EXPECT_TRUE(contains(out.log, "\nERROR: sidecar not copied, an empty file: \"" + card +
                                          "/IMG_0001.xmp\" (the sidecar of \"" + card + "/" + row.image + "\")\n"))
            << out.log;
        EXPECT_FALSE(out.ok);
        EXPECT_FALSE(contains(out.log, "SUCCESS")) << out.log;
        EXPECT_TRUE(contains(out.status, "sidecar not copied: " + card + "/IMG_0001.xmp")) << out.status;
    }
}

// ---------------------------------------------------------------------------
// A copy bounded by the size the source had: the block hook stands for
// another program writing to the file between two blocks.

struct SizedCopyRun {
    CarefulCopyOutcome outcome;
    std::string copy;     // what stands at the target afterwards ("" for nothing)
    long long bytesRead = 0;
};

SizedCopyRun copyWhileChanging(const std::string& source, const std::string& target,
                               const std::function<void(int block)>& change) {
    std::vector<char> buffer(1 << 20);
    const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat opened {};
    fstat(in, &opened);
    int block = 0;
    SizedCopyRun run;
    run.outcome = carefulCopyDescriptor(in, opened, target.c_str(), true, false, buffer.data(), buffer.size(),
                                        [&] {
                                            change(++block);
                                            return false;
                                        });
    run.bytesRead = lseek(in, 0, SEEK_CUR);
    close(in);
    run.copy = fvtest::readWholeFile(target);
    return run;
}

TEST(CardSidecarCopyTest, ASourceIsReadOnlyUpToTheSizeItHadWhenOpened) {
    constexpr long long kSize = 2 * (1 << 20) + 1000;   // three blocks
    const struct {
        const char* what;
        int atBlock;                              // before which block the file changes
        std::function<void(const std::string&)> change;
        CarefulCopyStop stop;
        SourceChange how;
    } rows[] = {
        {"unchanged (control)", 0, nullptr, CarefulCopyStop::Done, SourceChange::None},
        {"appended to before the second block", 2,
         [](const std::string& p) { ASSERT_TRUE(appendTo(p, 5 << 20)); },
         CarefulCopyStop::SourceChanged, SourceChange::Grew},
        {"appended to before the last block", 3,
         [](const std::string& p) { ASSERT_TRUE(appendTo(p, 1)); },
         CarefulCopyStop::SourceChanged, SourceChange::Grew},
        {"cut short before the second block", 2,
         [](const std::string& p) { ASSERT_EQ(truncate(p.c_str(), 1000), 0); },
         CarefulCopyStop::SourceChanged, SourceChange::Shrank},
        {"rewritten in place, same size", 2,
         [](const std::string& p) { const int fd = open(p.c_str(), O_WRONLY);
                                    ASSERT_EQ(pwrite(fd, "y", 1, 10), 1);
                                    const struct timespec later[2] = {{1800000000, 0}, {1800000000, 0}};
                                    ASSERT_EQ(futimens(fd, later), 0);
                                    close(fd); },
         CarefulCopyStop::SourceRewritten, SourceChange::None},
    };
    TempFolder tmp;
    int index = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string source = tmp.file("source" + std::to_string(index));
        const std::string target = tmp.file("target" + std::to_string(index++));
        ASSERT_TRUE(fvtest::writeSizedFile(source, kSize, 3, 1700000000));
        const std::string before = fvtest::readWholeFile(source);
        const SizedCopyRun run = copyWhileChanging(source, target, [&](int block) {
            if (block == row.atBlock && row.change) row.change(source);
        });
        EXPECT_EQ(run.outcome.stop, row.stop);
        EXPECT_EQ(run.outcome.change, row.how);
        EXPECT_LE(run.bytesRead, kSize + 1);
        if (row.stop == CarefulCopyStop::Done) {
            EXPECT_TRUE(run.copy == before);
        } else {
            EXPECT_EQ(run.outcome.error, 0);
            EXPECT_FALSE(fvtest::readWholeFile(target).size() > 0) << "a partial copy was left";
            EXPECT_FALSE(hasTemporaries(fvtest::listTree(tmp.path())));
        }
    }
}

// ---------------------------------------------------------------------------
// Another program at work on the card's sidecar while the engine reads it.
// A file-access monitor (fanotify) holds each read of the sidecar until the
// test's action has run, so the change lands between the sidecar's opening
// and its reads, every time.

class ReadGate {
public:
    // `action(n, fd)` runs before the n-th read (from 1) goes on, with a
    // descriptor open for reading and writing whose use wakes no gate;
    // false fails that read with `deniedErrno()`.  With `ioErrors` a failed
    // read fails with EIO where the kernel can say so (pre-content events,
    // which also hold a truncation, so then the action must not truncate);
    // else, and on older kernels, with EPERM.
    ReadGate(const std::string& path, bool ioErrors, std::function<bool(int, int)> action)
        : action_(std::move(action)) {
        constexpr unsigned kPreContentClass = 0x08, kPreAccess = 0x00100000;
        fan_ = ioErrors ? fanotify_init(kPreContentClass | FAN_CLOEXEC, O_RDWR | O_CLOEXEC) : -1;
        if (fan_ >= 0 && fanotify_mark(fan_, FAN_MARK_ADD, kPreAccess, AT_FDCWD, path.c_str()) == 0) {
            deniedErrno_ = EIO;
        } else {
            if (fan_ >= 0) close(fan_);
            fan_ = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDWR | O_CLOEXEC);
            if (fan_ < 0 || fanotify_mark(fan_, FAN_MARK_ADD, FAN_ACCESS_PERM, AT_FDCWD, path.c_str()) != 0) {
                problem_ = std::string("no file-access monitor: ") + strerror(errno);
                return;
            }
            deniedErrno_ = EPERM;
        }
        if (pipe2(stop_, O_CLOEXEC) != 0) {
            problem_ = strerror(errno);
            return;
        }
        listener_ = std::thread([this] { listen(); });
    }
    ~ReadGate() {
        if (listener_.joinable()) {
            [[maybe_unused]] const ssize_t n = write(stop_[1], "x", 1);
            listener_.join();
        }
        for (int fd : {stop_[0], stop_[1], fan_})
            if (fd >= 0) close(fd);
    }
    ReadGate(const ReadGate&) = delete;
    ReadGate& operator=(const ReadGate&) = delete;

    const std::string& problem() const { return problem_; }
    int reads() const { return reads_; }
    int deniedErrno() const { return deniedErrno_; }

private:
    void listen() {
        std::vector<char> events(8192);
        for (;;) {
            struct pollfd fds[2] = {{fan_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents != 0) return;
            const ssize_t n = read(fan_, events.data(), events.size());
            if (n <= 0) continue;
            auto* event = reinterpret_cast<struct fanotify_event_metadata*>(events.data());
            for (ssize_t left = n; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
                if (event->fd < 0) continue;
                const bool allow = action_(++reads_, event->fd);
                const unsigned denied = FAN_DENY | (deniedErrno_ == EIO ? static_cast<unsigned>(EIO) << 24 : 0u);
                struct fanotify_response answer = {event->fd, allow ? static_cast<unsigned>(FAN_ALLOW) : denied};
                [[maybe_unused]] const ssize_t w = write(fan_, &answer, sizeof answer);
                close(event->fd);
            }
        }
    }

    std::function<bool(int, int)> action_;
    int fan_ = -1;
    int stop_[2] = {-1, -1};
    int deniedErrno_ = EPERM;
    std::atomic<int> reads_{0};
    std::string problem_;
    std::thread listener_;
};

TEST(CardSidecarCopyThreadTest, ASidecarThatCannotBeCarriedCostsOnlyItself) {
    if (geteuid() != 0) GTEST_SKIP() << "watching a file's reads needs root; the block-hook test covers the copy";
    constexpr long long kOpened = 2 * (1 << 20) + 100;   // the sidecar's size when the engine opens it
    const struct {
        const char* what;
        std::function<bool(int read, int sidecar)> action;
        const char* reason;   // "" for the control: carried
    } rows[] = {
        {"left alone (control)", [](int, int) { return true; }, ""},
        {"another program appends to it", [](int read, int fd) { return read != 1 || appendTo(fd, 3 << 20); },
         "it grew while read (2097252 bytes when opened)"},
        {"another program appends to it at every read, up to 64 MiB", [](int, int fd) {
             return sizeOf(fd) >= (64 << 20) || appendTo(fd, 1 << 20);
         }, "it grew while read (2097252 bytes when opened)"},
        {"another program cuts it short", [](int read, int fd) { return read != 1 || ftruncate(fd, 1000) == 0; },
         "it shrank while read (2097252 bytes when opened)"},
        {"another program saves it again, the same size, after its first block was read",
         [](int read, int fd) {
             const std::string again(kOpened, 'b');
             return read != 2 || pwrite(fd, again.data(), again.size(), 0) == static_cast<ssize_t>(again.size());
         }, "it was written to while read"},
        {"a read error", [](int, int) { return false; }, "read error: "},
    };
    TempFolder tmp;
    int index = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto [folder, card, dest] = fvtest::rowFolders(tmp, index++);
        const std::string sidecar = card + "/IMG_0001.xmp";
        ASSERT_TRUE(fvtest::writeTwoJpegs(card));
        ASSERT_TRUE(fvtest::writeSizedFile(sidecar, kOpened, 5, 1700000000));
        JobOutcome out;
        int reads = 0;
        std::string denied;
        {
            ReadGate gate(sidecar, std::string(row.reason) == "read error: ", row.action);
            if (!gate.problem().empty()) GTEST_SKIP() << gate.problem();
            out = runJob(IngestionArgsBuilder(card, dest).set(kArgWantJpegVerify, "1").build(), card);
            reads = gate.reads();
            denied = strerror(gate.deniedErrno());
        }
        const std::vector<std::string> tree = fvtest::listTree(dest);
        EXPECT_EQ(fvtest::readWholeFile(dest + "/IMG_0001.JPG"), fvtest::jpegBytes(1)) << out.log;
        EXPECT_EQ(fvtest::readWholeFile(dest + "/IMG_0002.JPG"), fvtest::jpegBytes(2)) << out.log;
        EXPECT_TRUE(contains(out.log, "JPEGs verified: 2\n")) << out.log;
        EXPECT_TRUE(contains(out.log, "2 files copied from card")) << out.log;
        EXPECT_FALSE(hasTemporaries(tree)) << out.log;
        // Read no further than the bytes it had, and one more: a few calls
        // (three blocks and a probe here), never one per block it grew by.
        EXPECT_LE(reads, 8) << out.log;
        if (*row.reason == '\0') {
            EXPECT_TRUE(out.ok) << out.log;
            EXPECT_EQ(sizeOf(dest + "/IMG_0001.xmp"), kOpened);
            continue;
        }
        std::string reason = row.reason;
        if (reason == "read error: ") reason += denied;
        EXPECT_TRUE(contains(out.log, "\nERROR: sidecar not copied, " + reason + ": \"" + sidecar +
                                          "\" (the sidecar of \"" + card + "/IMG_0001.JPG\")\n"))
            << out.log;
        EXPECT_FALSE(out.ok);
        EXPECT_FALSE(contains(out.log, "SUCCESS")) << out.log;
        EXPECT_TRUE(contains(out.status, "sidecar not copied: " + sidecar)) << out.status;
        EXPECT_EQ(tree.size(), 2u) << out.log;
    }
}

// A Stop while the sidecar is read stops the run there: told once, and no
// part of the sidecar is left under the root.
TEST(CardSidecarCopyThreadTest, AStopWhileTheSidecarIsReadIsToldOnce) {
    if (geteuid() != 0) GTEST_SKIP() << "watching a file's reads needs root";
    TempFolder tmp;
    const std::string card = tmp.file("card");
    const std::string dest = tmp.file("dest");
    const std::string sidecar = card + "/IMG_0001.xmp";
    ASSERT_TRUE(fvtest::writeCardFile(card, "IMG_0001.JPG", fvtest::jpegBytes(1), 1700000000));
    ASSERT_TRUE(fvtest::writeSizedFile(sidecar, 3 << 20, 5, 1700000000));
    auto control = std::make_shared<Control>();
    JobOutcome out;
    {
        ReadGate gate(sidecar, false, [&control](int read, int) {
            if (read == 1) control->cancel(0);
            return true;
        });
        if (!gate.problem().empty()) GTEST_SKIP() << gate.problem();
        out = runJob(IngestionArgsBuilder(card, dest).build(), card, control);
    }
    EXPECT_FALSE(out.ok);
    EXPECT_TRUE(contains(out.log, "ERROR: Stopped\n")) << out.log;
    EXPECT_TRUE(fvtest::listTree(dest).empty()) << out.log;
}

// A sidecar whose packet does not fit one JPEG segment stays beside the
// copy, and the job log names it as the reader knows it, never by the
// hidden name the JPEG had while the packet was tried.
TEST(CardSidecarCaseTest, ASidecarTooLargeForItsJpegIsNamedAsTheReaderKnowsIt) {
    TempFolder tmp;
    const std::string card = tmp.file("card");
    const std::string dest = tmp.file("dest");
    const std::string big = sidecarSaying(std::string(70000, 'w'));
    ASSERT_TRUE(fvtest::writeCardFile(card, "IMG_0001.JPG", fvtest::jpegBytes(1), 1700000000));
    ASSERT_TRUE(fvtest::writeCardFile(card, "IMG_0001.xmp", big, 1700000000));
    const JobOutcome out = runJob(IngestionArgsBuilder(card, dest).set(kArgXmpToJpeg, "1").build(), card);
    EXPECT_TRUE(out.ok) << out.log;
    EXPECT_EQ(fvtest::readWholeFile(dest + "/IMG_0001.JPG"), fvtest::jpegBytes(1));
    EXPECT_EQ(fvtest::readWholeFile(dest + "/IMG_0001.xmp"), big);
    EXPECT_TRUE(contains(out.log, "XMP sidecar " + dest + "/IMG_0001.xmp of ")) << out.log;
    EXPECT_FALSE(contains(out.log, ".fvtmp-")) << out.log;
}

}  // namespace
