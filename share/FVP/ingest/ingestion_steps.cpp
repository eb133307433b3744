/*
 * Fills the process-wide table of functions through which an ingestion reaches work done
 * elsewhere: checking JPEGs, ejecting the card, making second copies, writing sidecars, merging
 * XMP and listing camera files. The table is built with its defaults on the first call of
 * ingestionSteps and handed out by reference, so an entry replaced there is seen by later callers.
 * Most entries are thin adapters that turn strings and outcomes into the forms each side expects.
 */
#include "share/FVP/ingest/ingestion_steps.h"

#include <cstdarg>
#include <cstdio>

#include "share/FVP/catalog/dbif.h"
#include "share/FVP/ingest/ingestion.h"
#include "share/FVP/ingest/ingestion_convert.h"
#include "share/FVP/ingest/ingestion_previews.h"
#include "share/FVP/xmp/sidecar.h"
#include "share/FVP/xmp/xmpjpeg.h"
#include "share/imagefile/jpegverify.h"
#include "share/platform/camera.h"
#include "share/shell/shell.h"
#include "share/util/logfmt.h"

namespace {

IngestionSteps makeDefaultSteps() {
    IngestionSteps steps;
    steps.verifyJpeg = [](const std::string& path, std::string& decoderMessages) {
        return checkjpeg(path.c_str(), &decoderMessages);
    };
    steps.ejectCard = [] { ejectCard(); };
    steps.ejectWanted = [] { return ejectCardWanted(); };
    steps.copyToPrimary = copyToPrimaryStep;
    steps.catalogResult = [](int ingestionId, const std::string& text) {
        DbAddIngestionResult(ingestionId, text.c_str());
    };
    // `made` and `message` are handed on as pointers and not touched here, so what they hold
    // afterwards is up to sidecar_copy.
    steps.sidecarFromTemplate = [](Ingestion&, const IngestionSteps::SidecarRequest& r, bool& made,
                                   const char** message) {
        return sidecar_copy(r.templatePath.c_str(), r.sidecarPath.c_str(), r.developDefaults.c_str(), message,
                            r.name.c_str(), r.dateTime.c_str(), r.sequence.c_str(), r.sourcePath.c_str(), &made,
                            "");
    };
    steps.xmpIntoJpeg = [](Ingestion& ingestion, const std::string& path, const std::string& sidecar,
                           const std::string& sidecarName, bool& merged) {
        std::string note;
        const XmpMergeOutcome outcome = mergeSidecarIntoJpeg(path, sidecar, &note, sidecarName);
        // The note is logged before the outcome is looked at, so it reaches the job log after a
        // failure too.
        if (!note.empty()) ingestion.writeLogText("\n" + note + "\n");
        // Two separate answers: an outcome that is neither Merged nor Failed returns true with
        // `merged` false.
        merged = outcome == XmpMergeOutcome::Merged;
        return outcome != XmpMergeOutcome::Failed;
    };
    steps.extractJpeg = do_extract_jpeg;
    // A camera that is not connected is a failure, never an empty card.
    steps.cameraFiles = [](const std::string& device, std::vector<std::string>& files) {
        const std::shared_ptr<ImgCapture> capture = ImgCapture::defaultImgCapture();
        if (!capture) return false;
        bool connected = false;
        for (const std::string& name : capture->cameras()) {
            // `device` comes without the prefix that the listed camera names carry, so it is added
            // before comparing.
            if (name == kCameraSourcePrefix + device) connected = true;
        }
        if (!connected) return false;
        files = capture->getFiles(device);
        return true;
    };
    return steps;
}

}  // namespace

IngestionSteps& ingestionSteps() {
    // The language builds this static once even when several threads make the first call together;
    // later changes to the table take no lock.
    static IngestionSteps steps = makeDefaultSteps();
    return steps;
}

void ingestionLogLine(const char* format, ...) {
    char line[2000];
    va_list ap;
    va_start(ap, format);
    // At most 1999 characters fit beside the ending null; a longer line is cut off there.
    vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    // The finished text is passed as an argument, so a "%" in it is not read as a format again.
    logfmt("%s", line);
}
