// The results view and the two status lines.
#include "app/main/FVTop.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "share/shell/shell.h"

void FVTop::outStr(const char *text) { writeLog(text); }

void FVTop::outLn(const char *text) {
    writeLog(text != nullptr ? text : "[empty]");
    writeLog("\n");
}

void FVTop::error(const char *text) {
    const char *message = text != nullptr ? text : "[no message]";
    if (message[0] != '\0') {
        outStr("ERROR: ");
        outLn(message);
    }
    ::setStatusMain("Error", false);
}

void FVTop::setStatusMain(const QString &text, bool ok) {
    w_.status->setText(text);
    w_.status->setStyleSheet(ok ? QStringLiteral("color: blue;") : QStringLiteral("color: red;"));
    w_.status->repaint();
}

void FVTop::setCardLine(const QString &text) { w_.status2->setText(text); }

namespace {

// The view keeps up to this many lines in one paragraph of its document
// (joined by line separators, which show and copy out as line breaks): a
// paragraph per line costs many times the text itself in memory, and a long
// text (millions of lines) would take minutes to go in.
constexpr qsizetype kLinesPerParagraph = 64;

// `text` with its line feeds made line separators, but for every
// kLinesPerParagraph-th line, counting on from the last paragraph's lines.
QString inParagraphs(QString text, qsizetype linesBefore) {
    qsizetype lines = linesBefore;
    for (qsizetype i = text.indexOf(u'\n'); i >= 0; i = text.indexOf(u'\n', i + 1)) {
        if (++lines < kLinesPerParagraph)
            text[i] = QChar::LineSeparator;
        else
            lines = 0;
    }
    return text;
}

}  // namespace

void FVTop::appendResultsText(const QString &text) {
    QPlainTextEdit *view = w_.textView;
    QTextCursor cursor(view->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(inParagraphs(text, view->document()->lastBlock().text().count(QChar::LineSeparator)));
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    view->viewport()->update();
}

void FVTop::clearResultsText() { w_.textView->clear(); }

QString FVTop::resultsText() const { return w_.textView->toPlainText(); }
