#include "share/FVP/sidecar_steps.h"

#include <strings.h>
#include <sys/stat.h>

#include <map>
#include <mutex>
#include <string>

#include "share/FVP/ingestion.h"
#include "share/FVP/ingestion_steps.h"
#include "share/FVP/sidecar.h"
#include "share/FVP/xmpjpeg.h"

namespace {

// Sidecars the template step wrote for JPEG copies, by path, with the file's
// identity at the time. After a merge only such a sidecar is deleted: the
// sidecar beside a JPEG may belong to the raw of a raw+JPEG pair (both copies
// share the name), and that one must stay.
class JpegSidecars {
 public:
  void remember(const std::string& sidecar) {
    struct stat st{};
    if (::stat(sidecar.c_str(), &st) != 0) return;
    std::lock_guard lock(mutex_);
    made_[sidecar] = Identity{st.st_dev, st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
  }

  // True when `sidecar` is still the file written for a JPEG copy; forgets it.
  bool take(const std::string& sidecar) {
    std::lock_guard lock(mutex_);
    const auto it = made_.find(sidecar);
    if (it == made_.end()) return false;
    const Identity id = it->second;
    made_.erase(it);
    struct stat st{};
    return ::stat(sidecar.c_str(), &st) == 0 && st.st_dev == id.device && st.st_ino == id.inode &&
           st.st_mtim.tv_sec == id.mtimeSec && st.st_mtim.tv_nsec == id.mtimeNsec;
  }

 private:
  struct Identity {
    dev_t device;
    ino_t inode;
    long long mtimeSec;
    long mtimeNsec;
  };
  std::mutex mutex_;
  std::map<std::string, Identity> made_;
};

JpegSidecars& jpegSidecars() {
  static JpegSidecars sidecars;
  return sidecars;
}

bool isJpegName(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
  const char* ext = path.c_str() + dot + 1;
  return strcasecmp(ext, "jpg") == 0 || strcasecmp(ext, "jpeg") == 0;
}

bool sidecarFromTemplate(Ingestion&, const IngestionSteps::SidecarRequest& r, bool& made,
                         const char** message) {
  const bool ok = sidecar_copy(r.templatePath.c_str(), r.sidecarPath.c_str(),
                               r.developDefaults.c_str(), message, r.name.c_str(),
                               r.dateTime.c_str(), r.sequence.c_str(), r.sourcePath.c_str(), &made,
                               "");
  if (ok && made && isJpegName(r.sourcePath)) jpegSidecars().remember(r.sidecarPath);
  return ok;
}

bool xmpIntoJpeg(Ingestion& ing, const std::string& jpegPath) {
  if (jpegPath.size() <= 4) return true;
  const std::string sidecar = jpegPath.substr(0, jpegPath.size() - 4) + ".xmp";
  const bool own = jpegSidecars().take(sidecar);
  std::string note;
  switch (mergeXmpIntoJpeg(jpegPath, own, &note)) {
    case XmpMergeOutcome::TooLarge:
      ing.writeLogFmt("%s\n", note.c_str());
      return true;
    case XmpMergeOutcome::Failed:
      return false;
    default:
      return true;
  }
}

}  // namespace

void installSidecarIngestionSteps() {
  IngestionSteps& steps = ingestionSteps();
  steps.sidecarFromTemplate = sidecarFromTemplate;
  steps.xmpIntoJpeg = xmpIntoJpeg;
}
