#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks what libboardid.so shows a host: exactly the given exports, only the
# C library (and its loader) as a dependency, its soname, the clock calls it
# imports, and no code of its own that runs at load or unload: no
# initialiser or finaliser sections in its objects, and in the linked
# library no init or fini entry but those of the toolchain's start files
# (crti's _init and _fini, crtbegin's frame_dummy and
# __do_global_dtors_aux, which calls __cxa_finalize).
# Usage: check_elf.sh LIBRARY EXPORT[;EXPORT...] OBJECT[;OBJECT...]|-
#   -: a build that leaves no objects behind; the sections are not checked.
#   SONAME (environment): the expected soname, libboardid.so by default.
#   CLOCK_IMPORTS (environment): the time-of-day and clock calls it must
#     import, and no others: "__clock_gettime64 __gettimeofday64" where a
#     32-bit glibc target has 64-bit forms.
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

if [ -n "${CLOCK_IMPORTS:-}" ]; then
  clocks=$("$nm" -D --undefined-only "$library" | awk '{ sub(/@.*/, "", $NF); print $NF }' |
    grep -E 'gettimeofday|clock_gettime' | sort | xargs || true)
  want_clocks=$(xargs -n1 <<<"$CLOCK_IMPORTS" | sort | xargs)
  [ "$clocks" = "$want_clocks" ] || fail "imports the clock calls [$clocks], expected [$want_clocks]"
fi

# What runs at load and unload: DT_INIT, DT_FINI and the entries of the init
# and fini arrays, named by the library's own symbol table.
symbols=$("$nm" "$library" 2>/dev/null | awk 'NF == 3 && $3 !~ /^\$/ { sub(/^0+/, "", $1); print $1, $3 }')
[ -n "$symbols" ] || fail "no symbol table (stripped?): cannot tell what runs at load or unload"
# A Thumb function's address has its lowest bit set; some nm print it clear.
named() {
  local address=$((0x${1#0x}))
  awk -v a="$(printf '%x' "$address")" -v b="$(printf '%x' $((address & ~1)))" '
    $1 == a && exact == "" { exact = $2 } $1 == b && found == "" { found = $2 }
    END { if (exact != "") print exact; else if (found != "") print found }' <<<"$symbols"
}
# The header is read whole before it is looked at: under pipefail a grep -q
# that ends at its match would kill readelf with SIGPIPE on its next write,
# and the pipeline's status would then say 32-bit.
pointer_bytes=4
header=$("$readelf" -h "$library")
grep -q 'Class:.*ELF64' <<<"$header" && pointer_bytes=8
# The first BYTES of a section, as pointers the link wrote (little-endian).
# A hex dump's line is its address and then 16 bytes in 35 columns.
pointers() {
  "$readelf" -x "$1" "$library" 2>/dev/null | sed -n 's/^ *0x[0-9a-f]* \(.\{1,35\}\).*/\1/p' | tr -d ' \n' |
    head -c $(($2 * 2)) | fold -w $((pointer_bytes * 2)) | sed 's/\(..\)/\1 /g' |
    awk '{ w = ""; for (i = NF; i >= 1; i--) w = w $i; print w }'
}
runs_at_load=()
dynamic=$("$readelf" -d "$library")
for tag in INIT FINI; do
  address=$(sed -n "s/.*($tag) *\(0x[0-9a-f]*\).*/\1/p" <<<"$dynamic")
  [ -z "$address" ] && continue
  name=$(named "$address")
  want=_${tag,,}
  [ "$name" = "$want" ] || fail "DT_$tag runs ${name:-unnamed code at $address}, not the start files' $want"
  runs_at_load+=("$name")
done
for array in INIT_ARRAY:frame_dummy FINI_ARRAY:__do_global_dtors_aux; do
  tag=${array%%:*}
  size=$(sed -n "s/.*(${tag}SZ) *\([0-9]*\) (bytes).*/\1/p" <<<"$dynamic")
  section=.${tag,,}
  for address in $(pointers "$section" "${size:-0}"); do
    name=$(named "$address")
    [ "$name" = "${array#*:}" ] ||
      fail "$section runs ${name:-unnamed code at 0x$address}, not the start files' ${array#*:}"
    runs_at_load+=("$name")
  done
done

# CMake hands the object list over as one ;-separated argument.
objects=()
[ "$*" = - ] || IFS=';' read -r -a objects <<<"$*"
[ ${#objects[@]} -gt 0 ] || [ "$*" = - ] || fail "no object files given"
for object in "${objects[@]}"; do
  sections=$("$readelf" -S -W "$object")
  if grep -qE '\.(init|fini|init_array|fini_array|preinit_array|ctors|dtors)\b' <<<"$sections"; then
    fail "$object runs code at load or unload"
  fi
done

[ $status -eq 0 ] && echo "ok: exports [$exports], needs [$(echo $needed)], soname [$soname]," \
  "clock calls [${clocks:-not checked}], at load and unload only the start files' [${runs_at_load[*]}]," \
  "${#objects[@]} objects checked for initialisers"
exit $status
