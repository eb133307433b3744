// Preview extraction: the largest embedded JPEG preview of a copied image
// (typically a raw) written as a ".jpg" into a "JPEG" folder beside the copy,
// carrying the image's Exif fields and its sidecar's XMP packet.
#pragma once

#include <string>

class Ingestion;

// Extracts the preview of the file at `source` into the "JPEG" folder beside
// `destination` (beside `source` when `destination` is empty), named after
// that copy. Does nothing
// unless the ingestion asks for extraction. A preview that is not there is
// only logged, and so is one an earlier run extracted already (the file there
// holds its image data). Any other existing file is never replaced, and a
// preview that cannot be written whole is recorded as a failure of the
// ingestion. Always true: the ingestion goes on either way.
bool do_extract_jpeg(Ingestion& ingestion, const std::string& source, const std::string& destination);
