#include "share/FVP/gps/gpxresults.h"

#include "share/FVP/gps/gpx.h"
#include "share/shell/shell.h"

void gpxResults(const std::string& text) { writeLog(text.c_str()); }

void GPX::analyze(bool compare) const {
    for (const std::string& line : analysisLines(compare)) gpxResults(line);
}

void GPX::compareTracks() const {
    for (const std::string& line : comparisonLines()) gpxResults(line);
}
