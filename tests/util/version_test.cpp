/*
 * Compares the reported version with the macro.
 */
#include "share/util/version.h"

#include <gtest/gtest.h>

#include <cstring>

// The length check catches both being empty.
TEST(Version, IsTheBuildVersion) { EXPECT_STREQ(fv_version(), FV_VERSION); EXPECT_GT(std::strlen(fv_version()), 0u); }
