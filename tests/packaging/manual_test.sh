#!/usr/bin/env bash
# The manual pages agree with the programs' --help: every option and command --help names is in the
# page, every command of the page's synopsis is in --help; the pages render without groff warnings.
# Then zub's bash completion, loaded as bash-completion loads it, completes commands, options and .zub files.
# Usage: manual_test.sh SOURCE_DIR BIN_DIR
set -euo pipefail
source_dir=$1
bin=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The page's text as a reader sees it, fonts and escapes taken away.
page_text() { sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\&//g' "$1"; }

agree() {   # agree PAGE HELP_COMMAND...
    local page=$1; shift
    local help text option
    help=$("$@" 2>&1)
    text=$(page_text "$page")
    for option in $(grep -o -E '(^|[][ ,(])--?[a-zA-Z][a-zA-Z-]*' <<< "$help" | sed 's/^[][ ,(]//' | sort -u); do
        grep -q -F -e "$option" <<< "$text" || fail "$(basename "$page"): $option of --help is missing"
    done
    local warnings
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 > /dev/null || true)
    [[ -z $warnings ]] || fail "$(basename "$page") renders with warnings: $warnings"
}

agree "$source_dir/packaging/man/zub.1" "$bin/zub" --help
agree "$source_dir/packaging/man/Packer.1" "$bin/Packer" --help
agree "$source_dir/packaging/man/Unpacker.1" "$bin/Unpacker" --help

# zub's commands: those of --help's usage lines and those of the page's synopsis are the same.
help_commands=$("$bin/zub" --help | sed -n -E 's/^  zub (-?-?[a-z-]+).*/\1/p' | sort -u)
page_commands=$(page_text "$source_dir/packaging/man/zub.1" | sed -n '/^\.SH SYNOPSIS/,/^\.SH DESCRIPTION/p' |
                sed -n -E 's/^\.B zub (-?-?[a-z-]+).*/\1/p' | grep -v -x -e --help | sort -u)
[[ $help_commands == "$page_commands" ]] ||
    fail "zub's commands differ: --help has $(echo $help_commands), the page $(echo $page_commands)"

# The completion, as bash-completion loads it on the first Tab.
completion=/usr/share/bash-completion/bash_completion
if [[ ! -f $completion ]]; then
    echo "SKIP: bash-completion is not installed (scripts/setup.sh installs it)"
    exit 77
fi
mkdir -p "$work/dir/sub"
: > "$work/dir/a.zub"
: > "$work/dir/b.txt"
complete_line() {   # complete_line WORDS...: the completions of the last word
    (cd "$work/dir" && bash -c '
        source "$1"; shift
        source "$1"; shift
        COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
        _zub zub "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
        printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' \
        _ "$completion" "$source_dir/packaging/zub.bash-completion" "$@")
}
expect() {   # expect "COMPLETIONS" WORDS...
    local expected=$1; shift
    local got
    got=$(complete_line "$@")
    [[ $got == "$expected" ]] || fail "zub ${*}<Tab> gave '$got', expected '$expected'"
}
expect "unpack " zub un
expect "list " zub li
expect "--memory-limit " zub --mem
expect "a.zub sub " zub unpack ""
expect "a.zub sub " zub list ""
expect "a.zub sub " zub test -j 2 ""
expect "a.zub b.txt sub " zub pack ""
expect "--new-folder " zub unpack --new
expect "--each " zub pack --ea
expect "sub " zub unpack -C ""
expect "a.zub sub " zub --memory-limit 1G unpack ""

if ((failures)); then echo "$failures failure(s)"; exit 1; fi
echo "manual pages agree with --help; the completion completes"
