/*
 * Chooses by thread how a shell call reaches the main window: directly on the main thread, or
 * through the event loop of top_ for a worker's notice. Results travel in two steps:
 * resultsWaiting leads to deliverNow, which runs shell_deliver_results, and flushBatch then hands
 * the text gathered by appendResults to the view in one piece. deliveryPosted_ is the mark shared
 * between threads, while batch_ has no lock and must be touched on the main thread only.
 */
#include "app/main/QtShellHost.h"

#include <QApplication>
#include <QMainWindow>
#include <QLineEdit>
#include <QThread>

#include "app/main/FVTop.h"
#include "app/ui/UiServices.h"
#include "share/FVP/presets/FVParams.h"
#include "share/shell/shell.h"
#include "share/util/logfmt.h"

QtShellHost::QtShellHost(FVTop &top) : top_(top) {}

QtShellHost::~QtShellHost() = default;

bool QtShellHost::onMainThread() {
    QCoreApplication *app = QCoreApplication::instance();
    // Without an application object no thread counts as the main one, and callers take their
    // worker branch.
    return app != nullptr && QThread::currentThread() == app->thread();
}

void QtShellHost::resultsWaiting() {
    if (onMainThread()) {
        deliverNow();
        return;
    }
    // One queued delivery at a time: it takes every text queued before it
    // runs, and a text queued after it has cleared the mark posts a new one.
    if (deliveryPosted_.exchange(true)) return;
    QMetaObject::invokeMethod(&top_, [this] { deliverNow(); }, Qt::QueuedConnection);
}

void QtShellHost::deliverNow() {
    // Cleared before the texts are fetched, so that a text queued during the fetch finds the mark
    // down and posts its own delivery. Cleared afterwards, it could leave that text waiting with
    // no delivery posted.
    deliveryPosted_.store(false);
    shell_deliver_results();
    flushBatch();
}

void QtShellHost::appendResults(const std::string &text) {
    batch_ += QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void QtShellHost::clearResults() {
    // Text gathered but not yet flushed goes too, or it would turn up in the view after the
    // clearing.
    batch_.clear();
    top_.clearResultsText();
}

void QtShellHost::flushBatch() {
    if (batch_.isEmpty()) return;
    QString text;
    // Emptied before the view is called, so a flush reached again from that call cannot show the
    // same text twice.
    text.swap(batch_);
    top_.appendResultsText(text);
}

void QtShellHost::showAlert(const std::string &message) {
    // Converted up front because the queued call runs later, when the caller's `message` may be
    // gone; the lambda holds its own copy.
    const QString text = QString::fromStdString(message);
    if (!onMainThread()) {
        QMetaObject::invokeMethod(&top_, [this, text] {
            UiServices::instance().alert(top_.window(), {AlertRequest::Kind::Warning, text, {}, {"OK"}});
        }, Qt::QueuedConnection);
        return;
    }
    UiServices::instance().alert(top_.window(), {AlertRequest::Kind::Warning, text, {}, {"OK"}});
}

bool QtShellHost::askYesNo(const std::string &message, int defaultButton) {
    if (!onMainThread()) {
        logfmt("Question answered No (asked off the main thread): %s", message.c_str());
        return false;
    }
    AlertRequest request{AlertRequest::Kind::Warning, QString::fromStdString(message), {}, {"Yes", "No"}};
    request.defaultButton = defaultButton;
    return UiServices::instance().alert(top_.window(), request) == 1;
}

bool QtShellHost::showConfirm(const std::string &message) { return askYesNo(message, 1); }

// Answers count from 1, so in "Yes", "No" the default 2 is No.
bool QtShellHost::showConfirmDefaultNo(const std::string &message) { return askYesNo(message, 2); }

bool QtShellHost::askPresetName(std::string &name) {
    // `name` is written only on the way to returning true; a refusal leaves it as it was.
    if (!onMainThread()) return false;
    const std::optional<std::string> chosen = top_.showGetFolderNamePanelWithTag(QStringLiteral("preset name"));
    // An empty name is no name: the caller would save a set nobody can choose.
    if (!chosen || chosen->empty()) return false;
    name = *chosen;
    return true;
}

void QtShellHost::showMetadataEditor(MetadataKind kind) {
    if (!onMainThread()) return;
    top_.showMetadataEditor(kind);
}

void QtShellHost::setStatusMain(const std::string &text, bool ok) {
    const QString shown = QString::fromStdString(text);
    if (!onMainThread()) {
        QMetaObject::invokeMethod(&top_, [this, shown, ok] { top_.setStatusMain(shown, ok); },
                                  Qt::QueuedConnection);
        return;
    }
    top_.setStatusMain(shown, ok);
}

void QtShellHost::requestEject() {
    // Queued even when called on the main thread, so the caller returns before the eject begins.
    QMetaObject::invokeMethod(&top_, [this] { top_.eject(); }, Qt::QueuedConnection);
}

PROPSET *QtShellHost::masterPropSet() {
    FVParams *params = top_.params();
    return params != nullptr && params->Master() != nullptr ? params->Master()->propSet() : nullptr;
}

PROPSET *QtShellHost::metadataPropSet(MetadataKind kind) {
    FVParams *params = top_.params();
    if (params == nullptr) return nullptr;
    FVPreset *preset = nullptr;
    switch (kind) {
    case MetadataKind::Photographer: preset = params->Photographer(); break;
    case MetadataKind::Content: preset = params->Content(); break;
    case MetadataKind::Rights: preset = params->Rights(); break;
    }
    return preset != nullptr ? preset->propSet() : nullptr;
}

bool QtShellHost::windowNotes(std::string &notes) {
    // The thread is tested first, so a worker never reaches the widgets.
    if (!onMainThread() || top_.widgets().ingestionNotes == nullptr) return false;
    notes = top_.widgets().ingestionNotes->text().toStdString();
    return true;
}
