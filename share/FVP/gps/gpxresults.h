// Where the GPS code's text for the user goes: the results view of the main
// window (which also logs each text).
#pragma once

#include <string>

void gpxResults(const std::string& text);
