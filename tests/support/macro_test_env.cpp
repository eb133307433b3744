/*
 * The engine is reset before the doubles go in and again after they come out, mirroring the setup.
 */
#include "tests/support/macro_test_env.h"

#include <cstdlib>
#include <ctime>

MacroFixtureScope::MacroFixtureScope() {
  setenv("TZ", "UTC", 1);
  tzset();
  macroResetState();
  macroSetEnvironment(env);
  macroSetImageFieldReader(reader);
}

MacroFixtureScope::~MacroFixtureScope() {
  macroSetEnvironment(nullptr);
  macroSetImageFieldReader(nullptr);
  macroResetState();
}
