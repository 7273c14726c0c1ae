#!/usr/bin/env bash
# Builds everything (installing what is missing), cross-builds the Windows programs and runs their tests
# under Wine, fuzzes the archive reader for a bounded time, builds the Debian package and tries it on
# this system (as root only: scripts/package-test.sh), then runs every Linux test (ctest's summary is the
# last thing printed).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
./scripts/build-win.sh
windows_status=0
ctest --test-dir build-win --output-on-failure -j "$(nproc)" || windows_status=$?
./scripts/fuzz.sh
package_status=0
./scripts/package-test.sh || package_status=$?
ctest --test-dir build --output-on-failure -j "$(nproc)"
if ((windows_status)); then echo "the Windows tests under Wine failed (see above)"; exit "$windows_status"; fi
if ((package_status)); then echo "scripts/package-test.sh failed (see above)"; exit "$package_status"; fi
