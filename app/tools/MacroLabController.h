// The macro lab: a scratch window for trying the macro language. The user
// types a template, presses Run and reads its expansion with sample data;
// Show All fills the input with the help text of every macro. One window for
// the life of the program, handed the Master preset each time it is shown.
#pragma once

#include <QWidget>

class FVPreset;
class QPlainTextEdit;
class QPushButton;

class MacroLabController : public QWidget {
    Q_OBJECT
public:
    explicit MacroLabController(QWidget *parent = nullptr);

    // Keeps the Master; with an empty input, fills it as Show All does.
    void showPresets(FVPreset *master);
    // Shows the window, at its remembered place the first time.
    void showWindow();

protected:
    void hideEvent(QHideEvent *event) override;

private slots:
    void onRunClicked();
    void onShowAllClicked();

private:
    FVPreset *m_preset = nullptr;  // not owned
    QPlainTextEdit *textViewInput_;
    QPlainTextEdit *textViewOutput_;
    QPushButton *buttonRun_;
    QPushButton *buttonShowAll_;
    bool placed_ = false;
};
