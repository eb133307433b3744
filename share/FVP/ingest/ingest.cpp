/*
 * Runs one ingestion job on a worker thread and keeps its results readable from other threads.
 * Arguments and source root are stored first; startDetached then launches Go, which works on
 * copies of them through a fresh Ingestion and publishes the roots, errors and slot state. One
 * mutex covers the shared members but is not held while the copying runs, so log and folder
 * queries can be answered meanwhile.
 */
#include "share/FVP/ingest/ingest.h"

#include <pthread.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "share/FVP/ingest/ingestion.h"
#include "share/FVP/ingest/ingestion_steps.h"

Ingest::Ingest(std::shared_ptr<Control> control, int slot, const char* name)
    : control_(std::move(control)), slot_(slot), name_(name ? name : "") {
    if (name_.size() > 199) name_.resize(199);
}

Ingest::~Ingest() = default;

void Ingest::setArguments(IngestionArgs args) {
    std::lock_guard lk(mutex_);
    args_ = std::move(args);
}

void Ingest::setSourceRoot(const char* sourceRoot) {
    std::lock_guard lk(mutex_);
    sourceRoot_ = sourceRoot ? sourceRoot : "";
}

bool Ingest::Go(std::string& primary, std::string& pre, std::string& post, uint64_t threadNo) {
    threadNo_ = threadNo;
    const uint64_t generation = control_->generation(slot_);
    control_->setStateIfCurrent(slot_, generation, CONTROL_RUNNING);
    control_->setStatus(slot_, "Running");

    // Shared, because a reader that took the pointer may still use this run after the next start
    // has replaced ingestion_.
    std::shared_ptr<Ingestion> ingestion = std::make_shared<Ingestion>(*this, generation);
    IngestionArgs args;
    std::string sourceRoot;
    {
        std::lock_guard lk(mutex_);
        ingestion_ = ingestion;
        args = args_;
        sourceRoot = sourceRoot_;
    }
    const bool ok = ingestion->work(args, sourceRoot, primary, pre, post);
    // A worker the window gave up on leaves the roots of the next batch alone.
    if (ingestion->ownsSlot()) {
        // A run that failed or was stopped still tells how many images it
        // copied (a successful one has set its count already).
        if (!ok) control_->setImageCount(slot_, ingestion->counters().copied);
        // Failed runs publish roots too: work fills them in before it acts on a failed argument
        // check.
        std::lock_guard lk(mutex_);
        primaryRoot_ = primary;
        preRoot_ = pre;
        postRoot_ = post;
    }
    const std::string& error = ingestion->errorText();
    if (!error.empty()) {
        ingestion->writeLogFmt("ERROR: %s\n", error.c_str());
        ingestion->setStatusFmt("ERROR: %s\n", error.c_str());
        IngestionSteps& steps = ingestionSteps();
        // The step is optional. A failed second copy may already have reported its own message;
        // this call passes the run's joined error text.
        if (steps.catalogResult) {
            ThreadLockGuard lock;
            steps.catalogResult(ingestion->settings().ingestionId, error);
        }
    }
    // Comes last, so whoever sees the finished state finds roots, log and status in place.
    control_->setStateIfCurrent(slot_, generation, CONTROL_FINISHED);
    return ok;
}

int Ingest::startDetached(const std::shared_ptr<Ingest>& ingest) {
    try {
        // The captured copy keeps the job alive after the caller drops its own. The three strings
        // die with the thread; getRoots serves later readers.
        std::thread worker([job = ingest] {
            std::string primary, pre, post;
            job->Go(primary, pre, post, static_cast<uint64_t>(pthread_self()));
        });
        worker.detach();
        return 0;
    } catch (const std::system_error& e) {
        ingest->control().startFailed(ingest->slot());
        // Zero would read as success to the caller, so an error without a value becomes EAGAIN.
        return e.code().value() ? e.code().value() : EAGAIN;
    } catch (const std::bad_alloc&) {
        ingest->control().startFailed(ingest->slot());
        return ENOMEM;
    }
}

std::string Ingest::getWriteLog() const {
    std::shared_ptr<Ingestion> ingestion;
    {
        std::lock_guard lk(mutex_);
        ingestion = ingestion_;
    }
    if (!ingestion || !ingestion->hasJobLog()) return "\n[no log]\n";
    return ingestion->jobLog();
}

std::string Ingest::getNewestFolder() const {
    std::shared_ptr<Ingestion> ingestion;
    {
        std::lock_guard lk(mutex_);
        ingestion = ingestion_;
    }
    return ingestion ? ingestion->newestFolder() : std::string();
}

void Ingest::getRoots(std::string& primary, std::string& pre, std::string& post) const {
    std::lock_guard lk(mutex_);
    primary = primaryRoot_;
    pre = preRoot_;
    post = postRoot_;
}

IngestionArgs IngestionArgs::fromC(int argc, const char* const* argv) {
    IngestionArgs out;
    for (int i = 0; i < argc && argv; ++i) {
        if (i == kArgFileArray) {
            // An empty placeholder keeps later arguments at their kArg positions, since this entry
            // is really a null-terminated list of strings.
            out.text.emplace_back();
            auto list = reinterpret_cast<const char* const*>(argv[i]);
            // Tells a null list from an empty one: null makes work scan the source folder, while
            // an empty list still selects scanFileArray.
            out.hasFileArray = list != nullptr;
            for (; list && *list; ++list) out.fileArray.emplace_back(*list);
            continue;
        }
        out.text.emplace_back(argv[i] ? argv[i] : "");
    }
    return out;
}
