/*
 * Holds the process-wide table of ingestion steps, built on first use and returned by mutable
 * reference, so a step replaced there is what later callers get.
 */
#include "share/FVP/ingestion_steps.h"

#include <cstdarg>
#include <cstdio>

#include "app/shell/shell.h"
#include "share/FVP/ingestion_convert.h"
#include "share/imagefile/jpegverify.h"
#include "share/util/logfmt.h"

namespace {

IngestionSteps makeDefaultSteps() {
    IngestionSteps steps;
    steps.verifyJpeg = [](const std::string& path) { return checkjpeg(path.c_str()); };
    steps.ejectCard = [] { ejectCard(); };
    steps.copyToPrimary = copyToPrimaryStep;
    return steps;
}

}  // namespace

IngestionSteps& ingestionSteps() {
    static IngestionSteps steps = makeDefaultSteps();
    return steps;
}

void ingestionLogLine(const char* format, ...) {
    char line[2000];
    va_list ap;
    va_start(ap, format);
    vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    // Text beyond 1999 characters was cut above; "%s" keeps percent signs in it from being read as
    // formats.
    logfmt("%s", line);
}
