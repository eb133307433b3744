// A deep copy of a property set, so that an editor can put its preset back
// exactly as it was when the editor opened.
#pragma once

#include "share/util/proper.h"

#include <memory>

inline PropSetPtr copyPropSet(const PROPSET *set) {
    if (set == nullptr) return nullptr;
    auto copy = std::make_unique<PROPSET>();
    copy->dirty = set->dirty;
    copy->category = set->category;
    copy->setname = set->setname;
    for (const auto &prop : set->props) {
        auto propCopy = std::make_unique<PROP>();
        propCopy->propname = prop->propname;
        for (const auto &value : prop->values) propCopy->values.push_back(std::make_unique<PROPVAL>(*value));
        copy->props.push_back(std::move(propCopy));
    }
    return copy;
}
