#include "share/FVP/ingest/card_sidecar.h"

#include "share/FVP/ingest/ingestion.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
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
    return CardSidecarOpen::Opened;
}

CardSidecarCopy copyCardSidecar(Ingestion& ingestion, const std::string& path, const std::string& root,
                                const std::string& target) {
    CardSidecar sidecar;
    switch (openCardSidecar(path, root, sidecar)) {
    case CardSidecarOpen::Absent:
        return CardSidecarCopy::Absent;
    case CardSidecarOpen::Refused: {
        // The image is copied all the same; the sidecar it had is named, and
        // the run, which did not carry everything the card held, ends failed.
        ingestion.writeLogFmt("\nERROR: sidecar not copied, %s: \"%s\"\n", sidecar.problem.c_str(), path.c_str());
        const std::string failure = "sidecar not copied: " + path;
        ingestion.fatal(failure.c_str());
        return CardSidecarCopy::Refused;
    }
    case CardSidecarOpen::Opened:
        break;
    }
    char* buffer = ingestion.readBuffer();
    if (buffer == nullptr) {
        ingestion.fatal("can't alloc read buffer");
        return CardSidecarCopy::Failed;
    }
    const CarefulCopyOutcome outcome =
        carefulCopyDescriptor(sidecar.file.get(), sidecar.status, target.c_str(), true, false, buffer,
                              kCopyBufferSize, [&ingestion] { return ingestion.isCancelled(); });
    if (!outcome.timesSet) ingestion.writeLogFmt("Not setting access and modification times for:\n%s\n", target.c_str());
    if (outcome.stop == CarefulCopyStop::Done) return CardSidecarCopy::Copied;
    const CarefulCopyReport report = commonCarefulCopyReport(outcome.stop, target.c_str());
    if (!report.logLine.empty()) ingestion.writeLogFmt("%s", report.logLine.c_str());
    ingestion.writeLogFmt("\nERROR: %s, sidecar not copied: \"%s\"\n",
                          outcome.stop == CarefulCopyStop::Cancelled ? "Stopped" : std::strerror(outcome.error),
                          path.c_str());
    ingestion.fatal(report.message);
    return CardSidecarCopy::Failed;
}
