// Steps of an ingestion that other parts of the engine provide: the second
// copies with raw conversion, preview extraction, sidecars from
// a metadata template and XMP merged into JPEG files.  Each is installed once
// at start-up.  An ingestion that needs a step nobody installed fails with a
// message saying so; it never reports work it did not do.
#pragma once

#include <functional>
#include <string>
#include <vector>

class Ingestion;
class Image;

struct IngestionSteps {
    // Second copies (raw conversion, post-conversion backup).  On failure
    // false, with a message for the job log or an empty message when the
    // failure is already recorded.
    std::function<bool(Ingestion&, std::string& message)> copyToPrimary;
    // Extracts the JPEG preview of a copy; `secondPath` is empty for a first copy.
    std::function<bool(Ingestion&, const std::string& copyPath, const std::string& secondPath)>
        extractJpeg;
    // Builds a sidecar from the metadata template.  `made` tells whether a
    // file was written.
    struct SidecarRequest {
        std::string templatePath;
        std::string sidecarPath;
        std::string developDefaults;
        std::string name;
        std::string dateTime;
        std::string sequence;
        std::string sourcePath;
    };
    std::function<bool(Ingestion&, const SidecarRequest&, bool& made, const char** message)>
        sidecarFromTemplate;
    // Merges the packet of the sidecar at `sidecarPath` into the JPEG copy at
    // `jpegPath` (both still under their temporary names), leaving the
    // sidecar; the job log names it `sidecarName`, the name it is to take
    // beside the copy.  `merged` tells whether the JPEG now carries it.
    // False on failure.
    std::function<bool(Ingestion&, const std::string& jpegPath, const std::string& sidecarPath,
                       const std::string& sidecarName, bool& merged)>
        xmpIntoJpeg;
    // Verifies a JPEG by decoding it; true when it decodes cleanly. The
    // decoder's own messages, one line each, are appended to `decoderMessages`.
    std::function<bool(const std::string& jpegPath, std::string& decoderMessages)> verifyJpeg;
    // Appends a text to the catalog result of the ingestion.
    std::function<void(int ingestionId, const std::string& text)> catalogResult;
    // Ejects the card of a single-source run (acts only when the user asked for it).
    std::function<void()> ejectCard;
    // True when ejectCard will really eject; only then are the first copies
    // flushed to their disk before it (none installed: always flushed).
    std::function<bool()> ejectWanted;
    // Lists the files of a camera source, each "ptp/" and its name.
    std::function<bool(const std::string& device, std::vector<std::string>& files)> cameraFiles;
};

// The process-wide set of installed steps.  Installed before any ingestion
// starts and not changed while one runs.
IngestionSteps& ingestionSteps();

// One line into the application's log file (not the job log).
void ingestionLogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
