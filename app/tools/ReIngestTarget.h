// What the multi-camera window needs from the main window to ingest the files
// of a synchronised shoot: hand over the file list, then start an ingestion
// of the shoot's parent folder. The main window implements it.
#pragma once

#include <string>
#include <vector>

class ReIngestTarget {
public:
    virtual ~ReIngestTarget() = default;
    // Takes the list of full paths, in ingestion order, as the next ingestion's files.
    virtual void setFileArray(std::vector<std::string> files) = 0;
    // Starts an ingestion; `forCards` false and `folder` the shoot's parent folder.
    virtual void ingest(bool forCards, const std::string &folder) = 0;
};
