/*
 * Ties process-wide preset state to one object's lifetime: user defaults are opened before the
 * property store, and the destructor resets the store.
 */
#include "tests/support/preset_env.h"

#include "share/platform/userdefaults.h"
#include "share/util/ec.h"
#include "share/util/proper.h"

#include <gtest/gtest.h>

#include <unistd.h>

PresetEnvironment::PresetEnvironment() {
    restart();
    // A failure here is non-fatal, so the test body still runs.
    EXPECT_TRUE(PropInit(root().c_str()));
}

PresetEnvironment::~PresetEnvironment() {
    PropReset();
    ec_reset_for_tests();
}

bool PresetEnvironment::setExists(const std::string &category, const std::string &setname) const {
    return access(setPath(category, setname).c_str(), F_OK) == 0;
}

void PresetEnvironment::restart() const { reopenProcessUserDefaults(temp.file("defaults.conf")); }
