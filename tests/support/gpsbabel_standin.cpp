/*
 * Writes a shell script to run in gpsbabel's place and reads back the arguments it was given; both
 * sides rely on a NUL after each argument.
 */
#include "tests/support/gpsbabel_standin.h"

#include <sys/stat.h>

#include "tests/support/gpx_builder.h"
#include "tests/support/temp_folder.h"

namespace fvtest {

bool writeGpsBabelStandIn(const std::string& path) {
    // The empty for loop leaves the last argument in `out`, which is the output path.
    const std::string script =
        "#!/bin/sh\n"
        "printf '%s\\0' \"$0\" \"$@\" > \"$FV_BABEL_ARGV\"\n"
        "for out do :; done\n"
        "case \"$FV_BABEL_MODE\" in\n"
        "  gpx) cat \"$FV_BABEL_GPX\" > \"$out\" ;;\n"
        "  stderr) cat \"$FV_BABEL_GPX\" > \"$out\"; echo '" +
        std::string(kStandInBabelError) +
        "' >&2 ;;\n"
        "  exit3) exit 3 ;;\n"
        "  kill) cat \"$FV_BABEL_GPX\" > \"$out\"; kill -9 $$ ;;\n"
        "esac\n";
    return writeTextFile(path, script) && chmod(path.c_str(), 0755) == 0;
}

std::vector<std::string> readRecordedArgv(const std::string& argvFile) {
    const std::string bytes = TempFolder::read(argvFile);
    std::vector<std::string> out;
    std::size_t start = 0;
    // Only pieces ended by a NUL count: empty arguments are kept, and bytes after the last NUL are
    // dropped.
    for (std::size_t nul; (nul = bytes.find('\0', start)) != std::string::npos; start = nul + 1)
        out.push_back(bytes.substr(start, nul - start));
    return out;
}

}  // namespace fvtest
