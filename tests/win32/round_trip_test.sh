#!/bin/bash
# round_trip_test.sh LINUX_ZUB ZUB_EXE WINE: zub.exe under Wine against the Linux zub. The same inputs
# packed on both give byte-identical archives; each extracts the other's archive to the same files and
# names (Chinese, a GBK second byte 5C, characters only GB18030 holds); names Windows does not allow are passed
# over on Windows only; hostile names are passed over on both with the same exit status; a pack killed
# half-way leaves nothing and keeps the archive it was replacing; what zub.exe writes is not hidden;
# drive-relative paths ("Z:name") lie in the current folder. Exit 77 (skipped) without a Linux zub.
set -u
linux_zub=$1 win_zub=$2 wine=$3
if [ ! -x "$linux_zub" ]; then
  echo "no Linux zub at $linux_zub (scripts/build.sh makes it): skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
# Runs a zub in a folder; prints nothing, leaves the exit status in $status.
in_folder() { local folder=$1; shift; (cd "$folder" && "$@") >"$work/out" 2>"$work/err"; status=$?; }
linux() { in_folder "$1" "$linux_zub" "${@:2}"; }
windows() { in_folder "$1" "$wine" "$win_zub" "${@:2}"; }
expect_status() { [ "$status" -eq "$1" ] || fail "$2: exit status $status, expected $1: $(cat "$work/err")"; }
# The files and folders below a folder that Windows shows as hidden, as attrib lists them.
hidden_below() { "$wine" cmd /c attrib /s /d "Z:${1//\//\\}\\*" </dev/null | tr -d '\r' | awk 'substr($0, 1, 13) ~ /H/'; }

# --- The same inputs, in the order given --------------------------------------------------------
tree=$work/tree
mkdir -p "$tree/子目录"
printf 'hello\n' >"$tree/a.txt"
printf '%03000d' 0 >"$tree/子目录/文件.txt"
printf 'trail byte 5C\n' >"$tree/乗.txt"          # GBK 81 5C
printf 'GB18030 only\n' >"$tree/Ā.txt"           # GBK has ā, not Ā
printf 'GB18030 four bytes\n' >"$tree/𠀀.txt"
head -c 1500000 /dev/urandom >"$tree/big.bin"
find "$tree" -exec touch -d '2024-01-02 03:04:05.5' {} +
inputs=(a.txt 子目录 乗.txt Ā.txt 𠀀.txt big.bin)

linux "$tree" pack -o "$work/linux.zub" "${inputs[@]}"
expect_status 0 "Linux pack"
windows "$tree" pack -o ../windows.zub "${inputs[@]}"
expect_status 0 "Windows pack"
cmp -s "$work/linux.zub" "$work/windows.zub" || fail "the archives packed on Linux and on Windows differ"

mkdir "$work/on-linux" "$work/on-windows"
linux "$work" unpack -C on-linux windows.zub
expect_status 0 "Linux unpack of the Windows archive"
windows "$work" unpack -C on-windows linux.zub
expect_status 0 "Windows unpack of the Linux archive"
diff -r "$tree" "$work/on-linux" >/dev/null || fail "Linux extracted the Windows archive to other files"
diff -r "$tree" "$work/on-windows" >/dev/null || fail "Windows extracted the Linux archive to other files"
# Named when complete, visible from then on: Explorer and dir list what zub.exe made.
hidden=$(hidden_below "$work")
[ -z "$hidden" ] || fail "zub.exe left hidden: $hidden"

# --- Drive-relative paths: "Z:name" is name in drive Z's current folder, as Windows takes it -------------
windows "$tree" pack -o Z:drive-relative.zub a.txt
expect_status 0 "Windows pack -o Z:drive-relative.zub"
[ -f "$tree/drive-relative.zub" ] || fail "pack -o Z:drive-relative.zub wrote $(ls -A "$tree" | tr '\n' ' ')"
rm -f "$tree/drive-relative.zub"
windows "$work" unpack -C Z:drive-relative windows.zub
expect_status 0 "Windows unpack -C Z:drive-relative"
diff -r "$tree" "$work/drive-relative" >/dev/null || fail "unpack -C Z:drive-relative did not extract into ./drive-relative"

# --- Names Windows does not allow: packed on Linux, passed over on Windows only ------------------------
odd=$work/odd
mkdir -p "$odd"
for name in CON.txt lpt1 'trail.' 'space ' 'a?b' 'x<y' ok.txt; do printf '%s' "$name" >"$odd/$name"; done
linux "$odd" pack -o ../odd.zub CON.txt lpt1 'trail.' 'space ' 'a?b' 'x<y' ok.txt
expect_status 0 "Linux pack of names Windows does not allow"
mkdir "$work/odd-linux" "$work/odd-windows"
linux "$work" unpack -C odd-linux odd.zub
expect_status 0 "Linux unpack of names Windows does not allow"
windows "$work" unpack -C odd-windows odd.zub
expect_status 1 "Windows unpack of names Windows does not allow"
[ "$(grep -c 'passed over' "$work/err")" -eq 6 ] || fail "Windows did not name the six names it passed over: $(cat "$work/err")"
[ "$(ls -A "$work/odd-windows")" = ok.txt ] || fail "Windows created $(ls -A "$work/odd-windows" | tr '\n' ' ')"
[ "$(ls -A "$work/odd-linux" | wc -l)" -eq 7 ] || fail "Linux did not extract all seven names"

# --- Hostile names: ".." patched into an archive's names; passed over on both, same status -------------
mkdir -p "$work/hostile/ab"
printf 'evil' >"$work/hostile/ab/t.txt"
printf 'fine' >"$work/hostile/ok.txt"
linux "$work/hostile" pack -o ../hostile.zub ab ok.txt
python3 - "$work/hostile.zub" <<'PY'
import sys
path = sys.argv[1]
data = open(path, 'rb').read()
patched = data.replace(b'\x02\x00ab\x00', b'\x02\x00..\x00', 1).replace(b'ab\\t.txt', b'..\\t.txt', 1)
assert patched.count(b'..') == 2
open(path, 'wb').write(patched)
PY
for side in linux windows; do
  mkdir -p "$work/$side-hostile/inner"
  $side "$work" unpack -C "$side-hostile/inner" hostile.zub
  expect_status 1 "$side unpack of a hostile archive"
  [ "$(cd "$work/$side-hostile" && find . -type f)" = ./inner/ok.txt ] || fail "$side wrote outside or lost ok.txt"
done

# --- A pack killed half-way leaves nothing and keeps the archive it was replacing ----------------------
big=$work/killed
mkdir -p "$big/in"
head -c 60000000 /dev/urandom >"$big/in/large.bin"
printf 'the old archive' >"$big/out.zub"
(cd "$big" && exec "$wine" "$win_zub" pack -f -o out.zub in) >/dev/null 2>&1 &
packer=$!
# Killed once its archive is being written: the hidden file stands in the folder.
for _ in $(seq 1 600); do
  ls -A "$big" | grep -q '^\.zubri-' && break
  kill -0 "$packer" 2>/dev/null || break
  sleep 0.1
done
ls -A "$big" | grep -q '^\.zubri-' || fail "the pack to be killed never began its archive"
kill -KILL "$packer" 2>/dev/null
wait "$packer" 2>/dev/null
# The system removes the delete-pending file once the killed process's handles are closed.
for _ in $(seq 1 100); do
  ls -A "$big" | grep -q '^\.zubri-' || break
  sleep 0.1
done
[ "$(ls -A "$big" | tr '\n' ' ')" = "in out.zub " ] || fail "a killed pack left $(ls -A "$big" | tr '\n' ' ')"
[ "$(cat "$big/out.zub")" = 'the old archive' ] || fail "a killed pack damaged the archive it was replacing"

if ((failures)); then
  echo "$failures failed"
  exit 1
fi
echo "zub.exe and the Linux zub agree"
