/*
 * Joins lines into larger paragraphs by swapping most line feeds for line separators, counting the
 * separators already in the last paragraph when appending.
 */
#include "app/ui/TextParagraphs.h"

#include <QTextBlock>
#include <QTextDocument>

QString inParagraphs(QString text, qsizetype linesBefore) {
    qsizetype lines = linesBefore;
    for (qsizetype i = text.indexOf(u'\n'); i >= 0; i = text.indexOf(u'\n', i + 1)) {
        // With 62 lines before, the first feed becomes a separator (63) and the second stays (64).
        if (++lines < kLinesPerParagraph)
            text[i] = QChar::LineSeparator;
        else
            lines = 0;
    }
    return text;
}

QTextCursor appendInParagraphs(QTextDocument &document, const QString &text) {
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(inParagraphs(text, document.lastBlock().text().count(QChar::LineSeparator)));
    return cursor;
}
