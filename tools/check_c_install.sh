#!/usr/bin/env bash
# Installs the library from a build tree into a temporary prefix and builds
# a C11 program against the installed public header, twice: with the C
# compiler by hand, and as a CMake project through find_package(ocmo). Both
# programs run. So the public interface stays C, and the installed headers
# and package are complete.
#
#   tools/check_c_install.sh BUILD_DIR C_COMPILER [extra compile and link flags...]
#
# A sanitized library needs the sanitizer flags to link: pass them as extra flags.
set -euo pipefail
build=$1
cc=$2
shift 2
extra=("$@")

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix="$tmp/prefix"

cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 || {
  cat "$tmp/install.log"
  echo "FAIL: cmake --install"
  exit 1
}
inc="$prefix/include/ocmo"
for f in "$inc/api/ocmo.h" "$prefix/lib/libocmo.a" "$prefix/lib/cmake/ocmo/ocmoConfig.cmake"; do
  [ -f "$f" ] || { echo "FAIL: $f is not installed"; exit 1; }
done
private=$(find "$inc" -name '*_int.h' | head -n 5)
[ -z "$private" ] || { echo "FAIL: private headers installed: $private"; exit 1; }

mkdir -p "$tmp/app"
cat >"$tmp/app/main.c" <<'EOF'
/* A C program of the library's public interface. */
#include <stdio.h>
#include <string.h>

#include "api/ocmo.h"

static int errors_seen;

static void on_global_error(char *message) {
  (void)message;
  errors_seen++;
}

int main(void) {
  int bad = 0;
  /* Month arithmetic: a month-end moves to the next month's end. */
  const long next = ocmo_YyyyMmDd_addmo(20240131L, 1, 0);
  const long back = ocmo_YyyyMmDd_addmo(20240331L, -13, 0);
  if (next != 20240229L || back != 20230228L) {
    printf("addmo gave %ld and %ld\n", next, back);
    bad = 1;
  }
  const long today = ocmo_YyyyMmDd_today();
  if (today < 19000101L || today > 29991231L) {
    printf("today gave %ld\n", today);
    bad = 1;
  }
  /* The error hook is the caller's to set and to restore. */
  OCMO_GLOBAL_ERRDIE_FCN old = ocmo_set_global_errfcn(on_global_error);
  if (ocmo_set_global_errfcn(old) != on_global_error) {
    printf("the error hook did not stay\n");
    bad = 1;
  }
  /* The records are plain C structs. */
  ERRINFO info;
  memset(&info, 0, sizeof info);
  OCMO *none = NULL;
  ocmo_free(&none);
  if (errors_seen != 0 || info.errinfo_errmsg != NULL) {
    printf("unexpected error\n");
    bad = 1;
  }
  /* The bond record has the same layout in C: the defaults land where C
     reads them, and the fields without one stay as they were. */
  BD bd;
  memset(&bd, 0, sizeof bd);
  bd.bd_accrued_days = 17;
  bd__init(&bd);
  if (bd.bd_freq != 2 || bd.bd_category != 15 || bd.bd_calbasis != 8 || bd.bd_discount_calbasis != -99 ||
      bd.bd_odd_type != 3 || bd.bd_index_multiplier != 1.0 || bd.bd_pseudo_accrued != 9999999.0 ||
      bd.bd_accr_int_coupon != 9999999.0 || bd.bd_orig_bal != 100.0 || bd.bd_accrued_days != 17 ||
      bd.bd_vcouprates != NULL) {
    printf("bd__init gave freq %d, category %d, orig_bal %g\n", bd.bd_freq, bd.bd_category, bd.bd_orig_bal);
    bad = 1;
  }
  /* The library's lifecycle around an options record it makes and frees. */
  ocmo_init();
  if (!ocmo_initialized() || ocmo_finalized()) {
    printf("ocmo_init did not initialise\n");
    bad = 1;
  }
  char *err = NULL;
  OCMOMISC *misc = (OCMOMISC *)ocmo_make_struct(NULL, 0, "typical", &err);
  if (!misc || err || ocmo_check_ocmomiscp(misc) != misc || misc->ocmomisc_use_hist != 999 ||
      misc->ocmomisc_alteruse.altu_limit_hist_lookback != 999) {
    printf("kind 0 gave %p (%s)\n", (void *)misc, err ? err : "no message");
    bad = 1;
  }
  void *rec = misc;
  if (ocmo_free_struct(NULL, 0, &rec) != 0 || rec != NULL) {
    printf("the options record was not freed\n");
    bad = 1;
  }
  ocmo_finalize();
  if (ocmo_initialized() || !ocmo_finalized()) {
    printf("ocmo_finalize did not finalise\n");
    bad = 1;
  }
  if (!bad)
    printf("ocmo from C: ok\n");
  return bad;
}
EOF

lz4_libs=$(pkg-config --libs liblz4 2>/dev/null || echo -llz4)
# shellcheck disable=SC2086
"$cc" -std=c11 -pedantic-errors -Wall -Wextra -Werror "${extra[@]}" -I"$inc" "$tmp/app/main.c" \
  -o "$tmp/app/by_hand" "$prefix/lib/libocmo.a" $lz4_libs -lpthread -lm -lstdc++
"$tmp/app/by_hand"

cat >"$tmp/app/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.20)
project(ocmo_c_user LANGUAGES C)
set(CMAKE_C_STANDARD 11)
set(CMAKE_C_STANDARD_REQUIRED ON)
set(CMAKE_C_EXTENSIONS OFF)
find_package(ocmo REQUIRED)
add_executable(by_package main.c)
target_link_libraries(by_package PRIVATE ocmo::ocmo)
EOF
flags="${extra[*]}"
cmake -S "$tmp/app" -B "$tmp/app/build" -G Ninja -DCMAKE_C_COMPILER="$cc" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_FLAGS="-pedantic-errors -Wall -Wextra -Werror $flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
  >"$tmp/app/configure.log" 2>&1 || {
  cat "$tmp/app/configure.log"
  echo "FAIL: find_package(ocmo)"
  exit 1
}
cmake --build "$tmp/app/build"
"$tmp/app/build/by_package"
echo "installed library and header work from C"
