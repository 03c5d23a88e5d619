#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks what libboardid.so shows a host: exactly the given exports, only the
# C library (and its loader) as a dependency, its soname, and no code of its own that runs at
# load or unload (no initialiser or finaliser sections in its objects).
# Usage: check_elf.sh LIBRARY EXPORT[;EXPORT...] OBJECT[;OBJECT...]|-
#   -: a build that leaves no objects behind; the sections are not checked.
#   SONAME (environment): the expected soname, libboardid.so by default.
set -euo pipefail
library=$1
expected=$2
shift 2
nm=${NM:-nm}
readelf=${READELF:-readelf}
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

exports=$("$nm" -D --defined-only "$library" | awk '{ print $NF }' | sort | xargs)
want=$(tr ';' ' ' <<<"$expected" | xargs -n1 | sort | xargs)
[ "$exports" = "$want" ] || fail "exports are [$exports], expected [$want]"

needed=$("$readelf" -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for lib in $needed; do
  case $lib in
    # The C library, and on ARM its dynamic loader, where glibc keeps the
    # stack protector's guard.
    libc.so* | ld-linux*.so*) ;;
    *) fail "needs $lib; only the C library is allowed" ;;
  esac
done
[ -n "$needed" ] || fail "no NEEDED entry at all"

soname=$("$readelf" -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
want_soname=${SONAME:-libboardid.so}
[ "$soname" = "$want_soname" ] || fail "soname is [$soname], expected [$want_soname]"

# CMake hands the object list over as one ;-separated argument.
objects=()
[ "$*" = - ] || IFS=';' read -r -a objects <<<"$*"
[ ${#objects[@]} -gt 0 ] || [ "$*" = - ] || fail "no object files given"
for object in "${objects[@]}"; do
  sections=$("$readelf" -S -W "$object")
  if grep -qE '\.(init_array|fini_array|ctors|dtors)' <<<"$sections"; then
    fail "$object runs code at load or unload"
  fi
done

[ $status -eq 0 ] && echo "ok: exports [$exports], needs [$(echo $needed)], soname [$soname]," \
  "${#objects[@]} objects checked for initialisers"
exit $status
