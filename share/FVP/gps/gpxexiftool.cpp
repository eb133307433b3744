#include "share/FVP/gps/gpxexiftool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "share/FVP/gps/gpxnum.h"
#include "share/FVP/ingest/ingestion_copyfile.h"
#include "share/FVP/ingest/ingestion_temporary.h"
#include "share/util/childproc.h"
#include "share/util/logfmt.h"

namespace {

// The lines of a tool's output, each without its line end; blank lines left out.
std::vector<std::string> outputLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(start, nl - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") != std::string::npos) lines.push_back(line);
        start = nl + 1;
    }
    return lines;
}

// The number ExifTool's summary gives before `what` ("image files created"),
// or -1 when the summary has no such line.
long summaryCount(const std::string& stdoutText, const std::string& what) {
    for (const std::string& line : outputLines(stdoutText)) {
        std::size_t at = line.find(what);
        if (at == std::string::npos || line.find_first_not_of(" \t", at + what.size()) != std::string::npos) continue;
        const char* number = line.c_str() + line.find_first_not_of(" \t");
        char* end = nullptr;
        const long n = std::strtol(number, &end, 10);
        if (end != number && line.find_first_not_of(" \t", static_cast<std::size_t>(end - line.c_str())) == at)
            return n;
    }
    return -1;
}

// What ExifTool did with one image, judged by how it ended and by its own
// count of the files it wrote: the tagged file is there only when the tool
// ended well and says it created it. A file it would not change it only
// copies ("copied"). Text on standard error beside a written file is a
// warning, not a failure.
ExifToolOutcome judgeExifTool(const fv::ChildResult& r, const std::string& tool) {
    ExifToolOutcome o;
    const std::vector<std::string> said = outputLines(r.stderrText);
    const std::string firstSaid = said.empty() ? std::string() : said.front();
    switch (r.end) {
    case fv::ChildEnd::NotStarted:
        o.error = firstSaid.empty() ? "Can't execute " + tool : firstSaid;
        return o;
    case fv::ChildEnd::Signalled:
        o.error = "ExifTool terminated abnormally (signal " + std::to_string(r.termSignal) + ")";
        return o;
    case fv::ChildEnd::Exited:
        break;
    }
    if (r.exitCode != 0) {
        o.error = firstSaid.empty() ? "ExifTool exited with status " + std::to_string(r.exitCode) : firstSaid;
        return o;
    }
    if (summaryCount(r.stdoutText, "image files created") != 1) {
        o.error = "ExifTool left the file unchanged";
        if (summaryCount(r.stdoutText, "image files copied") < 0 && summaryCount(r.stdoutText, "image files unchanged") < 0)
            o.error = "ExifTool did not report the file as updated";
        if (!firstSaid.empty()) o.error += " (" + firstSaid + ")";
        return o;
    }
    o.tagged = true;
    o.warnings = said;
    return o;
}

// Removes the temporary folder ExifTool wrote into, with whatever it left.
class WorkingFolder {
public:
    explicit WorkingFolder(std::string path) : path_(std::move(path)) {}
    ~WorkingFolder() {
        const int error = removeFolderTree(path_);
        if (error != 0) logfmt("Can't remove ExifTool's working folder %s: %s", path_.c_str(), std::strerror(error));
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::string baseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string withReason(const std::string& what, int error) { return what + " (" + std::strerror(error) + ")"; }

// Gives the tagged file `written` the image's place, in one rename: first
// what the tool left is checked (a regular file that holds something), then
// it takes the image's permissions and reaches the disk. Empty, or why the
// image stays as it was.
std::string replaceImage(const std::string& written, const std::string& image) {
    struct stat left {};
    if (lstat(written.c_str(), &left) != 0 || !S_ISREG(left.st_mode) || left.st_size == 0)
        return "ExifTool left no tagged file; the image is left as it was";
    struct stat old {};
    if (lstat(image.c_str(), &old) != 0) return withReason("Can't read the image's permissions", errno);
    FileDescriptor file(open(written.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0) return withReason("Can't open the tagged file", errno);
    if (fchmod(file.get(), old.st_mode & 07777) != 0) return withReason("Can't give the tagged file the image's permissions", errno);
    if (fsync(file.get()) != 0) return withReason("Can't write the tagged file to the disk", errno);
    if (file.close() != 0) return withReason("Can't write the tagged file to the disk", errno);
    if (rename(written.c_str(), image.c_str()) != 0) return withReason("Can't replace the image with its tagged file", errno);
    return {};
}

}  // namespace

std::vector<std::string> exiftoolArguments(const std::string& tool, const GpsTagValues& values,
                                           const std::string& written, const std::string& image) {
    auto magnitude = [](float v) { return gpxnum::fixed(v < 0 ? -static_cast<double>(v) : v, 6); };
    std::vector<std::string> args{
        tool,
        "-m",
        "-o",
        written,
        std::string("-gps:GPSLatitudeRef=") + (values.latitude < 0 ? "S" : "N"),
        "-gps:GPSLatitude=" + magnitude(values.latitude),
        std::string("-gps:GPSLongitudeRef=") + (values.longitude < 0 ? "W" : "E"),
        "-gps:GPSLongitude=" + magnitude(values.longitude),
    };
    if (values.elevation) {
        args.push_back(std::string("-gps:GPSAltitudeRef=") + (*values.elevation < 0 ? "below" : "above"));
        args.push_back("-gps:GPSAltitude=" + magnitude(*values.elevation));
    } else {
        // An empty value removes the tag.
        args.emplace_back("-gps:GPSAltitudeRef=");
        args.emplace_back("-gps:GPSAltitude=");
    }
    args.push_back(image);
    return args;
}

ExifToolOutcome tagImageWithExifTool(const std::string& tool, const std::string& image, const GpsTagValues& values,
                                     const ExifToolStop& stop) {
    ExifToolOutcome outcome;
    std::string folderPath;
    if (!createTemporaryFolderIn(folderOfPath(image), folderPath)) {
        outcome.error = withReason("Can't make a temporary folder for ExifTool beside the image", errno);
        return outcome;
    }
    const WorkingFolder folder(folderPath);
    // The image's own name keeps its extension, by which ExifTool writes
    // the output in the image's format.
    const std::string written = folder.path() + "/" + baseName(image);

    fv::ChildOptions run;
    run.argv = exiftoolArguments(tool, values, written, image);
    run.captureStdout = true;  // the tool's count of files created
    run.cancelRequested = stop.cancelled;
    run.stopSignal = stop.stopSignal;
    run.stopDelay = stop.stopDelay;
    run.killAfterGrace = false;
    // Nothing the tool started may still write the output once it is
    // looked at and given the image's name.
    run.endGroupAtExit = true;
    std::string joined;
    for (const std::string& a : run.argv) joined += (joined.empty() ? "" : " ") + a;
    logfmt("ExifTool command line: %s", joined.c_str());

    const fv::ChildResult r = fv::runChild(run);
    if (r.cancelled) {
        outcome.cancelled = true;
        return outcome;
    }
    outcome = judgeExifTool(r, tool);
    if (!outcome.tagged) return outcome;
    std::string problem = r.groupLeftRunning ? "A process ExifTool started did not end; the image is left as it was"
                                             : replaceImage(written, image);
    if (!problem.empty()) {
        outcome.tagged = false;
        outcome.error = std::move(problem);
    }
    return outcome;
}
