#!/bin/sh
# Packer.exe as a program under Wine (run by scripts/wine-display.sh with WINE, DISPLAY and WINEPREFIX):
# --help answers, an unknown option starts nothing and exits 2, and the window comes up on the display
# and closes when Windows asks it to (taskkill sends WM_CLOSE), ending the program with 0.
set -u
packer=$1
fail() { echo "FAIL: $*"; exit 1; }

help=$("$WINE" "$packer" --help 2>&1) || fail "--help exited with $?"
echo "$help" | grep -q "Usage: Packer" || fail "--help printed: $help"

"$WINE" "$packer" --each >/dev/null 2>&1
status=$?
[ $status -eq 2 ] || fail "an unknown option exited with $status, not 2"

"$WINE" "$packer" &
pid=$!
# xdotool waits for the window by its caption; only this test's Xvfb is searched.
timeout 120 xdotool search --sync --name "Zubri 压缩打包软件" >/dev/null || fail "the window did not come up"
"$WINE" taskkill /im Packer.exe >/dev/null 2>&1
wait $pid
status=$?
[ $status -eq 0 ] || fail "Packer.exe ended with $status after WM_CLOSE"
echo "Packer.exe: help, refused option, window shown and closed"
