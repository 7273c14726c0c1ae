#!/usr/bin/env bash
# Times zub against its peers on one generated corpus, all in one run, and prints a table:
# seconds, throughput, ratio to the baseline of each group, output size and peak memory.
#
#   bench/bench.sh [SCALE]        SCALE multiplies the corpus (default 1: about 100 MiB)
#
# Needs a build in build/ (scripts/build.sh). Installs the peers it compares with (xz, 7zip, time).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${BUILD:-$ROOT/build}
ZUB=$BUILD/bin/zub
WORK=${WORK:-/tmp/zubri-bench}
SCALE=${1:-1}
JOBS=$(nproc)

need=()
command -v xz >/dev/null || need+=(xz-utils)
command -v 7zz >/dev/null || need+=(7zip)
[ -x /usr/bin/time ] || need+=(time)
if ((${#need[@]})); then
  apt-get update >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${need[@]}" >/dev/null
fi
cmake --build "$BUILD" --target zub bare_encoder unpack_bench >/dev/null

rm -rf "$WORK"
mkdir -p "$WORK/out"
python3 bench/make_corpus.py "$WORK/corpus" "$SCALE"
CORPUS_BYTES=$(du -sb --apparent-size "$WORK/corpus" | cut -f1)
LARGE=$WORK/corpus/large/large.bin
LARGE_BYTES=$(stat -c %s "$LARGE")
MANY_BYTES=$(du -sb --apparent-size "$WORK/corpus/small" "$WORK/corpus/medium" | awk '{ n += $1 } END { print n }')

declare -A BASE
printf '%-34s %9s %10s %8s %12s %9s\n' "what" "seconds" "MiB/s" "ratio" "output" "peak MiB"

# run GROUP NAME BYTES OUTPUT COMMAND...: times one command; the first row of a group is its baseline.
run() {
  local group=$1 name=$2 bytes=$3 output=$4
  shift 4
  sync
  local status=0
  /usr/bin/time -f "%e %M" -o "$WORK/time" "$@" >/dev/null 2>"$WORK/stderr" || status=$?
  if [ "$status" -gt "${ACCEPT_STATUS:-0}" ]; then
    echo "$name failed ($status):"; tail -5 "$WORK/stderr"; return 1
  fi
  read -r seconds kib < <(tail -1 "$WORK/time")
  local rate ratio size
  rate=$(awk -v b="$bytes" -v s="$seconds" 'BEGIN { printf "%.1f", (s > 0 ? b / s / 1048576 : 0) }')
  # The ratio of throughputs, from the seconds rather than the rounded rate (slow runs round to 0.2, 0.4).
  [ -n "${BASE[$group]:-}" ] || BASE[$group]=$seconds
  ratio=$(awk -v s="$seconds" -v b="${BASE[$group]}" 'BEGIN { printf "%.2f", (s > 0 ? b / s : 0) }')
  size=-
  [ -e "$output" ] && size=$(du -sb --apparent-size "$output" | cut -f1)
  printf '%-34s %9s %10s %8s %12s %9d\n' "$name" "$seconds" "$rate" "$ratio" "$size" "$((kib / 1024))"
}

echo "# packing the corpus ($CORPUS_BYTES bytes)"
run pack "zub pack -j 1 (baseline)" "$CORPUS_BYTES" "$WORK/out/j1.zub" "$ZUB" pack -j 1 -o "$WORK/out/j1.zub" "$WORK/corpus"
run pack "zub pack -j $JOBS" "$CORPUS_BYTES" "$WORK/out/jn.zub" "$ZUB" pack -j "$JOBS" -o "$WORK/out/jn.zub" "$WORK/corpus"
tar -C "$WORK" -cf "$WORK/out/corpus.tar" corpus
run pack "xz --format=lzma -5 -T1 (tar)" "$CORPUS_BYTES" "$WORK/out/corpus.tar.lzma" \
  xz --format=lzma -5 -T1 -k -f "$WORK/out/corpus.tar"
run pack "7zz a -m0=lzma -mx5 -mmt2" "$CORPUS_BYTES" "$WORK/out/corpus.7z" \
  7zz a -bd -m0=lzma -mx5 -mmt2 "$WORK/out/corpus.7z" "$WORK/corpus"
if cmp -s "$WORK/out/j1.zub" "$WORK/out/jn.zub"; then echo "(-j 1 and -j $JOBS archives are byte-identical)"; else echo "(!! -j 1 and -j $JOBS archives differ)"; fi

echo
echo "# packing many files: the small and medium folders ($MANY_BYTES bytes)"
run many "zub pack -j 1 (baseline)" "$MANY_BYTES" "$WORK/out/many1.zub" \
  "$ZUB" pack -j 1 -o "$WORK/out/many1.zub" "$WORK/corpus/small" "$WORK/corpus/medium"
run many "zub pack -j $JOBS" "$MANY_BYTES" "$WORK/out/manyn.zub" \
  "$ZUB" pack -j "$JOBS" -o "$WORK/out/manyn.zub" "$WORK/corpus/small" "$WORK/corpus/medium"

echo
echo "# packing one large file ($LARGE_BYTES bytes)"
run large "zub pack -j 1 (baseline)" "$LARGE_BYTES" "$WORK/out/large1.zub" "$ZUB" pack -f -j 1 -o "$WORK/out/large1.zub" "$LARGE"
run large "zub pack -j $JOBS" "$LARGE_BYTES" "$WORK/out/large.zub" "$ZUB" pack -f -j "$JOBS" -o "$WORK/out/large.zub" "$LARGE"
run large "bare LzmaEnc, single-threaded" "$LARGE_BYTES" /nonexistent "$BUILD/bench/bare_encoder" "$LARGE"
run large "7zz a -m0=lzma -mx5 -mmt1" "$LARGE_BYTES" "$WORK/out/large1.7z" \
  7zz a -bd -m0=lzma -mx5 -mmt1 "$WORK/out/large1.7z" "$LARGE"
run large "7zz a -m0=lzma -mx5 -mmt2" "$LARGE_BYTES" "$WORK/out/large2.7z" \
  7zz a -bd -m0=lzma -mx5 -mmt2 "$WORK/out/large2.7z" "$LARGE"
if cmp -s "$WORK/out/large1.zub" "$WORK/out/large.zub"; then echo "(-j 1 and -j $JOBS archives are byte-identical)"; else echo "(!! -j 1 and -j $JOBS archives differ)"; fi

echo
echo "# unpacking the corpus ($CORPUS_BYTES bytes)"
rm -rf "$WORK/x1" "$WORK/x2" "$WORK/x3" "$WORK/x4"
mkdir -p "$WORK/x3" "$WORK/x4"
run unpack "zub unpack -j 1 (baseline)" "$CORPUS_BYTES" /nonexistent "$ZUB" unpack -j 1 -C "$WORK/x1" "$WORK/out/j1.zub"
run unpack "zub unpack (-j $JOBS)" "$CORPUS_BYTES" /nonexistent "$ZUB" unpack -C "$WORK/x2" "$WORK/out/j1.zub"
run unpack "7zz x" "$CORPUS_BYTES" /nonexistent 7zz x -bd -y -o"$WORK/x3" "$WORK/out/corpus.7z"
run unpack "xz -d (tar.lzma)" "$CORPUS_BYTES" /nonexistent sh -c "xz -d -c '$WORK/out/corpus.tar.lzma' | tar -C '$WORK/x4' -xf -"
if diff -r "$WORK/x1/corpus" "$WORK/corpus" >/dev/null && diff -r "$WORK/x2/corpus" "$WORK/corpus" >/dev/null; then
  echo "(-j 1 and -j $JOBS extract the corpus exactly)"
else
  echo "(!! an extraction differs from the corpus)"
fi
# Every file exists now: zub leaves them untouched and says so (exit status 1).
ACCEPT_STATUS=1 run unpack "zub unpack again (all files exist)" "$CORPUS_BYTES" /nonexistent "$ZUB" unpack -C "$WORK/x2" "$WORK/out/j1.zub"

# The many-file part: the small and medium folders, without the large file.
MANY=$WORK/many
rm -rf "$MANY" "$WORK/y1" "$WORK/y2" "$WORK/y3" "$WORK/y4"
mkdir -p "$MANY" "$WORK/y3" "$WORK/y4"
for part in small medium; do [ -d "$WORK/corpus/$part" ] && cp -r "$WORK/corpus/$part" "$MANY/"; done
MANY_BYTES=$(du -sb --apparent-size "$MANY" | cut -f1)
"$ZUB" pack -o "$WORK/out/many.zub" "$MANY" >/dev/null 2>&1
7zz a -bd -m0=lzma -mx5 -mmt2 "$WORK/out/many.7z" "$MANY" >/dev/null
tar -C "$WORK" -cf - many | xz --format=lzma -5 -T1 >"$WORK/out/many.tar.lzma"
echo
echo "# unpacking the many-file part ($MANY_BYTES bytes)"
run unpackmany "zub unpack -j 1 (baseline)" "$MANY_BYTES" /nonexistent "$ZUB" unpack -j 1 -C "$WORK/y1" "$WORK/out/many.zub"
run unpackmany "zub unpack (-j $JOBS)" "$MANY_BYTES" /nonexistent "$ZUB" unpack -C "$WORK/y2" "$WORK/out/many.zub"
run unpackmany "7zz x" "$MANY_BYTES" /nonexistent 7zz x -bd -y -o"$WORK/y3" "$WORK/out/many.7z"
run unpackmany "xz -d (tar.lzma)" "$MANY_BYTES" /nonexistent sh -c "xz -d -c '$WORK/out/many.tar.lzma' | tar -C '$WORK/y4' -xf -"

echo
echo "# unpacking one large file ($LARGE_BYTES bytes)"
rm -rf "$WORK/z1" "$WORK/z2"
run onelarge "zub unpack -j 1 (baseline)" "$LARGE_BYTES" /nonexistent "$ZUB" unpack -j 1 -C "$WORK/z1" "$WORK/out/large.zub"
run onelarge "zub unpack (-j $JOBS)" "$LARGE_BYTES" /nonexistent "$ZUB" unpack -C "$WORK/z2" "$WORK/out/large.zub"

echo
echo "# listing and testing"
run check "zub test -j 1 (baseline)" "$CORPUS_BYTES" /nonexistent "$ZUB" test -j 1 "$WORK/out/j1.zub"
run check "zub test (-j $JOBS)" "$CORPUS_BYTES" /nonexistent "$ZUB" test "$WORK/out/j1.zub"
run check "zub list" "$CORPUS_BYTES" /nonexistent "$ZUB" list "$WORK/out/j1.zub"
run check "7zz t" "$CORPUS_BYTES" /nonexistent 7zz t -bd "$WORK/out/corpus.7z"
if [ -x "$BUILD/bin/unpack_bench" ]; then
  echo
  echo "# extraction against bare LzmaDec, its memory, and re-extraction (unpack_bench, 100 MiB)"
  "$BUILD/bin/unpack_bench" 100 "$WORK/unpack-bench"
fi
echo
echo "machine: $(nproc) cores, $(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
