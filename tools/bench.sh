#!/usr/bin/env bash
# Builds the release library and the benchmark programs, then measures each
# comparison of the library against its reference (a plain loop or a system
# tool) and prints one table: the median ratio of the two wall times over
# ROUNDS rounds (default 5), its spread (lowest and highest round), the
# target and whether the median meets it. In each round one run of the
# program measures both sides, one right after the other, so both see the
# same load on the machine.
#
#   tools/bench.sh              the table
#   tools/bench.sh --all ARGS   every benchmark program in full, with ARGS
#
#   ROUNDS=n       rounds per comparison (at least 5)
#   BENCH_ONLY=re  only the comparisons whose row name matches re
#   BENCH_DIR=dir  the programs of dir, built before (e.g. of an earlier
#                  version, to compare), instead of building them here
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BENCH_DIR:-build/bench}
if [ -z "${BENCH_DIR:-}" ]; then
  bash tools/deps.sh libmuparser-dev
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOCMO_TESTS=OFF -DOCMO_BENCH=ON "${launcher[@]}" >/dev/null
  cmake --build "$build" -j "$(nproc)"
fi

if [ "${1:-}" = "--all" ]; then
  shift
  for b in "$build"/bench_*; do
    [ -x "$b" ] && "$b" "$@"
  done
  exit 0
fi

rounds=${ROUNDS:-5}
[ "$rounds" -ge 5 ] || rounds=5
only=${BENCH_ONLY:-}

# row name | program | library side | reference side | target (<= or <) |
# clock: the processor time of the program where both sides run in it (it
# says more than the wall time on a busy machine), else the wall time
rows=(
  "load+run+stats / plain loop|bench_public|public/load_run_stats|plain_loop/psa100_357_months|<=45|cpu"
  "run+stats / plain loop|bench_public|public/run_stats|plain_loop/psa100_357_months|<=25|cpu"
  "block interest / plain C|bench_blockint|BM_PayBlocksInt_Library|BM_PayBlocksInt_PlainC|<=10|cpu"
  "payment rules / records, 100|bench_payrules|BM_ParseRules/100|BM_ReadRecords/100|<=2|cpu"
  "payment rules / records, 1000|bench_payrules|BM_ParseRules/1000|BM_ReadRecords/1000|<=2|cpu"
  "payment rules / records, 10000|bench_payrules|BM_ParseRules/10000|BM_ReadRecords/10000|<=2|cpu"
  "payment rules / records, 100000|bench_payrules|BM_ParseRules/100000|BM_ReadRecords/100000|<=2|cpu"
  "deal-file records / wc -l|bench_rdrec|BM_RdrecPlain|BM_WcPlain|<=2|wall"
  "collateral section / awk|bench_collat|BM_CollatSection|BM_AwkSum|<=2|wall"
  "loan calculator / plain loop|bench_loancalc|loancalc/psa100_357_months|plain_loop/psa100_357_months|<=3|cpu"
  "collateral driver / loan loop|bench_collat_run|BM_CollatDriver|BM_PlainLoanLoop|<=1.5|cpu"
  "rate fraction / plain C|bench_ratefrac|BM_RateFraction|BM_RateFractionPlainC|<=2|cpu"
  "record file, all fields / awk|bench_datapipe|BM_datapipe_sum|BM_awk_sum|<1|wall"
  "dataudit signatures / cksum|bench_dataudit|BM_DatauditSignatures|BM_Cksum|<=1.3|wall"
)

# Escapes a benchmark name for the filter, which is a regular expression.
quote_re() { sed 's/[][\.*^$+?(){}|]/\\&/g' <<<"$1"; }

# One round: the ratio of the two sides' times, or nothing when a side failed.
round() {
  local prog=$1 lib=$2 ref=$3 clock=$4
  "$build/$prog" --benchmark_filter="^($(quote_re "$lib")|$(quote_re "$ref"))(/.*)?\$" --benchmark_format=csv \
    2>/dev/null | awk -F, -v lib="$lib" -v ref="$ref" -v col="$([ "$clock" = cpu ] && echo 4 || echo 3)" '
      function ns(t, unit) { return unit == "ns" ? t : unit == "us" ? t * 1e3 : unit == "ms" ? t * 1e6 : t * 1e9 }
      NR > 1 {
        name = $1; gsub(/"/, "", name); gsub(/\/(real_time|min_time:[^\/]*|iterations:[^\/]*)/, "", name)
        # The error column is filled only when the run failed.
        if ($9 != "" && $9 != "false") next
        if (name == lib) a = ns($col, $5); else if (name == ref) b = ns($col, $5) }
      END { if (a > 0 && b > 0) printf "%.4f\n", a / b }'
}

printf '%-34s %-48s %-30s %5s %8s %16s %8s %4s\n' comparison library reference clock ratio "spread (low-high)" \
  target met
for row in "${rows[@]}"; do
  IFS='|' read -r label prog lib ref target clock <<<"$row"
  [ -n "$only" ] && ! [[ $label =~ $only ]] && continue
  ratios=()
  if [ -x "$build/$prog" ]; then
    for ((i = 0; i < rounds; i++)); do
      r=$(round "$prog" "$lib" "$ref" "$clock" || true)
      [ -n "$r" ] && ratios+=("$r")
    done
  fi
  if [ ${#ratios[@]} -eq 0 ]; then
    printf '%-34s %-48s %-30s %5s %8s %16s %8s %4s\n' "$label" "$prog:$lib" "$ref" "$clock" failed - "$target" no
    continue
  fi
  printf '%s\n' "${ratios[@]}" | sort -g | awk -v label="$label" -v lib="$prog:$lib" -v ref="$ref" -v clock="$clock" -v target="$target" '
    { r[NR] = $1 }
    END {
      med = NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2
      strict = substr(target, 1, 2) != "<="
      limit = substr(target, strict ? 2 : 3) + 0
      met = strict ? med < limit : med <= limit
      printf "%-34s %-48s %-30s %5s %8.2f %16s %8s %4s\n", label, lib, ref, clock, med, sprintf("%.2f-%.2f", r[1], r[NR]),
             target, met ? "yes" : "no"
    }'
done
