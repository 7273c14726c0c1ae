#!/usr/bin/env bash
# ZubriSetup.exe and Remover.exe under Wine, in a prefix of their own (made afresh for every run):
#   1. the prefix is snapshotted (its file list and the registry exported), ZubriSetup.exe /S installs, the
#      files, shortcuts, registry entries and Explorer's context-menu verbs are checked (and that nothing
#      machine-wide changed); a copy of the Remover in a folder of the user's, beside files of the same
#      names, and the Remover's keep and close change nothing; Remover.exe uninstalls unattended; installed
#      again before the next logon, the logon entries the removal left run as that logon would run them and
#      the new installation stays whole; removed again and the logon entries run, the prefix is compared
#      with the snapshot;
#   2. a pending removal of an older Remover that names the program folder is defused by installing
#      again; a .zub file opened with the association's command, and with the "解压到新文件夹" verb's, is
#      extracted by the Unpacker (when the build has the Unpacker and zub.exe); a file of the user's in the
#      program folder stays through a removal, and so does the folder, and an empty folder of the user's
#      named by an edited MadeFolders record stays too; a Remover run without an installation says so and
#      changes nothing.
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
run_remover() {   # $1: the Remover's path, the installed one's by default
  local remover=${1:-$program_folder\\Remover.exe}
  ZUBRI_REMOVER_PRESS=302 "$wine" "$remover" > "$work/remover.out" 2>/dev/null ||
    fail "$remover failed ($?): $(cat "$work/remover.out")"
  "$wineserver" -w
}
expect_remover_said() {   # the caption and text of the Remover's message box, one line after the other
  tr -d '\r' < "$work/remover.out" | grep -qzF "$1" || fail "the Remover did not say '$1' but: $(cat "$work/remover.out")"
}
remove() {
  run_remover "$@"
  expect_remover_said $'卸载完成\n卸载完成,感谢您使用Zubri压缩打包软件,欢迎您下次再使用!\n'
}
# Writes registry values from the lines of a .reg file's body (Windows' own format, UTF-16 as regedit wants it).
write_registry() {
  { printf 'Windows Registry Editor Version 5.00\r\n\r\n'; printf '%s\r\n' "$@"; } |
    iconv -f UTF-8 -t UTF-16 > "$work/values.reg"
  "$wine" regedit /s "$(winepath_of "$work/values.reg")" >/dev/null 2>&1 || fail "regedit failed"
  "$wineserver" -w
}
reg_text() { local text=${1//\\/\\\\}; printf '"%s"' "${text//\"/\\\"}"; }
# The data of every value of the user's RunOnce key, one a line.
runonce='HKCU\Software\Microsoft\Windows\CurrentVersion\RunOnce'
runonce_entries() {
  export_key "$runonce" | awk 'index($0, "\"") == 1 { print }'
}
# What Windows does at the user's next logon with each RunOnce value: deletes it, then runs its command.
run_logon_entry() {
  # Windows runs each entry once. Here a Wine process (reg, winepath, cmd) now and then fails to start on
  # a busy machine, so the key is read again if it seemed empty, and a command, which only deletes, is
  # run a second time if the file it names is still there; what it said is shown.
  local entries="" try line name command target
  for try in 1 2; do
    entries=$(runonce_entries)
    [ -n "$entries" ] && break
  done
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    name=${line%%\"=\"*}; name=${name#\"}
    command=$(printf '%s' "${line#*\"=\"}" | sed -e 's/"$//' -e 's/\\"/"/g' -e 's/\\\\/\\/g')
    "$wine" reg delete "$runonce" /v "$name" /f >/dev/null 2>&1
    printf '@%s\r\n' "$command" > "$work/logon.bat"
    target=$(printf '%s' "$command" | sed -n 's/^cmd\.exe \/d \/c del \/f \/q "\([^"]*\)".*/\1/p')
    for try in 1 2; do
      "$wine" cmd /c "$(winepath_of "$work/logon.bat")" > "$work/logon.out" 2>&1 || true
      "$wineserver" -w
      [ -n "$target" ] && [ -e "$(unix_path "$target")" ] || break
      echo "the logon entry '$name' left $target (run $try): $(tr -d '\r' < "$work/logon.out")" >&2
    done
  done <<< "$entries"
}
expect_installation_whole() {   # $1: when
  [ "$(ls "$program_dir" 2>/dev/null | LC_ALL=C sort)" = "$(echo "$expected_files" | sorted)" ] ||
    fail "$1, the program folder holds: $(ls "$program_dir" 2>&1)"
  [ "$(ls "$menu_dir" 2>/dev/null | LC_ALL=C sort)" = "$(echo "$expected_shortcuts" | sorted)" ] ||
    fail "$1, the start-menu folder holds: $(ls "$menu_dir" 2>&1)"
  expect_value "$uninstall" InstallLocation "$program_folder"
}

classes='HKCU\Software\Classes'
uninstall='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zubri'
emulation='HKCU\Software\Microsoft\Internet Explorer\Main\FeatureControl\FEATURE_BROWSER_EMULATION'

# 1. Installed, checked, removed, installed again before the next logon, removed: the prefix is as it was.
snapshot before
install
snapshot installed
same_as before installed machine.reg

expect_installation_whole "installed"
strings -e l "$menu_dir/卸载.lnk" | grep -qF 'Remover.exe' || fail "卸载.lnk does not lead to Remover.exe"
if has_program Packer; then
  strings -e l "$menu_dir/压缩.lnk" | grep -qF 'Packer.exe' || fail "压缩.lnk does not lead to Packer.exe"
fi
expect_value "$uninstall" UninstallString "\"$program_folder\\Remover.exe\""
expect_value "$uninstall" DisplayName "Zubri压缩打包"
expect_value "$uninstall" MadeFolders "$local_app_data\\Programs|"
# The keys on the way that the prefix lacked, deepest first, each once (in a fresh prefix the key of all
# uninstall entries and the user's classes among them).
made_keys=""
add_missing_keys() {   # $1: a key below HKCU
  local key=${1#HKCU\\}
  while [ -n "$key" ] && ! grep -qxF "[HKEY_CURRENT_USER\\$key]" "$work/before.user.reg" &&
        [[ "|$made_keys" != *"|$key|"* ]]; do
    made_keys+="$key|"
    [[ $key == *\\* ]] && key=${key%\\*} || key=""
  done
}
if has_program Unpacker; then
  add_missing_keys "$emulation"
  add_missing_keys "$classes\\SystemFileAssociations\\.zub\\shell"
  add_missing_keys "$classes"
fi
if has_program Packer; then
  add_missing_keys "$classes\\*\\shell"
  add_missing_keys "$classes\\Directory\\shell"
fi
add_missing_keys "$uninstall"
expect_value "$uninstall" MadeKeys "$made_keys"
if has_program Unpacker; then
  strings -e l "$menu_dir/解压.lnk" | grep -qF 'Unpacker.exe' || fail "解压.lnk does not lead to Unpacker.exe"
  expect_value "$classes\\.zub" "" zubfile
  expect_value "$classes\\zubfile\\DefaultIcon" "" "$program_folder\\zub.ico"
  expect_value "$classes\\zubfile\\shell\\open\\command" "" "\"$program_folder\\Unpacker.exe\" \"%1\""
  expect_value "$emulation" Unpacker.exe dword:00002af9
  # Explorer's context menu on .zub files, with the Linux file managers' commands.
  extract_here="$classes\\SystemFileAssociations\\.zub\\shell\\ZubriExtractHere"
  extract_to_new_folder="$classes\\SystemFileAssociations\\.zub\\shell\\ZubriExtractToNewFolder"
  expect_value "$extract_here" "" "解压到此处"
  expect_value "$extract_here\\command" "" "\"$program_folder\\Unpacker.exe\" \"%1\""
  expect_value "$extract_to_new_folder" "" "解压到新文件夹"
  expect_value "$extract_to_new_folder\\command" "" "\"$program_folder\\Unpacker.exe\" --new-folder \"%1\""
fi
if has_program Packer; then
  for on in '*' Directory; do   # files and folders
    expect_value "$classes\\$on\\shell\\ZubriCompress" "" "压缩为 .zub…"
    expect_value "$classes\\$on\\shell\\ZubriCompress\\command" "" "\"$program_folder\\Packer.exe\" \"%1\""
  done
fi

# A copy of the Remover in a folder of the user's, beside the user's own files of the installation's
# names, says so and changes nothing, there or in the installation.
elsewhere="$work/别处"
mkdir "$elsewhere"
cp "$program_dir/Remover.exe" "$elsewhere/"
for file in zub.exe gg.htm Packer.exe; do printf 'mine' > "$elsewhere/$file"; done
run_remover "$(winepath_of "$elsewhere/Remover.exe")"
expect_remover_said $'没有卸载\n这个卸载程序不在Zubri压缩打包软件的安装文件夹中,没有删除任何文件。'
expect_remover_said "$program_folder"
[ "$(ls "$elsewhere" | LC_ALL=C sort)" = "$(printf 'Packer.exe\nRemover.exe\ngg.htm\nzub.exe' | LC_ALL=C sort)" ] ||
  fail "the copy of the Remover changed its folder: $(ls "$elsewhere")"
# Keep, and closing the window, remove nothing.
for press in 301 close; do
  ZUBRI_REMOVER_PRESS=$press "$wine" "$program_folder\\Remover.exe" >/dev/null 2>&1 || fail "Remover.exe ($press) failed"
done
snapshot kept
same_as installed kept files
same_as installed kept user.reg

remove
# The running Remover moved its file out, so the program folder and the folders made for it are gone
# already; only the logon entries wait, for files in the temporary folder.
[ ! -e "$program_dir" ] || fail "after the removal the program folder holds: $(ls "$program_dir")"
[ ! -e "$(dirname "$program_dir")" ] || fail "the folder made above the program folder stayed"
[ ! -e "$menu_dir" ] || fail "the start-menu folder stayed"
key_missing "$classes\\.zub" && key_missing "$classes\\zubfile" && key_missing "$uninstall" ||
  fail "the association or the uninstall entry stayed"
runonce_entries | grep -qiF "$program_folder" && fail "a logon entry names the program folder: $(runonce_entries)"
# Installed again before that logon: the logon keeps the new installation whole.
install
expect_installation_whole "installed again before the next logon"
expect_value "$uninstall" MadeFolders "$local_app_data\\Programs|"
run_logon_entry
expect_installation_whole "after the logon that followed"
remove
run_logon_entry
snapshot removed
without_empty_runonce_key removed
same_as before removed files
same_as before removed user.reg
same_as before removed machine.reg

# 2. The user's own file in the program folder stays, and with it the folder. Before that, an older
#    Remover's pending removal naming the program folder is defused by installing again, and with the
#    Unpacker and zub.exe installed, a .zub file opened through the shell is extracted beside itself.
mkdir -p "$program_dir"
write_registry "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce]" \
  "\"ZubriRemover\"=$(reg_text "cmd.exe /d /c del /f /q \"$program_folder\\Remover.exe\" & rmdir \"$program_folder\"")"
[ -n "$(runonce_entries)" ] || fail "the older Remover's logon entry was not written"
install
[ -z "$(runonce_entries)" ] || fail "installing left a pending removal of its folder: $(runonce_entries)"
run_logon_entry
expect_installation_whole "installed where a removal was pending"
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
  # "解压到新文件夹" from Explorer's menu, its command run as the shell runs it.
  command=$(query "$extract_to_new_folder\\command" "")
  printf '@start "" %s\r\n' "${command//%1/C:\\zubri-open\\a.zub}" > "$work/verb.bat"
  "$wine" cmd /c "$(winepath_of "$work/verb.bat")" >/dev/null 2>&1 || fail "the verb's command did not start"
  for _ in $(seq 600); do [ -e "$open_dir/a/内容.txt" ] && break; sleep 0.2; done
  cmp -s "$open_dir/a/内容.txt" "$open_dir/original.txt" || fail "解压到新文件夹 did not extract a.zub into a new folder"
  "$wineserver" -k   # ends the Unpackers, which stay open after their jobs
  "$wineserver" -w || true
  rm -rf "$open_dir"
fi
printf 'mine' > "$program_dir/我的.zub"
# An empty folder of the user's, named in an edited record of the folders the installer made, stays.
project="$local_app_data\\EmptyProject"
mkdir -p "$(unix_path "$project")"
write_registry "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zubri]" \
  "\"MadeFolders\"=$(reg_text "$project|$local_app_data\\Programs|")"
# The installation's Remover, however its path is written (Windows compares paths without case).
remove "${program_folder^^}\\REMOVER.EXE"
[ -d "$(unix_path "$project")" ] || fail "the user's empty folder was removed"
[ "$(ls "$program_dir")" = "我的.zub" ] || fail "the program folder holds: $(ls "$program_dir")"
# Without an installation, a Remover (the copy from before) says so and changes nothing.
run_remover "$(winepath_of "$elsewhere/Remover.exe")"
expect_remover_said $'没有卸载\n没有找到Zubri压缩打包软件的安装记录'
[ "$(ls "$elsewhere" | wc -l)" = 4 ] || fail "the copy of the Remover changed its folder: $(ls "$elsewhere")"
run_logon_entry
[ "$(ls "$program_dir")" = "我的.zub" ] || fail "after the logon the program folder holds: $(ls "$program_dir")"
[ "$(cat "$program_dir/我的.zub")" = "mine" ] || fail "the user's file changed"
[ ! -e "$menu_dir" ] && key_missing "$uninstall" || fail "the second removal left Zubri's entries"
echo "installed, checked and removed twice: the prefix is as it was; a copy elsewhere changed nothing; the user's files stayed"
