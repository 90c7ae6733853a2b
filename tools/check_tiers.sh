#!/usr/bin/env bash
# Checks the include rule of the source tree:
#
#   tools/check_tiers.sh [SRC_DIR]      (default: src/ beside this script)
#
# Tiers, bottom first: sys; formula; datapipe; the deal library (deal, parser,
# engine, payment, analytics, pooldata, dealdb); api; tool. A file includes
# only headers of its own tier and below, and never another folder's private
# *_int.h. The public record headers (api/ocmo.h and the api/ headers it
# includes) may be included by the deal library, and include nothing above
# sys themselves. Prints every breach and exits 1 when there is one.
set -euo pipefail
src=${1:-"$(dirname "$0")/../src"}
src=${src%/}
if [ ! -d "$src" ]; then
  echo "check_tiers: no source directory '$src'" >&2
  exit 2
fi

declare -A tier=(
  [sys]=0 [formula]=1 [datapipe]=2
  [deal]=3 [parser]=3 [engine]=3 [payment]=3 [analytics]=3 [pooldata]=3 [dealdb]=3
  [api]=4 [tool]=5
)
deal_tier=3

# Every include line of the tree, read once: "file<TAB>included name".
mapfile -t include_lines < <(
  find "$src" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cpp' -o -name '*.inc' \) -print0 |
    sort -z | xargs -0 -r grep -H -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' |
    sed -E 's/^([^:]*):[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]*)[">].*/\1\t\2/'
)

# The project header an include names, as folder/name, or nothing: a path
# whose first part is a folder of src/, or a bare name of a header beside
# the including file.
resolve() {
  local file=$1 inc=$2 folder=$3
  resolved=
  case "$inc" in
    */*) [ -d "$src/${inc%%/*}" ] && resolved=$inc ;;
    *) [ -f "${file%/*}/$inc" ] && resolved="$folder/$inc" ;;
  esac
  return 0
}

fail=0
breach() {
  echo "$1"
  fail=1
}

# Every folder of src/ has a tier.
for d in "$src"/*/; do
  name=$(basename "$d")
  [ -n "${tier[$name]+x}" ] || breach "src/$name: folder has no tier (add it to tools/check_tiers.sh and src/README.md)"
done

# The public record headers: api/ocmo.h and the api/ headers it reaches.
declare -A public=()
queue=()
[ -f "$src/api/ocmo.h" ] && queue=(api/ocmo.h)
while [ ${#queue[@]} -gt 0 ]; do
  h=${queue[0]}
  queue=("${queue[@]:1}")
  [ -n "${public[$h]+x}" ] && continue
  public[$h]=1
  for line in "${include_lines[@]}"; do
    [ "${line%%$'\t'*}" = "$src/$h" ] || continue
    resolve "$src/$h" "${line#*$'\t'}" api
    case "$resolved" in api/*) queue+=("$resolved") ;; esac
  done
done

for line in "${include_lines[@]}"; do
  file=${line%%$'\t'*}
  rel=${file#"$src"/}
  folder=${rel%%/*}
  [ "$folder" = "$rel" ] && continue  # files at the top of src/
  [ -n "${tier[$folder]+x}" ] || continue
  resolve "$file" "${line#*$'\t'}" "$folder"
  inc=$resolved
  [ -n "$inc" ] || continue
  to=${inc%%/*}
  [ -n "${tier[$to]+x}" ] || continue
  mine=${tier[$folder]}
  theirs=${tier[$to]}
  if [ "$to" != "$folder" ] && [[ "${inc##*/}" == *_int.h ]]; then
    breach "src/$rel: includes $inc, a private header of $to/"
    continue
  fi
  if [ -n "${public[$rel]+x}" ]; then
    # A public record header stays on sys and the other public headers.
    if [ "$theirs" -gt 0 ] && [ -z "${public[$inc]+x}" ]; then
      breach "src/$rel: public record header includes $inc; it may include only sys/ and the public record headers"
    fi
    continue
  fi
  if [ "$theirs" -gt "$mine" ]; then
    if [ -n "${public[$inc]+x}" ] && [ "$mine" -ge "$deal_tier" ]; then
      continue  # the deal library may use the public record headers
    fi
    breach "src/$rel: includes $inc of a higher tier ($folder/ is below $to/)"
  fi
done

if [ "$fail" -ne 0 ]; then
  echo "check_tiers: the include rule is broken (see src/README.md)"
  exit 1
fi
echo "check_tiers: every file of $src keeps to its tier"
