// Set files: arbitrary bytes as a property-set file, read, saved and read
// again. Whatever a file holds, what was read must survive the round trip,
// and a file read whole is written whole.
#include "share/util/ec.h"
#include "share/util/proper.h"
#include "share/util/setfile_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <strings.h>

namespace {

const std::string &storeRoot() {
    static const std::string root = [] {
        char pattern[] = "/tmp/fv_fuzz_setfile.XXXXXX";
        if (mkdtemp(pattern) == nullptr) __builtin_trap();
        PropInit(pattern);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(PropRoot(), ignored);
        });
        return std::string(pattern);
    }();
    return root;
}

bool isHeader(const std::string &name) {
    return strcasecmp(name.c_str(), "Version") == 0 || strcasecmp(name.c_str(), "Date") == 0;
}

bool sameValues(const PROP &a, const PROP &b) {
    if (a.values.size() != b.values.size()) return false;
    for (size_t i = 0; i < a.values.size(); ++i) {
        if (a.values[i]->strval != b.values[i]->strval) return false;
    }
    return true;
}

std::vector<const PROP *> withoutHeader(const PROPSET &set) {
    std::vector<const PROP *> props;
    for (const auto &prop : set.props) {
        if (!isHeader(prop->propname)) props.push_back(prop.get());
    }
    return props;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string root = storeRoot();
    const std::string folder = root + "/Preset_Fuzz";
    PropSetPtr scratch = PropRead("Preset_Fuzz", nullptr);
    PropPutStr(scratch.get(), "x", 0, "x");
    if (!PropSaveAs(scratch.get(), "In")) __builtin_trap();
    FILE *file = fopen((folder + "/In").c_str(), "wb");
    if (file == nullptr) __builtin_trap();
    if (size > 0) fwrite(data, 1, size, file);
    fclose(file);

    PropSetPtr first = PropRead("Preset_Fuzz", "In");
    if (!first) __builtin_trap();  // every byte sequence is a readable file
    if (!PropSaveAs(first.get(), "Out")) __builtin_trap();
    std::string problem;
    PropSetPtr second = PropRead("Preset_Fuzz", "Out", &problem);
    if (!second) __builtin_trap();
    // What the writer makes of a whole file is whole again.
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    if (setFileDamage(input) == nullptr && !problem.empty()) __builtin_trap();
    // Apart from the header properties, the copy holds the same properties in
    // the same order (first appearance in the file), each with the same values.
    const std::vector<const PROP *> read = withoutHeader(*first);
    const std::vector<const PROP *> again = withoutHeader(*second);
    if (read.size() != again.size()) __builtin_trap();
    for (size_t i = 0; i < read.size(); ++i) {
        if (read[i]->propname != again[i]->propname || !sameValues(*read[i], *again[i])) __builtin_trap();
    }
    ec_reset_for_tests();  // refused or failed calls are not kept between inputs
    return 0;
}
