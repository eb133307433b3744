// Small process-wide helpers of the engine that the shell and the chooser use too.
#pragma once

#include <string>
#include <vector>

// Sorts names case-insensitively, ties by bytes, so a listing's order (and
// with it the running numbers) never depends on the file system.
void sortListing(std::vector<std::string>& names);

// The process-wide extension filter of the thumbnail chooser: `list` holds
// blank-separated upper-case extensions with a blank before and after.
void setupExtensions(const char* list, bool include);
// True when the process-wide filter skips `fileName`; a skip by the list adds
// 1 to *counter.  Sidecars (".xmp") are never images.
bool skip_extension(const char* fileName, int* counter);
