// Opens bytes with a memory reader and keeps the structure listing, for the
// reader's tests.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "share/imagefile/TV_TIFF.h"
#include "tests/support/tiff_builder.h"

namespace fvtest {

struct OpenFlags {
    bool all = true;
    bool quick = false;
    bool collect = false;
    bool skipMakerNote = false;
    bool collectAll = false;
};

class ReaderProbe {
public:
    explicit ReaderProbe(Bytes bytes, bool wantLargest = false);
    // Opens with the flags; the listing of this open is in listing().
    bool open(const OpenFlags& flags = {}, const char* name = "test.tif");
    TV_TIFF& reader() { return *reader_; }
    TV_Header& header() { return *reader_->header; }
    TV_IFD& first() { return *reader_->header->firstIFD; }
    const std::string& listing() const { return listing_; }
    // How often `text` occurs in the listing.
    size_t countInListing(const std::string& text) const;
    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
    std::unique_ptr<TV_TIFF> reader_;
    std::string listing_;
};

// Every collected field of an open reader as (name, value), in the reader's order.
using NamedFields = std::vector<std::pair<std::string, std::string>>;
NamedFields namedFieldsOf(TV_TIFF& reader);

}  // namespace fvtest
