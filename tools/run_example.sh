#!/usr/bin/env bash
# Runs the README's example on a copy of the test deals. The copy sits in a
# lower-case directory: the loader lower-cases whole paths on their way to
# the disk, and the checkout's path may have capitals.
#
#   tools/run_example.sh EXAMPLE DEALS_DIR [arguments after the deal directory...]
#   tools/run_example.sh --missing-deal EXAMPLE
#
# The second form runs the example on an empty directory: it must fail and
# name the deal file it looked for (the name as formed, in either case: the
# loader opens it in lower case).
set -euo pipefail
dir=/tmp/ocmo_example_$$
rm -rf "$dir"
trap 'rm -rf "$dir"' EXIT
mkdir "$dir"
if [ "$1" = "--missing-deal" ]; then
  example=$2
  rc=0
  out=$("$example" "$dir" 2>&1) || rc=$?
  echo "$out"
  want="load failed: CDI file not found: $dir/pt100.cdi"
  shopt -s nocasematch
  if [ "$rc" -ne 1 ] || [[ "$out" != *"$want"* ]]; then
    echo "FAIL: exit $rc (want 1); want the line: $want"
    exit 1
  fi
  exit 0
fi
example=$1
deals=$2
shift 2
cp -r "$deals"/. "$dir"/
"$example" "$dir" "$@"
