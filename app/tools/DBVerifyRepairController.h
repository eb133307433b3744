// The catalog's verify and repair window: a small modal window whose buttons
// run the catalog check or its repair and show the report, which also goes
// to the log.
#pragma once

#include <QDialog>

class QPlainTextEdit;

class DBVerifyRepairController : public QDialog {
    Q_OBJECT
public:
    explicit DBVerifyRepairController(QWidget *parent = nullptr);
    // Centres the window over its parent (or the screen) and runs it modally until Close.
    int run();

private slots:
    void onVerifyClicked();
    void onRepairClicked();
    void onCloseClicked();

private:
    QPlainTextEdit *textView_;
};
