/*
 * Runs the catalog's check or repair on a button click and shows the resulting report. Both
 * handlers take the same path: the catalog call hands back a C string, a Report takes it over, and
 * a copy goes first to the log and then through shownText into the read-only view. run() places
 * the window before starting it modally.
 */
#include "app/tools/DBVerifyRepairController.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/tools/ShownText.h"
#include "app/ui/UiServices.h"
#include "share/FVP/catalog/dbif.h"
#include "share/util/logfmt.h"

namespace {

// The reports are released with free(), so the default deleter of unique_ptr, which uses delete,
// would not match.
struct FreeText {
    void operator()(char *text) const { std::free(text); }
};
using Report = std::unique_ptr<char, FreeText>;

// A null report becomes an empty string, because building a std::string from a null pointer is
// undefined.
std::string reportText(const Report &report) { return report ? std::string(report.get()) : std::string(); }

}  // namespace

DBVerifyRepairController::DBVerifyRepairController(QWidget *parent)
    : QDialog(parent), textView_(new QPlainTextEdit(this)) {
    setObjectName("DBVerifyRepair");
    setWindowTitle(tr("Verify and Repair Database"));
    textView_->setObjectName("textView");
    textView_->setReadOnly(true);
    auto *verify = new QPushButton(tr("Verify"), this);
    verify->setObjectName("buttonVerify");
    auto *repair = new QPushButton(tr("Repair"), this);
    repair->setObjectName("buttonRepair");
    auto *close = new QPushButton(tr("Close"), this);
    close->setObjectName("buttonClose");
    connect(verify, &QPushButton::clicked, this, &DBVerifyRepairController::onVerifyClicked);
    connect(repair, &QPushButton::clicked, this, &DBVerifyRepairController::onRepairClicked);
    connect(close, &QPushButton::clicked, this, &DBVerifyRepairController::onCloseClicked);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(verify);
    buttons->addWidget(repair);
    buttons->addStretch();
    buttons->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(textView_, 1);
    layout->addLayout(buttons);
    resize(520, 320);
}

int DBVerifyRepairController::run() {
    const QWidget *over = parentWidget();
    const QRect area = over != nullptr ? over->frameGeometry()
                       : QGuiApplication::primaryScreen() != nullptr ? QGuiApplication::primaryScreen()->availableGeometry()
                                                                      : QRect();
    // Subtracting half the window's own size turns the wanted centre into a top-left corner: at
    // 520 by 320, an area centre of (960, 540) gives (701, 381). With neither parent nor screen
    // the rectangle is invalid and the window isn't moved.
    if (area.isValid()) move(area.center() - rect().center());
    return UiServices::instance().runModal(*this);
}

void DBVerifyRepairController::onVerifyClicked() {
    char *raw = nullptr;
    DBVerify(&raw);
    const Report report(raw);
    const std::string text = reportText(report);
    logfmt("Database Verify\n%s", text.c_str());
    textView_->setPlainText(shownText(text));
}

void DBVerifyRepairController::onRepairClicked() {
    char *raw = nullptr;
    bool repaired = false;
    const bool ok = DBRepair(&raw, &repaired);
    const Report report(raw);
    std::string text = reportText(report);
    // Added before logging, so that the log and the view both carry the warning.
    if (!ok) text += "\nWARNING: Failed to repair errors. No repairs were made.\n";
    logfmt("Database Repair\n%s", text.c_str());
    textView_->setPlainText(shownText(text));
}

void DBVerifyRepairController::onCloseClicked() { done(1); }
