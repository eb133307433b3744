/*
 * Shows a text in a read-only dialog that the static show method builds on the stack, runs through
 * UiServices and destroys on return. Going through UiServices lets an installed replacement handle
 * the dialog instead of Qt's own modal loop.
 */
#include "app/tools/ShowText.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/UiServices.h"

void ShowText::show(const QString &text, const QString &title, QWidget *parent) {
    ShowText viewer(text, title, parent);
    UiServices::instance().runModal(viewer);
    // The parent may be null, in which case there is no window to bring forward.
    if (parent != nullptr) {
        parent->raise();
        parent->activateWindow();
    }
}

ShowText::ShowText(const QString &text, const QString &title, QWidget *parent)
    : QDialog(parent), textView_(new QPlainTextEdit(this)) {
    setObjectName("ShowText");
    setWindowTitle(title);
    textView_->setObjectName("textView");
    textView_->setReadOnly(true);
    // Long lines scroll sideways instead of wrapping, which together with the fixed-width font
    // keeps columns aligned.
    textView_->setLineWrapMode(QPlainTextEdit::NoWrap);
    textView_->setPlainText(text);
    QFont fixed(QStringLiteral("Monospace"));
    fixed.setStyleHint(QFont::TypeWriter);
    textView_->setFont(fixed);
    auto *ok = new QPushButton(tr("OK"), this);
    ok->setObjectName("OKButton");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &ShowText::onOKClicked);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(textView_, 1);
    layout->addLayout(buttons);
    resize(640, 480);
}

void ShowText::onOKClicked() { done(1); }
