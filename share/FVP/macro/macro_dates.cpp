#include "share/FVP/macro/macro_dates.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <ctime>

namespace {

constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
constexpr const char* kWeekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};
constexpr const char* kUnrepresentable = "00000000_000000";

// Normalises `tm` through the local calendar. False when the result is not a
// year between 1 and 9999 (the stamp has four digits for the year).
bool normaliseLocal(std::tm& tm) {
  tm.tm_isdst = -1;
  const std::tm before = tm;
  const std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) {
    // -1 is also one valid second; only a failed conversion leaves tm as it was.
    const bool untouched = tm.tm_year == before.tm_year && tm.tm_mon == before.tm_mon &&
                           tm.tm_mday == before.tm_mday && tm.tm_wday == before.tm_wday;
    if (untouched) return false;
  }
  const long long year = static_cast<long long>(tm.tm_year) + 1900;
  return year >= 1 && year <= 9999 && tm.tm_mon >= 0 && tm.tm_mon < 12 && tm.tm_wday >= 0 &&
         tm.tm_wday < 7;
}

std::string stampOf(const std::tm& tm) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d_%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

// Parses "%Y%m%d_%H%M%S" into a cleared calendar time; false when it does not.
bool parseStamp(const std::string& stamp, std::tm& tm) {
  tm = std::tm{};
  return strptime(stamp.c_str(), "%Y%m%d_%H%M%S", &tm) != nullptr;
}

// One "%d" of scanf: optional white space, optional sign, digits. Values are
// clamped so that arithmetic on them cannot overflow.
bool scanInt(const char*& p, int& value) {
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  long long v = 0;
  while (std::isdigit(static_cast<unsigned char>(*p))) {
    if (v < 100000000) v = v * 10 + (*p - '0');
    ++p;
  }
  value = static_cast<int>(negative ? -v : v);
  return true;
}

// The Exif date's six numbers as "%d:%d:%d %d:%d:%d" reads them.
bool scanExifDate(const std::string& text, int (&n)[6]) {
  const char* p = text.c_str();
  for (int i = 0; i < 6; ++i) {
    if (i == 3) {
      while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    } else if (i > 0) {
      if (*p != ':') return false;
      ++p;
    }
    if (!scanInt(p, n[i])) return false;
  }
  return true;
}

// A date-time text already in the stamp form, "YYYYMMDD_hhmmss" exactly (a
// Sigma X3F's capture time is collected so), as its six numbers.
bool scanStamp(const std::string& text, int (&n)[6]) {
  if (text.size() != 15 || text[8] != '_') return false;
  static constexpr size_t kStart[6] = {0, 4, 6, 9, 11, 13};
  static constexpr size_t kDigits[6] = {4, 2, 2, 2, 2, 2};
  for (int i = 0; i < 6; ++i) {
    n[i] = 0;
    for (size_t k = kStart[i]; k < kStart[i] + kDigits[i]; ++k) {
      if (!std::isdigit(static_cast<unsigned char>(text[k]))) return false;
      n[i] = n[i] * 10 + (text[k] - '0');
    }
  }
  return true;
}

}  // namespace

std::string monthNameOf(const std::string& stamp) {
  std::tm tm;
  if (!parseStamp(stamp, tm) || !normaliseLocal(tm)) return "September";
  return kMonths[tm.tm_mon];
}

std::string weekdayNameOf(const std::string& stamp) {
  std::tm tm;
  if (!parseStamp(stamp, tm) || !normaliseLocal(tm)) return "Thursday";
  return kWeekdays[tm.tm_wday];
}

std::string currentStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  if (localtime_r(&now, &tm) == nullptr) return kUnrepresentable;
  return stampOf(tm);
}

bool formatExifDate(const std::string& exifText, DateForm form, std::string& out) {
  int n[6];
  if (!scanExifDate(exifText, n) && !scanStamp(exifText, n)) return false;
  std::tm tm{};
  tm.tm_year = n[0] - 1900;
  tm.tm_mon = n[1] - 1;
  tm.tm_mday = n[2];
  tm.tm_hour = n[3];
  tm.tm_min = n[4];
  tm.tm_sec = n[5];
  if (!normaliseLocal(tm)) {
    out = kUnrepresentable;
    return true;
  }
  switch (form) {
    case DateForm::Stamp: out = stampOf(tm); break;
    case DateForm::Month: out = kMonths[tm.tm_mon]; break;
    case DateForm::Weekday: out = kWeekdays[tm.tm_wday]; break;
  }
  return true;
}
