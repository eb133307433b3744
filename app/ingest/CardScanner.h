// Which memory card is current: the main window knows at every moment whether
// exactly one card is mounted.  That card's DCIM folder is the source of an
// automatic ingestion, its name shows in the card line, and Eject and
// auto-eject act on it.  This class holds the current card and turns a list
// of mounted cards into what the main window shows; it knows nothing of
// widgets.
#pragma once

#include <string>
#include <vector>

#include "app/ingest/MountedCards.h"

class CardScanner {
public:
    // What a scan asks the main window to show.
    struct Scan {
        bool changed = false;        // false: nothing changed, nothing to show
        int cardsFound = 0;
        std::string cardLine;        // "No image card mounted", "Mounted: ...", "Multiple image cards mounted"
        bool insertCardPrompt = false;  // status line "Insert card or connect camera" in red
        bool refreshStart = false;   // refresh the Start button and its status line
        bool ejectEnabled = false;
    };

    // Scans the cards in the order given; the last one found counts when
    // there is exactly one.
    Scan scan(const std::vector<MountedCard>& cards);

    // The mount table changed.  Scans only while the main window is idle (no
    // ingestion, no Cards run); true when the caller should start an
    // ingestion of the current card at once: "AutoIngest" is on and the
    // current card has just been mounted (an unmount never starts one).
    bool mountSeen(const std::vector<MountedCard>& cards, bool idle, bool autoIngest, Scan* scanOut);

    bool hasCurrentCard() const { return !cardName_.empty(); }
    const std::string& cardName() const { return cardName_; }
    // The current card's DCIM folder; empty without one.
    const std::string& cardFolder() const { return cardFolder_; }
    const std::string& device() const { return device_; }
    const std::string& mountPoint() const { return mountPoint_; }
    // True when `path` is the current card's mount point or lies below it.
    bool isOnCurrentCard(const std::string& path) const;

    // After an eject: the card is gone for every later Start.
    void forgetCard();

    static constexpr const char* kNoCard = "No image card mounted";
    static constexpr const char* kMultipleCards = "Multiple image cards mounted";
    static constexpr const char* kInsertCard = "Insert card or connect camera";

private:
    std::vector<std::string> seenMountPoints_;   // the cards of the last scan
    std::string cardName_;
    std::string cardFolder_;
    std::string device_;
    std::string mountPoint_;
};
