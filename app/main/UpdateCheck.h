// The decisions of the update check, without Qt: when the weekly check is
// due, the request's address, and the reply turned into text that is safe to
// show (the reply is only ever shown and logged, never run or rendered).
#pragma once

#include <ctime>
#include <optional>
#include <string>

// The form "UpdateCheckDateV3" is stored in.
constexpr const char *kUpdateCheckDateFormat = "%Y-%m-%d %H:%M:%S %z";
constexpr std::time_t kUpdateCheckInterval = 604800;  // seven days
constexpr std::size_t kUpdateReplyCap = 64 * 1024;

// Due when the stored date lies seven days or more before `now`. A missing
// or unreadable date, or one in the future (a clock set back), is due too:
// the start-up check is the only writer of the date, so it must never keep
// the check from running.
bool updateCheckDue(const std::optional<std::string> &storedDate, std::time_t now);

std::string formatUpdateCheckDate(std::time_t when);
std::optional<std::time_t> parseUpdateCheckDate(const std::string &text);

// endpoint + "?product=...&platform=linux&version=...&pro=1".
std::string updateRequestUrl(const std::string &endpoint, const std::string &product, const std::string &version);

// The reply read as Latin-1 and given back as UTF-8, at most the cap's worth
// of reply bytes, every control character except line feed and tab dropped.
std::string plainReplyText(const std::string &reply);

// Where the check asks, and how long it waits; tests point it elsewhere.
struct UpdateEndpoint {
    std::string url;
    long timeoutMs = 5000;
};
UpdateEndpoint &updateEndpoint();
