#!/bin/sh
# Packer.exe as a program under Wine (run by scripts/wine-display.sh with WINE, DISPLAY and WINEPREFIX):
# --help answers, an unknown option starts nothing and exits 2, and the window comes up on the display
# and closes when Windows asks it to (taskkill sends WM_CLOSE), ending the program with 0.
set -u
packer=$1
fail() { echo "FAIL: $*"; exit 1; }

# Wine itself now and then fails to start a program, ending at once with status 1 before any of the
# program runs: a start whose status is not the expected one is tried again, up to three times, saying
# what the failed one printed.
run_expecting() {   # STATUS ARG...: sets output and status of the last try
  expected=$1
  shift
  for try in 1 2 3; do
    output=$(timeout 120 "$WINE" "$packer" "$@" 2>&1)
    status=$?
    [ $status -eq "$expected" ] && return 0
    [ $try -lt 3 ] && echo "Packer.exe $* ended with $status (try $try), printing: $output"
  done
  return 1
}

run_expecting 0 --help || fail "--help exited with $status, printing: $output"
echo "$output" | grep -q "Usage: Packer" || fail "--help printed: $output"

run_expecting 2 --each || fail "an unknown option exited with $status, not 2, printing: $output"

"$WINE" "$packer" &
pid=$!
# xdotool waits for the window by its caption; only this test's Xvfb is searched.
timeout 120 xdotool search --sync --onlyvisible --name "Zubri 压缩打包软件" >/dev/null || fail "the window did not come up"
# Asked until the program has ended: a WM_CLOSE that comes while the window is still being set up may
# find no window to close.
asked=0
while kill -0 $pid 2>/dev/null; do
  [ $asked -lt 30 ] || fail "Packer.exe did not close on WM_CLOSE"
  timeout 60 "$WINE" taskkill /im Packer.exe >/dev/null 2>&1
  asked=$((asked + 1))
  kill -0 $pid 2>/dev/null && sleep 1
done
wait $pid
status=$?
[ $status -eq 0 ] || fail "Packer.exe ended with $status after WM_CLOSE"
echo "Packer.exe: help, refused option, window shown and closed (asked $asked times)"
