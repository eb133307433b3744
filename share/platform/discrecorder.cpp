#include "share/platform/discrecorder.h"

#include <chrono>
#include <mutex>
#include <new>
#include <thread>

#include "share/platform/discimage_impl.h"
#include "share/platform/discrecorder_libs.h"

using namespace burn;

namespace {

std::mutex g_initLock;

constexpr int kBusyRetries = 100;
constexpr int kBusyRetryMilliseconds = 50;
// libburn's message code for "A drive operation is still going on".
constexpr int kStillGoingOn = 0x00020102;

// Messages read while looking for a refusal, kept for the next take.
std::string g_keptMessages;
bool g_ready = false;

void pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

std::string messagesOr(const std::string& fallback) {
    std::string text = discrecorder_takeMessages();
    return text.empty() ? fallback : text;
}

// The disc, session and track that carry one image's byte stream. The
// image generator of libisofs runs on its own thread from the moment the
// source is made; it is cancelled when the track goes away, written or not.
class LibburnTrack : public DiscTrack {
public:
    ~LibburnTrack() override {
        cancelGenerator();
        if (disc) burn_disc_free(disc);
        if (session) burn_session_free(session);
        if (track) burn_track_free(track);
        if (fifo) burn_source_free(fifo);
        if (isoSource) burn_source_free(isoSource);
    }
    // Ends the image generator; reads from it fail from then on.
    void cancelGenerator() {
        if (isoSource && isoSource->version >= 1 && isoSource->cancel) isoSource->cancel(isoSource);
    }
    burn::burn_source* isoSource = nullptr;
    burn::burn_source* fifo = nullptr;
    burn_track* track = nullptr;
    burn_session* session = nullptr;
    burn_disc* disc = nullptr;
};

MediumStatus statusOf(burn_disc_status status) {
    switch (status) {
    case BURN_DISC_BLANK: return MediumStatus::Blank;
    case BURN_DISC_EMPTY: return MediumStatus::Empty;
    case BURN_DISC_APPENDABLE: return MediumStatus::Appendable;
    case BURN_DISC_FULL: return MediumStatus::Full;
    case BURN_DISC_UNSUITABLE: return MediumStatus::Unsuitable;
    default: return MediumStatus::Unknown;
    }
}

class LibburnDrive : public RecorderDrive {
public:
    explicit LibburnDrive(burn_drive_info* infos) : infos_(infos), drive_(infos[0].drive) {}

    ~LibburnDrive() override {
        // A drive is released only when idle: a write still running is
        // stopped first.
        if (burn_drive_get_status(drive_, nullptr) != BURN_DRIVE_IDLE) {
            cancel();
            while (busy(nullptr)) pause(10);
        }
        burn_drive_release(drive_, 1);
        burn_drive_info_free(infos_);
    }

    MediumInfo medium() override {
        MediumInfo info;
        burn_disc_status status = burn_disc_get_status(drive_);
        // A drive may need a moment to tell what it holds.
        for (int i = 0; status == BURN_DISC_UNREADY && i < 100; ++i) {
            pause(50);
            status = burn_disc_get_status(drive_);
        }
        info.status = statusOf(status);
        char name[80] = "";
        int profile = 0;
        if (burn_disc_get_profile(drive_, &profile, name) == 1) {
            info.profile = profile;
            info.profileName = name;
        }
        return info;
    }

    bool startWrite(DiscTrack& track, std::string* error) override {
        auto* t = dynamic_cast<LibburnTrack*>(&track);
        if (!t) {
            *error = "The track was not made by this recorder";
            return false;
        }
        // The image generator has run since the track was made: what it said
        // (a file it could not read) belongs to this write and is kept.
        generatorMessages_ = discrecorder_takeMessages();
        burn_write_opts* opts = burn_write_opts_new(drive_);
        if (!opts) {
            *error = messagesOr("Cannot set up the write");
            return false;
        }
        burn_write_opts_set_perform_opc(opts, 0);
        burn_write_opts_set_multi(opts, 0);  // close the disc: it is written once
        burn_write_opts_set_underrun_proof(opts, 1);
        burn_write_opts_set_simulate(opts, 0);
        char reasons[BURN_REASONS_LEN] = "";
        if (burn_write_opts_auto_write_type(opts, t->disc, reasons, 0) == BURN_WRITE_NONE) {
            burn_write_opts_free(opts);
            *error = messagesOr(reasons[0] ? reasons : "The medium cannot take this disc");
            return false;
        }
        cancelled_ = false;
        track_ = t;
        // libburn reports a cancelled or failed write idle while its thread
        // still winds up, and refuses a new write until it has ended; such a
        // refusal is retried for a few seconds.
        bool started = false;
        for (int attempt = 0; attempt < kBusyRetries && !started; ++attempt) {
            if (attempt > 0) {
                pause(kBusyRetryMilliseconds);
                discrecorder_dropMessages();
            }
            burn_disc_write(opts, t->disc);
            // A write that starts leaves the drive busy at once. One refused
            // leaves it idle with the earlier write's verdict, which must not
            // pass for this one.
            started = burn_drive_get_status(drive_, nullptr) != BURN_DRIVE_IDLE;
            if (!started && !discrecorder_refusedAsBusy()) break;
        }
        burn_write_opts_free(opts);
        if (!started) {
            track_ = nullptr;
            *error = messagesOr("The write could not be started.");
            return false;
        }
        return true;
    }

    bool busy(double* fraction) override {
        burn_progress progress{};
        burn_drive_status status = burn_drive_get_status(drive_, &progress);
        if (status == BURN_DRIVE_IDLE) {
            if (fraction) *fraction = 1.0;
            return false;
        }
        // A cancel asked for while the write was still starting is repeated
        // until the drive writes and so can take it.
        if (cancelled_ && status == BURN_DRIVE_WRITING) burn_drive_cancel(drive_);
        if (fraction) {
            *fraction = progress.sectors > 0 ? static_cast<double>(progress.sector) / progress.sectors : 0.0;
            if (*fraction > 1.0) *fraction = 1.0;
        }
        return true;
    }

    void cancel() override {
        cancelled_ = true;
        // An idle drive has nothing to cancel; a flag left on it would stop
        // the next write the drive makes.
        if (burn_drive_get_status(drive_, nullptr) != BURN_DRIVE_IDLE) burn_drive_cancel(drive_);
    }

    bool wroteWell(std::string* error) override {
        if (burn_drive_wrote_well(drive_)) {
            discrecorder_dropMessages();
            return true;
        }
        // The image generator runs on its own thread and may tell which file
        // it could not read a moment after the write stopped: its words are
        // waited for briefly, so the failure names the file.
        std::string text = generatorMessages_;
        const std::string now = discrecorder_takeMessages();
        if (!now.empty()) text += text.empty() ? now : "\n" + now;
        for (int quiet = 0, round = 0; round < 20 && quiet < 4; ++round) {
            pause(25);
            const std::string more = discrecorder_takeMessages();
            quiet = more.empty() ? quiet + 1 : 0;
            if (!more.empty()) text += text.empty() ? more : "\n" + more;
        }
        *error = !text.empty() ? text
                 : cancelled_  ? "The burn was cancelled."
                               : "The disc was not written completely.";
        return false;
    }

private:
    burn_drive_info* infos_;
    burn_drive* drive_;
    LibburnTrack* track_ = nullptr;  // the track being written
    bool cancelled_ = false;
    std::string generatorMessages_;  // said before the write started
};

}  // namespace

bool discrecorder_init(std::string* error) {
    std::lock_guard<std::mutex> guard(g_initLock);
    if (g_ready) return true;
    if (iso_init() < 0) {
        *error = "Cannot start libisofs";
        return false;
    }
    if (!burn_initialize()) {
        iso_finish();
        *error = "Cannot start libburn";
        return false;
    }
    // One queue for both libraries, so a file that cannot be read while the
    // image is generated is reported with the write that failed.
    burn_set_messenger(iso_get_messenger());
    burn_msgs_set_severities(const_cast<char*>("SORRY"), const_cast<char*>("NEVER"), const_cast<char*>(""));
    // libisofs fills a file it cannot read with zeros and goes on; that would
    // put a damaged picture on the disc and call the burn good. Such a file
    // ends the write instead.
    iso_set_abort_severity(const_cast<char*>("MISHAP"));
    g_ready = true;
    return true;
}

void discrecorder_finish() {
    std::lock_guard<std::mutex> guard(g_initLock);
    if (!g_ready) return;
    burn_finish();
    iso_finish();
    g_ready = false;
}

void discrecorder_dropMessages() {
    g_keptMessages.clear();
    int code = 0, osErrno = 0;
    char text[BURN_MSGS_MESSAGE_LEN];
    char severity[80];
    burn_msgs_obtain(const_cast<char*>("NEVER"), &code, text, &osErrno, severity);
}

namespace {

// Moves the queued messages of severity SORRY or worse into g_keptMessages;
// true when one of them has `code`.
bool keepMessages(int wanted) {
    bool found = false;
    int code = 0, osErrno = 0;
    char text[BURN_MSGS_MESSAGE_LEN];
    char severity[80];
    while (burn_msgs_obtain(const_cast<char*>("SORRY"), &code, text, &osErrno, severity) == 1) {
        if (code == wanted) found = true;
        std::string line = text;
        if (line.empty()) continue;
        std::size_t lastStart = g_keptMessages.rfind('\n');
        std::string last = g_keptMessages.substr(lastStart == std::string::npos ? 0 : lastStart + 1);
        if (line == last) continue;
        if (!g_keptMessages.empty()) g_keptMessages += "\n";
        g_keptMessages += line;
    }
    return found;
}

}  // namespace

bool discrecorder_refusedAsBusy() { return keepMessages(kStillGoingOn); }

std::string discrecorder_takeMessages() {
    keepMessages(0);
    std::string out;
    out.swap(g_keptMessages);
    return out;
}

std::vector<DriveDescription> LibburnRecorder::scanDrives() {
    std::vector<DriveDescription> drives;
    std::string error;
    if (!discrecorder_init(&error)) return drives;
    burn_drive_info* infos = nullptr;
    unsigned int count = 0;
    int ret;
    while ((ret = burn_drive_scan(&infos, &count)) == 0) pause(10);
    if (ret < 0 || !infos) return drives;
    for (unsigned int i = 0; i < count; ++i) {
        char address[BURN_DRIVE_ADR_LEN] = "";
        if (burn_drive_get_adr(&infos[i], address) > 0) {
            std::string name = std::string(infos[i].vendor) + " " + infos[i].product;
            drives.push_back({address, name});
        }
        // Scanned drives stay locked until forgotten; each is taken again by
        // its address when chosen.
        burn_drive_info_forget(&infos[i], 0);
    }
    burn_drive_info_free(infos);
    discrecorder_dropMessages();
    return drives;
}

std::unique_ptr<RecorderDrive> LibburnRecorder::openDrive(const std::string& address, std::string* error) {
    if (!discrecorder_init(error)) return nullptr;
    discrecorder_dropMessages();
    burn_drive_info* infos = nullptr;
    std::string adr = address;
    int ret = burn_drive_scan_and_grab(&infos, adr.data(), 1);
    if (ret != 1 || !infos) {
        if (infos) burn_drive_info_free(infos);
        *error = messagesOr("Cannot open " + address);
        return nullptr;
    }
    try {
        return std::make_unique<LibburnDrive>(infos);
    } catch (const std::bad_alloc&) {
        burn_drive_release(infos[0].drive, 0);
        burn_drive_info_free(infos);
        *error = "Out of memory";
        return nullptr;
    }
}

std::unique_ptr<DiscTrack> LibburnRecorder::makeTrack(DiscImage& image, std::string* error) {
    if (!discrecorder_init(error)) return nullptr;
    std::unique_ptr<LibburnTrack> t;
    try {
        t = std::make_unique<LibburnTrack>();
    } catch (const std::bad_alloc&) {
        *error = "Out of memory";
        return nullptr;
    }
    discrecorder_dropMessages();
    IsoWriteOpts* opts = nullptr;
    int ret = iso_write_opts_new(&opts, 0);
    if (ret < 0) {
        *error = iso_error_to_msg(ret);
        return nullptr;
    }
    iso_write_opts_set_iso_level(opts, 3);  // files over 4 GiB
    iso_write_opts_set_rockridge(opts, 1);
    iso_write_opts_set_joliet(opts, 1);
    iso_write_opts_set_joliet_longer_paths(opts, 1);
    iso_write_opts_set_joliet_long_names(opts, 1);
    // The volume is named as given ("Disc_001"), not in upper case.
    iso_write_opts_set_relaxed_vol_atts(opts, 1);
    ::burn_source* source = nullptr;
    ret = iso_image_create_burn_source(image.impl_->image, opts, &source);
    iso_write_opts_free(opts);
    if (ret < 0 || !source) {
        *error = messagesOr(iso_error_to_msg(ret));
        return nullptr;
    }
    t->isoSource = asLibburnSource(source);
    // A fifo between the generator and the drive evens out file reads.
    t->fifo = burn_fifo_source_new(t->isoSource, 2048, 2048, 0);
    t->disc = burn_disc_create();
    t->session = burn_session_create();
    t->track = burn_track_create();
    if (!t->fifo || !t->disc || !t->session || !t->track) {
        *error = messagesOr("Out of memory");
        return nullptr;
    }
    burn_track_define_data(t->track, 0, 0, 1, BURN_MODE1);
    if (burn_track_set_source(t->track, t->fifo) != BURN_SOURCE_OK) {
        *error = messagesOr("The image cannot be read as a track");
        return nullptr;
    }
    if (burn_session_add_track(t->session, t->track, BURN_POS_END) <= 0 ||
        burn_disc_add_session(t->disc, t->session, BURN_POS_END) <= 0) {
        *error = messagesOr("The track cannot be put in a session");
        return nullptr;
    }
    return t;
}
