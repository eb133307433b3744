// What the fuzz targets hold the reader's structure listing to: at most the
// reader's kept bound for the file (four times its size plus 1 MiB), and
// nothing handed out after the line that says the listing was cut. Either
// broken traps, so the fuzzer keeps the input.
#pragma once

#include <cstdint>
#include <string_view>

#include "share/imagefile/TV_TIFF.h"

class ListingWatch {
public:
    // Attaches to the reader as its listing sink.
    explicit ListingWatch(TV_TIFF &reader) : reader_(reader) {
        reader.setListingSink([this](std::string_view piece) { take(piece); });
    }

    // After an open: the whole listing of that open within the bound.
    void checkAfterOpen() {
        if (reader_.header && bytes_ > reader_.header->keptBudget())
            __builtin_trap();
        bytes_ = 0;
        cut_ = false;
    }

private:
    void take(std::string_view piece) {
        if (cut_)
            __builtin_trap();
        bytes_ += piece.size();
        // No piece made from the file's bytes starts so: texts are shown
        // after a tab, a name or a fixed word, never after "\n[".
        if (piece.substr(0, 20) == "\n[Listing cut here: ")
            cut_ = true;
    }

    TV_TIFF &reader_;
    uint64_t bytes_ = 0;
    bool cut_ = false;
};
