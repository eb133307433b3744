// Catalog cells, file paths and reports are bytes; the windows show them as
// UTF-8, taking bytes that are not UTF-8 as Latin-1, never dropping a text.
#pragma once

#include <QString>

#include <cstring>
#include <string>

#include "share/util/strutil.h"

inline QString shownText(const char *bytes) {
    if (bytes == nullptr) return QString();
    return QString::fromStdString(utf8OrLatin1(bytes, std::strlen(bytes)));
}

inline QString shownText(const std::string &bytes) { return QString::fromStdString(utf8OrLatin1(bytes)); }
