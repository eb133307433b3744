// Ingestion start, source choice, cards and eject.
#include "app/main/FVTop.h"

#include "app/main/FVTopNotYet.h"

void FVTop::start() { ingest(false, nullptr); }

void FVTop::choose() { reportNotAvailableYet("Choosing images"); }

void FVTop::actionShowCards() { reportNotAvailableYet("Ingesting several cards"); }

void FVTop::ingest(bool, const char *) { reportNotAvailableYet("Ingestion"); }

void FVTop::setFileArray(std::vector<std::string> files) {
    pendingFiles_ = std::move(files);
    setupStartButton();
}

std::optional<std::string> FVTop::userChoice() {
    reportNotAvailableYet("Choosing a source");
    return std::nullopt;
}

bool FVTop::processDevicesAndAlert(bool) { return false; }

void FVTop::subscribeToMounts() {}

void FVTop::eject() {}

bool FVTop::hasCurrentCard() const { return !currentCardFolder_.empty(); }
