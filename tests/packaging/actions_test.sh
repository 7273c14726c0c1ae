#!/usr/bin/env bash
# The file managers' actions, expanded the way each file manager expands them and run:
#  - Dolphin (KIO service menus) splits Exec by the desktop-entry rules and puts each selected file
#    in place of %F as an argument of its own;
#  - Nemo and the file-manager/actions readers (Caja, PCManFM-Qt) put the selected paths, each
#    shell-quoted, in place of %F and split the line by the shell's rules.
# The actions of the package (Exec /usr/lib/zubri/...) and of a per-user installation (into a prefix
# with a space and a quotation mark in its name) are checked; the per-user programs are replaced by an
# observer that records the arguments it was started with.
# Usage: actions_test.sh CMAKE BUILD_DIR
set -euo pipefail
cmake_command=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The value of key in the first group of file (a key file's \\ and \s unescaped).
key() {
    local value
    value=$(sed -n "s/^$2=//p" "$1" | head -n 1)
    value=${value//'\s'/ }
    printf '%s' "${value//'\\'/'\'}"
}
# The value of key in group of file.
group_key() {
    local value
    value=$(awk -v group="[$2]" -v key="$3" '
        /^\[/ { inside = ($0 == group) } inside && index($0, key "=") == 1 { print substr($0, length(key) + 2); exit }' "$1")
    value=${value//'\s'/ }
    printf '%s' "${value//'\\'/'\'}"
}

# Desktop-entry rules (Dolphin): the words of Exec, each %F replaced by the selection's paths.
expand_desktop_entry() {
    local exec=$1; shift
    local -a words=() command=()
    eval "words=( ${exec//'%F'/'"%F"'} )"
    for word in "${words[@]}"; do
        if [[ $word == %F ]]; then command+=("$@"); else command+=("${word//%%/%}"); fi
    done
    printf '%s\0' "${command[@]}"
}

# Shell-quoting rules (Nemo, Caja, PCManFM-Qt): the quoted paths in place of %F, then the shell's words.
expand_quoted() {
    local exec=$1; shift
    local quoted="" path
    for path in "$@"; do quoted+=$(printf '%q ' "$path"); done
    local -a command=()
    eval "command=( ${exec//'%F'/$quoted} )"
    printf '%s\0' "${command[@]}"
}

selection_zub=("$work/files/a b.zub" "$work/files/it's \"q\" \$HOME.zub")
selection_any=("$work/files/folder with space" "$work/files/x.txt")

# action file|group of its Exec ("" for the first)|rules|selection name|arguments the program gets
check() {
    local file=$1 group=$2 rules=$3 selection=$4 program=$5; shift 5
    local exec
    if [[ -n $group ]]; then exec=$(group_key "$file" "$group" Exec); else exec=$(key "$file" Exec); fi
    [[ -n $exec ]] || { fail "$file: no Exec"; return; }
    local -n chosen=$selection
    local -a got=() expected=("$program" "$@" "${chosen[@]}")
    mapfile -d '' got < <("expand_$rules" "$exec" "${chosen[@]}")
    if [[ "${got[*]@Q}" != "${expected[*]@Q}" ]]; then
        fail "$file ${group:-Exec}: got ${got[*]@Q}, expected ${expected[*]@Q}"
        return
    fi
    # Run it: the observer records what it was started with.
    if [[ -x ${got[0]} && ${got[0]} == "$work"* ]]; then
        rm -f "$work/started"
        "${got[@]}"
        local -a seen=() want=("${expected[@]:1}")
        mapfile -d '' seen < "$work/started"
        [[ "${seen[*]@Q}" == "${want[*]@Q}" ]] || fail "$file: the program got ${seen[*]@Q}"
    fi
}

check_actions() {
    local folder=$1 packer=$2 unpacker=$3
    local dolphin=$folder/kio/servicemenus nemo=$folder/nemo/actions fma=$folder/file-manager/actions
    check "$dolphin/zubri-extract.desktop" "Desktop Action zubriExtractHere" desktop_entry selection_zub "$unpacker"
    check "$dolphin/zubri-extract.desktop" "Desktop Action zubriExtractToNewFolder" desktop_entry selection_zub "$unpacker" --new-folder
    check "$dolphin/zubri-compress.desktop" "Desktop Action zubriCompress" desktop_entry selection_any "$packer"
    check "$nemo/zubri-extract-here.nemo_action" "" quoted selection_zub "$unpacker"
    check "$nemo/zubri-extract-to-new-folder.nemo_action" "" quoted selection_zub "$unpacker" --new-folder
    check "$nemo/zubri-compress.nemo_action" "" quoted selection_any "$packer"
    check "$fma/zubri-extract-here.desktop" "X-Action-Profile zubri" quoted selection_zub "$unpacker"
    check "$fma/zubri-extract-to-new-folder.desktop" "X-Action-Profile zubri" quoted selection_zub "$unpacker" --new-folder
    check "$fma/zubri-compress.desktop" "X-Action-Profile zubri" quoted selection_any "$packer"
    grep -q '^MimeType=application/x-zub;' "$dolphin/zubri-extract.desktop" || fail "Dolphin: extracting not on .zub"
    grep -q '^MimeType=all/all;' "$dolphin/zubri-compress.desktop" || fail "Dolphin: packing not on files and folders"
    grep -q '^Mimetypes=application/x-zub;' "$nemo/zubri-extract-here.nemo_action" || fail "Nemo: extracting not on .zub"
    grep -q '^MimeTypes=all/all;' "$fma/zubri-compress.desktop" || fail "file-manager/actions: packing not on all"
}

# The package's actions, installed as the package installs them, name the programs in /usr/lib/zubri.
DESTDIR=$work/package "$cmake_command" --install "$build" --component system --prefix /usr > "$work/install.log" 2>&1 ||
    { cat "$work/install.log"; exit 1; }
check_actions "$work/package/usr/share" /usr/lib/zubri/Packer /usr/lib/zubri/Unpacker

# A per-user installation into a prefix whose name holds a space and a quotation mark.
home=$work/home
prefix="$work/pre fix \"q\""
mkdir -p "$home" "$work/files/folder with space"
: > "$work/files/x.txt"
HOME=$home XDG_DATA_HOME= XDG_CONFIG_HOME= "$cmake_command" --install "$build" --prefix "$prefix" > "$work/install.log" 2>&1 ||
    { cat "$work/install.log"; exit 1; }
for program in Packer Unpacker; do
    # Written whole, then named: a reader never sees half the arguments.
    printf '#!/bin/sh\nfor a in "$@"; do printf "%%s\\0" "$a"; done > "%s/started.new" && mv "%s/started.new" "%s/started"\n' \
        "$work" "$work" "$work" > "$prefix/lib/zubri/$program"
done
check_actions "$home/.local/share" "$prefix/lib/zubri/Packer" "$prefix/lib/zubri/Unpacker"

# GNOME Files: the extension, loaded with a stand-in for Nautilus's Python module, offers the actions on
# what they fit and starts the programs with the selection.
if command -v python3 > /dev/null; then
    mkdir -p "$work/stub/gi"
    : > "$work/stub/gi/__init__.py"
    cat > "$work/stub/gi/repository.py" <<'PY'
class GObject:
    class GObject:
        pass
class Nautilus:
    class MenuProvider:
        pass
    class MenuItem:
        def __init__(self, name, label):
            self.name, self.label, self.callbacks = name, label, []
        def connect(self, signal, callback):
            self.callbacks.append(callback)
        def activate(self):
            for callback in self.callbacks:
                callback(self)
PY
    cat > "$work/drive.py" <<'PY'
import importlib.util, os, sys, time
found = importlib.util.spec_from_file_location("zubri", sys.argv[1])
extension = importlib.util.module_from_spec(found)
found.loader.exec_module(extension)
class Location:
    def __init__(self, path): self.path = path
    def get_path(self): return self.path
class File:
    def __init__(self, path, mime): self.path, self.mime = path, mime
    def get_location(self): return Location(self.path)
    def is_mime_type(self, mime): return mime == self.mime
started = sys.argv[2]
def run(item):
    if os.path.exists(started): os.remove(started)
    item.activate()
    for _ in range(600):
        if os.path.exists(started): break
        time.sleep(0.05)
    return open(started, "rb").read().split(b"\x00")[:-1]
provider = extension.ZubriMenuProvider()
archives = [File(path, "application/x-zub") for path in sys.argv[3:5]]
others = [File(path, "inode/directory" if i == 0 else "text/plain") for i, path in enumerate(sys.argv[5:7])]
items = provider.get_file_items(archives)
assert [item.label for item in items] == ["解压到此处", "解压到新文件夹", "压缩为 .zub…"], [i.label for i in items]
assert run(items[0]) == [p.encode() for p in sys.argv[3:5]]
assert run(items[1]) == [b"--new-folder"] + [p.encode() for p in sys.argv[3:5]]
items = provider.get_file_items(others)
assert [item.label for item in items] == ["压缩为 .zub…"], [i.label for i in items]
assert run(items[0]) == [p.encode() for p in sys.argv[5:7]]
assert provider.get_file_items([File(None, "text/plain")]) == []   # not a local file
print("ok")
PY
    PYTHONPATH=$work/stub python3 "$work/drive.py" "$home/.local/share/nautilus-python/extensions/zubri.py" \
        "$work/started" "${selection_zub[@]}" "${selection_any[@]}" > "$work/nautilus.log" 2>&1 ||
        fail "GNOME Files extension: $(cat "$work/nautilus.log")"
    grep -q '^PROGRAM_FOLDER = "/usr/lib/zubri"$' "$work/package/usr/share/nautilus-python/extensions/zubri.py" ||
        fail "the package's GNOME Files extension does not name /usr/lib/zubri"
else
    echo "python3 is missing: the GNOME Files extension is not tried (scripts/setup.sh installs it)"
fi
[[ -x "$home/.local/share/kio/servicemenus/zubri-extract.desktop" ]] ||
    fail "Dolphin runs a user's service menu only when it is executable"

if ((failures)); then echo "$failures failure(s)"; exit 1; fi
echo "all actions expand and run as expected"
