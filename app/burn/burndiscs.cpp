/*
 * Lays the planned files out as one DiscImage per disc. build walks the folders of each planned
 * disc and hands the names it keeps to addFile, which opens a new image for the first file of a
 * planned disc and adds the later ones to the same image. The newDisc flag, set by build and
 * cleared by addFile, ties the two together. addLogCopies works on the finished images and so has
 * to run after build; a failure there is logged and costs only that disc its log.
 */
#include "app/burn/burndiscs.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "share/FVP/burn/burner.h"
#include "share/util/logfmt.h"

namespace {

std::string discName(const std::string& base, int number) {
    char suffix[16];
    // The number is padded to three digits: base "Disc" and number 7 give "Disc_007". kMaxDiscs
    // keeps it from needing a fourth.
    std::snprintf(suffix, sizeof suffix, "_%03d", number);
    return base + suffix;
}

std::string baseName(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The disc records each file's mode as it stands in the folder it is read
// from: the log copy must be readable by anyone who can read the pictures.
constexpr mode_t kDiscFileMode = 0644;

// Copies `from` to the new file `to` with the disc's file mode (whatever the
// umask or the capture's own private mode); false when any byte could not be
// copied.
bool copyFile(const std::string& from, const std::string& to) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    // O_EXCL refuses a name that is already taken, so the unlink at the end can only remove a file
    // made by this call.
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kDiscFileMode);
    if (out < 0) {
        ::close(in);
        return false;
    }
    // The umask cuts the mode given to open: with a umask of 077 the file starts as 0600, and this
    // makes it 0644.
    bool ok = ::fchmod(out, kDiscFileMode) == 0;
    char buffer[65536];
    while (ok) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            ok = false;
            break;
        }
        // write may take fewer bytes than offered: if 40000 of 65536 go first, the next round
        // offers the remaining 25536.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    ::close(in);
    // Some write errors are first reported by close, so its result counts before the copy is kept.
    if (::close(out) != 0) ok = false;
    if (!ok) ::unlink(to.c_str());
    return ok;
}

}  // namespace

BurnDiscBuilder::BurnDiscBuilder(std::string volumeBase, std::string root)
    : volumeBase_(std::move(volumeBase)), root_(std::move(root)) {}

bool BurnDiscBuilder::build(int numPlanned, const Disc* planned, std::string* msg) {
    discs_.clear();
    for (int i = 0; i < numPlanned; ++i) {
        // Set anew for each planned disc and used up by its first file, so a planned disc with
        // nothing to add makes no image.
        bool newDisc = true;
        for (const auto& folder : planned[i].folders) {
            for (const std::string& name : folder->files) {
                if (name.empty() || name == "." || name == ".." || name == ".DS_Store") continue;
                // The size counts bytes, not characters: 199 pass, 200 end the build.
                if (name.size() > kMaxFileName) {
                    *msg = "File name too long.";
                    return false;
                }
                std::string relative;
                if (folder->name.empty()) relative = name;
                else if (folder->name.back() == '/') relative = folder->name + name;
                else relative = folder->name + "/" + name;
                if (!addFile(relative, &newDisc, msg)) return false;
            }
        }
    }
    return true;
}

bool BurnDiscBuilder::addFile(const std::string& relativePath, bool* newDisc, std::string* msg) {
    if (discs_.empty() || *newDisc) {
        if (static_cast<int>(discs_.size()) >= kMaxDiscs) {
            *msg = "Maximum number of discs exceeded";
            return false;
        }
        // The number counts the images made, not the planned discs: when the second of three
        // planned discs has no files, the third one becomes _002.
        std::unique_ptr<DiscImage> disc =
            DiscImage::create(discName(volumeBase_, static_cast<int>(discs_.size()) + 1), msg);
        if (!disc) return false;
        discs_.push_back(std::move(disc));
        *newDisc = false;
    }
    // A folder outside the burn root was planned under its whole path.
    std::string source = relativePath[0] == '/' ? relativePath : root_ + "/" + relativePath;
    std::string error;
    if (!discs_.back()->addFile(relativePath, source, &error)) {
        *msg = error + ": " + source;
        return false;
    }
    return true;
}

void BurnDiscBuilder::addLogCopies(const std::string& scratchFolder) {
    for (std::size_t i = 0; i < discs_.size(); ++i) {
        const char* capture = logfmt_getfile();
        if (!capture) continue;
        // A folder per volume ID lets every copy keep the file name of the capture, which is also
        // its name on the disc.
        std::string folder = scratchFolder + "/" + discs_[i]->volumeId();
        std::string copy = folder + "/" + baseName(capture);
        if (::mkdir(folder.c_str(), 0700) != 0 || !copyFile(capture, copy)) {
            logfmt("Cannot copy the log for disc %s", discs_[i]->volumeId().c_str());
            continue;
        }
        std::string error;
        if (!discs_[i]->addFile(baseName(capture), copy, &error))
            logfmt("Cannot put the log on disc %s: %s", discs_[i]->volumeId().c_str(), error.c_str());
    }
}
