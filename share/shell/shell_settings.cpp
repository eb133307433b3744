// Settings: the user-defaults file, opened before the first read.

#include "share/shell/shell.h"

#include "share/platform/userdefaults.h"
#include "share/util/strutil.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

void getGlobalPropStr(const char *key, char *buffer, int size)
{
    if (buffer == nullptr || size <= 0) {
        return;
    }
    std::string value;
    if (key != nullptr) {
        value = processUserDefaults().get(key).value_or(std::string());
    }
    strcpymaxUtf8(buffer, value.c_str(), static_cast<size_t>(size));
}

void setGlobalPropStr(const char *key, const char *value)
{
    if (key == nullptr) {
        return;
    }
    if (value == nullptr) {
        processUserDefaults().remove(key);
    } else {
        processUserDefaults().set(key, value);
    }
}

// An integer read of a stored text: its leading decimal number, 0 when none.
static int integerOf(const std::string &text)
{
    errno = 0;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    // Where long is wider than int, a plain cast could change the number: "3000000000" is held at
    // INT_MAX instead.
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

int getGlobalPropInt(const char *key)
{
    if (key == nullptr) {
        return 1;
    }
    const auto value = processUserDefaults().get(key);
    // Only an absent key gives 1. A stored text without a leading number gives 0, so "" and "abc"
    // read as 0 and "12px" as 12.
    return value ? integerOf(*value) : 1;
}

void setGlobalPropInt(const char *key, int value)
{
    if (key == nullptr) {
        return;
    }
    processUserDefaults().set(key, std::to_string(value));
}

bool getGlobalPropBool(const char *key, bool defaultValue)
{
    if (key == nullptr) {
        return defaultValue;
    }
    const auto value = processUserDefaults().get(key);
    // Absence is settled before the text is looked at, so a stored "0" or "" turns a flag off even
    // when its default is true.
    if (!value) {
        return defaultValue;
    }
    // These spellings match exactly; other texts go by their leading number, so "2" is true and
    // "no" is false.
    if (*value == "true" || *value == "YES" || *value == "yes") {
        return true;
    }
    return integerOf(*value) != 0;
}
