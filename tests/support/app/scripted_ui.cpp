/*
 * Replaces the user in tests by feeding queued answers to the application's dialogs. Each request
 * is recorded first and then passed to takeNext, which gives the oldest answer in that kind's
 * queue. The kinds do not share a queue, so the order between, say, an alert and a file picker is
 * not checked. Construction installs the object in UiServices and destruction leaves none
 * installed.
 */
#include "tests/support/app/scripted_ui.h"

#include <QDialog>
#include <QString>

#include <gtest/gtest.h>

namespace {

template <typename T>
T takeNext(std::deque<T> &queue, const char *kind, const QString &what, T fallback) {
    // ADD_FAILURE marks the test as failed but does not stop it, so the caller still needs a
    // value.
    if (queue.empty()) {
        ADD_FAILURE() << "unexpected " << kind << ": " << what.toStdString();
        return fallback;
    }
    T next = std::move(queue.front());
    queue.pop_front();
    return next;
}

}  // namespace

ScriptedUi::ScriptedUi() { UiServices::install(this); }

ScriptedUi::~ScriptedUi() { UiServices::install(nullptr); }

bool ScriptedUi::allAnswered() const {
    return alertAnswers_.empty() && modalScripts_.empty() && fileAnswers_.empty() && folderAnswers_.empty() &&
           saveAnswers_.empty();
}

int ScriptedUi::alert(QWidget *, const AlertRequest &request) {
    alerts_.push_back(request);
    return takeNext(alertAnswers_, "alert", request.message, 0);
}

int ScriptedUi::runModal(QDialog &dialog) {
    modalTitles_.push_back(dialog.windowTitle());
    ModalScript script = takeNext<ModalScript>(modalScripts_, "modal dialog", dialog.windowTitle(), nullptr);
    // Empty when nothing was queued, since the fallback is nullptr; calling it would throw
    // std::bad_function_call.
    if (!script) return 0;
    dialog.show();
    const int result = script(dialog);
    dialog.hide();
    return result;
}

QStringList ScriptedUi::pickFiles(QWidget *, const PickRequest &request) {
    picks_.push_back(request);
    return takeNext(fileAnswers_, "file picker", request.title, QStringList());
}

QStringList ScriptedUi::pickFolders(QWidget *, const PickRequest &request) {
    picks_.push_back(request);
    return takeNext(folderAnswers_, "folder picker", request.title, QStringList());
}

QString ScriptedUi::pickSaveFile(QWidget *, const PickRequest &request) {
    picks_.push_back(request);
    return takeNext(saveAnswers_, "save picker", request.title, QString());
}
