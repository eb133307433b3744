// The copy-progress window: a progress bar, a status text and Cancel. The
// cancel flag is shared by every copy-progress window; each new one clears it.
#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

class CopyController : public QDialog {
    Q_OBJECT
public:
    explicit CopyController(QWidget *parent = nullptr);

    // True once Cancel was pressed (any thread may ask).
    static bool wantCancel();

    QProgressBar *progressIndicator() const { return progressIndicator_; }
    QLabel *status() const { return status_; }
    QPushButton *cancelButton() const { return cancelButton_; }

private:
    void stop();

    QProgressBar *progressIndicator_;
    QLabel *status_;
    QPushButton *cancelButton_;
};
