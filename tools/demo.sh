#!/usr/bin/env bash
# The README's first command: builds and installs the release library, builds
# the README's example against it with the README's command and runs it on
# the sample deal PT100; then writes the sample database into build/demo,
# checks it with dataudit and shows the report and the status file.
# JOBS=N limits the build jobs (default: every CPU).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
jobs=${JOBS:-$(nproc)}
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOCMO_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs"
cmake --install "$build" --prefix build/install >/dev/null

echo
echo "==== the example, built against build/install"
cc -std=c11 -O2 -Wall -Wextra -I build/install/include/ocmo examples/pt100_stats.c build/install/lib/libocmo.a -llz4 -lstdc++ -lm -lpthread -o build/pt100_stats
# The loader lower-cases whole paths: the deal files go in a lower-case directory.
deals=/tmp/ocmo_pt100_$$
trap 'rm -rf "$deals"' EXIT
rm -rf "$deals"
cp -r tests/data/deals "$deals"
build/pt100_stats "$deals" 7.618169

echo
echo "==== dataudit on the sample database"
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
