// Device reads through gpsbabel: the exact argument vector (a stand-in
// program records it), every way a run can fail, and the real gpsbabel
// talking to a Magellan receiver played on a pseudo-terminal.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "share/FVP/gps/gpx.h"
#include "share/FVP/gps/gpxnum.h"
#include "share/FVP/gps/gpxtag.h"
#include "tests/support/fake_shell_host.h"
#include "tests/support/gpsbabel_standin.h"
#include "tests/support/gpx_builder.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace {

using Strings = std::vector<std::string>;

// Expected when the program ends badly without a message of its own, by exit code or by signal.
constexpr const char* kImproperEnd = "GPS device reader (gpsbabel) failed to run or terminated improperly";

// Leaves out the two dot entries, so an empty list means that nothing was left behind. The order
// is whatever readdir gives.
Strings entriesOf(const std::string& folder) {
    Strings out;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) out.push_back(e->d_name);
        closedir(d);
    }
    return out;
}

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Every device read runs with HOME and TMPDIR in folders of the test's own:
// no user settings file reaches gpsbabel, and what a read leaves behind in
// the temporary folder shows.
class DeviceReadTest : public ::testing::Test {
protected:
    // Each comma expression first makes the folder and then yields its path. The members are
    // initialised in the order of their declaration, so dir_ must stay first and the paths must
    // come before the two environment settings that use them; destruction runs the other way and
    // restores the environment before the folder goes.
    DeviceReadTest()
        : tmp_((dir_.makeFolder("tmp"), dir_.file("tmp"))),
          home_((dir_.makeFolder("home"), dir_.file("home"))),
          tmpEnv_("TMPDIR", tmp_),
          homeEnv_("HOME", home_) {}
    // The gpsbabel path is set through a free function, not on a GPX object, so it is reset on
    // both sides of a test to keep it from reaching the next one.
    void SetUp() override { GPXresetForTests(); }
    void TearDown() override { GPXresetForTests(); }

    TempFolder dir_;
    FakeShellHost host_;
    std::string tmp_;
    std::string home_;
    ScopedEnv tmpEnv_;
    ScopedEnv homeEnv_;
};

// Device reads through the stand-in gpsbabel of tests/support.
class StandInTest : public DeviceReadTest {
protected:
    // The base class resets first, so the program path has to be set after it. The canned track
    // lists 12:01 before 12:00 on purpose, which lets a test see that a device read sorts its
    // points.
    void SetUp() override {
        DeviceReadTest::SetUp();
        program_ = dir_.file("gpsbabel");
        ASSERT_TRUE(fvtest::writeGpsBabelStandIn(program_));
        canned_ = dir_.file("canned.gpx");
        ASSERT_TRUE(fvtest::writeTextFile(canned_, fvtest::GpxBuilder()
                                                       .track("ACTIVE LOG")
                                                       .point(45.5, -73.5, 30, "2009-07-01T12:01:00Z")
                                                       .point(45.4, -73.6, 20, "2009-07-01T12:00:00Z")
                                                       .text()));
        GPXsetpathGPSBabel(program_.c_str());
    }

    struct Run {
        bool ok;
        std::string message;
        Strings argv;
    };
    Run read(GPX& gpx, bool magellan, const char* port, const std::string& mode, const char* saveFile) {
        ScopedEnv argvEnv("FV_BABEL_ARGV", dir_.file("argv"));
        ScopedEnv modeEnv("FV_BABEL_MODE", mode);
        ScopedEnv gpxEnv("FV_BABEL_GPX", canned_);
        // Without this, a run that never started would show the arguments of the one before it.
        unlink(dir_.file("argv").c_str());
        // A recognisable start value shows when a read leaves the message untouched; a null
        // message is made visible as "<null>".
        const char* msg = "unset";
        bool ok = magellan ? gpx.readMagellan(port, &msg, saveFile) : gpx.readGarmin(port, &msg, saveFile);
        return {ok, msg ? msg : "<null>", fvtest::readRecordedArgv(dir_.file("argv"))};
    }

    std::string program_;
    std::string canned_;
};

TEST_F(StandInTest, EachDeviceAndPortGetsItsExactArgumentVector) {
    // Blanks, both kinds of quotes and a dollar sign would be split or expanded by a shell. They
    // must arrive unchanged as one argument.
    const std::string odd = dir_.file("GPS data 'trip' \"May\" $HOME.gpx");
    const char* const temporary = nullptr;
    struct Row {
        bool magellan;
        const char* port;
        const char* saveFile;
        Strings typeAndPort;  // the arguments after "-i" and after "-f"
    };
    // "USB" becomes "usb:" with no baud rate, other Magellan ports get baud=115200, and a port
    // name gets a colon at its end unless it is a device path such as /dev/ttyUSB0.
    const Row rows[] = {
        {false, "USB", temporary, {"Garmin", "usb:"}},
        {true, "COM1", temporary, {"Magellan,baud=115200", "COM1:"}},
        {true, "USB", temporary, {"Magellan", "usb:"}},
        {true, "/dev/ttyUSB0", temporary, {"Magellan,baud=115200", "/dev/ttyUSB0"}},
        {false, "port 'a' \"b\" $X", odd.c_str(), {"Garmin", "port 'a' \"b\" $X:"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.port);
        GPX gpx(0);
        Run r = read(gpx, row.magellan, row.port, "gpx", row.saveFile);
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(r.message, "");
        ASSERT_EQ(r.argv.size(), 10u);
        // The name of the temporary folder cannot be known beforehand, so the output path is taken
        // from the run and checked on its own below.
        const std::string output = r.argv[9];
        EXPECT_EQ(r.argv, (Strings{program_, "-t", "-i", row.typeAndPort[0], "-f", row.typeAndPort[1], "-o", "gpx",
                                   "-F", output}));
        if (row.saveFile) {
            EXPECT_EQ(output, row.saveFile);
            EXPECT_TRUE(exists(output)) << "a save file stays";
        } else {
            // A folder of its own under TMPDIR, gone after the read.
            EXPECT_EQ(output.rfind(tmp_ + "/fv-gps-", 0), 0u) << output;
            // "/track.gpx" is ten characters long.
            EXPECT_EQ(output.substr(output.size() - 10), "/track.gpx");
        }
        EXPECT_EQ(entriesOf(tmp_), Strings{});

        ASSERT_EQ(gpx.trackCount(), 1u);
        const GPXtrack* t = gpx.track(0);
        EXPECT_STREQ(t->name(), "ACTIVE LOG");
        // The source keeps the output path even when the temporary file behind it is already
        // deleted.
        EXPECT_STREQ(t->source(), output.c_str());
        ASSERT_EQ(t->count(), 2u);
        EXPECT_EQ(t->point(0).time, gpxnum::utcSeconds(2009, 7, 1, 12, 0, 0)) << "sorted by time";
    }
}

TEST_F(StandInTest, AFailedRunGivesItsReasonLoadsNothingAndLeavesNoTemporaryFile) {
    // A save file left from an earlier read must not pass for this read's data.
    const std::string stale = dir_.file("earlier.gpx");
    struct Row {
        const char* mode;
        const char* saveFile;
        const char* message;
    };
    const Row rows[] = {
        {"stderr", nullptr, fvtest::kStandInBabelError},
        {"exit3", nullptr, kImproperEnd},
        {"kill", nullptr, kImproperEnd},
        {"exit3", stale.c_str(), kImproperEnd},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.mode) + (row.saveFile ? " with a save file" : ""));
        if (row.saveFile) {
            // The file is valid and holds one track, so a reader that judged success by finding a
            // readable file would load it and fail the checks below.
            ASSERT_TRUE(fvtest::writeTextFile(row.saveFile, TempFolder::read(canned_)));
        }
        GPX gpx(0);
        Run r = read(gpx, true, "USB", row.mode, row.saveFile);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, row.message);
        EXPECT_EQ(gpx.trackCount(), 0u);
        EXPECT_EQ(entriesOf(tmp_), Strings{});
        if (row.saveFile) {
            // The failed read must not delete a file that the caller named.
            EXPECT_TRUE(exists(row.saveFile));
        }
    }

    // A program that cannot be started at all has a different message, with its path and the
    // system's reason, from one that started and ended badly.
    GPXsetpathGPSBabel(dir_.file("no-such-gpsbabel").c_str());
    GPX gpx(0);
    const char* msg = nullptr;
    EXPECT_FALSE(gpx.readGarmin("USB", &msg, nullptr));
    EXPECT_STREQ(msg, ("Can't execute " + dir_.file("no-such-gpsbabel") + ": No such file or directory").c_str());
    EXPECT_EQ(gpx.trackCount(), 0u);
    EXPECT_EQ(entriesOf(tmp_), Strings{});
}

// ---- the real gpsbabel and a Magellan receiver on a pseudo-terminal ----------

// Plays a Magellan receiver on the master side of a pseudo-terminal: answers
// the version query with product 30 and the track request with the given
// sentences and the end mark; every other command is ignored.
class MagellanReceiver {
public:
    explicit MagellanReceiver(Strings trackSentences) : track_(std::move(trackSentences)) {}
    // The thread uses master_, so it is stopped and joined before the descriptors are closed. It
    // looks at stop_ at least every 50 ms or so while idle. When open failed early there is no
    // thread to join and unopened descriptors are still -1.
    ~MagellanReceiver() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (slave_ >= 0) close(slave_);
        if (master_ >= 0) close(master_);
    }
    MagellanReceiver(const MagellanReceiver&) = delete;
    MagellanReceiver& operator=(const MagellanReceiver&) = delete;

    // Opens the terminal pair; the slave's path is the port.
    bool open(std::string* why) {
        // The slave can be opened only after grantpt and unlockpt. O_NOCTTY keeps the terminal
        // from becoming the test's controlling terminal, and O_CLOEXEC keeps gpsbabel from
        // inheriting these descriptors.
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return fail(why, "posix_openpt");
        char name[128];
        if (ptsname_r(master_, name, sizeof name) != 0) return fail(why, "ptsname_r");
        port_ = name;
        // Kept open here so the master never sees a hang-up between
        // gpsbabel's opens of the port.
        slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios raw;
        if (slave_ < 0 || tcgetattr(slave_, &raw) != 0) return fail(why, "slave");
        // Without raw mode the terminal would echo the receiver's sentences back to it, hold input
        // until a line is complete and translate line ends.
        cfmakeraw(&raw);
        if (tcsetattr(slave_, TCSANOW, &raw) != 0) return fail(why, "tcsetattr");
        // Started last, when both descriptors are ready, so a failed open leaves no thread
        // running.
        thread_ = std::thread([this] { serve(); });
        return true;
    }
    const std::string& port() const { return port_; }
    Strings commands() const {
        std::lock_guard<std::mutex> hold(lock_);
        return commands_;
    }

private:
    // Reads errno, so it has to be called directly after the call that failed. It returns false so
    // that open can pass the result on.
    static bool fail(std::string* why, const char* what) {
        *why = std::string(what) + ": " + std::strerror(errno);
        return false;
    }
    void send(const std::string& sentence) const {
        std::size_t done = 0;
        // A write may take only part of a sentence, so the rest is sent in further rounds. On an
        // error the sentence is dropped and the reader is left to notice the missing answer.
        while (done < sentence.size()) {
            ssize_t n = write(master_, sentence.data() + done, sentence.size() - done);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }
    void serve() {
        std::string pending;
        while (!stop_) {
            pollfd p{master_, POLLIN, 0};
            // The timeout brings the loop back to stop_ even when gpsbabel sends nothing.
            if (poll(&p, 1, 50) <= 0 || !(p.revents & POLLIN)) continue;
            char buf[512];
            ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0) continue;
            // One read may bring half a command or several at once. Bytes stay in pending until
            // their line end arrives, and then each full line is handled in turn.
            pending.append(buf, static_cast<std::size_t>(n));
            for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
                std::string line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
                {
                    // The test's thread reads the list through commands, so the lock covers the
                    // append. It is released before any answer is sent.
                    std::lock_guard<std::mutex> hold(lock_);
                    commands_.push_back(line);
                }
                // Compares only up to the star, so the checksum behind it is not examined.
                if (line.rfind("$PMGNCMD,VERSION*", 0) == 0) {
                    send(fvtest::nmeaSentence("PMGNVER,30,4.1,MAP330"));
                } else if (line.rfind("$PMGNCMD,TRACK,2*", 0) == 0) {
                    for (const std::string& s : track_) send(s);
                    // Marks the end of the track; without it gpsbabel would go on waiting for more
                    // sentences.
                    send(fvtest::nmeaSentence("PMGNCMD,END"));
                }
            }
        }
    }

    Strings track_;
    int master_ = -1;
    int slave_ = -1;
    std::string port_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    mutable std::mutex lock_;
    Strings commands_;  // every line the receiver was sent
};

class RealGpsBabelTest : public DeviceReadTest {
protected:
    static constexpr const char* kGpsBabel = "/usr/bin/gpsbabel";
    void SetUp() override {
        DeviceReadTest::SetUp();
        // The skip returns from SetUp and the test body does not run, so a machine without
        // gpsbabel reports a skip and not a failure.
        if (access(kGpsBabel, X_OK) != 0) GTEST_SKIP() << "gpsbabel is not installed at " << kGpsBabel;
        GPXsetpathGPSBabel(kGpsBabel);
    }
    // Positions are degrees and minutes run together: 4914.967 N is 49 + 14.967 / 60 = 49.24945
    // degrees. The time 033910.00 with the date 020402, day first, is 2 April 2002, 03:39:10.
    static Strings threePoints() {
        return {fvtest::magellanTrackLine("4914.967", 'N', "12307.605", 'W', "00100", 'M', "033910.00", 'A', "",
                                          "020402"),
                fvtest::magellanTrackLine("4915.000", 'N', "12307.700", 'W', "00110", 'M', "034010.00", 'A', "",
                                          "020402"),
                fvtest::magellanTrackLine("4915.100", 'N', "12307.800", 'W', "00120", 'M', "034110.00", 'A', "",
                                          "020402")};
    }
    // A failed ASSERT ends only this helper, so the calling test goes on with its own checks.
    static void expectThreePoints(const GPX& gpx) {
        ASSERT_EQ(gpx.trackCount(), 1u);
        const GPXtrack* t = gpx.track(0);
        ASSERT_EQ(t->count(), 3u);
        EXPECT_EQ(t->point(0).time, gpxnum::utcSeconds(2002, 4, 2, 3, 39, 10));
        EXPECT_NEAR(t->point(0).latitude, 49.24945, 1e-4);
        // West is negative: 12307.605 W is -(123 + 7.605 / 60) = -123.12675.
        EXPECT_NEAR(t->point(0).longitude, -123.12675, 1e-4);
        EXPECT_NEAR(t->point(0).elevation.value_or(0), 100, 1e-3);
        EXPECT_EQ(t->point(2).time, gpxnum::utcSeconds(2002, 4, 2, 3, 41, 10));
    }
};

TEST_F(RealGpsBabelTest, MagellanOnASerialDeviceIsReadIntoTracks) {
    MagellanReceiver receiver(threePoints());
    std::string why;
    ASSERT_TRUE(receiver.open(&why)) << "no pseudo-terminal: " << why;

    GPX gpx(0);
    const char* msg = nullptr;
    ASSERT_TRUE(gpx.readMagellan(receiver.port().c_str(), &msg, nullptr)) << msg;
    EXPECT_STREQ(msg, "");
    expectThreePoints(gpx);
    EXPECT_EQ(entriesOf(tmp_), Strings{});
    bool askedForTracks = false;
    // Shows that the points came from a track request answered by the played receiver.
    for (const std::string& c : receiver.commands()) askedForTracks |= c.rfind("$PMGNCMD,TRACK,2*", 0) == 0;
    EXPECT_TRUE(askedForTracks);
}

TEST_F(RealGpsBabelTest, WithASaveFileTheFileStaysAndIsTheTracksSource) {
    MagellanReceiver receiver(threePoints());
    std::string why;
    ASSERT_TRUE(receiver.open(&why)) << "no pseudo-terminal: " << why;

    const std::string save = dir_.file("kept track 'one'.gpx");
    GPX gpx(0);
    const char* msg = nullptr;
    ASSERT_TRUE(gpx.readMagellan(receiver.port().c_str(), &msg, save.c_str())) << msg;
    expectThreePoints(gpx);
    EXPECT_STREQ(gpx.track(0)->source(), save.c_str());
    EXPECT_NE(TempFolder::read(save).find("<trkpt"), std::string::npos);

    // Read again from the kept file alone: the same data.
    GPX again(0);
    ASSERT_TRUE(again.readDataFile(save.c_str(), &msg)) << msg;
    // The shared check looks points up by index in time order, so they are sorted here first.
    again.sortPoints();
    expectThreePoints(again);
}

TEST_F(RealGpsBabelTest, ANoDeviceErrorComesFromGpsBabelsOwnLine) {
    GPX gpx(0);
    const char* msg = nullptr;
    EXPECT_FALSE(gpx.readGarmin("/dev/ttyFV-absent", &msg, nullptr));
    // gpsbabel names the port as it was given: the device path itself.
    EXPECT_NE(std::string(msg).find("'/dev/ttyFV-absent'"), std::string::npos) << msg;
    // The message handed on is limited to 99 characters, however long gpsbabel's own line is.
    EXPECT_LE(std::strlen(msg), 99u);
    EXPECT_EQ(gpx.trackCount(), 0u);
    EXPECT_EQ(entriesOf(tmp_), Strings{});
}

}  // namespace
