#!/bin/sh
# wine-server.sh start|stop WINE WINESERVER: with WINEPREFIX set, "start" leaves one wineserver running
# until "stop" ends it, so the tests in between share it, and makes the prefix when it is missing.
# The server and the programs Wine keeps in the background outlive this script: their output goes to
# a log beside the prefix, never to the caller's pipes (CTest would wait for them to close).
set -eu
action=$1 wine=$2 wineserver=$3
log="$WINEPREFIX.log"
case $action in
start)
  "$wineserver" -k >/dev/null 2>&1 || true
  "$wineserver" -w
  mkdir -p "$WINEPREFIX"
  : >"$log"
  # Whatever step fails (the wineserver calls under set -e included), the caller sees its log.
  trap 'status=$?; [ $status -eq 0 ] || cat "$log"; exit $status' EXIT
  # Kept between the tests; should "stop" never come (an interrupted run), it ends a minute after the
  # last Windows program.
  "$wineserver" -p60 </dev/null >>"$log" 2>&1
  # A 64-bit-only Wine complains about the 32-bit half of the prefix it makes (and fails); the prefix is
  # sound when a program runs in it.
  "$wine" wineboot --init </dev/null >>"$log" 2>&1 || true
  "$wine" cmd /c exit 0 </dev/null >>"$log" 2>&1
  ;;
stop)
  "$wineserver" -k >/dev/null 2>&1 || true
  "$wineserver" -w
  ;;
esac
