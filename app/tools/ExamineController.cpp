/*
 * Builds a text report on one image file and draws its embedded thumbnail beside it. setPath does
 * the work in order: the macro values, then the reader's listing of the file's structure, then the
 * thumbnail. Text reaches the report through outInfo, which appends at once or, between
 * outInfoHold and outInfoFlush, collects the many pieces of the listing in held_ to be added in
 * one go. Showing and hiding the window restore and save its frame.
 */
#include "app/tools/ExamineController.h"

#include <sys/stat.h>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTextCursor>
#include <QVBoxLayout>

#include <cstdlib>
#include <ctime>

#include "app/tools/ExamineImageView.h"
#include "app/tools/ExamineMacros.h"
#include "app/tools/ExamineThumbnail.h"
#include "app/tools/ShownText.h"
#include "app/ui/TextParagraphs.h"
#include "app/ui/WindowFrame.h"
#include "share/FVP/macro/macro.h"
#include "share/imagefile/TV_TIFF.h"

namespace {

const QString kFrameName = QStringLiteral("FVP_Examine");

// The file's modification time as the macros' date-time, "" when it has none.
std::string modificationTime(const std::string &path) {
    // A failed stat or time conversion yields an empty string, and the macros are then expanded
    // without a date. The time is local: eight date digits, an underscore and six time digits, 15
    // characters for a four-digit year, which fit the buffer.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::string();
    struct tm local {};
    const std::time_t when = st.st_mtime;
    if (localtime_r(&when, &local) == nullptr) return std::string();
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local);
    return text;
}

}  // namespace

ExamineController::ExamineController(QWidget *parent)
    : QWidget(parent, Qt::Window), textView_(new QPlainTextEdit(this)), imgView_(new ExamineImageView(this)) {
    setObjectName(kFrameName);
    setWindowTitle(tr("Examine"));
    textView_->setObjectName("textView");
    textView_->setReadOnly(true);
    textView_->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont fixed(QStringLiteral("Monospace"));
    fixed.setStyleHint(QFont::TypeWriter);
    fixed.setPointSize(9);
    textView_->setFont(fixed);
    // Tab stops default to a pixel distance unrelated to the font; four character widths keep
    // tabbed text aligned with the fixed-pitch columns.
    textView_->setTabStopDistance(4 * QFontMetricsF(fixed).horizontalAdvance(QLatin1Char(' ')));
    imgView_->setObjectName("imgView");
    auto *top = new QPushButton(tr("Top"), this);
    top->setObjectName("buttonTop");
    connect(top, &QPushButton::clicked, this, &ExamineController::scrollToTop);

    auto *side = new QVBoxLayout;
    side->addWidget(imgView_, 1);
    side->addWidget(top, 0, Qt::AlignLeft);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(textView_, 3);
    layout->addLayout(side, 1);
    resize(900, 600);
}

ExamineController::~ExamineController() = default;

ExamineController *ExamineController::openWindow(const QString &path) {
    auto *window = new ExamineController;
    // The window deletes itself, so a caller may use the returned pointer only until the window is
    // closed.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setPath(path);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void ExamineController::showEvent(QShowEvent *event) {
    // The saved frame is applied at the first showing only; later ones leave the window where it
    // is.
    if (!placed_) {
        WindowFrame::restore(*this, kFrameName);
        placed_ = true;
    }
    QWidget::showEvent(event);
}

void ExamineController::hideEvent(QHideEvent *event) {
    WindowFrame::save(*this, kFrameName);
    QWidget::hideEvent(event);
}

QString ExamineController::reportText() const { return textView_->toPlainText(); }

void ExamineController::outInfo(std::string_view text) {
    if (holding_) {
        held_.append(text);
        return;
    }
    if (text.empty()) return;
    appendToReport(shownText(std::string(text)));
}

void ExamineController::outInfoFlush() {
    // Cleared before the early return, so that later text goes straight to the report even when
    // nothing was held.
    holding_ = false;
    if (held_.empty()) return;
    // The held text (the reader's listing, bounded by the file) is let go as
    // soon as it is made shown text, so the window keeps it in one form.
    const QString text = shownText(held_);
    // Swapping with an empty temporary gives the memory back at once, whereas clear() may keep the
    // capacity.
    std::string().swap(held_);
    appendToReport(text);
}

void ExamineController::appendToReport(const QString &text) {
    // A listing runs to hundreds of thousands of short lines: kept a
    // paragraph per line, the report would cost many times its text.
    textView_->setTextCursor(appendInParagraphs(*textView_->document(), text));
    textView_->ensureCursorVisible();
}

void ExamineController::scrollToTop() {
    textView_->moveCursor(QTextCursor::Start);
    textView_->verticalScrollBar()->setValue(0);
}

void ExamineController::setPath(const QString &path) {
    const std::string file = path.toStdString();
    setWindowTitle(path);
    outInfo("VALUES OF EXIF MACROS\n\n");

    char *expanded = nullptr;
    const std::string when = modificationTime(file);
    // Both tests are needed before the text is used: the call must succeed and must have set the
    // pointer. The free() below runs on either path and accepts null.
    if (macro_process_with_data(examineMacroListing().c_str(), &expanded, "", when.c_str(), "", "", "", file.c_str(),
                                "", "", false) &&
        expanded != nullptr) {
        outInfo(expanded);
    } else {
        outInfo("\nErrors processing macros.\n");
    }
    std::free(expanded);

    outInfo("\nINTERNAL IMAGE FILE STRUCTURE\n\n");
    // Holding starts before the reader exists, so the pieces its sink delivers during open() are
    // collected. The error lines below are held too and so follow whatever was listed before the
    // failure.
    outInfoHold();
    tv_generic_ = std::make_unique<TV_TIFF>(nullptr, nullptr, false, nullptr, 0, nullptr);
    // This window's listing comes to this window's report only.
    tv_generic_->setListingSink([this](std::string_view piece) { outInfo(piece); });
    if (!tv_generic_->open(file.c_str(), true, false, false, false, false)) {
        outInfo(std::string("\nERROR: ") + (tv_generic_->errmsg != nullptr ? tv_generic_->errmsg : "") + "\n");
        outInfo("\n(The file may be OK, but in a format that Ferrovale is unable to interpret.)\n");
    }
    outInfoFlush();

    // The thumbnail is fetched and decoded once; a failure is reported once.
    const ExamineThumbnail thumbnail = fetchThumbnail(*tv_generic_);
    tv_generic_->close();
    if (!imgView_->setThumbnail(thumbnail)) {
        // A reason found while fetching takes precedence; without one the decoding failed, and the
        // message follows the kind of thumbnail.
        outInfo(thumbnail.failure.empty() ? std::string(thumbnail.kind == ExamineThumbnail::Kind::Pixels
                                                            ? kStripThumbnailFailure
                                                            : kJpegThumbnailFailure)
                                          : thumbnail.failure);
    }
    outInfo("\n[This examination did not verify actual image data.]\n");
    // Each append moved the view to the end of the text, so the finished report is turned back to
    // its beginning.
    scrollToTop();
}
