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
passed=0; failed=0
# Runs ctest, keeping its output, and adds its counts to the totals printed at the end.
run_ctest() {
  local log status=0
  log=$(mktemp)
  ctest "$@" 2>&1 | tee "$log" || status=$?
  local line
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [ -n "$line" ]; then
    local f t
    f=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    t=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
    passed=$((passed + t - f)); failed=$((failed + f))
  fi
  rm -f "$log"
  return $status
}

status=0
run_ctest --test-dir build/debug --output-on-failure -j "$jobs" --timeout 600 || status=1

# libFuzzer targets (clang, ASan/UBSan): replay each target's seed corpus
# through it once, so a parser change that breaks on a seed fails here. No
# fuzzing is done in this run.
if command -v clang++ >/dev/null 2>&1 && [ -f fuzz/CMakeLists.txt ]; then
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DFV_SANITIZE=address,undefined -DFV_BUILD_FUZZ=ON -DFV_BUILD_APP=OFF -DFV_BUILD_BENCH=OFF \
    -DBUILD_TESTING=OFF
  cmake --build build/fuzz -j "$jobs" --target fuzz_all
  for target in build/fuzz/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    seeds="fuzz/corpus/$name"
    [ -d "$seeds" ] || continue
    if "$target" "$seeds"/* >"build/fuzz/$name.replay.log" 2>&1; then
      echo "fuzz replay $name: passed"
    else
      echo "fuzz replay $name: FAILED"
      tail -n 40 "build/fuzz/$name.replay.log"
      status=1
    fi
  done
fi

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
    run_ctest --test-dir build/tsan --output-on-failure -j "$jobs" --timeout 600 -R 'ThreadTest' --no-tests=ignore || status=1
fi

echo "test.sh: $passed passed, $failed failed"
exit $status
