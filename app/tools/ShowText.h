// A read-only text shown in a modal window with an OK button (an
// ingestion's stored parameters, for one).
#pragma once

#include <QDialog>

class QPlainTextEdit;

class ShowText : public QDialog {
    Q_OBJECT
public:
    // Runs the viewer modally over `parent`, then brings the parent back to the front.
    static void show(const QString &text, const QString &title, QWidget *parent);

    ShowText(const QString &text, const QString &title, QWidget *parent);
    QPlainTextEdit *textView() const { return textView_; }

private slots:
    void onOKClicked();

private:
    QPlainTextEdit *textView_;
};
