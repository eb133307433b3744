#!/usr/bin/env bash
# Command 1: install what is missing, build the Release tree, start the application.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DFV_BUILD_BENCH=OFF
cmake --build build/release -j "$(nproc)"

program="$PWD/build/release/app/ferrovalepro"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "FerrovalePro needs a desktop session: neither DISPLAY nor WAYLAND_DISPLAY is set." >&2
  echo "Built program: $program" >&2
  exit 1
fi
exec "$program" "$@"
