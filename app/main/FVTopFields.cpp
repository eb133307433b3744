// Main-window fields: quick fields, catalog popups, notes, starting number,
// develop defaults.
#include "app/main/FVTop.h"

#include <QPushButton>

void FVTop::grabQuickFields() {}
void FVTop::setQuickFields() {}
void FVTop::showQuickFieldLabels() {}
void FVTop::grabDataFields() {}
void FVTop::setupStartButton() {}
void FVTop::setIndicators() {}
void FVTop::populateClientAndCard() {}
void FVTop::populateClientMenu() {}
void FVTop::populateProjectMenu() {}
void FVTop::populateCardMenu() {}
void FVTop::setDefaultClient() {}
void FVTop::setDefaultProject() {}
void FVTop::setDefaultCard() {}
void FVTop::chooseClient(bool) {}
void FVTop::chooseProject(bool) {}
void FVTop::chooseCard(bool) {}
void FVTop::populateTemplateMenu(bool) {}
void FVTop::chooseCRDefaults() {}
void FVTop::chooseStartingNumber() {}
void FVTop::markKeywordModified() { markAsModified(Indicator::Keyword, true); }
