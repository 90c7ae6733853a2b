#!/usr/bin/env bash
# Fuzzes one reader or parser with libFuzzer for a given time.
#
#   tools/fuzz.sh <target> <seconds> [extra libFuzzer options]
#   tools/fuzz.sh list
#
# Installs clang and its fuzzer runtime when missing, builds the library and
# the target with clang (-fsanitize=fuzzer,address,undefined) in build/fuzz,
# and runs fuzz_<target> on a working copy of tests/fuzz/corpus/<target> in
# build/fuzz/work/<target>. New interesting inputs stay there; crash inputs
# are written as build/fuzz/work/<target>/crash-* (copy the ones you fix into
# the corpus). FUZZ_JOBS=<n> runs n processes in parallel (default 1).
set -euo pipefail
cd "$(dirname "$0")/.."

targets=()
for f in tests/fuzz/fuzz_*.cpp; do
  t=${f##*/fuzz_}
  targets+=("${t%.cpp}")
done

if [ "${1:-}" = "list" ] || [ $# -lt 2 ]; then
  echo "usage: tools/fuzz.sh <target> <seconds> [libFuzzer options]"
  echo "targets: ${targets[*]}"
  [ "${1:-}" = "list" ] && exit 0 || exit 2
fi
target=$1
seconds=$2
shift 2
if [ ! -f "tests/fuzz/fuzz_${target}.cpp" ]; then
  echo "unknown target '${target}'; targets: ${targets[*]}" >&2
  exit 2
fi

bash tools/deps.sh clang libclang-rt-14-dev

# Longest input worth trying, per target: formulas are short texts, files and
# record files need room for several blocks and records.
case "$target" in
  formula | dealformula) max_len=2048 ;;
  orvelfile) max_len=200000 ;;
  *) max_len=65536 ;;
esac

build=build/fuzz
if [ ! -f "$build/build.ninja" ]; then
  # Assertions stay on: a failed one is a finding too.
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DOCMO_FUZZ=ON -DOCMO_TESTS=OFF -DOCMO_SANITIZE=OFF
fi
cmake --build "$build" -j "$(nproc)" --target "fuzz_${target}"

work="$build/work/$target"
mkdir -p "$work/corpus"
cp -n tests/fuzz/corpus/"$target"/* "$work/corpus/" 2>/dev/null || true
jobs=${FUZZ_JOBS:-1}
parallel=()
[ "$jobs" -gt 1 ] && parallel=(-jobs="$jobs" -workers="$jobs")
bin="$PWD/$build/tests/fuzz/fuzz_${target}"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# A deal reaches a long name through a pointer kept inside the name field, at
# an offset that is not pointer-aligned; LeakSanitizer must look there too.
export LSAN_OPTIONS=${LSAN_OPTIONS:-use_unaligned=1}
cd "$work"
exec "$bin" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=4096 \
  -print_final_stats=1 "${parallel[@]}" "$@" corpus
