/*
 * Compares each list of mounted cards with the last one and keeps the details of a card only when
 * it is alone. scan() updates that state, and mountSeen() builds on it to decide whether an
 * ingestion should start.
 */
#include "app/ingest/CardScanner.h"

CardScanner::Scan CardScanner::scan(const std::vector<MountedCard>& cards) {
    seenMountPoints_.clear();
    for (const MountedCard& card : cards) seenMountPoints_.push_back(card.mountPoint);
    Scan out;
    out.cardsFound = static_cast<int>(cards.size());
    // The same lone card leaves changed false. After forgetCard() the folder is empty, so that
    // card is reported again.
    if (cards.size() == 1 && !cardFolder_.empty() && cards.back().dcimFolder() == cardFolder_) return out;

    forgetCard();
    out.changed = true;
    if (cards.empty()) {
        out.insertCardPrompt = true;
        out.cardLine = kNoCard;
    } else if (cards.size() == 1) {
        const MountedCard& card = cards.back();
        out.refreshStart = true;
        cardName_ = card.name;
        cardFolder_ = card.dcimFolder();
        device_ = card.device;
        mountPoint_ = card.mountPoint;
        out.cardLine = "Mounted: " + card.name + " (" + card.description + ")";
    } else {
        out.refreshStart = true;
        out.cardLine = kMultipleCards;
    }
    out.ejectEnabled = hasCurrentCard();
    return out;
}

bool CardScanner::mountSeen(const std::vector<MountedCard>& cards, bool idle, bool autoIngest, Scan* scanOut) {
    if (!idle) return false;
    // Copied first because scan() overwrites the list. If A and B were mounted and B goes, A
    // becomes current but was seen before, so nothing starts.
    const std::vector<std::string> before = seenMountPoints_;
    const Scan result = scan(cards);
    if (scanOut) *scanOut = result;
    if (!result.changed || !autoIngest || !hasCurrentCard()) return false;
    for (const std::string& mountPoint : before)
        if (mountPoint == mountPoint_) return false;   // it was there already: another volume went away
    return true;
}

bool CardScanner::isOnCurrentCard(const std::string& path) const {
    if (mountPoint_.empty() || path.compare(0, mountPoint_.size(), mountPoint_) != 0) return false;
    // "/media/CARD" covers "/media/CARD/DCIM" but not "/media/CARD2".
    return path.size() == mountPoint_.size() || path[mountPoint_.size()] == '/' || mountPoint_ == "/";
}

void CardScanner::forgetCard() {
    cardName_.clear();
    cardFolder_.clear();
    device_.clear();
    mountPoint_.clear();
}
