#include "share/FVP/sidecar_steps.h"

#include <string>

#include "share/FVP/ingestion.h"
#include "share/FVP/ingestion_steps.h"
#include "share/FVP/sidecar.h"
#include "share/FVP/xmpjpeg.h"

namespace {

bool sidecarFromTemplate(Ingestion&, const IngestionSteps::SidecarRequest& r, bool& made,
                         const char** message) {
  return sidecar_copy(r.templatePath.c_str(), r.sidecarPath.c_str(), r.developDefaults.c_str(),
                      message, r.name.c_str(), r.dateTime.c_str(), r.sequence.c_str(),
                      r.sourcePath.c_str(), &made, "");
}

// The sidecar beside a JPEG copy may belong to the raw of a raw+JPEG pair
// (both copies share the name); only one the ingestion made for this very
// copy is deleted after the merge.
bool xmpIntoJpeg(Ingestion& ing, const std::string& jpegPath) {
  std::string note;
  const XmpMergeOutcome outcome = mergeXmpIntoJpeg(jpegPath, ing.sidecarMadeForLastCopy(), &note);
  if (!note.empty()) ing.writeLogFmt("%s\n", note.c_str());
  return outcome != XmpMergeOutcome::Failed;
}

}  // namespace

void installSidecarIngestionSteps() {
  IngestionSteps& steps = ingestionSteps();
  steps.sidecarFromTemplate = sidecarFromTemplate;
  steps.xmpIntoJpeg = xmpIntoJpeg;
}
