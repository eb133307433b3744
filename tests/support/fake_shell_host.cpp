/*
 * Keeps a record of what the shell asks of its host and plays back scripted answers. The ShellHost
 * calls add to lists and counters under one mutex, and the accessors return copies taken under
 * that mutex, so a test can read while another thread is still reporting. Results text is pulled:
 * resultsWaiting starts a delivery from the shell's queue, unless the host is holding, and the
 * text arrives through appendResults.
 */
#include "tests/support/fake_shell_host.h"

#include "share/shell/shell.h"

FakeShellHost::FakeShellHost() { shell_set_host(this); }

FakeShellHost::~FakeShellHost()
{
    // A host installed later may have taken this one's place, and a reset would then remove that
    // one.
    if (shell_host() == this) {
        shell_reset_for_tests();
    }
}

std::string FakeShellHost::resultsText() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return results_;
}

int FakeShellHost::resultsClears() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return clears_;
}

std::vector<std::string> FakeShellHost::alerts() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return alerts_;
}

std::vector<std::string> FakeShellHost::questions() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return questions_;
}

std::vector<std::pair<std::string, bool>> FakeShellHost::statuses() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return statuses_;
}

std::vector<MetadataKind> FakeShellHost::editorsShown() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return editors_;
}

int FakeShellHost::ejectRequests() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return ejects_;
}

void FakeShellHost::answerConfirm(bool yes)
{
    std::lock_guard<std::mutex> guard(lock_);
    confirmAnswers_.push_back(yes);
}

void FakeShellHost::answerPresetName(const std::string &nameOrEmptyForCancel)
{
    std::lock_guard<std::mutex> guard(lock_);
    presetNames_.push_back(nameOrEmptyForCancel);
}

void FakeShellHost::setMasterPropSet(PROPSET *set)
{
    std::lock_guard<std::mutex> guard(lock_);
    // Only the pointer is kept, so the set must outlive its use by the code under test.
    master_ = set;
}

void FakeShellHost::setMetadataPropSet(MetadataKind kind, PROPSET *set)
{
    std::lock_guard<std::mutex> guard(lock_);
    // The kind's value is the index into an array of three, so it must be 0 to 2.
    metadata_[static_cast<int>(kind)] = set;
}

void FakeShellHost::resultsWaiting()
{
    // Runs without lock_, because delivery comes back into appendResults on this thread and
    // std::mutex can't be locked twice.
    if (!held_.load()) {
        shell_deliver_results();
    }
}

// Ending a hold delivers nothing by itself; queued text waits for deliverHeldResults or the next
// resultsWaiting.
void FakeShellHost::holdResults(bool held) { held_.store(held); }

void FakeShellHost::deliverHeldResults() { shell_deliver_results(); }

void FakeShellHost::appendResults(const std::string &text)
{
    std::lock_guard<std::mutex> guard(lock_);
    results_ += text;
}

void FakeShellHost::clearResults()
{
    std::lock_guard<std::mutex> guard(lock_);
    results_.clear();
    ++clears_;
}

void FakeShellHost::showAlert(const std::string &message)
{
    std::lock_guard<std::mutex> guard(lock_);
    alerts_.push_back(message);
}

bool FakeShellHost::showConfirm(const std::string &message)
{
    std::lock_guard<std::mutex> guard(lock_);
    // Recorded before the answer is looked up, so unscripted questions are listed too.
    questions_.push_back(message);
    if (confirmAnswers_.empty()) {
        return false;
    }
    const bool answer = confirmAnswers_.front();
    confirmAnswers_.pop_front();
    return answer;
}

bool FakeShellHost::askPresetName(std::string &name)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (presetNames_.empty()) {
        return false;
    }
    // An empty scripted name is used up, empties `name` and reports Cancel; with nothing scripted,
    // `name` stays untouched.
    name = presetNames_.front();
    presetNames_.pop_front();
    return !name.empty();
}

void FakeShellHost::showMetadataEditor(MetadataKind kind)
{
    std::lock_guard<std::mutex> guard(lock_);
    editors_.push_back(kind);
}

void FakeShellHost::setStatusMain(const std::string &text, bool ok)
{
    std::lock_guard<std::mutex> guard(lock_);
    statuses_.emplace_back(text, ok);
}

void FakeShellHost::requestEject()
{
    std::lock_guard<std::mutex> guard(lock_);
    ++ejects_;
}

PROPSET *FakeShellHost::masterPropSet()
{
    std::lock_guard<std::mutex> guard(lock_);
    return master_;
}

PROPSET *FakeShellHost::metadataPropSet(MetadataKind kind)
{
    std::lock_guard<std::mutex> guard(lock_);
    return metadata_[static_cast<int>(kind)];
}
