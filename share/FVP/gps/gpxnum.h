// Locale-free number and time helpers of the GPS code. Numbers from track
// logs are always written with a decimal point, whatever the user's locale,
// and the numbers handed to ExifTool must be written the same way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gpxnum {

// Parses a decimal number that fills `text` after leading blanks are skipped;
// trailing text is allowed only when `allowTrailing`. An optional "+" sign
// is accepted. False when no number is there (for a float, also when the
// number is beyond what a float holds).
bool parseDouble(std::string_view text, double* value, bool allowTrailing = false);
bool parseFloat(std::string_view text, float* value, bool allowTrailing = false);

// printf's "%.Nf" in the "C" locale.
std::string fixed(double value, int decimals);

// Seconds since 1970 for a calendar time read as UTC.
std::int64_t utcSeconds(int year, int month, int day, int hour, int minute, int second);

// "%Y-%m-%dT%H:%M:%S" of a time as UTC fields.
std::string isoUtc(std::int64_t seconds);
// "%H:%M:%S" of a time as UTC fields.
std::string clockUtc(std::int64_t seconds);

// A GPX time: "YYYY-MM-DDThh:mm:ss", an optional fraction (ignored), then an
// optional zone "Z", "+hh:mm", "-hh:mm", "+hhmm" or "+hh"; without a zone the
// time is UTC. False when the text is not such a time.
bool parseIsoTime(std::string_view text, std::int64_t* seconds);

// Exactly `count` digits at `text` as a number; false otherwise.
bool digits(std::string_view text, std::size_t count, int* value);

// A capture time "%Y%m%d_%H%M%S" (the macro engine's Exif date) as seconds
// since 1970, read as UTC. False for null or any other text.
bool parseCaptureTime(const char* text, std::int64_t* seconds);

}  // namespace gpxnum
