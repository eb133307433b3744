// The progress of one disc's write, with Cancel. It stays open while the
// write runs; the burn closes it when the drive is idle again.
#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

class BurnProgressDialog : public QDialog {
    Q_OBJECT
public:
    BurnProgressDialog(QWidget* parent, const QString& title, const QString& discName);

    // 0 to 1.
    void setFraction(double fraction);

signals:
    // The user asked to stop the write (Cancel, Escape or the close box).
    void cancelRequested();

public slots:
    // Escape and the close box ask to cancel; the dialog closes when the
    // write has stopped.
    void reject() override;

private slots:
    void onCancelClicked();

private:
    QLabel* status_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* cancel_ = nullptr;
};
