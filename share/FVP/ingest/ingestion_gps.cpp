#include "share/FVP/gps/gpxtag.h"
#include "share/FVP/ingest/ingestion.h"

bool Ingestion::doGPXTagging() {
    writeLogText("\nGPS Tagging:\n");
    bool active;
    {
        ThreadLockGuard lock;
        active = GPXactive();
    }
    if (active) {
        const int count = gpsFiles_.size();
        setStatusFmt("GPS tagging: %d file%s", count, count == 1 ? "" : "s");
        bool ok;
        {
            ThreadLockGuard lock;
            ok = tagRegisteredCopies();
        }
        if (!ok) return failGpsTagging();
        writeLogFmt("\t%d tagged\n\t%d out of time interval\n\t%d error(s)\n", counters_.gpsTagged,
                    counters_.gpsOutOfInterval, counters_.gpsErrors);
        // The images behind the error count, each named once, so that the
        // closing line's "see GPS Tagging above" finds them here.
        writeLogText(gpsErrorLines_);
    } else {
        writeLogText("\tDisabled (choose Tools-GPS to enable)\n");
    }
    writeLogText("\n");
    return true;
}

bool Ingestion::tagRegisteredCopies() {
    return GPXtagImageFiles(&counters_.gpsErrors, &counters_.gpsTagged, &counters_.gpsOutOfInterval,
                            settings_.wantBackup, &gpsFiles_, [this] { return isCancelled(); },
                            [this](const std::string& line) { gpsErrorLines_ += line; });
}

bool Ingestion::failGpsTagging() {
    if (!isCancelled()) return fatal("Error performing GPS tagging");
    // A Stop is honoured between images, so no image was left half tagged;
    // the run ends as every stopped run does, with the code of a Stop.
    writeLogText("GPS tagging stopped (Code 15)\n");
    return fatal("Stopped");
}
