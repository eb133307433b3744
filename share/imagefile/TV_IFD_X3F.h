// TV_IFD_X3F: the section directory of a Sigma X3F raw file and its property
// list ("PROP": name and value texts in 16-bit characters). Lists every
// section and property and collects the properties used for naming, macros
// and the duplicate key.
//
// The property block comes from outside: its size is checked against the
// file before it is read, and every name and value is read only inside the
// block's character data.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "share/imagefile/TV_IFD.h"

class TV_IFD_X3F : public TV_IFD {
public:
    using TV_IFD::TV_IFD;

    // Not supported for X3F directories: says so and returns false.
    bool read(int64_t offset) override;
    // Reads the section directory at `offset` and the last property section.
    bool readAll(int64_t offset, const char* label, bool quick, bool collect, bool skipMakerNote) override;

    // Longest name or value text kept, in characters.
    static constexpr size_t kMaxText = 199;

private:
    bool readProperties(int64_t offset);
    void collect(const std::string& name, const std::string& value);
    bool fail(const char* message);
};

// Makes the directory reader of an X3F file (installed as the reader's X3F seam).
std::unique_ptr<TV_IFD> TV_makeX3FDirectory(X_FILE* file, const char*& errmsg, TV_Header& header);
