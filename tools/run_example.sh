#!/usr/bin/env bash
# Runs the README's example on a copy of the test deals. The copy sits in a
# lower-case directory: the loader lower-cases whole paths on their way to
# the disk, and the checkout's path may have capitals.
#
#   tools/run_example.sh EXAMPLE DEALS_DIR [arguments after the deal directory...]
set -euo pipefail
example=$1
deals=$2
shift 2
dir=/tmp/ocmo_example_$$
rm -rf "$dir"
trap 'rm -rf "$dir"' EXIT
mkdir "$dir"
cp -r "$deals"/. "$dir"/
"$example" "$dir" "$@"
