// Date texts of the macro language: "%Y%m%d_%H%M%S" stamps, English month and
// weekday names, and the conversion of Exif dates ("YYYY:MM:DD hh:mm:ss").
#pragma once

#include <string>

enum class DateForm { Stamp, Month, Weekday };

// The full English month (weekday) name of a "%Y%m%d_%H%M%S" text, taken as
// local time; a text that does not parse gives "September" ("Thursday").
std::string monthNameOf(const std::string& stamp);
std::string weekdayNameOf(const std::string& stamp);

// The current local time as "%Y%m%d_%H%M%S".
std::string currentStamp();

// Reads an Exif date as six numbers "%d:%d:%d %d:%d:%d" (or a text already
// in the form "%Y%m%d_%H%M%S"), normalises it as a local wall-clock time and
// writes it in `form` into `out`. A date outside the years 1 to 9999 (such
// as the "0000:00:00 00:00:00" of cameras without a clock) gives
// "00000000_000000". False, `out` untouched, when the text is no date: fewer
// than six numbers are found, as in the blanks and colons Exif writes for an
// unknown date.
bool formatExifDate(const std::string& exifText, DateForm form, std::string& out);
