/*
 * Works out the values the update check needs and does no network or disk work itself.
 * updateCheckDue reads the stored text through parseUpdateCheckDate, the counterpart of
 * formatUpdateCheckDate, and compares in seconds since the epoch. The one shared state is the
 * endpoint that updateEndpoint returns by reference: a change made through it holds for the whole
 * process.
 */
#include "app/main/UpdateCheck.h"

#include <cstring>

#include "fv_build_settings.h"

namespace {

// Query values stay within unreserved characters; anything else is escaped.
std::string queryValue(const std::string &text) {
    static const char *hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // strchr also finds the terminating zero of its string, so without the c != 0 test a zero
        // byte would pass unescaped.
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                (c != 0 && std::strchr("-._~", c) != nullptr);
        if (unreserved) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            // A plus sign, 0x2B, gives '2' from the high four bits and 'B' from the low, so "%2B".
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

}  // namespace

std::optional<std::time_t> parseUpdateCheckDate(const std::string &text) {
    std::tm parts{};
    const char *end = strptime(text.c_str(), kUpdateCheckDateFormat, &parts);
    if (end == nullptr || *end != '\0') return std::nullopt;
    // Saved first because timegm rewrites the fields of `parts`, the offset among them.
    const long offset = parts.tm_gmtoff;
    const std::time_t utc = timegm(&parts);
    if (utc == static_cast<std::time_t>(-1)) return std::nullopt;
    // timegm took the local fields for UTC: 12:00 +0200 has offset 7200 and is really 10:00 UTC.
    return utc - offset;
}

std::string formatUpdateCheckDate(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char text[64];
    if (std::strftime(text, sizeof text, kUpdateCheckDateFormat, &local) == 0) return {};
    return text;
}

bool updateCheckDue(const std::optional<std::string> &storedDate, std::time_t now) {
    if (!storedDate || storedDate->empty()) return true;
    const std::optional<std::time_t> last = parseUpdateCheckDate(*storedDate);
    if (!last || *last > now) return true;
    return now - *last >= kUpdateCheckInterval;
}

std::string updateRequestUrl(const std::string &endpoint, const std::string &product, const std::string &version) {
    return endpoint + "?product=" + queryValue(product) + "&platform=linux&version=" + queryValue(version) + "&pro=1";
}

std::string plainReplyText(const std::string &reply) {
    std::string text;
    const std::size_t length = reply.size() < kUpdateReplyCap ? reply.size() : kUpdateReplyCap;
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(reply[i]);
        if (c == '\n' || c == '\t' || (c >= 0x20 && c < 0x7F)) {
            text.push_back(static_cast<char>(c));
        } else if (c >= 0xA0) {  // Latin-1 letters and signs as UTF-8
            // 0xE9 becomes 0xC3 0xA9: c >> 6 is 3 and c & 0x3F is 0x29. The text can thus grow to
            // twice the reply bytes read.
            text.push_back(static_cast<char>(0xC0 | (c >> 6)));
            text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
        // C0 controls, DEL and the C1 controls 0x80-0x9F are dropped.
    }
    return text;
}

UpdateEndpoint &updateEndpoint() {
    static UpdateEndpoint endpoint{FV_UPDATE_URL, 5000};
    return endpoint;
}
