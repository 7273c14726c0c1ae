#!/usr/bin/env bash
# Builds everything (installing what is missing), runs every test, then fuzzes the archive reader.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
ctest --test-dir build --output-on-failure -j "$(nproc)"
./scripts/fuzz.sh
