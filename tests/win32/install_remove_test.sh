#!/usr/bin/env bash
# ZubriSetup.exe and Remover.exe under Wine, in a prefix of their own (made afresh for every run):
#   1. the prefix is snapshotted (its file list and the registry exported), ZubriSetup.exe /S installs, the
#      files, shortcuts and registry entries are checked (and that nothing machine-wide changed), the
#      Remover's keep and close change nothing, Remover.exe uninstalls unattended, the logon entry it leaves for
#      its own file runs as the next logon would run it, and the prefix is compared with the snapshot;
#   2. installed again, a .zub file opened with the association's command is extracted by the Unpacker (when the build
#      has the Unpacker and zub.exe); a file of the user's in the program folder stays through a removal,
#      and so does the folder; a second Remover run finds nothing more and still says farewell.
# Usage: install_remove_test.sh INSTALLER PROGRAMS_NSH WINE WINESERVER PREFIX
set -euo pipefail
installer=$1 programs_nsh=$2 wine=$3 wineserver=$4 prefix=$5

export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The Remover's window needs an X display; without one, an Xvfb of this test's own.
if [ -z "${DISPLAY:-}" ]; then
  exec 3<> "$work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || fail "Xvfb did not start"
  export DISPLAY=":$(head -n1 "$work/display")"
fi

rm -rf "$prefix"
"$wine" wineboot -i >/dev/null 2>&1
"$wineserver" -w

windows_text() { "$wine" cmd /c "$1" 2>/dev/null | tr -d '\r'; }
local_app_data=$(windows_text 'echo %LOCALAPPDATA%')
app_data=$(windows_text 'echo %APPDATA%')
program_folder="$local_app_data\\Programs\\Zubri"
unix_path() { "$wine" winepath -u "$1" 2>/dev/null; }
program_dir=$(unix_path "$program_folder")
menu_dir=$(unix_path "$app_data\\Microsoft\\Windows\\Start Menu\\Programs\\Zubri压缩打包")

has_program() { grep -q "^!define PROGRAM_$1 " "$programs_nsh"; }
expected_files="gg.htm zub.ico"
expected_shortcuts=""
for program in Packer Unpacker Remover zub; do
  has_program "$program" && expected_files+=" $program.exe"
done
has_program Remover || fail "the installer holds no Remover.exe"
has_program Packer && expected_shortcuts+=" 压缩.lnk"
has_program Unpacker && expected_shortcuts+=" 解压.lnk"
expected_shortcuts+=" 卸载.lnk"
sorted() { tr ' ' '\n' | sed '/^$/d' | LC_ALL=C sort; }

# The registry as text: HKCU whole, and the machine-wide places where an installer for all users would
# write (classes, uninstall entries, files to delete at the next restart).
export_key() {
  "$wine" reg export "$1" "$work/key.reg" /y >/dev/null 2>&1 || { echo "(no $1)"; return; }
  iconv -f UTF-16 -t UTF-8 "$work/key.reg" | tr -d '\r'
}
machine_keys=(
  'HKLM\Software\Classes'
  'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
  'HKLM\System\CurrentControlSet\Control\Session Manager'
)
snapshot() {
  "$wineserver" -w
  (cd "$prefix/drive_c" && find . | LC_ALL=C sort) > "$work/$1.files"
  export_key HKCU > "$work/$1.user.reg"
  for key in "${machine_keys[@]}"; do export_key "$key"; done > "$work/$1.machine.reg"
}
# The one trace a removal leaves: the user's RunOnce key, which Windows has in every profile and a fresh
# Wine prefix lacks, made for the logon entry and left empty once the entry has run.
runonce_key='[HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\RunOnce]'
without_empty_runonce_key() {   # $1: snapshot
  if ! grep -qxF "$runonce_key" "$work/before.user.reg"; then
    awk -v key="$runonce_key" '$0 == key { getline blank; getline next_line
                                        if (next_line ~ /^\[/ || next_line == "") { print next_line; next }
                                        print; print blank; print next_line; next } { print }' \
      "$work/$1.user.reg" > "$work/$1.user.reg.new"
    mv "$work/$1.user.reg.new" "$work/$1.user.reg"
  fi
}
same_as() {   # $1 $2: snapshots; $3: what is compared
  diff -u "$work/$1.$3" "$work/$2.$3" >&2 || fail "the prefix's $3 differ between '$1' and '$2'"
}

# The data of one value ("" names the default value), read through `reg export`, which keeps the text
# whole (`reg query` prints through the console's code page): text unescaped, a DWORD as dword:XXXXXXXX.
query() {
  local name='@'
  [ -n "$2" ] && name="\"$2\""
  export_key "$1" | awk -v name="$name" 'index($0, name "=") == 1 { print substr($0, length(name) + 2); exit }' |
    sed -e 's/^"\(.*\)"$/\1/' -e 's/\\"/"/g' -e 's/\\\\/\\/g'
}
expect_value() {   # key, value name, expected data
  local data
  data=$(query "$1" "$2")
  [ "$data" = "$3" ] || fail "$1 [$2] is '$data', not '$3'"
}
key_missing() { ! "$wine" reg query "$1" >/dev/null 2>&1; }

install() {
  "$wine" "$(winepath_of "$installer")" /S || fail "ZubriSetup.exe /S failed"
  "$wineserver" -w
}
winepath_of() { "$wine" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
run_remover() {
  ZUBRI_REMOVER_PRESS=302 "$wine" "$program_folder\\Remover.exe" > "$work/remover.out" 2>/dev/null ||
    fail "Remover.exe failed"
  "$wineserver" -w
  tr -d '\r' < "$work/remover.out" | grep -qzF $'卸载完成\n卸载完成,感谢您使用Zubri压缩打包软件,欢迎您下次再使用!\n' ||
    fail "no farewell from the Remover: $(cat "$work/remover.out")"
}
# What Windows does at the user's next logon with a RunOnce value: deletes it, then runs its command.
run_logon_entry() {
  local runonce='HKCU\Software\Microsoft\Windows\CurrentVersion\RunOnce'
  # Windows runs the entry once. Here a Wine process (reg, winepath, cmd) now and then fails to start on
  # a busy machine, so the entry is read again if it seemed missing, and its command, which only
  # deletes, is run a second time if it left the Remover; what it said is shown.
  local command try
  for try in 1 2; do
    command=$(query "$runonce" ZubriRemover)
    [ -n "$command" ] && break
  done
  [ -n "$command" ] || return 0
  "$wine" reg delete "$runonce" /v ZubriRemover /f >/dev/null 2>&1
  printf '@%s\r\n' "$command" > "$work/logon.bat"
  for try in 1 2; do
    "$wine" cmd /c "$(winepath_of "$work/logon.bat")" > "$work/logon.out" 2>&1 || true
    "$wineserver" -w
    [ -e "$program_dir/Remover.exe" ] || return 0
    echo "the logon entry left Remover.exe (run $try): $(tr -d '\r' < "$work/logon.out")" >&2
  done
}

classes='HKCU\Software\Classes'
uninstall='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zubri'
emulation='HKCU\Software\Microsoft\Internet Explorer\Main\FeatureControl\FEATURE_BROWSER_EMULATION'

# 1. Installed, checked, removed: the prefix is as it was.
snapshot before
install
snapshot installed
same_as before installed machine.reg

[ "$(ls "$program_dir" | LC_ALL=C sort)" = "$(echo "$expected_files" | sorted)" ] ||
  fail "program folder holds: $(ls "$program_dir")"
[ "$(ls "$menu_dir" | LC_ALL=C sort)" = "$(echo "$expected_shortcuts" | sorted)" ] ||
  fail "start-menu folder holds: $(ls "$menu_dir")"
strings -e l "$menu_dir/卸载.lnk" | grep -qF 'Remover.exe' || fail "卸载.lnk does not lead to Remover.exe"
if has_program Packer; then
  strings -e l "$menu_dir/压缩.lnk" | grep -qF 'Packer.exe' || fail "压缩.lnk does not lead to Packer.exe"
fi
expect_value "$uninstall" UninstallString "\"$program_folder\\Remover.exe\""
expect_value "$uninstall" DisplayName "Zubri压缩打包"
expect_value "$uninstall" MadeFolders "$local_app_data\\Programs|"
# The keys on the way that the prefix lacked, deepest first (in a fresh prefix the key of all uninstall
# entries among them).
missing_keys() {   # $1: a key below HKCU
  local key=${1#HKCU\\}
  while [ -n "$key" ] && ! grep -qxF "[HKEY_CURRENT_USER\\$key]" "$work/before.user.reg"; do
    printf '%s|' "$key"
    [[ $key == *\\* ]] && key=${key%\\*} || key=""
  done
}
made_keys=""
has_program Unpacker && made_keys+=$(missing_keys "$emulation")$(missing_keys "$classes")
made_keys+=$(missing_keys "$uninstall")
expect_value "$uninstall" MadeKeys "$made_keys"
if has_program Unpacker; then
  strings -e l "$menu_dir/解压.lnk" | grep -qF 'Unpacker.exe' || fail "解压.lnk does not lead to Unpacker.exe"
  expect_value "$classes\\.zub" "" zubfile
  expect_value "$classes\\zubfile\\DefaultIcon" "" "$program_folder\\zub.ico"
  expect_value "$classes\\zubfile\\shell\\open\\command" "" "\"$program_folder\\Unpacker.exe\" \"%1\""
  expect_value "$emulation" Unpacker.exe dword:00002af9
fi

# Keep, and closing the window, remove nothing.
for press in 301 close; do
  ZUBRI_REMOVER_PRESS=$press "$wine" "$program_folder\\Remover.exe" >/dev/null 2>&1 || fail "Remover.exe ($press) failed"
done
snapshot kept
same_as installed kept files
same_as installed kept user.reg

run_remover
[ "$(ls "$program_dir")" = "Remover.exe" ] || fail "after the removal the program folder holds: $(ls "$program_dir")"
[ ! -e "$menu_dir" ] || fail "the start-menu folder stayed"
key_missing "$classes\\.zub" && key_missing "$classes\\zubfile" && key_missing "$uninstall" ||
  fail "the association or the uninstall entry stayed"
run_logon_entry
snapshot removed
without_empty_runonce_key removed
same_as before removed files
same_as before removed user.reg
same_as before removed machine.reg

# 2. The user's own file in the program folder stays, and with it the folder. Before that, with the
#    Unpacker and zub.exe installed, a .zub file opened through the shell is extracted beside itself.
install
if has_program Unpacker && has_program zub; then
  open_dir="$prefix/drive_c/zubri-open"
  mkdir -p "$open_dir"
  printf '打开' > "$open_dir/内容.txt"
  (cd "$open_dir" && "$wine" "$program_folder\\zub.exe" pack -o a.zub 内容.txt >/dev/null 2>&1) || fail "zub.exe pack failed"
  mv "$open_dir/内容.txt" "$open_dir/original.txt"
  # The open action as the shell carries it out: the association's command with %1 replaced by the file.
  # (Windows' shell reads the user's classes through HKEY_CLASSES_ROOT; Wine 8's does not, so the
  # command is run here as the shell would run it.)
  command=$(query "$classes\\zubfile\\shell\\open\\command" "")
  printf '@start "" %s\r\n' "${command//%1/C:\\zubri-open\\a.zub}" > "$work/open.bat"
  "$wine" cmd /c "$(winepath_of "$work/open.bat")" >/dev/null 2>&1 || fail "the open command did not start"
  for _ in $(seq 600); do [ -e "$open_dir/内容.txt" ] && break; sleep 0.2; done
  cmp -s "$open_dir/内容.txt" "$open_dir/original.txt" || fail "opening a.zub did not extract 内容.txt beside it"
  "$wineserver" -k   # ends the Unpacker, which stays open after its job
  "$wineserver" -w || true
  rm -rf "$open_dir"
fi
printf 'mine' > "$program_dir/我的.zub"
run_remover
[ "$(ls "$program_dir" | LC_ALL=C sort)" = "$(printf 'Remover.exe\n我的.zub' | LC_ALL=C sort)" ] ||
  fail "the program folder holds: $(ls "$program_dir")"
run_remover   # a second run: nothing more to remove, the same farewell
run_logon_entry
[ "$(ls "$program_dir")" = "我的.zub" ] || fail "after the logon the program folder holds: $(ls "$program_dir")"
[ "$(cat "$program_dir/我的.zub")" = "mine" ] || fail "the user's file changed"
[ ! -e "$menu_dir" ] && key_missing "$uninstall" || fail "the second removal left Zubri's entries"
echo "installed, checked and removed: the prefix is as it was; the user's file stayed"
