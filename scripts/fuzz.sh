#!/usr/bin/env bash
# Builds the libFuzzer target with clang, AddressSanitizer and UndefinedBehaviorSanitizer in
# build-fuzz/ and runs it for a bounded time (default 60 s; FUZZ_SECONDS overrides) over a seed corpus
# of small archives made by zub pack. A crash fails the script; its input is kept in
# build-fuzz/artifacts/ and belongs in fuzz/regressions/ once fixed, where a test replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-60}"
build=build-fuzz
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g -O1"

cmake -S . -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
  -DZUBRI_FUZZ=ON -DZUBRI_BUILD_WINDOWS=OFF -DZUBRI_BUILD_TESTS=OFF \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >/dev/null
cmake --build "$build" -j 2 --target zub_fuzz_extract zub

# Seeds: small archives of our own writer, including the empty archive and Chinese names.
seeds="$build/seeds"
rm -rf "$seeds" "$build/seed-inputs"
mkdir -p "$seeds" "$build/artifacts" "$build/corpus" "$build/seed-inputs/docs/sub" "$build/seed-inputs/nothing"
inputs="$build/seed-inputs"
printf 'hello\n' >"$inputs/docs/a.txt"
: >"$inputs/docs/empty"
printf '你好,世界\n' >"$inputs/docs/中文.txt"
head -c 6000 README.md >"$inputs/docs/sub/readme-part"
zub="$build/bin/zub"
export ASAN_OPTIONS=detect_leaks=0
"$zub" pack -f -o "$seeds/folder.zub" "$inputs/docs" >/dev/null
"$zub" pack -f -o "$seeds/file.zub" "$inputs/docs/a.txt" >/dev/null
"$zub" pack -f -o "$seeds/files.zub" "$inputs/docs/empty" "$inputs/docs/中文.txt" >/dev/null
"$zub" pack -f -o "$seeds/none.zub" "$inputs/nothing" >/dev/null
if [ -d fuzz/regressions ]; then cp fuzz/regressions/* "$seeds/" 2>/dev/null || true; fi

# Allocations above 64 MiB fail instead of succeeding lazily: the decoder must then report the entry
# damaged, and the run stays fast (the sanitizer would otherwise shadow every huge dictionary).
export ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=64:detect_leaks=1
# The scratch folder, in memory where there is such a folder: every run creates and removes files.
scratch_parent=/tmp
if [ -d /dev/shm ] && [ -w /dev/shm ]; then scratch_parent=/dev/shm; fi
TMPDIR="$(mktemp -d "$scratch_parent/zubri-fuzz-run.XXXXXX")"
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT
# The sanitizer's notice for every refused allocation is left out of the log.
"$build/bin/zub_fuzz_extract" -max_total_time="$seconds" -max_len=65536 -timeout=20 \
  -malloc_limit_mb=4608 -rss_limit_mb=4096 -print_final_stats=1 \
  -artifact_prefix="$build/artifacts/" "$build/corpus" "$seeds" \
  2> >(grep -v "AddressSanitizer failed to allocate" >&2)
