// The picture comparison's verdict as a word, for test failures and bench
// tables that show verdicts side by side.
#pragma once

#include "share/FVP/ingest/image_data_match.h"

namespace fvtest {

inline const char* matchName(ImageDataMatch match) {
    switch (match) {
    case ImageDataMatch::Same:
        return "same";
    case ImageDataMatch::Different:
        return "different";
    case ImageDataMatch::Uncomparable:
        return "uncomparable";
    }
    return "?";
}

}  // namespace fvtest
