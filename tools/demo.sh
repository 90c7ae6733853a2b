#!/usr/bin/env bash
# Builds dataudit, writes the sample database into build/demo and checks it,
# then shows the report and the status file.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOCMO_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target dataudit make_sample
demo=build/demo
rm -rf "$demo" && mkdir -p "$demo"
"$build/make_sample" "$demo/db"
set +e
"$build/dataudit" -cdi_path "$demo/db/cmo_cdi" -cdu_path "$demo/db/cmo_cdu" \
  -check_exact_time 1 -check_signature 2 -check_ver 1 \
  -rpt_path "$demo" -stat_file "$demo/dataudit.txt"
code=$?
set -e
echo
echo "==== exit code: $code"
echo "==== report $demo/dataudit.rpt"
cat "$demo/dataudit.rpt"
echo
echo "==== status file $demo/dataudit.txt"
cat "$demo/dataudit.txt"
[ "$code" -eq 99 ]
