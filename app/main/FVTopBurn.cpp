// Burning chosen folders to disc, and the disc recorder every burn uses.
#include "app/main/FVTop.h"

#include <QFileInfo>
#include <QMainWindow>

#include "app/burn/FVPBurner.h"
#include "app/ingest/CardStatusController.h"
#include "app/ui/UiServices.h"
#include "share/FVP/burn/burner.h"
#include "share/util/StringArray.h"
#include "share/util/logfmt.h"

namespace {

// The first folder chosen by the last burn; the picker starts in its parent.
std::string gLastBurnFolder;

// Trailing slashes go first, so "/a/b/" gives "/a", the same as "/a/b". "/a" gives "/", and a name
// without a slash gives ".". The size test keeps a lone "/" from being emptied.
std::string parentOf(const std::string &folder) {
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

void FVTop::installDiscRecorder() {
    // A second call keeps the recorder already made, because the burn step holds its address.
    if (burner_) return;
    burner_ = std::make_unique<FVPBurner>();
    // The window is looked up when the finder is called, so no window pointer is kept here. A
    // standalone burn gets the main window, another burn the card status window.
    burner_->setWindowFinder([](bool standalone) -> QWidget * {
        return standalone ? static_cast<QWidget *>(FVTop::getWindow()) : CardStatusController::getWindow();
    });
    setDiscBurnStep(burner_.get());
}

void FVTop::removeDiscRecorder() {
    if (!burner_) return;
    // The burn step was given a bare pointer, so it is cleared before the recorder is destroyed;
    // the other order would leave it pointing at freed memory.
    setDiscBurnStep(nullptr);
    burner_.reset();
}

void FVTop::burn() {
    PickRequest request;
    request.prompt = QStringLiteral("Continue");
    request.message = QStringLiteral("Select one or more folders to burn.");
    request.multiple = true;
    request.canCreateFolders = false;
    // After a burn of "/a/b" the picker starts in "/a/b/..", which is "/a". The folder is held in
    // memory only, so the first burn of each run starts at "/".
    request.startFolder =
        gLastBurnFolder.empty() ? QStringLiteral("/") : QString::fromStdString(gLastBurnFolder + "/..");
    const QStringList chosen = UiServices::instance().pickFolders(window(), request);
    if (chosen.isEmpty()) return;

    std::vector<std::string> folders;
    for (const QString &folder : chosen) folders.push_back(folder.toStdString());
    // Taken in the picker's order, before the array is sorted, so the remembered folder and the
    // root both come from the first folder picked.
    gLastBurnFolder = folders.front();
    const std::string root = parentOf(folders.front());

    StringArray array;
    for (const std::string &folder : folders) array.add(folder.c_str());
    array.sort();

    Burner burner(Burner::kDiscCapacity);
    const char *message = nullptr;
    // The message pointer starts as null and is tested after a failure, so a burn that gives no
    // reason still logs and shows an empty text.
    if (!burner.Go("Selected Folders", -1, root.c_str(), &array, true, &message)) {
        const char *text = message != nullptr ? message : "";
        logfmt("Failed to burn: %s", text);
        UiServices::instance().alert(window(), {AlertRequest::Kind::Warning, QString::fromUtf8(text),
                                                QStringLiteral("See external log for details."), {"OK"}});
    }
}
