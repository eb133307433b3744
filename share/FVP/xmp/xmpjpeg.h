// Merging an image's XMP sidecar into the JPEG file itself: the packet goes
// into an APP1 segment before the first frame or table marker, every XMP
// packet the file's header already had is dropped, before or after the
// tables, so readers that take the first packet find the sidecar's, and
// every other byte is kept. What the dropped packet said of the file itself
// (where its Extended XMP and its further pictures are) and of how its
// picture is projected and focused (a photo sphere's GPano, a depth photo's
// GFocus) joins the sidecar's packet, and a multi-picture index follows the
// pictures it places.
#pragma once

#include <string>

enum class XmpMergeOutcome {
  Merged,     // the JPEG now carries the packet
  NoSidecar,  // nothing to merge
  NotJpeg,    // the file does not start like a JPEG: left alone
  TooLarge,   // the packet does not fit one segment: the JPEG and the sidecar stay as they were
  NotMerged,  // the JPEG's own packet describes the file itself (extended XMP, a gain map, other
              // embedded pictures) in a way the merged packet cannot keep: the JPEG keeps its
              // packet and the sidecar stays beside it
  Failed,     // reported to the results view; the JPEG is unchanged
};

// The largest packet one APP1 segment holds beside the signature.
inline constexpr size_t kMaxXmpPacketInJpeg = 65504;

// Merges the sidecar of `path` (its last four characters replaced by ".xmp")
// into the JPEG. The file is rewritten into a hidden temporary file beside it
// and, once complete, renamed over it, keeping its permissions and modification time, so the
// image never exists only under another name. The sidecar is deleted after a
// merge only when `deleteSidecar` says it was made for this very image (a raw
// beside the JPEG may own it). What the JPEG's own packet says of the file
// itself (Extended XMP, a gain map or other embedded pictures) is carried
// into the merged packet. `note` receives a line for the job log, naming the
// sidecar, whenever the merge does not happen: why, for every outcome but
// Merged and NoSidecar and NotJpeg (the JPEG and the sidecar then stay as
// they were).
XmpMergeOutcome mergeXmpIntoJpeg(const std::string& path, bool deleteSidecar, std::string* note);

// Merges the packet of `sidecar` into the JPEG at `path` the same way and
// leaves the sidecar where it is.  The messages name the sidecar `shownAs`
// when it is given: a sidecar still under a hidden name is told by the name
// it is to take.
XmpMergeOutcome mergeSidecarIntoJpeg(const std::string& path, const std::string& sidecar, std::string* note,
                                     const std::string& shownAs = std::string());

// The same as a bool: false only on failure.
bool writeXMPtoJPG(const char* path, bool deleteSidecar);
