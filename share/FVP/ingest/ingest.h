// One ingestion job bound to a slot of the control block.  The card-status
// window makes one per slot and runs Go on a worker thread; the job copies
// its arguments so that a worker left behind after a Stop never reads memory
// the window has freed, and the worker holds the job (and through it the
// control block) by shared pointer for the same reason.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "share/FVP/ingest/control.h"
#include "share/FVP/ingest/ingestion_args.h"

class Ingestion;

class Ingest {
public:
    Ingest(std::shared_ptr<Control> control, int slot, const char* name);
    ~Ingest();
    Ingest(const Ingest&) = delete;
    Ingest& operator=(const Ingest&) = delete;

    // Set by the window before each start.
    void setArguments(IngestionArgs args);
    void setSourceRoot(const char* sourceRoot);

    // The worker's body.  The three out-parameters receive the roots of the
    // run: `pre` the root of the first copies, `primary` the root of the
    // second copies (empty without a backup), `post` the post-conversion
    // backup root (empty unless wanted).
    bool Go(std::string& primary, std::string& pre, std::string& post, uint64_t threadNo);

    // Starts Go on a detached thread that shares ownership of the job; the
    // slot must already be prepared (Control::prepareStart).  Returns 0, or
    // the error number when the thread cannot be created, in which case the
    // slot goes back to idle and leaves the participants.
    static int startDetached(const std::shared_ptr<Ingest>& ingest);

    // The job log of the latest start, or "\n[no log]\n".
    std::string getWriteLog() const;
    // The newest primary folder of the latest start, or empty.
    std::string getNewestFolder() const;
    // The roots the latest run handed out (see Go).
    void getRoots(std::string& primary, std::string& pre, std::string& post) const;

    int slot() const { return slot_; }
    const std::string& name() const { return name_; }
    Control& control() const { return *control_; }
    uint64_t threadNo() const { return threadNo_.load(); }

private:
    std::shared_ptr<Control> control_;
    int slot_;
    std::string name_;
    std::atomic<uint64_t> threadNo_{0};

    IngestionArgs args_;
    std::string sourceRoot_;

    // Guards the arguments, ingestion_ and the roots: the window reads them,
    // and a worker abandoned after a Stop may still run while the slot starts
    // again, so each start works on copies and keeps its Ingestion alive.
    mutable std::mutex mutex_;
    std::shared_ptr<Ingestion> ingestion_;
    std::string primaryRoot_, preRoot_, postRoot_;
};
