// The card-status window with timings short enough for tests and the clock in
// UTC, for the tests that run whole ingestions from the main window; the
// window's defaults come back when the scope ends.
#pragma once

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "app/ingest/CardStatusController.h"

class QuickCardStatus {
public:
    QuickCardStatus() {
        setenv("TZ", "UTC", 1);
        tzset();
        CardStatusController::Timing timing;
        timing.refresh = std::chrono::milliseconds(50);
        timing.stopStep = std::chrono::milliseconds(200);
        CardStatusController::setTiming(timing);
    }
    ~QuickCardStatus() {
        CardStatusController::setRefreshObserver({});
        CardStatusController::setTiming({});
    }
    QuickCardStatus(const QuickCardStatus&) = delete;
    QuickCardStatus& operator=(const QuickCardStatus&) = delete;
};
