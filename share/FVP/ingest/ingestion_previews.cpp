#include "share/FVP/ingest/ingestion_previews.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "share/FVP/ingest/control.h"
#include "share/FVP/ingest/image_data_match.h"
#include "share/FVP/ingest/ingestion.h"
#include "share/FVP/ingest/ingestion_fsutil.h"
#include "share/FVP/ingest/ingestion_paths.h"
#include "share/FVP/ingest/ingestion_steps.h"
#include "share/FVP/ingest/ingestion_temporary.h"
#include "share/imagefile/JPEGutil.h"
#include "share/imagefile/TV_TIFF.h"

namespace {

constexpr const char kWriteFailure[] = "Can't write extracted JPEG file";

std::string withSlashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string fileNameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path with the extension of its file name (from the last ".") replaced.
std::string withExtension(const std::string& path, const char* extension) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? path.substr(0, dot) : path) + extension;
}

bool isFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

struct FreeDeleter {
    void operator()(unsigned char* p) const { std::free(p); }
};

// NotRead: the reader stopped at its limit for the file (a damaged or
// crafted file whose fields claim far more than it holds); the image itself
// is copied like any other.
enum class Extraction { NotFound, NotRead, Written, AlreadyThere, WriteFailed };

// Writes the preview into a hidden temporary beside `output` and gives it
// that name once whole, so a run cut short never leaves part of a preview
// under its final name; a file that stands there is never replaced.
Extraction writePreview(const std::string& output, const unsigned char* data, size_t length,
                        const std::vector<JpegExifField>& fields, const char* xmp, const char*& failure) {
    std::string temporary;
    const int fd = createTemporaryIn(folderOfPath(output), temporary, 0644);
    if (fd < 0) {
        failure = "Can't create JPEG file";
        return Extraction::WriteFailed;
    }
    TemporaryGuard partial(temporary);
    if (!writeJPEGToDescriptor(fd, data, length, fields, failure, xmp)) return Extraction::WriteFailed;
    switch (publishNoReplace(temporary, output)) {
    case PublishResult::Done:
        partial.published();
        return Extraction::Written;
    case PublishResult::Exists:
        failure = "JPEG file already exists";
        return Extraction::WriteFailed;
    case PublishResult::Failed:
        break;
    }
    failure = "Can't name JPEG file";
    return Extraction::WriteFailed;
}

// Finds the largest JPEG preview of `source` and writes it to `output`.  A
// file already at `output` holding that preview's image data (an earlier
// ingestion of the same image wrote it) is left as it is; any other file
// there is never replaced.
Extraction extract(const std::string& source, const std::string& output, const std::string& sidecar,
                   const char*& failure) {
    TV_TIFF reader(nullptr, nullptr, true);
    if (!reader.open(source.c_str(), true, false, true, false, true)) {
        if (reader.errmsg != nullptr && std::strcmp(reader.errmsg, TV_Header::kLimitReached) == 0) {
            failure = reader.errmsg;
            return Extraction::NotRead;
        }
        return Extraction::NotFound;
    }
    bool isJPEG = false;
    TV_IFD* dir = reader.thumbIFD(isJPEG);
    if (dir == nullptr || !isJPEG) return Extraction::NotFound;
    unsigned long length = 0;
    std::unique_ptr<unsigned char, FreeDeleter> data(reader.JPEGthumb(dir, length));
    if (!data || length == 0) return Extraction::NotFound;
    const std::vector<JpegExifField> fields = jpegFieldsOf(reader);
    reader.close();
    if (pathExists(output)) {
        if (sameJpegImageData(data.get(), length, output.c_str())) return Extraction::AlreadyThere;
        failure = "JPEG file already exists";
        return Extraction::WriteFailed;
    }
    return writePreview(output, data.get(), length, fields, isFile(sidecar) ? sidecar.c_str() : nullptr, failure);
}

}  // namespace

bool do_extract_jpeg(Ingestion& ing, const std::string& sourcePath, const std::string& destinationPath) {
    if (!ing.settings().extractJpeg) return true;
    // The reader and the JPEG writer keep process-wide state.
    ThreadLockGuard lock;
    const std::string source = withSlashes(sourcePath);
    const std::string destination = destinationPath.empty() ? source : withSlashes(destinationPath);
    const std::string folder = folderOfPath(destination) + "/JPEG";
    // Made as every folder a copy goes to, which also clears the unfinished
    // previews a run cut short left there.  A folder that cannot be made
    // shows as a preview that cannot be written.
    ing.mkpath(folder, false);
    // Named after the copy it goes beside, which may have taken a numbered
    // name its source does not have.
    const std::string output = folder + "/" + withExtension(fileNameOf(destination), ".jpg");
    const std::string sidecar = withExtension(source, ".xmp");

    ingestionLogLine("trying to extract %s to %s -- ", source.c_str(), output.c_str());
    const char* failure = "";
    switch (extract(source, output, sidecar, failure)) {
    case Extraction::Written:
        ingestionLogLine("JPEG found\n");
        ++ing.counters().jpegsExtracted;
        break;
    case Extraction::AlreadyThere:
        ingestionLogLine("JPEG found, already there\n");
        break;
    case Extraction::NotFound:
        ingestionLogLine("JPEG not found (may be normal)\n");
        break;
    case Extraction::NotRead:
        // The copy is whole; only its preview is missing, and the job log
        // names the file as it names any other damaged input.
        ingestionLogLine("JPEG not found: the file could not be read whole (%s)\n", failure);
        ing.writeLogFmt("\nWARNING: no JPEG preview was extracted; the file could not be read whole (%s): \"%s\"\n",
                        failure, source.c_str());
        break;
    case Extraction::WriteFailed:
        // Nothing is left behind (a partial preview is removed, and an
        // existing file is never replaced), but the preview is missing: the
        // ingestion must not report success.
        ingestionLogLine("JPEG found but not written (%s)\n", failure != nullptr ? failure : "");
        ing.writeLogFmt("\nERROR: %s (%s): \"%s\" --> \"%s\"\n", kWriteFailure, failure != nullptr ? failure : "",
                        readablePath(source).c_str(), readablePath(output).c_str());
        ing.fatal(kWriteFailure);
        break;
    }
    return true;
}
