#!/usr/bin/env bash
# Command 1: install what is missing, build the Release tree, start the application.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DFV_BUILD_BENCH=OFF
cmake --build build/release -j "$(nproc)"

if [ -x build/release/app/ferrovalepro ]; then
  exec build/release/app/ferrovalepro "$@"
fi
echo "FerrovalePro engine built in build/release; the desktop application is not part of this build yet."
