/*
 * Gives macro tests a scratch folder removed on destruction and a scope that installs UTC and the
 * fixture's macro hooks.
 */
#include "tests/FVP/macro_test_env.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "fvmacro-XXXXXX").string();
  // mkdtemp rewrites the pattern in place; on failure path_ stays empty and nothing is removed.
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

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
