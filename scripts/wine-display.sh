#!/bin/sh
# wine-display.sh: the X display and the Wine prefixes the Win32 window tests run in
# (cmake/Win32Programs.cmake). WINEPREFIX names the build's prefix; the window tests have two of their
# own beside it: WINEPREFIX-window at 100 % and WINEPREFIX-window-200 at 200 % (192 dots per inch), each
# with its own wineserver, so no program without a display ever starts their desktop.
#   start STATE WINE WINESERVER   starts an Xvfb of its own (display number in STATE/display), makes the
#                                 two prefixes when missing (kept in the build folder) and sets them up
#   stop STATE WINE WINESERVER    ends that Xvfb and the two prefixes' wineservers
#   run STATE SCALE WINE PROGRAM [ARG...]   runs the Windows PROGRAM on that display, at SCALE 100 or 200
#   script STATE SCALE WINE COMMAND [ARG...]   runs the Linux COMMAND with that display and prefix, and
#                                 WINE in its environment
# Both prefixes: the dialog fonts ("宋体", "MS Shell Dlg", ...) are replaced by the installed WenQuanYi
# font, so Chinese shows in the templates' font; Wine draws the frame and caption itself (there is no
# window manager), so a screenshot of a window shows them.
set -eu
action=$1 state=$2
shift 2
base=$WINEPREFIX

window_settings() {   # WINE DPI, with WINEPREFIX and DISPLAY set
  # Marlett (fonts-wine) draws the frame's buttons; this Wine does not look for it where Debian puts
  # it, but it does in the prefix's Fonts folder. Wine's other fonts stay out: its Tahoma, which has no
  # Chinese, would be taken for captions instead of the WenQuanYi replacement below.
  mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
  cp -n /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
  # One regedit for all settings (a Wine program starts slowly); its file is UTF-16 for the Chinese name.
  {
    printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n'
    for font in "宋体" "SimSun" "新宋体" "NSimSun" "MS Shell Dlg" "MS Shell Dlg 2" "Microsoft YaHei" "Microsoft YaHei UI" "Segoe UI" "Tahoma"; do
      printf '"%s"="WenQuanYi Micro Hei"\r\n' "$font"
    done
    printf '\r\n[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\r\n"Decorated"="N"\r\n'
    printf '\r\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n"LogPixels"=dword:%08x\r\n' "$2"
    printf '\r\n[HKEY_CURRENT_CONFIG\\Software\\Fonts]\r\n"LogPixels"=dword:%08x\r\n' "$2"
  } | iconv -f UTF-8 -t UTF-16 >"$WINEPREFIX/window-settings.reg"
  "$1" regedit /S "$(winepath_of "$WINEPREFIX/window-settings.reg")"
}

winepath_of() {   # a Linux path as Wine's drive Z: shows it
  printf 'Z:%s' "$1" | tr / '\\'
}

prefix_of() {   # SCALE
  if [ "$1" = 200 ]; then echo "$base-window-200"; else echo "$base-window"; fi
}

case $action in
start)
  wine=$1 wineserver=$2
  mkdir -p "$state"
  log="$state/log"
  : >"$log"
  # Whatever step fails (the wineserver calls under set -e included), the caller sees its log.
  trap 'status=$?; [ $status -eq 0 ] || cat "$log"; exit $status' EXIT
  if [ -f "$state/xvfb.pid" ]; then kill "$(cat "$state/xvfb.pid")" 2>/dev/null || true; fi
  rm -f "$state/display" "$state/xvfb.pid"
  # Xvfb picks a free display and writes its number to descriptor 3; it outlives this script.
  Xvfb -displayfd 3 -screen 0 1366x768x24 -nolisten tcp 3>"$state/display" </dev/null >>"$log" 2>&1 &
  echo $! >"$state/xvfb.pid"
  tries=0
  until [ -s "$state/display" ]; do
    tries=$((tries + 1))
    if [ $tries -gt 300 ] || ! kill -0 "$(cat "$state/xvfb.pid")" 2>/dev/null; then exit 1; fi
    sleep 0.1
  done
  # Wine's desktop process, started by the first program of a prefix, keeps the display it was started
  # with: every program of these prefixes runs on this display.
  DISPLAY=:$(cat "$state/display")
  export DISPLAY
  for scale in 100 200; do
    WINEPREFIX=$(prefix_of $scale)
    export WINEPREFIX
    mkdir -p "$WINEPREFIX"
    "$wineserver" -k >/dev/null 2>&1 || true
    "$wineserver" -w
    # Kept between the tests; should "stop" never come, it ends a minute after the last program.
    "$wineserver" -p60 </dev/null >>"$log" 2>&1
    if [ ! -f "$WINEPREFIX/system.reg" ]; then "$wine" wineboot --init </dev/null >>"$log" 2>&1 || true; fi
    dpi=96
    [ $scale = 200 ] && dpi=192
    if ! window_settings "$wine" $dpi >>"$log" 2>&1; then exit 1; fi
  done
  ;;
stop)
  wineserver=$2
  if [ -f "$state/xvfb.pid" ]; then kill "$(cat "$state/xvfb.pid")" 2>/dev/null || true; fi
  rm -f "$state/display" "$state/xvfb.pid"
  for scale in 100 200; do
    WINEPREFIX=$(prefix_of $scale) "$wineserver" -k >/dev/null 2>&1 || true
  done
  ;;
run)
  scale=$1 wine=$2
  shift 2
  DISPLAY=:$(cat "$state/display")
  WINEPREFIX=$(prefix_of "$scale")
  export DISPLAY WINEPREFIX
  exec "$wine" "$@"
  ;;
script)
  scale=$1 WINE=$2
  shift 2
  DISPLAY=:$(cat "$state/display")
  WINEPREFIX=$(prefix_of "$scale")
  export DISPLAY WINEPREFIX WINE
  exec "$@"
  ;;
esac
