// The decisions of start-up that need no window, so they are tested alone.
#pragma once

#include <ctime>
#include <optional>
#include <string>

// A log larger than this many bytes is offered for clearing.
inline constexpr long long kLogClearThreshold = 2000000;
bool logWantsClearing(long long sizeInBytes);

// Midnight local time at the start of 31 August 2007: a template older than
// this is replaced.
std::time_t templateCutoff();
// True when the installed template is missing (no time) or older than the cutoff.
bool templateNeedsInstall(std::optional<std::time_t> installedModified);

// The launch-count warning: the stored count (none when absent, which
// counts as 10). Returns the count to store and whether to warn, or none
// when nothing is shown and nothing stored.
std::optional<int> incompatibilityCountAfterLaunch(std::optional<int> stored);

// The first executable named `program` on `pathList` (a PATH value); the
// bare name when there is none.
std::string findOnPath(const std::string &program, const char *pathList);

// The installed resource `name`: under `dataDir` when it is there, else under
// `sourceResources`; empty when neither has it.
std::string resourcePath(const std::string &name, const std::string &dataDir, const std::string &sourceResources);

// The warranty text written to the results view (never to the log).
std::string disclaimerText();
