#!/usr/bin/env bash
# Tests tools/check_tiers.sh: a table of includes on a small tree of its own,
# each kept or refused, then a copy of the real source tree in which a sys/
# file includes deal/cmo.h, which the check must refuse.
#
#   tools/check_tiers_test.sh [SRC_DIR]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
check="$here/check_tiers.sh"
real_src=${1:-"$here/../src"}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
passed=0

mk() {
  mkdir -p "$(dirname "$tmp/src/$1")"
  printf '%s\n' "${@:2}" > "$tmp/src/$1"
}

mk sys/base.h '#include <stdio.h>'
mk sys/base.cpp '#include "sys/base.h"'
mk formula/expr.h '#include "sys/base.h"'
mk datapipe/datapipe.h '#include "formula/expr.h"'
mk datapipe/datapipe_int.h '#include "datapipe/datapipe.h"'
mk deal/cmo.h '#include "datapipe/datapipe.h"' '#include "api/ocmo.h"'
mk deal/cmo_int.h '#include "deal/cmo.h"'
mk deal/cmo.cpp '#include "cmo_int.h"'
mk parser/cmopars.cpp '#include "deal/cmo.h"'
mk engine/mbs.h '#include "deal/cmo.h"'
mk payment/pay.cpp '#include "engine/mbs.h"'
mk analytics/bond.h '#include "sys/base.h"'
mk pooldata/poolpipe.h '#include "datapipe/datapipe.h"'
mk dealdb/cmodbinf.h '#include "deal/cmo.h"'
mk api/ocmo.h '#include "sys/base.h"' '#include "api/ocmorec.h"'
mk api/ocmorec.h '#include <stddef.h>' '#include "sys/base.h"'
mk api/ocmoinst.h '#include "deal/cmo.h"'
mk api/ocmolib_int.h '#include "api/ocmoinst.h"'
mk api/ocmolib.cpp '#include "ocmolib_int.h"'
mk tool/dataudit.cpp '#include "api/ocmo.h"' '#include "dealdb/cmodbinf.h"'

# file, line added to it, expected exit code, a piece of the expected report
cases=(
  "|                                        |0|keeps to its tier"
  "sys/base.cpp|#include \"deal/cmo.h\"              |1|src/sys/base.cpp: includes deal/cmo.h of a higher tier"
  "sys/base.h|#include \"formula/expr.h\"              |1|src/sys/base.h: includes formula/expr.h of a higher tier"
  "sys/base.cpp|#  include <deal/cmo.h>              |1|src/sys/base.cpp: includes deal/cmo.h of a higher tier"
  "formula/expr.h|#include \"datapipe/datapipe.h\"   |1|includes datapipe/datapipe.h of a higher tier"
  "datapipe/datapipe.h|#include \"api/ocmo.h\"       |1|src/datapipe/datapipe.h: includes api/ocmo.h of a higher tier"
  "datapipe/datapipe.h|#include \"api/ocmorec.h\"    |1|includes api/ocmorec.h of a higher tier"
  "datapipe/datapipe.h|#include \"engine/mbs.h\"     |1|includes engine/mbs.h of a higher tier"
  "parser/cmopars.cpp|#include \"deal/cmo_int.h\"    |1|src/parser/cmopars.cpp: includes deal/cmo_int.h, a private header of deal/"
  "tool/dataudit.cpp|#include \"api/ocmolib_int.h\"  |1|a private header of api/"
  "parser/cmopars.cpp|#include \"payment/pay.h\"     |0|keeps to its tier"
  "analytics/bond.h|#include \"pooldata/poolpipe.h\" |0|keeps to its tier"
  "engine/mbs.h|#include \"api/ocmorec.h\"           |0|keeps to its tier"
  "engine/mbs.h|#include \"api/ocmoinst.h\"          |1|src/engine/mbs.h: includes api/ocmoinst.h of a higher tier"
  "engine/mbs.h|#include \"tool/dataudit.h\"         |1|includes tool/dataudit.h of a higher tier"
  "api/ocmorec.h|#include \"deal/cmo.h\"             |1|src/api/ocmorec.h: public record header includes deal/cmo.h"
  "api/ocmo.h|#include \"formula/expr.h\"            |1|src/api/ocmo.h: public record header includes formula/expr.h"
  "api/ocmo.h|#include \"api/ocmoinst.h\"            |1|src/api/ocmoinst.h: public record header includes deal/cmo.h"
  "api/ocmolib.cpp|#include \"deal/cmo_int.h\"       |1|a private header of deal/"
  "deal/cmo.cpp|#include \"cmo.h\"                   |0|keeps to its tier"
  "tool/dataudit.cpp|#include \"deal/cmo.h\"         |0|keeps to its tier"
  "newfolder/x.h|#include \"sys/base.h\"             |1|src/newfolder: folder has no tier"
)

for c in "${cases[@]}"; do
  IFS='|' read -r file line want piece <<<"$c"
  line=$(echo "$line" | sed 's/[[:space:]]*$//')
  rm -rf "$tmp/work" && cp -r "$tmp/src" "$tmp/work"
  if [ -n "$file" ]; then
    mkdir -p "$(dirname "$tmp/work/$file")"
    echo "$line" >> "$tmp/work/$file"
  fi
  out=$(bash "$check" "$tmp/work" 2>&1)
  rc=$?
  if [ "$rc" -ne "$want" ] || [[ "$out" != *"$piece"* ]]; then
    echo "FAIL: ${file:-clean tree} + '$line': exit $rc (want $want), report:"
    echo "$out" | sed 's/^/    /'
    failures=$((failures + 1))
  else
    passed=$((passed + 1))
  fi
done

# The real tree with one upward include added to a sys/ file.
victim=$(cd "$real_src" && ls sys/*.cpp | head -n 1)
rm -rf "$tmp/real" && cp -r "$real_src" "$tmp/real"
echo '#include "deal/cmo.h"' >> "$tmp/real/$victim"
out=$(bash "$check" "$tmp/real" 2>&1)
rc=$?
if [ "$rc" -ne 1 ] || [[ "$out" != *"src/$victim: includes deal/cmo.h of a higher tier (sys/ is below deal/)"* ]]; then
  echo "FAIL: copy of the tree with $victim including deal/cmo.h: exit $rc (want 1), report:"
  echo "$out" | sed 's/^/    /'
  failures=$((failures + 1))
else
  echo "copy of the tree with $victim including deal/cmo.h is refused:"
  echo "$out" | grep -F "src/$victim:" | sed 's/^/    /'
  passed=$((passed + 1))
fi

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
