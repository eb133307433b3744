// A UiServices that answers from a script: each alert, modal run and picker
// takes the next answer queued for its kind and records what it was asked.
// An unexpected dialog (nothing queued) fails the test and is answered 0.
#pragma once

#include <deque>
#include <functional>
#include <vector>

#include "app/ui/UiServices.h"

class ScriptedUi : public UiServices {
public:
    // A modal run: drives the dialog's widgets as a user would (it is shown
    // first) and returns the dialog's result code.
    using ModalScript = std::function<int(QDialog &)>;

    ScriptedUi();   // installs itself
    ~ScriptedUi() override;  // removes itself

    void queueAlert(int answer) { alertAnswers_.push_back(answer); }
    void queueModal(ModalScript script) { modalScripts_.push_back(std::move(script)); }
    void queueFiles(QStringList paths) { fileAnswers_.push_back(std::move(paths)); }
    void queueFolders(QStringList paths) { folderAnswers_.push_back(std::move(paths)); }
    void queueSaveFile(QString path) { saveAnswers_.push_back(std::move(path)); }
    // The modifiers reported as held until changed again (none at first).
    void holdModifiers(Qt::KeyboardModifiers modifiers) { modifiers_ = modifiers; }

    const std::vector<AlertRequest> &alerts() const { return alerts_; }
    const std::vector<PickRequest> &picks() const { return picks_; }
    // Titles of the dialogs run modally, in order.
    const QStringList &modalTitles() const { return modalTitles_; }
    // True when every queued answer was used.
    bool allAnswered() const;

    int alert(QWidget *parent, const AlertRequest &request) override;
    int runModal(QDialog &dialog) override;
    QStringList pickFiles(QWidget *parent, const PickRequest &request) override;
    QStringList pickFolders(QWidget *parent, const PickRequest &request) override;
    QString pickSaveFile(QWidget *parent, const PickRequest &request) override;
    Qt::KeyboardModifiers keyboardModifiers() const override { return modifiers_; }

private:
    std::deque<int> alertAnswers_;
    std::deque<ModalScript> modalScripts_;
    std::deque<QStringList> fileAnswers_;
    std::deque<QStringList> folderAnswers_;
    std::deque<QString> saveAnswers_;
    std::vector<AlertRequest> alerts_;
    std::vector<PickRequest> picks_;
    QStringList modalTitles_;
    Qt::KeyboardModifiers modifiers_ = Qt::NoModifier;
};
