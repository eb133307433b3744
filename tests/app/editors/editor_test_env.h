// What every preset-editor window test needs: a fresh property store and
// user defaults, a headless shell host (preset names, alerts of the presets),
// scripted dialogs and pickers, a Pictures folder of its own, and the
// parameters with their eight presets.
#pragma once

#include "share/FVP/presets/FVParams.h"
#include "tests/support/app/scripted_ui.h"
#include "tests/support/preset_env.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

// A scripted UI that, like a real alert window, takes the active state from
// the dialog that shows it.
class FocusTakingUi : public ScriptedUi {
public:
    QDialog *dialog = nullptr;
    int alert(QWidget *parent, const AlertRequest &request) override {
        if (dialog != nullptr) {
            QEvent deactivated(QEvent::ActivationChange);
            QApplication::sendEvent(dialog, &deactivated);
        }
        return ScriptedUi::alert(parent, request);
    }
};

class EditorTest : public ::testing::Test {
protected:
    EditorTest() {
        if (const char *old = getenv("XDG_CONFIG_HOME")) oldConfig_ = old;
        env_.temp.makeFolder("config");
        env_.temp.makeFolder("Pictures");
        env_.temp.write("config/user-dirs.dirs", "XDG_PICTURES_DIR=\"" + pictures() + "\"\n");
        setenv("XDG_CONFIG_HOME", env_.temp.file("config").c_str(), 1);
        resetParams();
    }

    // New parameters, whose Master the shell hands out as the application's.
    void resetParams() {
        params_ = std::make_unique<FVParams>();
        env_.host.setMasterPropSet(params_->Master()->propSet());
    }
    ~EditorTest() override {
        if (oldConfig_) {
            setenv("XDG_CONFIG_HOME", oldConfig_->c_str(), 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
    }

    std::string pictures() const { return env_.temp.file("Pictures"); }

    // Runs `editor` (anything with run()) while `act` drives the shown
    // dialog; returns the run's code.
    template <typename Editor>
    int runWith(Editor &editor, const std::function<void()> &act) {
        ui_.queueModal([act](QDialog &dialog) {
            act();
            QApplication::processEvents();
            return dialog.result();
        });
        return editor.run();
    }

    PresetEnvironment env_;
    FocusTakingUi ui_;
    std::unique_ptr<FVParams> params_;

private:
    std::optional<std::string> oldConfig_;
};

template <typename T>
T *child(QWidget &window, const char *name) {
    T *found = window.findChild<T *>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}
