#!/bin/bash
# bench_corpus_test.sh LINUX_ZUB ZUB_EXE WINE MAKE_CORPUS SCALE: the bench corpus (bench/make_corpus.py at
# the given scale: 1 is the whole corpus) packed by zub.exe under Wine and by the Linux zub, each given
# the corpus folder itself, gives byte-identical archives; each side extracts the other's archive to the
# corpus's files. Exit 77 (skipped) without a Linux zub.
set -u
linux_zub=$1 win_zub=$2 wine=$3 make_corpus=$4 scale=$5
if [ ! -x "$linux_zub" ]; then
  echo "no Linux zub at $linux_zub (scripts/build.sh makes it): skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
run() {
  local what=$1 folder=$2
  shift 2
  (cd "$folder" && "$@") >"$work/out" 2>"$work/err" || fail "$what: exit status $?: $(cat "$work/err")"
}

python3 "$make_corpus" "$work/corpus" "$scale"
echo "corpus at scale $scale: $(find "$work/corpus" -type f | wc -l) files, $(du -sm "$work/corpus" | cut -f1) MiB"

run "Linux pack" "$work" "$linux_zub" pack -o linux.zub corpus
run "Windows pack" "$work" "$wine" "$win_zub" pack -o windows.zub corpus
cmp -s "$work/linux.zub" "$work/windows.zub" || fail "the archives packed on Linux and on Windows differ"

mkdir "$work/on-linux" "$work/on-windows"
run "Linux unpack of the Windows archive" "$work" "$linux_zub" unpack -C on-linux windows.zub
run "Windows unpack of the Linux archive" "$work" "$wine" "$win_zub" unpack -C on-windows linux.zub
diff -r "$work/corpus" "$work/on-linux/corpus" >/dev/null || fail "Linux extracted the Windows archive to other files"
diff -r "$work/corpus" "$work/on-windows/corpus" >/dev/null || fail "Windows extracted the Linux archive to other files"

if ((failures)); then
  echo "$failures failed"
  exit 1
fi
echo "zub.exe and the Linux zub pack and unpack the corpus alike"
