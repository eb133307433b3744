// The results view and the two status lines.
#include "app/main/FVTop.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "app/ui/TextParagraphs.h"
#include "share/shell/shell.h"

void FVTop::outStr(const char *text) { writeLog(text); }

// A null text still leaves a visible "[empty]" line in the log, and the line end goes out as a
// second write.
void FVTop::outLn(const char *text) {
    writeLog(text != nullptr ? text : "[empty]");
    writeLog("\n");
}

// Null and empty differ here: null is logged as "ERROR: [no message]", while an empty string logs
// nothing. Both still set the status to "Error".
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
    // Paints at once instead of at the next turn of the event loop, so the new status shows even
    // while long work holds that loop.
    w_.status->repaint();
}

void FVTop::setCardLine(const QString &text) { w_.status2->setText(text); }

void FVTop::appendResultsText(const QString &text) {
    QPlainTextEdit *view = w_.textView;
    appendInParagraphs(*view->document(), text);
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    view->viewport()->update();
}

void FVTop::clearResultsText() { w_.textView->clear(); }

QString FVTop::resultsText() const { return w_.textView->toPlainText(); }
