// The name dialog of the main window.
#include "app/main/FVTop.h"

#include <QLineEdit>
#include <QMainWindow>

#include "app/main/GetFolderNameController.h"
#include "app/ui/UiServices.h"

std::optional<std::string> FVTop::showGetFolderNamePanelWithTag(const QString &tag) {
    // Made at the first use and kept, so the tag has to be set again on each call.
    if (!nameDialog_) nameDialog_ = std::make_unique<GetFolderNameController>(window_.get());
    nameDialog_->setTag(tag);
    nameDialog_->textfieldFolderName()->setFocus();
    // No value stands for a cancel, which keeps it apart from a name accepted as empty.
    if (UiServices::instance().runModal(*nameDialog_) != QDialog::Accepted) return std::nullopt;
    return nameDialog_->folderName();
}
