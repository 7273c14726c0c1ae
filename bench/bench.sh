#!/usr/bin/env bash
# Times zub against its peers on one generated corpus, all in one run. Every comparison is timed as
# alternating runs (A B C A B C ...), and each row shows the median seconds, the median of the ratios of
# the pairs to the group's first row with their least and greatest, processor seconds, output size and
# peak memory. The load of the machine is printed at the start, with every group and at the end.
#
#   bench/bench.sh [SCALE]        SCALE multiplies the corpus and the single files (default 1)
#
# ROUNDS (default 3) sets the runs of each packing command, UNPACK_ROUNDS (default 5) those of each
# extraction. ZUB_BEFORE=/path/to/an/older/zub adds its `-j N` to every packing group, so that a change
# is held against the zub of before it in the same pairs. UNPACK_BENCH_MIB (default 100; 0: none) sets
# the size unpack_bench works on at the end.
#
# A full run at SCALE 1 takes about 23 minutes on a quiet 2-core machine, about 28 with ZUB_BEFORE
# (bench/README.md says how that is made up).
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
ROUNDS=${ROUNDS:-3}
UNPACK_ROUNDS=${UNPACK_ROUNDS:-5}
ZUB_BEFORE=${ZUB_BEFORE:-}
UNPACK_BENCH_MIB=${UNPACK_BENCH_MIB:-100}
STARTED=$SECONDS

need=()
command -v xz >/dev/null || need+=(xz-utils)
command -v 7zz >/dev/null || need+=(7zip)
[ -x /usr/bin/time ] || need+=(time)
if ((${#need[@]})); then
  apt-get update >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${need[@]}" >/dev/null
fi
cmake --build "$BUILD" --target zub bare_decoder unpack_bench >/dev/null

load() { cut -d' ' -f1-3 /proc/loadavg; }
echo "load average at the start: $(load)"

rm -rf "$WORK"
mkdir -p "$WORK/out" "$WORK/x"
python3 bench/make_corpus.py "$WORK/corpus" "$SCALE"
# At the smallest scales the corpus has no medium files; their folder is still packed and unpacked.
mkdir -p "$WORK/corpus/small" "$WORK/corpus/medium"
python3 bench/make_corpus.py --singles "$WORK/singles" "$SCALE"
CORPUS_BYTES=$(du -sb --apparent-size "$WORK/corpus" | cut -f1)
LARGE=$WORK/corpus/large/large.bin
MANY_BYTES=$(du -sb --apparent-size "$WORK/corpus/small" "$WORK/corpus/medium" | awk '{ n += $1 } END { print n }')

# A command is a key: LABEL[key], OUT[key] (the file or folder it writes, removed before each run; a
# file's size is shown) and the array CMD_key.
declare -A LABEL OUT
define() {
  local key=$1
  LABEL[$key]=$2
  OUT[$key]=$3
  shift 3
  declare -n cmd=CMD_$key
  cmd=("$@")
}

# "median min max" of the numbers given.
stats() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; print m, v[1], v[NR] }'; }

# The pair ratios of `base` over `key` (how many times as fast key is), as "median (min–max)".
pair_ratios() {
  local base=$1 key=$2 ratios=() r
  for ((r = 1; r <= RUN_ROUNDS; r++)); do
    ratios+=("$(awk -v b="${SEC[$base,$r]}" -v s="${SEC[$key,$r]}" 'BEGIN { printf "%.4f", (s > 0 ? b / s : 0) }')")
  done
  stats "${ratios[@]}" | awk '{ printf "%.2f (%.2f-%.2f)", $1, $2, $3 }'
}

declare -A SEC CPU MEM
# compare TITLE BYTES KEY...: runs the commands in turn, RUN_ROUNDS times, and prints a row for each;
# the first is the baseline. COMPARE="a:b ..." prints, besides, a's pair ratios against b's.
compare() {
  local title=$1 bytes=$2
  shift 2
  local keys=("$@") key r status seconds user system kib
  echo
  echo "# $title ($bytes bytes; $RUN_ROUNDS rounds; load $(load))"
  for ((r = 1; r <= RUN_ROUNDS; r++)); do
    for key in "${keys[@]}"; do
      declare -n cmd=CMD_$key
      rm -rf "${OUT[$key]}"
      sync
      status=0
      /usr/bin/time -f "%e %U %S %M" -o "$WORK/time" "${cmd[@]}" >/dev/null 2>"$WORK/stderr" || status=$?
      if [ "$status" -gt "${ACCEPT_STATUS:-0}" ]; then
        echo "${LABEL[$key]} failed ($status):"; tail -5 "$WORK/stderr"; return 1
      fi
      read -r seconds user system kib < <(tail -1 "$WORK/time")
      SEC[$key,$r]=$seconds
      CPU[$key,$r]=$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')
      [ "$r" -gt 1 ] && [ "${MEM[$key]}" -ge "$kib" ] || MEM[$key]=$kib
    done
  done
  printf '%-36s %8s %7s %19s %8s %11s %6s\n' "what" "seconds" "MiB/s" "speed-up (min-max)" "cpu s" "output" "MiB"
  local values seconds_median cpu_median rate ratio size
  for key in "${keys[@]}"; do
    values=()
    for ((r = 1; r <= RUN_ROUNDS; r++)); do values+=("${SEC[$key,$r]}"); done
    read -r seconds_median _ < <(stats "${values[@]}")
    values=()
    for ((r = 1; r <= RUN_ROUNDS; r++)); do values+=("${CPU[$key,$r]}"); done
    read -r cpu_median _ < <(stats "${values[@]}")
    rate=$(awk -v b="$bytes" -v s="$seconds_median" 'BEGIN { printf "%.1f", (s > 0 ? b / s / 1048576 : 0) }')
    ratio=$(pair_ratios "${keys[0]}" "$key")
    size=-
    [ -f "${OUT[$key]}" ] && size=$(stat -c %s "${OUT[$key]}")
    printf '%-36s %8.2f %7s %19s %8.2f %11s %6d\n' "${LABEL[$key]}" "$seconds_median" "$rate" "$ratio" "$cpu_median" \
      "$size" "$((MEM[$key] / 1024))"
  done
  local pair
  for pair in ${COMPARE:-}; do
    echo "  ${LABEL[${pair%%:*}]} against ${LABEL[${pair##*:}]}: $(pair_ratios "${pair##*:}" "${pair%%:*}") times as fast"
  done
}

same_bytes() {
  if cmp -s "$1" "$2"; then echo "  (-j 1 and -j $JOBS archives are byte-identical)"; else echo "  (!! -j 1 and -j $JOBS archives differ)"; fi
}

# The packing commands of zub for INPUT... into $WORK/out/NAME-*.zub: keys NAME_j1, NAME_jn and,
# with ZUB_BEFORE, NAME_before.
define_zub_pack() {
  local name=$1
  shift
  define "${name}_j1" "zub pack -j 1" "$WORK/out/$name-j1.zub" "$ZUB" pack -f -j 1 -o "$WORK/out/$name-j1.zub" "$@"
  define "${name}_jn" "zub pack -j $JOBS" "$WORK/out/$name-jn.zub" "$ZUB" pack -f -j "$JOBS" -o "$WORK/out/$name-jn.zub" "$@"
  ZUB_PACK_KEYS=("${name}_j1" "${name}_jn")
  if [ -n "$ZUB_BEFORE" ]; then
    define "${name}_before" "zub pack -j $JOBS (before)" "$WORK/out/$name-before.zub" \
      "$ZUB_BEFORE" pack -f -j "$JOBS" -o "$WORK/out/$name-before.zub" "$@"
    ZUB_PACK_KEYS+=("${name}_before")
  fi
}

RUN_ROUNDS=$ROUNDS

define_zub_pack corpus "$WORK/corpus"
compare "packing the corpus" "$CORPUS_BYTES" "${ZUB_PACK_KEYS[@]}"
same_bytes "$WORK/out/corpus-j1.zub" "$WORK/out/corpus-jn.zub"
# 7zz and xz only make the archives that the extraction groups time: one run each, not a comparison
# (packing against 7zz is timed on the single files, where the goals are).
7zz a -bd -m0=lzma -mx5 -mmt2 "$WORK/out/corpus.7z" "$WORK/corpus" >/dev/null
tar -C "$WORK" -cf "$WORK/out/corpus.tar" corpus
xz --format=lzma -5 -T1 -k -f "$WORK/out/corpus.tar"

define_zub_pack many "$WORK/corpus/small" "$WORK/corpus/medium"
compare "packing many files: the small and medium folders" "$MANY_BYTES" "${ZUB_PACK_KEYS[@]}"
same_bytes "$WORK/out/many-j1.zub" "$WORK/out/many-jn.zub"

# One large file: the single files of 8 and 16 MiB, and the corpus's large file (mixed, 48 MiB).
SINGLES=()
for mib in 8 16; do for kind in text binary mixed; do SINGLES+=("$WORK/singles/$kind-$mib.bin"); done; done
SINGLES+=("$LARGE")
for file in "${SINGLES[@]}"; do
  name=$(basename "$file" .bin)
  key=${name//-/_}
  define_zub_pack "$key" "$file"
  define "${key}_7zz" "7zz a -m0=lzma -mx5 -mmt2" "$WORK/out/$name.7z" 7zz a -bd -m0=lzma -mx5 -mmt2 "$WORK/out/$name.7z" "$file"
  COMPARE="${key}_jn:${key}_7zz" compare "packing one file: $name" "$(stat -c %s "$file")" "${ZUB_PACK_KEYS[@]}" "${key}_7zz"
  same_bytes "$WORK/out/$key-j1.zub" "$WORK/out/$key-jn.zub"
done

RUN_ROUNDS=$UNPACK_ROUNDS

# check_extraction FOLDER...: each folder holds what it extracted, checked against the corpus's files.
check_extraction() {
  local folder
  for folder in "$@"; do
    if ! diff -r "$folder" "$EXPECTED" >/dev/null; then echo "  (!! $folder differs from what was packed)"; return; fi
  done
  echo "  (every extraction is exact)"
}

define unpack_j1 "zub unpack -j 1" "$WORK/x/j1" "$ZUB" unpack -j 1 -C "$WORK/x/j1" "$WORK/out/corpus-j1.zub"
define unpack_jn "zub unpack (-j $JOBS)" "$WORK/x/jn" "$ZUB" unpack -C "$WORK/x/jn" "$WORK/out/corpus-j1.zub"
define unpack_7zz "7zz x" "$WORK/x/7zz" 7zz x -bd -y -o"$WORK/x/7zz" "$WORK/out/corpus.7z"
define unpack_xz "xz -d (tar.lzma)" "$WORK/x/xz" sh -c "mkdir '$WORK/x/xz' && xz -d -c '$WORK/out/corpus.tar.lzma' | tar -C '$WORK/x/xz' -xf -"
COMPARE="unpack_jn:unpack_7zz" compare "unpacking the corpus" "$CORPUS_BYTES" unpack_j1 unpack_jn unpack_7zz unpack_xz
EXPECTED=$WORK/corpus check_extraction "$WORK/x/j1/corpus" "$WORK/x/jn/corpus" "$WORK/x/7zz/corpus" "$WORK/x/xz/corpus"
# Every file exists now: zub leaves them untouched and says so (exit status 1).
define again "zub unpack again (all files exist)" "$WORK/x/none" "$ZUB" unpack -C "$WORK/x/jn" "$WORK/out/corpus-j1.zub"
ACCEPT_STATUS=1 compare "unpacking the corpus again over its extraction" "$CORPUS_BYTES" again
rm -rf "$WORK/x"/*

# The many-file part, packed on its own by each.
MANY=$WORK/many
mkdir -p "$MANY"
cp -r "$WORK/corpus/small" "$WORK/corpus/medium" "$MANY/"
7zz a -bd -m0=lzma -mx5 -mmt2 "$WORK/out/many.7z" "$MANY" >/dev/null
"$ZUB" pack -f -o "$WORK/out/many.zub" "$MANY" >/dev/null 2>&1
# No xz row here: it would repeat the corpus group's.
define many_unpack_j1 "zub unpack -j 1" "$WORK/x/j1" "$ZUB" unpack -j 1 -C "$WORK/x/j1" "$WORK/out/many.zub"
define many_unpack_jn "zub unpack (-j $JOBS)" "$WORK/x/jn" "$ZUB" unpack -C "$WORK/x/jn" "$WORK/out/many.zub"
define many_unpack_7zz "7zz x" "$WORK/x/7zz" 7zz x -bd -y -o"$WORK/x/7zz" "$WORK/out/many.7z"
COMPARE="many_unpack_jn:many_unpack_7zz" compare "unpacking the many-file part" "$(du -sb --apparent-size "$MANY" | cut -f1)" \
  many_unpack_j1 many_unpack_jn many_unpack_7zz
EXPECTED=$MANY check_extraction "$WORK/x/j1/many" "$WORK/x/jn/many" "$WORK/x/7zz/many"
rm -rf "$WORK/x"/*

# stream_of ARCHIVE STREAM: the one file record's stream of ARCHIVE as bare_decoder reads it (property
# bytes, unpacked size, packed data): the stream the SDK's encoder made, taken from the archive rather
# than encoded again.
stream_of() {
  python3 - "$1" "$2" <<'PY'
import struct, sys
with open(sys.argv[1], "rb") as f:
    data = f.read()
pos = 22
(name_length,) = struct.unpack_from("<H", data, pos)
pos += 2 + name_length
assert data[pos] == 1, "the first record is not a file"
unpacked, packed = struct.unpack_from("<QQ", data, pos + 9)
pos += 25
with open(sys.argv[2], "wb") as out:
    out.write(data[pos:pos + 5] + struct.pack("<Q", unpacked) + data[pos + 5:pos + 5 + packed])
PY
}

# One large file's extraction against bare LzmaDec decoding the same stream from memory (the ceiling,
# which writes nothing) and 7zz x (where it packed the file).
for file in "${SINGLES[@]}"; do
  name=$(basename "$file" .bin)
  key=${name//-/_}
  stream_of "$WORK/out/$key-jn.zub" "$WORK/out/$name.lzma"
  define "${key}_bare" "bare LzmaDec from memory" "$WORK/x/none" "$BUILD/bench/bare_decoder" "$WORK/out/$name.lzma"
  define "${key}_unpack" "zub unpack (-j $JOBS)" "$WORK/x/zub" "$ZUB" unpack -C "$WORK/x/zub" "$WORK/out/$key-jn.zub"
  keys=("${key}_bare" "${key}_unpack")
  compare_7zz=
  if [ -f "$WORK/out/$name.7z" ]; then
    define "${key}_unpack_7zz" "7zz x" "$WORK/x/7zz" 7zz x -bd -y -o"$WORK/x/7zz" "$WORK/out/$name.7z"
    keys+=("${key}_unpack_7zz")
    compare_7zz="${key}_unpack:${key}_unpack_7zz"
  fi
  COMPARE=$compare_7zz compare "unpacking one file: $name" "$(stat -c %s "$file")" "${keys[@]}"
  if cmp -s "$file" "$WORK/x/zub/$name.bin" && { [ ! -f "$WORK/out/$name.7z" ] || cmp -s "$file" "$WORK/x/7zz/$name.bin"; }; then
    echo "  (every extraction is exact)"
  else
    echo "  (!! an extraction of $name differs from the file)"
  fi
  rm -rf "$WORK/x"/* "$WORK/out/$name.lzma"
done

define test_j1 "zub test -j 1" "$WORK/x/none" "$ZUB" test -j 1 "$WORK/out/corpus-j1.zub"
define test_jn "zub test (-j $JOBS)" "$WORK/x/none" "$ZUB" test "$WORK/out/corpus-j1.zub"
define test_7zz "7zz t" "$WORK/x/none" 7zz t -bd "$WORK/out/corpus.7z"
define list "zub list" "$WORK/x/none" "$ZUB" list "$WORK/out/corpus-j1.zub"
compare "testing and listing the corpus's archive" "$CORPUS_BYTES" test_j1 test_jn test_7zz list

if [ "$UNPACK_BENCH_MIB" -gt 0 ]; then
  echo
  echo "# extraction against bare LzmaDec, its memory, and re-extraction (unpack_bench, $UNPACK_BENCH_MIB MiB; load $(load))"
  "$BUILD/bin/unpack_bench" "$UNPACK_BENCH_MIB" "$WORK/unpack-bench"
fi
echo
echo "load average at the end: $(load); the run took $(((SECONDS - STARTED) / 60)) min"
echo "machine: $(nproc) cores, $(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
