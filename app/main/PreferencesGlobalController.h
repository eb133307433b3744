// The global preferences window: four switches for the settings that live in
// the user defaults rather than in presets. Every way of closing it (its
// Close button, the title-bar close, Escape) stores the four switches.
#pragma once

#include <QDialog>

#include <array>

class QCheckBox;

class PreferencesGlobalController : public QDialog {
    Q_OBJECT
public:
    explicit PreferencesGlobalController(QWidget *parent = nullptr);

    // Runs the window modally; 1 once it is closed.
    int run();

    // The user-default keys of the switches, top to bottom.
    static constexpr std::array<const char *, 4> kKeys{"UpdateCheckV3", "LogV3", "WantIngestionDetails",
                                                       "PresetReminder"};

    void done(int result) override;

private slots:
    void onCloseClicked();

private:
    void storeSwitches();

    std::array<QCheckBox *, 4> switches_{};
};
