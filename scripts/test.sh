#!/usr/bin/env bash
# Builds everything (installing what is missing), fuzzes the archive reader for a bounded time, then
# runs every test (ctest's summary is the last thing printed).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
./scripts/fuzz.sh
ctest --test-dir build --output-on-failure -j "$(nproc)"
