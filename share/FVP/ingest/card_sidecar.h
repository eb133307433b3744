// Sidecars that stand beside a source image (a camera's or an earlier tool's
// ".xmp") are files of the card like the images: one is taken only when it is
// a regular file inside the source tree, opened without blocking, so a pipe,
// a device, a folder or a link that leads off the card or to nothing can
// never hold a run up, fill a disk or bring another file's bytes under a
// root.
#pragma once

#include <sys/stat.h>

#include <string>

#include "share/FVP/ingest/ingestion_copyfile.h"

enum class CardSidecarOpen {
    Absent,   // no entry of that name
    Opened,   // `file` reads it; `status` is its status
    Refused,  // something else stands there; `problem` says what
};

struct CardSidecar {
    FileDescriptor file;
    struct stat status {};
    std::string problem;
};

// Opens the sidecar at `path` for reading when it is a regular file that
// lies, links resolved, inside the folder `root`.
CardSidecarOpen openCardSidecar(const std::string& path, const std::string& root, CardSidecar& sidecar);

class Ingestion;

enum class CardSidecarCopy {
    Absent,   // the source has no sidecar
    Copied,   // the sidecar now stands at the target
    Refused,  // named in the job log as the image's sidecar problem; the image goes on
    Failed,   // the copy itself failed (recorded)
};

// Copies the sidecar `path` of a source image, found under `root`, to
// `target` (never replacing a file there), by way of a hidden temporary.
CardSidecarCopy copyCardSidecar(Ingestion& ingestion, const std::string& path, const std::string& root,
                                const std::string& target);
