/*
 * Ties the bytes, a reader over them and the text it lists together, so one probe can be opened
 * repeatedly and each listing judged alone.
 */
#include "tests/support/reader_probe.h"

namespace fvtest {

ReaderProbe::ReaderProbe(Bytes bytes, bool wantLargest) : bytes_(std::move(bytes)) {
    // The reader is given the address inside bytes_, because the parameter has already been moved
    // from.
    reader_ = std::make_unique<TV_TIFF>(nullptr, nullptr, wantLargest, bytes_.data(), static_cast<long>(bytes_.size()));
    reader_->setListingSink([this](std::string_view piece) { listing_ += piece; });
}

bool ReaderProbe::open(const OpenFlags& f, const char* name) {
    listing_.clear();
    return reader_->open(name, f.all, f.quick, f.collect, f.skipMakerNote, f.collectAll);
}

size_t ReaderProbe::countInListing(const std::string& text) const {
    size_t n = 0;
    // Matches don't overlap: "aa" occurs twice in "aaaa". An empty text would never advance.
    for (size_t at = listing_.find(text); at != std::string::npos; at = listing_.find(text, at + text.size())) ++n;
    return n;
}

NamedFields namedFieldsOf(TV_TIFF& reader) {
    NamedFields out;
    reader.fieldStart();
    const char* name = nullptr;
    const char* value = nullptr;
    while (reader.fieldNext(&name, &value, nullptr, nullptr, nullptr, nullptr, nullptr))
        out.emplace_back(name != nullptr ? name : "", value);
    return out;
}

}  // namespace fvtest
