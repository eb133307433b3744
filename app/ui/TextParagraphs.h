// Long texts in a plain-text view: a document keeps a paragraph per line
// at many times the line's own size in memory, and a text of millions of
// lines takes minutes to go in. Lines are therefore kept up to
// kLinesPerParagraph in one paragraph, joined by line separators, which show
// and copy out as line breaks (toPlainText gives them back as '\n').
#pragma once

#include <QString>
#include <QTextCursor>

class QTextDocument;

inline constexpr qsizetype kLinesPerParagraph = 64;

// `text` with its line feeds made line separators, but for every
// kLinesPerParagraph-th line, counting on from `linesBefore` lines already
// in the paragraph it continues.
QString inParagraphs(QString text, qsizetype linesBefore);

// Appends `text` at the end of `document` in such paragraphs, continuing the
// last one; returns a cursor at the new end.
QTextCursor appendInParagraphs(QTextDocument &document, const QString &text);
