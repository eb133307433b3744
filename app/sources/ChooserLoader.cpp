/*
 * Lists a folder or camera on a worker thread and makes one thumbnail per file, reporting through
 * signals: the listing first, then a cell for each file, then the end. One atomic flag asks the
 * thread to stop, and one thread at most runs at a time.
 */
#include "app/sources/ChooserLoader.h"

#include "app/sources/ChooserListing.h"
#include "app/sources/ThumbnailMaker.h"
#include "share/FVP/ingest/ingestion_listing.h"
#include "share/imagefile/TV_TIFF.h"
#include "share/platform/camera.h"

namespace {

bool isCameraSource(const std::string &source) {
    // The size of the prefix array counts its terminating zero, hence the minus one.
    return source.compare(0, sizeof kCameraSourcePrefix - 1, kCameraSourcePrefix) == 0;
}

}  // namespace

ChooserLoader::ChooserLoader(QObject *parent) : QObject(parent) {
    // Queued signals copy their arguments through Qt's type system, so both types are registered
    // before any are sent.
    qRegisterMetaType<LoadedCell>();
    qRegisterMetaType<LoadSummary>();
}

ChooserLoader::~ChooserLoader() { stopAndJoin(); }

void ChooserLoader::start(const std::string &source, int cellSize, int generation) {
    // The old thread must be gone before the flag is cleared, or it could miss its stop request
    // and run on.
    stopAndJoin();
    stop_.store(false);
    thread_ = std::thread(&ChooserLoader::run, this, source, cellSize, generation);
}

// Can be called repeatedly. It blocks until the current file is done, and a std::thread still
// joinable when destroyed would end the program.
void ChooserLoader::stopAndJoin() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
}

void ChooserLoader::run(std::string source, int cellSize, int generation) {
    LoadSummary summary;
    summary.generation = generation;
    std::vector<std::string> files;
    if (isCameraSource(source)) {
        const std::string device = source.substr(sizeof kCameraSourcePrefix - 1);
        summary.cameraSource = true;
        summary.folders.push_back(device);
        // Without a capture object the list stays empty, but listed and finished are still
        // emitted, so the receiver isn't left waiting.
        if (const std::shared_ptr<ImgCapture> capture = ImgCapture::defaultImgCapture()) {
            for (std::string &path : capture->getFiles(device)) {
                if (skip_extension(chooserFileName(path).c_str(), &summary.skipped)) continue;
                files.push_back(std::move(path));
            }
        }
    } else {
        ChooserListing listing = listChooserFolder(source);
        files = std::move(listing.files);
        summary.folders = std::move(listing.folders);
        summary.skipped = listing.skipped;
    }
    summary.entries = static_cast<int>(files.size());
    emit listed(summary);

    // One reader for the whole load.
    const std::unique_ptr<TV_TIFF> reader = makeThumbnailReader();
    bool stopped = false;
    int index = 0;
    for (const std::string &path : files) {
        if (beforeEachFile_) beforeEachFile_(index++);
        // The flag is checked only between files, so a stop during the listing takes effect before
        // the first thumbnail. A stop during the last file still reports a complete load.
        if (stop_.load()) {
            stopped = true;
            break;
        }
        LoadedCell cell;
        cell.generation = generation;
        cell.info.path = path;
        cell.info.name = chooserFileName(path);
        cell.info.extension = chooserExtension(cell.info.name);
        bool opened = false;
        // A cell is sent even if the file couldn't be opened, which keeps the number of cells in
        // step with the announced entries.
        cell.image = thumbnailOfFile(*reader, path, cellSize, &opened);
        if (summary.cameraSource)
            cell.info.date = cameraDate(opened && reader->header ? reader->header->DateTime : nullptr);
        else
            cell.info.date = fileDate(path);
        // The reader is reused for the next file, so it is cleaned up each time, and only after
        // the camera date has been read from its header.
        reader->cleanup();
        emit cellLoaded(cell);
    }
    emit finished(generation, stopped);
}
