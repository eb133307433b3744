// The update check: weekly at start-up when the user allows it, and on demand.
#include "app/main/FVTop.h"

#include <QMainWindow>

#include <ctime>

#include "app/main/UpdateCheck.h"
#include "app/ui/UiServices.h"
#include "share/platform/httpget.h"
#include "share/shell/shell.h"
#include "fv_build_settings.h"

void FVTop::checkForUpdate() { doCheckForUpdate(true, getFVVersion()); }

// Sorts the reply three ways. An empty one means failure, and also covers a null version, for
// which no request is sent. Exactly "YES" means up to date. Other text is taken as news of an
// update, so even "yes" in lower case would bring up the alert.
void FVTop::doCheckForUpdate(bool onDemand, const char *version) {
    std::string reply;
    if (version != nullptr) {
        const UpdateEndpoint &endpoint = updateEndpoint();
        HttpGetOptions options;
        options.timeoutMs = endpoint.timeoutMs;
        options.maxBytes = kUpdateReplyCap;
        const HttpGetResult result = httpGet(updateRequestUrl(endpoint.url, FV_PRODUCT_CODE, version), options);
        if (result.ok) reply = plainReplyText(result.body);
    }
    if (reply.empty()) {
        // Failure goes to the log alone, on demand as well as at start-up.
        writeLog("\nUpdate check failed (ingestion will proceed)");
        return;
    }
    if (reply == "YES") {
        if (onDemand) {
            UiServices::instance().alert(window(), {AlertRequest::Kind::Information,
                                                    QStringLiteral("FerrovalePro is up-to-date."), {}, {"OK"}});
        } else {
            writeLog(" (up-to-date)\n");
        }
        return;
    }
    // At start-up the server's text is also kept in the log; on demand only the alert appears.
    if (!onDemand) {
        writeLog("\n\n");
        writeLog(reply.c_str());
    }
    UiServices::instance().alert(
        window(), {AlertRequest::Kind::Information, QStringLiteral("An FerrovalePro update may be available."),
                   QStringLiteral("Choose Ferrovale Web Site from the Help menu to download a new version."), {"OK"}});
}

void FVTop::startupUpdateCheck() {
    // Zero turns off the start-up check alone; checkForUpdate does not look at this setting.
    if (getGlobalPropInt("UpdateCheckV3") == 0) return;
    char stored[128] = "";
    getGlobalPropStr("UpdateCheckDateV3", stored, sizeof stored);
    const std::time_t now = std::time(nullptr);
    // An empty stored date is passed as no date at all. The same "now" serves the test and the
    // date stored next.
    if (!updateCheckDue(stored[0] != '\0' ? std::optional<std::string>(stored) : std::nullopt, now)) return;
    // Stored before asking, so a check that hangs or fails waits a week too.
    setGlobalPropStr("UpdateCheckDateV3", formatUpdateCheckDate(now).c_str());
    doCheckForUpdate(false, getFVVersion());
}
