#!/usr/bin/env bash
# Command 2: install what is missing, build with sanitizers, run every test.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps

jobs=$(nproc)
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen

# Debug build with AddressSanitizer and UndefinedBehaviorSanitizer: every test.
cmake -S . -B build/debug -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DFV_SANITIZE=address,undefined -DFV_WERROR=ON -DFV_BUILD_BENCH=OFF
cmake --build build/debug -j "$jobs"
ctest --test-dir build/debug --output-on-failure -j "$jobs" --timeout 600

# ThreadSanitizer build: the engine tests that start threads (suites named *ThreadTest).
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DFV_SANITIZE=thread -DFV_WERROR=ON -DFV_BUILD_BENCH=OFF -DFV_BUILD_APP=OFF
tsan_targets=()
for t in fv_util_tests fv_shell_tests fv_core_tests; do
  if cmake --build build/tsan --target help | grep -q "^$t:"; then tsan_targets+=("$t"); fi
done
if [ ${#tsan_targets[@]} -gt 0 ]; then
  cmake --build build/tsan -j "$jobs" --target "${tsan_targets[@]}"
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
    ctest --test-dir build/tsan --output-on-failure -j "$jobs" --timeout 600 -R 'ThreadTest' --no-tests=ignore
fi
