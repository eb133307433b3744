/*
 * Converts between text and numbers or UTC seconds without consulting the locale or the time zone.
 * The parsers report failure through their result and write their output only on success. Both
 * time parsers take fixed-position fields through digits(), check their ranges and leave the
 * calendar arithmetic to utcSeconds(); formatUtc() goes the other way for isoUtc() and clockUtc().
 */
#include "share/FVP/gps/gpxnum.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>

namespace gpxnum {

bool parseDouble(std::string_view text, double* value, bool allowTrailing) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
    // from_chars takes a "-" but no "+", so the plus is skipped here; a second sign is refused, or
    // "+-5" would read as -5.
    if (i < text.size() && text[i] == '+') {
        ++i;
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) return false;
    }
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    double v = 0;
    // The fixed format knows no exponent: "1e5" stops at the "e", which fails unless trailing text
    // is allowed, and then gives 1.
    auto [end, ec] = std::from_chars(first, last, v, std::chars_format::fixed);
    if (ec != std::errc() || end == first) return false;
    // Blanks after the number pass in either mode.
    if (!allowTrailing) {
        for (const char* p = end; p < last; ++p)
            if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return false;
    }
    // from_chars also reads "inf" and "nan".
    if (!std::isfinite(v)) return false;
    *value = v;
    return true;
}

bool parseFloat(std::string_view text, float* value, bool allowTrailing) {
    double d = 0;
    // A value a float cannot hold would be kept as infinity.
    if (!parseDouble(text, &d, allowTrailing) || std::fabs(d) > std::numeric_limits<float>::max()) return false;
    *value = static_cast<float>(d);
    return true;
}

std::string fixed(double value, int decimals) {
    // The largest double has 309 digits before the point; with sign, point and 6 decimals that
    // makes 317 characters. A result that does not fit comes back as "nan".
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (ec != std::errc()) return "nan";
    return std::string(buf, end);
}

// Years are counted from March, which puts the leap day at the end of the year. Ranges are the
// caller's to check; a second of 60 runs on into the next minute.
std::int64_t utcSeconds(int year, int month, int day, int hour, int minute, int second) {
    // Days from civil (proleptic Gregorian), independent of TZ and of timegm's range.
    std::int64_t y = year - (month <= 2 ? 1 : 0);
    // Division truncates towards zero, so negative years are lowered first: year -1 falls in era
    // -1, not 0.
    std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    std::int64_t yoe = y - era * 400;
    std::int64_t mp = (month + 9) % 12;
    // Days since 1 March: April has mp 1, and (153 + 2) / 5 gives the 31 days of March.
    std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
    std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days. For 1970-01-01, era 4 gives 584388 and doe is 135080,
    // together 719468, so days is 0.
    std::int64_t days = era * 146097 + doe - 719468;
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

static std::string formatUtc(std::int64_t seconds, const char* format) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // Fails when the year does not fit the fields of tm.
    if (!gmtime_r(&t, &tm)) return "?";
    char buf[64];
    std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

std::string isoUtc(std::int64_t seconds) { return formatUtc(seconds, "%Y-%m-%dT%H:%M:%S"); }
std::string clockUtc(std::int64_t seconds) { return formatUtc(seconds, "%H:%M:%S"); }

// Text after the counted digits is not looked at, so callers check separators and length
// themselves.
bool digits(std::string_view text, std::size_t count, int* value) {
    if (text.size() < count) return false;
    int v = 0;
    for (std::size_t i = 0; i < count; ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    *value = v;
    return true;
}

bool parseIsoTime(std::string_view s, std::int64_t* seconds) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    int year, month, day, hour, minute, second;
    // The length test comes first because the fixed positions after it rely on 19 characters being
    // there.
    if (s.size() < 19 || !digits(s, 4, &year) || s[4] != '-' || !digits(s.substr(5), 2, &month) || s[7] != '-' ||
        !digits(s.substr(8), 2, &day) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') ||
        !digits(s.substr(11), 2, &hour) || s[13] != ':' || !digits(s.substr(14), 2, &minute) || s[16] != ':' ||
        !digits(s.substr(17), 2, &second))
        return false;
    // Second 60 is let through for leap seconds.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return false;
    std::size_t i = 19;
    if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    }
    int offset = 0;
    if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
        ++i;
    } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        int sign = s[i] == '-' ? -1 : 1;
        int oh = 0, om = 0;
        std::string_view z = s.substr(i + 1);
        if (!digits(z, 2, &oh)) return false;
        // Counts the zone's characters after its sign: 5 for "05:30", 4 for "0530", 2 for "05",
        // where the minutes stay 0.
        std::size_t used = 2;
        if (z.size() > 2 && z[2] == ':') {
            if (!digits(z.substr(3), 2, &om)) return false;
            used = 5;
        } else if (digits(z.substr(2), 2, &om)) {
            used = 4;
        }
        if (oh > 23 || om > 59) return false;
        // Local time is ahead of UTC for "+", so the offset is subtracted below: 12:00:00+05:30
        // has offset 19800 and becomes 06:30:00 UTC.
        offset = sign * (oh * 3600 + om * 60);
        i += 1 + used;
    }
    // Whatever follows (the closing tag) is not part of the time.
    if (i < s.size() && s[i] != '<' && s[i] != ' ' && s[i] != '\t' && s[i] != '\r' && s[i] != '\n') return false;
    *seconds = utcSeconds(year, month, day, hour, minute, second) - offset;
    return true;
}

bool parseCaptureTime(const char* text, std::int64_t* seconds) {
    std::string_view s = text ? text : "";
    int y, mo, d, h, mi, se;
    // Null has become an empty text and fails the length test. "20240131_235959" has exactly 15
    // characters; unlike in parseIsoTime(), no blanks may surround it.
    if (s.size() != 15 || s[8] != '_' || !digits(s, 4, &y) || !digits(s.substr(4), 2, &mo) ||
        !digits(s.substr(6), 2, &d) || !digits(s.substr(9), 2, &h) || !digits(s.substr(11), 2, &mi) ||
        !digits(s.substr(13), 2, &se))
        return false;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 60) return false;
    *seconds = utcSeconds(y, mo, d, h, mi, se);
    return true;
}

}  // namespace gpxnum
