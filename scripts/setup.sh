#!/usr/bin/env bash
# Installs, with apt-get, whatever the build and the tests need and this machine lacks.
# Safe to run again: packages already present are left alone and apt-get is not called.
set -euo pipefail

packages=(
  g++ cmake make pkg-config
  lzma-dev              # LZMA SDK C sources under /usr/include/lzma (encoder and decoder)
  liblzma-dev           # independent raw LZMA1 decoder/encoder, used by the tests
  libgtest-dev
  clang libclang-rt-14-dev   # libFuzzer with AddressSanitizer and UBSan
  qt6-base-dev qt6-svg-dev qt6-webengine-dev
  qt6-translations-l10n # Qt's own texts (choosers, message-box buttons) in Chinese
  fonts-wqy-microhei    # a CJK font for the Chinese texts of the windows
  xvfb xauth
  dbus-daemon           # a private session bus for the tests of the desktop file manager call
  shared-mime-info desktop-file-utils
  libglib2.0-bin        # gio: the tests open a .zub file the way a file manager does
  xdg-utils libfile-mimeinfo-perl   # xdg-open without a desktop session, and the file types it reads
  dpkg-dev file         # the Debian package: cpack's DEB generator with dpkg-shlibdeps
  lintian appstream     # checks of the package and its AppStream metadata
  man-db bash-completion   # the manual pages and the completion of zub, as installed
  python3               # the test of the GNOME Files extension (with a stand-in for Nautilus)
  g++-mingw-w64-x86-64-posix googletest   # the Windows build of the engines and zub.exe (x86_64-w64-mingw32-g++-posix)
  wine wine64           # runs the Windows tests and zub.exe
  fonts-wine            # Wine's own fonts: Marlett draws the window frames' buttons in the window tests
  xdotool               # the window tests wait for a Windows program's window on their Xvfb
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
