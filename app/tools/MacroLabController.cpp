/*
 * Provides a window for trying out macros, with an editable input above a read-only output. Run
 * hands the input to macro_process and shows the expansion or a failure message. Show All gathers
 * the sample texts of three macro sources into the input, asking first if text would be lost.
 * showPresets stores the given preset and fills the input the same way when it is empty.
 */
#include "app/tools/MacroLabController.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/tools/ShownText.h"
#include "app/ui/UiServices.h"
#include "app/ui/WindowFrame.h"
#include "share/FVP/catalog/dbif.h"
#include "share/FVP/macro/macro.h"
#include "share/FVP/macro/vocabulary.h"

namespace {

const QString kFrameName = QStringLiteral("FVP_MacroLab");

// The macro functions return C strings to be released with free, so unique_ptr's default delete
// would not match.
struct FreeText {
    void operator()(char *text) const { std::free(text); }
};
using HeapText = std::unique_ptr<char, FreeText>;

// A source may yield null, which must not be added to a std::string.
void append(std::string &text, const HeapText &part) {
    if (part) text += part.get();
}

QPlainTextEdit *makeTextView(QWidget *parent, const char *name, bool readOnly) {
    auto *view = new QPlainTextEdit(parent);
    view->setObjectName(name);
    view->setReadOnly(readOnly);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont fixed(QStringLiteral("Monospace"));
    // The style hint lets Qt choose another typewriter font where no family called Monospace
    // exists.
    fixed.setStyleHint(QFont::TypeWriter);
    view->setFont(fixed);
    return view;
}

}  // namespace

// Qt::Window makes this a separate window even with a parent. The child widgets belong to it
// through Qt's parent ownership and are not deleted by hand.
MacroLabController::MacroLabController(QWidget *parent)
    : QWidget(parent, Qt::Window), textViewInput_(makeTextView(this, "textViewInput", false)),
      textViewOutput_(makeTextView(this, "textViewOutput", true)), buttonRun_(new QPushButton(tr("Run"), this)),
      buttonShowAll_(new QPushButton(tr("Show All"), this)) {
    setObjectName(kFrameName);
    setWindowTitle(tr("Macro Lab"));
    buttonRun_->setObjectName("buttonRun");
    buttonShowAll_->setObjectName("buttonShowAll");
    connect(buttonRun_, &QPushButton::clicked, this, &MacroLabController::onRunClicked);
    connect(buttonShowAll_, &QPushButton::clicked, this, &MacroLabController::onShowAllClicked);
    auto *splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(textViewInput_);
    splitter->addWidget(textViewOutput_);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(buttonShowAll_);
    buttons->addStretch();
    buttons->addWidget(buttonRun_);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(splitter, 1);
    layout->addLayout(buttons);
    resize(700, 600);
}

void MacroLabController::showWindow() {
    WindowFrame::showPlaced(*this, kFrameName, placed_);
}

void MacroLabController::hideEvent(QHideEvent *event) {
    WindowFrame::save(*this, kFrameName);
    QWidget::hideEvent(event);
}

void MacroLabController::showPresets(FVPreset *master) {
    m_preset = master;
    // The input is empty in this case, so the overwrite question is not asked.
    if (textViewInput_->toPlainText().isEmpty()) onShowAllClicked();
}

void MacroLabController::onRunClicked() {
    const QByteArray input = textViewInput_->toPlainText().toUtf8();
    char *raw = nullptr;
    const bool ok = macro_process(input.constData(), &raw);
    // Takes ownership before the result is examined, so any text returned along with a failure is
    // freed too.
    const HeapText expanded(raw);
    // Success without a text is also shown as a failure.
    textViewOutput_->setPlainText(ok && expanded ? shownText(expanded.get())
                                                 : QStringLiteral("Macro processing failed."));
}

void MacroLabController::onShowAllClicked() {
    std::string help;
    append(help, HeapText(DBGetMacroSample()));
    append(help, HeapText(VocabGetMacroSample()));
    append(help, HeapText(MacroGetMacroSample()));
    if (!textViewInput_->toPlainText().isEmpty()) {
        const int answer = UiServices::instance().alert(
            this, {AlertRequest::Kind::Warning, QStringLiteral("OK to overwrite text?"), QString(),
                   {QStringLiteral("Keep"), QStringLiteral("Overwrite")}});
        // Answers count from 1, so 2 is Overwrite; any other answer leaves the input untouched.
        if (answer != 2) return;
    }
    textViewInput_->setPlainText(help.empty() ? QStringLiteral("[No macros available.]") : shownText(help));
}
