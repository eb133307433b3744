#include "share/FVP/ingest/card_sidecar.h"

#include "share/FVP/ingest/ingestion.h"
#include "share/FVP/ingest/ingestion_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

// The path with every link and "." or ".." resolved; "" when that fails
// (errno tells why).
std::string resolved(const std::string& path) {
    const std::unique_ptr<char, FreeDeleter> real(realpath(path.c_str(), nullptr));
    return real ? std::string(real.get()) : std::string();
}

bool isInside(const std::string& path, const std::string& folder) {
    if (folder == "/") return true;
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

}  // namespace

CardSidecarOpen openCardSidecar(const std::string& path, const std::string& root, CardSidecar& sidecar) {
    const auto refuse = [&sidecar](const std::string& problem) {
        sidecar.problem = problem;
        return CardSidecarOpen::Refused;
    };
    struct stat entry;
    if (lstat(path.c_str(), &entry) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return CardSidecarOpen::Absent;
        return refuse(std::strerror(errno));
    }
    const std::string real = resolved(path);
    if (real.empty()) {
        return refuse(errno == ENOENT ? "a link to nothing" : std::string("cannot resolve: ") + std::strerror(errno));
    }
    const size_t slash = path.find_last_of('/');
    const std::string folder = resolved(root.empty() && slash != std::string::npos ? path.substr(0, slash) : root);
    if (folder.empty() || !isInside(real, folder)) return refuse("a link to a file outside the source: " + real);
    // The resolved path holds no link any more; one put there meanwhile is
    // refused, and a pipe or a device is not waited on.
    sidecar.file = FileDescriptor(open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY));
    if (sidecar.file.get() < 0) return refuse(std::strerror(errno));
    if (fstat(sidecar.file.get(), &sidecar.status) != 0) return refuse(std::strerror(errno));
    if (S_ISDIR(sidecar.status.st_mode)) return refuse("a folder, not a file");
    if (!S_ISREG(sidecar.status.st_mode)) return refuse("not a regular file (a pipe, a device or a socket)");
    // An empty file holds nothing to carry and is no XML any reader takes;
    // carried, it would stand in the place of the sidecar the template makes.
    if (sidecar.status.st_size == 0) return refuse("an empty file");
    return CardSidecarOpen::Opened;
}

namespace {

// Why a careful copy of a sidecar stopped, in words for the job log: the
// cause of the step that failed, never a stale error number.
std::string copyFailureReason(const CarefulCopyOutcome& outcome, const struct stat& opened) {
    const std::string cause = outcome.error != 0 ? std::string(": ") + std::strerror(outcome.error) : std::string();
    const std::string size = std::to_string(static_cast<long long>(opened.st_size));
    switch (outcome.stop) {
    case CarefulCopyStop::SourceChanged:
        switch (outcome.change) {
        case SourceChange::Grew:
            return "it grew while read (" + size + " bytes when opened)";
        case SourceChange::Shrank:
            return "it shrank while read (" + size + " bytes when opened)";
        case SourceChange::None:
            break;
        }
        return "it changed size while read";
    case CarefulCopyStop::SourceRewritten:
        return "it was written to while read";
    case CarefulCopyStop::ReadError:
        return "read error" + cause;
    case CarefulCopyStop::WriteError:
        return "write error" + cause;
    case CarefulCopyStop::TargetUncreatable:
        return "cannot create its copy" + cause;
    case CarefulCopyStop::CloseFailed:
        return "cannot close its copy" + cause;
    case CarefulCopyStop::TargetUnstatable:
        return "cannot read its copy's size" + cause;
    case CarefulCopyStop::WrongSize:
        return "its copy has the wrong size";
    case CarefulCopyStop::RenameFailed:
        return "cannot name its copy" + cause;
    case CarefulCopyStop::WouldOverwrite:
        return "a file of its copy's name is there already";
    case CarefulCopyStop::SameFile:
        return "source and target are the same file";
    case CarefulCopyStop::TimesNotSet:
        return "cannot set its copy's times" + cause;
    case CarefulCopyStop::SourceUnreadable:
        return "cannot open it" + cause;
    case CarefulCopyStop::Cancelled:
    case CarefulCopyStop::Done:
        break;
    }
    return "copy failed";
}

// The image goes on without the sidecar it had; the sidecar is named with
// the reason, and the run, which did not carry everything the card held,
// ends failed.
CardSidecarCopy notCarried(Ingestion& ingestion, const std::string& reason, const std::string& path,
                           const std::string& imagePath) {
    ingestion.writeLogText("\nERROR: sidecar not copied, " + reason + ": \"" + readablePath(path) +
                           "\" (the sidecar of \"" + readablePath(imagePath) + "\")\n");
    const std::string failure = "sidecar not copied: " + path;
    ingestion.fatal(failure.c_str());
    return CardSidecarCopy::Refused;
}

// ASCII letters in lower case, every other byte as it is: the names a FAT
// card tells apart only by case are the ones its cameras write.
std::string foldedCase(const std::string& name) {
    std::string folded = name;
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

bool endsWithXmp(const std::string& name) {
    return name.size() > 4 && foldedCase(name.substr(name.size() - 4)) == ".xmp";
}

}  // namespace

CardSidecarCopy copyCardSidecar(Ingestion& ingestion, const std::string& path, const std::string& imagePath,
                                const std::string& root, const std::string& target) {
    CardSidecar sidecar;
    switch (openCardSidecar(path, root, sidecar)) {
    case CardSidecarOpen::Absent:
        return CardSidecarCopy::Absent;
    case CardSidecarOpen::Refused:
        return notCarried(ingestion, sidecar.problem, path, imagePath);
    case CardSidecarOpen::Opened:
        break;
    }
    char* buffer = ingestion.readBuffer();
    if (buffer == nullptr) return notCarried(ingestion, "can't alloc read buffer", path, imagePath);
    const CarefulCopyOutcome outcome =
        carefulCopyDescriptor(sidecar.file.get(), sidecar.status, target.c_str(), true, false, buffer,
                              kCopyBufferSize, [&ingestion] { return ingestion.isCancelled(); });
    if (!outcome.timesSet) ingestion.writeLogFmt("Not setting access and modification times for:\n%s\n", target.c_str());
    if (outcome.stop == CarefulCopyStop::Done) return CardSidecarCopy::Copied;
    if (outcome.stop == CarefulCopyStop::Cancelled) return CardSidecarCopy::Stopped;
    return notCarried(ingestion, copyFailureReason(outcome, sidecar.status), path, imagePath);
}

std::string CardSidecarFinder::find(const std::string& imagePath) {
    if (imagePath.size() <= 4) return std::string();
    const std::string exact = imagePath.substr(0, imagePath.size() - 4) + ".xmp";
    const size_t slash = exact.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : exact.substr(0, slash);
    const std::string name = slash == std::string::npos ? exact : exact.substr(slash + 1);
    const std::string prefix = slash == std::string::npos ? std::string() : folder + "/";

    std::vector<std::string> alike;
    const Listing& listing = listingOf(folder);
    const auto found = listing.find(foldedCase(name));
    if (found != listing.end()) alike = found->second;
    struct stat entry;
    std::string chosen;
    if (lstat(exact.c_str(), &entry) == 0) {
        chosen = name;
        // A file system that ignores case itself answers for every spelling
        // of the one entry; only other entries are other sidecars.
        const auto sameEntry = [&entry, &prefix](const std::string& other) {
            struct stat seen;
            return lstat((prefix + other).c_str(), &seen) == 0 && seen.st_dev == entry.st_dev &&
                   seen.st_ino == entry.st_ino;
        };
        alike.erase(std::remove_if(alike.begin(), alike.end(), sameEntry), alike.end());
    } else if (!alike.empty()) {
        // The image's own stem with ".xmp" in another case first (the tool
        // that wrote it kept the image's name), then the first by bytes.
        const std::string stem = name.substr(0, name.size() - 4);
        const auto ownStemFirst = [&stem](const std::string& a, const std::string& b) {
            const bool aOwn = a.compare(0, stem.size(), stem) == 0;
            const bool bOwn = b.compare(0, stem.size(), stem) == 0;
            return aOwn != bOwn ? aOwn : a < b;
        };
        chosen = *std::min_element(alike.begin(), alike.end(), ownStemFirst);
    } else {
        return std::string();
    }
    taken_.insert(prefix + chosen);
    for (const std::string& other : alike) {
        if (other != chosen) passedOver_.emplace(prefix + other, imagePath);
    }
    return prefix + chosen;
}

std::vector<CardSidecarFinder::LeftBehind> CardSidecarFinder::leftBehind() const {
    std::vector<LeftBehind> left;
    for (const auto& [sidecar, image] : passedOver_) {
        if (taken_.count(sidecar) == 0) left.push_back({sidecar, image});
    }
    return left;
}

const CardSidecarFinder::Listing& CardSidecarFinder::listingOf(const std::string& folder) {
    const auto known = listings_.find(folder);
    if (known != listings_.end()) return known->second;
    // Read once per folder: a folder of thousands of images is not listed
    // again for each of them.  A folder that cannot be read lists nothing;
    // the exact name is still looked up.
    Listing& listing = listings_[folder];
    const std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (!dir) return listing;
    while (const struct dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name.empty() || name[0] == '.' || !endsWithXmp(name)) continue;
        listing[foldedCase(name)].push_back(name);
    }
    return listing;
}
