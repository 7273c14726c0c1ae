#!/usr/bin/env bash
# Builds the Debian package from build/, checks it (lintian, desktop-file-validate, appstreamcli), installs
# it into this system with apt-get, checks the installed system, has the installed Remover remove it,
# purges it and checks that /usr and /etc hold the same files as before.
#
# This installs into the real system: it runs as root only (or through sudo without a password), refuses
# to run when a zubri package is installed already (it would replace and purge it), and purges what it
# installed on every way out, also when a check fails.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

if [[ $(id -u) -ne 0 ]]; then
    if sudo -n true 2>/dev/null; then exec sudo -n --preserve-env=CI "$0" "$@"; fi
    echo "package-test: skipped (needs root or password-less sudo: it installs the package into this system)"
    exit 0
fi
if dpkg-query -W -f='${Status}' zubri 2>/dev/null | grep -q installed; then
    echo "package-test: a zubri package is installed here; remove it first (apt-get purge zubri)" >&2
    exit 1
fi

# True while dpkg knows any state of the package (installed, or removed with its configuration left).
package_known() { dpkg-query -W -f='${Status}\n' zubri 2>/dev/null | grep -q -v -E 'not-installed|^$'; }
purge() { package_known || return 0; DEBIAN_FRONTEND=noninteractive apt-get purge -y zubri; }

work=$(mktemp -d)
installed=0
started=()
cleanup() {
    local pid
    for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
    if ((installed)); then purge > "$work/purge-on-exit.log" 2>&1 || cat "$work/purge-on-exit.log"; fi
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
check() {   # check DESCRIPTION COMMAND...: runs the command, counts a failure
    local what=$1; shift
    if "$@" > "$work/check.log" 2>&1; then
        echo "  ok    $what"
    else
        echo "  FAIL  $what"; sed 's/^/        /' "$work/check.log"; failures=$((failures + 1))
    fi
}

echo "== building the package"
rm -rf build/package
cpack --config build/CPackConfig.cmake -B build/package > "$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
deb=$(ls build/package/zubri_*_amd64.deb)
echo "  $deb"
dpkg-deb -x "$deb" "$work/contents"

echo "== checking the package"
lintian_run() {
    lintian --allow-root --fail-on error --display-level '>=warning' "$deb"
}
check "lintian reports no error" lintian_run
sed 's/^/        /' "$work/check.log"
check "desktop-file-validate" desktop-file-validate "$work"/contents/usr/share/applications/*.desktop
check "appstreamcli validate" appstreamcli validate --no-net "$work"/contents/usr/share/metainfo/*.xml
depends=$(dpkg-deb -f "$deb" Depends)
echo "  Depends: $depends"
for library in libqt6widgets6 libqt6webenginewidgets6 libqt6svg6 qt6-translations-l10n; do
    check "depends on $library" grep -q "$library" <<< "$depends"
done

list_system() {
    find /usr /etc -xdev \( -path /usr/share/mime -o -path /usr/lib/python3 \) -prune -o -print 2>/dev/null | sort
    find /usr/share/mime -xdev -mindepth 2 -print 2>/dev/null | sort
}
list_system > "$work/before.txt"

echo "== installing"
installed=1
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$root/$deb" > "$work/install.log" 2>&1 ||
    { cat "$work/install.log"; exit 1; }
check "dpkg says installed" dpkg-query -W zubri

echo "== checking the installed system"
home=$work/home
mkdir -p "$home" "$work/runtime"
chmod 700 "$work/runtime"
as_user=(env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$work/runtime" LANG=C.UTF-8 DISPLAY=:0
         QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 ZUBRI_PACKAGE_TEST="$$")
for program in Packer Unpacker Remover zub; do
    check "/usr/lib/zubri/$program: every library found" bash -c "! ldd /usr/lib/zubri/$program | grep -q 'not found'"
done
check "zub on the PATH" bash -c 'command -v zub && zub --version'
check "gg.htm beside the Unpacker" test -f /usr/lib/zubri/gg.htm
check "Packer --help" "${as_user[@]}" /usr/lib/zubri/Packer --help
check "Unpacker --help" "${as_user[@]}" /usr/lib/zubri/Unpacker --help
# The Packer's window starts and stays until it is closed.
"${as_user[@]}" /usr/lib/zubri/Packer > "$work/packer.log" 2>&1 &
packer=$!
started+=("$packer")
check "the Remover starts and keeps (301)" "${as_user[@]}" ZUBRI_REMOVER_PRESS=301 /usr/lib/zubri/Remover
check "xdg-mime: the Unpacker is the default for .zub" \
    bash -c "[[ \$(${as_user[*]} xdg-mime query default application/x-zub) == example.zubri.Unpacker.desktop ]]"
check "the MIME database knows .zub" grep -q 'application/x-zub' /usr/share/mime/globs2
check "man -w zub" bash -c '[[ $(man -w zub) == /usr/share/man/man1/zub.1.gz ]]'
check "man -w Unpacker" man -w Unpacker
check "bash completion loads" bash -c \
    'source /usr/share/bash-completion/bash_completion; __load_completion zub; [[ $(complete -p zub) == "complete -F _zub zub" ]]'
for action in kio/servicemenus/zubri-extract.desktop nemo/actions/zubri-compress.nemo_action \
              file-manager/actions/zubri-extract-to-new-folder.desktop; do
    check "action $action" grep -q '^Exec=/usr/lib/zubri/' "/usr/share/$action"
done

# gio opens a .zub file with its default application: the Unpacker of /usr/lib/zubri extracts it.
mkdir -p "$work/files/src"
echo "你好" > "$work/files/src/hello.txt"
zub pack -o "$work/files/hello.zub" "$work/files/src/hello.txt" > /dev/null
"${as_user[@]}" gio open "$work/files/hello.zub" > "$work/gio.log" 2>&1 &
started+=("$!")
unpacker_started() {
    local pid
    for pid in $(pgrep -f /usr/lib/zubri/Unpacker || true); do
        [[ $(readlink "/proc/$pid/exe") == /usr/lib/zubri/Unpacker ]] &&
            tr '\0' '\n' < "/proc/$pid/environ" 2>/dev/null | grep -qx "ZUBRI_PACKAGE_TEST=$$" &&
            { started+=("$pid"); return 0; }
    done
    return 1
}
wait_for() {   # wait_for COMMAND...: until it succeeds, at most two minutes
    local tries
    for ((tries = 0; tries < 1200; tries++)); do "$@" && return 0; sleep 0.1; done
    return 1
}
check "gio open starts /usr/lib/zubri/Unpacker" wait_for unpacker_started
check "... which extracts the archive beside itself" wait_for test -f "$work/files/hello.txt"
check "the Packer window is still open" kill -0 "$packer"
for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
started=()

echo "== removing with the installed Remover (as root it runs apt-get itself)"
check "Remover 302 removes the package" "${as_user[@]}" ZUBRI_REMOVER_PRESS=302 /usr/lib/zubri/Remover
sed 's/^/        /' "$work/check.log"
check "the package is removed" bash -c "! dpkg-query -W -f='\${Status}' zubri 2>/dev/null | grep -q ' installed'"

echo "== purging"
purge > "$work/purge.log" 2>&1 || { cat "$work/purge.log"; exit 1; }
installed=0
list_system > "$work/after.txt"
# The caches the triggers rewrite may be new, but never name Zubri. Qt WebEngine's helper process, run as
# root as it is here, makes an empty locales folder beside itself in Qt's libexec (whether it gets that far
# before the Unpacker is stopped varies from run to run); that folder is Qt's, not the package's.
check "/usr and /etc hold the same files as before" bash -c "diff '$work/before.txt' '$work/after.txt' |
    grep -v -E '^> (/usr/share/applications/mimeinfo.cache|/usr/share/icons/hicolor/icon-theme.cache|/usr/lib/qt6/libexec/locales)$' |
    grep -E '^[<>]' && exit 1 || exit 0"
check "no cache names Zubri" bash -c '! grep -l -r -i -E "zubri|x-zub" /usr/share/applications /usr/share/mime /usr/share/icons/hicolor/icon-theme.cache 2>/dev/null'

if ((failures)); then
    echo "package-test: $failures check(s) failed"
    exit 1
fi
echo "package-test: all checks passed"
