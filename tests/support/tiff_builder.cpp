/*
 * Builds a TIFF structure in two stages: TiffDir calls record entries, with typed values already
 * in the file's byte order, and build() then lays them out. Offsets are unknown while recording,
 * so emit() reserves each directory's table, appends the data after it and fills in offsets as
 * positions become known. It recurses into child directories first and the next directory last.
 * Entries keep the order of the calls and are not sorted by tag.
 */
#include "tests/support/tiff_builder.h"

#include <algorithm>
#include <cstring>

namespace fvtest {
namespace {

// Directories and out-of-line data start at even offsets, as TIFF asks: at size 13 one zero byte
// is added and the data starts at 14.
void align2(Bytes& out) {
    if (out.size() % 2 != 0) out.push_back(0);
}

}  // namespace

void TiffDir::put16(Bytes& b, uint16_t v) const {
    if (big_) { b.push_back(static_cast<uint8_t>(v >> 8)); b.push_back(static_cast<uint8_t>(v)); }
    else { b.push_back(static_cast<uint8_t>(v)); b.push_back(static_cast<uint8_t>(v >> 8)); }
}

// Both the order of the halves and the order inside each half follow big_: 0x01020304 becomes 01
// 02 03 04, or 04 03 02 01 in little-endian.
void TiffDir::put32(Bytes& b, uint32_t v) const {
    if (big_) { put16(b, static_cast<uint16_t>(v >> 16)); put16(b, static_cast<uint16_t>(v)); }
    else { put16(b, static_cast<uint16_t>(v)); put16(b, static_cast<uint16_t>(v >> 16)); }
}

// The returned reference points into entries_ and holds only until the next add, so callers finish
// the entry at once. A new entry is Inline until its kind is changed.
TiffDir::Entry& TiffDir::add(uint16_t tag, uint16_t type, uint32_t count, Bytes value) {
    Entry e;
    e.tag = tag;
    e.type = type;
    e.count = count;
    e.value = std::move(value);
    entries_.push_back(std::move(e));
    return entries_.back();
}

TiffDir& TiffDir::ascii(uint16_t tag, const std::string& text) {
    Bytes b(text.begin(), text.end());
    b.push_back(0);
    // The count includes the closing zero: "abc" has count 4 and still fits the value field.
    uint32_t n = static_cast<uint32_t>(b.size());
    add(tag, kAscii, n, std::move(b));
    return *this;
}

TiffDir& TiffDir::bytes(uint16_t tag, const Bytes& values, uint16_t type) {
    add(tag, type, static_cast<uint32_t>(values.size()), values);
    return *this;
}

TiffDir& TiffDir::shorts(uint16_t tag, const std::vector<uint16_t>& values, uint16_t type) {
    Bytes b;
    for (uint16_t v : values) put16(b, v);
    add(tag, type, static_cast<uint32_t>(values.size()), std::move(b));
    return *this;
}

TiffDir& TiffDir::longs(uint16_t tag, const std::vector<uint32_t>& values, uint16_t type) {
    Bytes b;
    for (uint32_t v : values) put32(b, v);
    add(tag, type, static_cast<uint32_t>(values.size()), std::move(b));
    return *this;
}

TiffDir& TiffDir::rationals(uint16_t tag, const std::vector<std::pair<uint32_t, uint32_t>>& values,
                            uint16_t type) {
    Bytes b;
    // A pair is one value of 8 bytes, so the count is the number of pairs, not of 32-bit numbers.
    for (const auto& [num, den] : values) { put32(b, num); put32(b, den); }
    add(tag, type, static_cast<uint32_t>(values.size()), std::move(b));
    return *this;
}

TiffDir& TiffDir::floats(uint16_t tag, const std::vector<float>& values) {
    Bytes b;
    for (float v : values) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        put32(b, bits);
    }
    add(tag, kFloat, static_cast<uint32_t>(values.size()), std::move(b));
    return *this;
}

TiffDir& TiffDir::doubles(uint16_t tag, const std::vector<double>& values) {
    Bytes b;
    for (double v : values) {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        // The 64 bits are written as two halves, high half first in big-endian and low half first
        // in little-endian, so all eight bytes end up in file order.
        if (big_) { put32(b, static_cast<uint32_t>(bits >> 32)); put32(b, static_cast<uint32_t>(bits)); }
        else { put32(b, static_cast<uint32_t>(bits)); put32(b, static_cast<uint32_t>(bits >> 32)); }
    }
    add(tag, kDouble, static_cast<uint32_t>(values.size()), std::move(b));
    return *this;
}

TiffDir& TiffDir::rawEntry(uint16_t tag, uint16_t type, uint32_t count, uint32_t valueField) {
    Entry& e = add(tag, type, count, {});
    // The value stays empty; for a Raw entry emit() copies rawField and checks it against nothing.
    e.kind = Kind::Raw;
    e.rawField = valueField;
    return *this;
}

TiffDir& TiffDir::blob(uint16_t offsetTag, const Bytes& data, uint16_t lengthTag) {
    Entry& e = add(offsetTag, kLong, 1, {});
    // The entry is completed before longValue adds another one, which may move entries_ and leave
    // e dangling.
    e.kind = Kind::Blob;
    e.blobs = {data};
    if (lengthTag != 0) longValue(lengthTag, static_cast<uint32_t>(data.size()));
    return *this;
}

TiffDir& TiffDir::blobs(uint16_t offsetTag, const std::vector<Bytes>& data, uint16_t countsTag) {
    Entry& e = add(offsetTag, kLong, static_cast<uint32_t>(data.size()), {});
    e.kind = Kind::Blobs;
    e.blobs = data;
    if (countsTag != 0) {
        std::vector<uint32_t> lengths;
        for (const Bytes& b : data) lengths.push_back(static_cast<uint32_t>(b.size()));
        longs(countsTag, lengths);
    }
    return *this;
}

TiffDir& TiffDir::stripImage(uint32_t width, uint32_t height, uint32_t rowsPerStrip, uint8_t fill) {
    const uint32_t rowBytes = width * 3;
    std::vector<Bytes> strips;
    std::vector<uint32_t> counts;
    // The last strip takes the rows left over: width 5, height 10 and 4 rows per strip give strips
    // of 4, 4 and 2 rows, with 60, 60 and 30 bytes. rowsPerStrip must be above 0 or the loop would
    // not end.
    for (uint32_t row = 0; row < height; row += rowsPerStrip) {
        uint32_t rows = std::min(rowsPerStrip, height - row);
        strips.emplace_back(static_cast<size_t>(rows) * rowBytes, fill);
        counts.push_back(rows * rowBytes);
    }
    longValue(256, width);
    longValue(257, height);
    shorts(258, {8, 8, 8});
    shortValue(259, 1);
    shortValue(262, 2);
    // No counts tag is passed here, because it would put 279 ahead of 277 and 278; TIFF wants tags
    // in ascending order.
    blobs(273, strips);
    shortValue(277, 3);
    longValue(278, rowsPerStrip);
    longs(279, counts);
    return *this;
}

TiffDir& TiffDir::makeChild(uint16_t pointerTag) {
    // Children live on the heap, so references handed to the caller survive the growth of
    // children_. Each call makes a new directory and a new entry.
    children_.push_back(std::make_unique<TiffDir>(big_));
    Entry& e = add(pointerTag, kLong, 1, {});
    e.kind = Kind::Child;
    e.child = children_.back().get();
    return *children_.back();
}

TiffDir& TiffDir::exif() { return makeChild(34665); }
TiffDir& TiffDir::gps() { return makeChild(34853); }
TiffDir& TiffDir::child(uint16_t pointerTag) { return makeChild(pointerTag); }

TiffDir& TiffDir::subIFD() {
    children_.push_back(std::make_unique<TiffDir>(big_));
    subIFDs_.push_back(children_.back().get());
    bool listed = false;
    // One entry stands for all sub-directories, so later calls only raise its count.
    for (Entry& e : entries_) {
        if (e.kind == Kind::SubIFDs) { e.count = static_cast<uint32_t>(subIFDs_.size()); listed = true; }
    }
    if (!listed) add(330, subIFDsType_, 1, {}).kind = Kind::SubIFDs;
    return *children_.back();
}

TiffDir& TiffDir::subIFDsType(uint16_t type) {
    subIFDsType_ = type;
    // Changing an existing entry as well makes the order of subIFDsType() and subIFD() irrelevant.
    for (Entry& e : entries_) {
        if (e.kind == Kind::SubIFDs) e.type = type;
    }
    return *this;
}

TiffDir& TiffDir::next() {
    // Repeated calls return the same directory; a longer chain is made by calling next() on the
    // result.
    if (!next_) next_ = std::make_unique<TiffDir>(big_);
    return *next_;
}

TiffDir& TiffDir::nextOffset(uint32_t offset) {
    nextOverride_ = true;
    nextRaw_ = offset;
    return *this;
}

void TiffBuilder::emit(TiffDir& dir, Bytes& out) {
    // Positions are kept as indexes into out, not pointers, because appending may move its
    // storage.
    auto set32 = [&](size_t at, uint32_t v) {
        Bytes b;
        dir.put32(b, v);
        std::memcpy(out.data() + at, b.data(), 4);
    };
    align2(out);
    dir.offset_ = static_cast<uint32_t>(out.size());
    const size_t table = out.size();
    const size_t n = dir.entries_.size();
    // The table takes 2 bytes for the count, 12 per entry and 4 for the next offset, so 3 entries
    // need 42. Reserving it whole lets values be appended behind it while entries are still being
    // filled in.
    out.resize(table + 2 + 12 * n + 4, 0);
    {
        Bytes b;
        dir.put16(b, static_cast<uint16_t>(n));
        std::memcpy(out.data() + table, b.data(), 2);
    }
    struct Pending {
        size_t at;         // where to write the child offsets
        std::vector<TiffDir*> dirs;
    };
    // Child offsets are known only after the children are written, so the places that need them
    // are noted here.
    std::vector<Pending> pending;

    for (size_t i = 0; i < n; ++i) {
        TiffDir::Entry& e = dir.entries_[i];
        const size_t at = table + 2 + 12 * i;
        Bytes head;
        dir.put16(head, e.tag);
        dir.put16(head, e.type);
        dir.put32(head, e.count);
        std::memcpy(out.data() + at, head.data(), 8);
        const size_t field = at + 8;
        switch (e.kind) {
        case TiffDir::Kind::Inline:
            // Up to 4 bytes sit in the field itself, from its first byte on: two shorts fit, three
            // go out of line and the field holds their offset.
            if (e.value.size() <= 4) {
                std::memcpy(out.data() + field, e.value.data(), e.value.size());
            } else {
                align2(out);
                set32(field, static_cast<uint32_t>(out.size()));
                out.insert(out.end(), e.value.begin(), e.value.end());
            }
            break;
        case TiffDir::Kind::Raw:
            set32(field, e.rawField);
            break;
        case TiffDir::Kind::Blob:
        case TiffDir::Kind::Blobs: {
            std::vector<uint32_t> offsets;
            for (const Bytes& b : e.blobs) {
                align2(out);
                offsets.push_back(static_cast<uint32_t>(out.size()));
                out.insert(out.end(), b.begin(), b.end());
            }
            // A single offset fits the field directly. Otherwise the field points to a list, 12
            // bytes long for three blobs.
            if (offsets.size() == 1) {
                set32(field, offsets[0]);
            } else {
                align2(out);
                set32(field, static_cast<uint32_t>(out.size()));
                Bytes list;
                for (uint32_t o : offsets) dir.put32(list, o);
                out.insert(out.end(), list.begin(), list.end());
            }
            break;
        }
        case TiffDir::Kind::Child:
            pending.push_back({field, {e.child}});
            break;
        case TiffDir::Kind::SubIFDs:
            // The same rule applies to sub-directories, but their list is only reserved as zeros
            // and filled in after they are written.
            if (dir.subIFDs_.size() == 1) {
                pending.push_back({field, dir.subIFDs_});
            } else {
                align2(out);
                set32(field, static_cast<uint32_t>(out.size()));
                pending.push_back({out.size(), dir.subIFDs_});
                out.resize(out.size() + 4 * dir.subIFDs_.size(), 0);
            }
            break;
        }
    }

    // emit() sets each child's offset_, so this must run before the pending places are filled.
    for (auto& child : dir.children_) emit(*child, out);
    for (const Pending& p : pending) {
        for (size_t k = 0; k < p.dirs.size(); ++k) set32(p.at + 4 * k, p.dirs[k]->offset_);
    }
    const size_t nextField = table + 2 + 12 * n;
    // An override wins over next_, and a directory made by next() is then not written at all.
    if (dir.nextOverride_) {
        set32(nextField, dir.nextRaw_);
    } else if (dir.next_) {
        emit(*dir.next_, out);
        set32(nextField, dir.next_->offset_);
    }
}

Bytes TiffBuilder::build() {
    Bytes out;
    if (big_) { out.push_back('M'); out.push_back('M'); }
    else { out.push_back('I'); out.push_back('I'); }
    ifd0_.put16(out, magic_);
    // A placeholder for the IFD0 offset, filled in once emit() has placed the directory. The
    // header is 8 bytes; with padding 3, IFD0 would fall on 11 and is aligned to 12.
    ifd0_.put32(out, 0);
    out.resize(out.size() + padding_, 0);
    emit(ifd0_, out);
    Bytes off;
    // The override changes only the header; ifd0().offset() still tells where the directory really
    // is.
    ifd0_.put32(off, ifd0Override_ ? ifd0Raw_ : ifd0_.offset_);
    std::memcpy(out.data() + 4, off.data(), 4);
    return out;
}

}  // namespace fvtest
