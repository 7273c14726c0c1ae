#!/usr/bin/env bash
# Installs what is missing, then cross-builds the Windows programs and their tests with MinGW-w64 into
# build-win/ (zub.exe in build-win/bin). `ctest --test-dir build-win` runs the tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/MinGW-w64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build build-win -j "$(nproc)"
