// Small checks on texts the tests look into (logs, listings, file contents).
#pragma once

#include <string>

namespace fvtest {

// True when `part` occurs anywhere in `text`.
inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace fvtest
