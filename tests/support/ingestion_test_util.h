// Runs one ingestion job in slot 0 the way the card-status window does, and
// keeps what a test looks at afterwards.
#pragma once

#include <memory>
#include <string>

#include "share/FVP/ingest/control.h"
#include "share/FVP/ingest/ingest.h"
#include "share/FVP/ingest/ingestion_args.h"
#include "share/FVP/ingest/ingestion_steps.h"

struct JobOutcome {
    bool ok = false;
    std::string log;
    std::string status;
    bool errorFlag = false;
    CONTROL_STATE state = CONTROL_IDLE;
    std::string primary, pre, post;
};

inline JobOutcome runJob(const IngestionArgs& args, const std::string& sourceRoot,
                         std::shared_ptr<Control> control = std::make_shared<Control>(), int slot = 0) {
    auto ingest = std::make_shared<Ingest>(control, slot, "Card A");
    ingest->setArguments(args);
    ingest->setSourceRoot(sourceRoot.c_str());
    control->prepareStart(slot);
    JobOutcome out;
    out.ok = ingest->Go(out.primary, out.pre, out.post, 1);
    out.log = ingest->getWriteLog();
    out.status = control->getStatus(slot);
    out.errorFlag = control->getError(slot);
    out.state = control->getState(slot);
    return out;
}

// Replaces the installed steps for one test and puts the old ones back.
class StepsOverride {
public:
    StepsOverride() : saved_(ingestionSteps()) {}
    ~StepsOverride() { ingestionSteps() = saved_; }
    IngestionSteps& steps() { return ingestionSteps(); }

private:
    IngestionSteps saved_;
};
