#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks how binaries were hardened and laid out, as a distribution's or
# Android's checks see it: full RELRO (a GNU_RELRO segment and BIND_NOW), a
# non-executable stack, the stack protector in use, printf and its kin only
# in their fortified forms; on 64-bit ARM every LOAD segment aligned to at
# least 16 KiB, as devices with 16 KiB pages require, and, where asked for,
# return addresses signed, with whether the file is marked for BTI (the
# linker marks it only where every object of the link is). It tells from the
# file which C library it looks at: musl has no fortified functions, so
# there it says so in one line instead of checking for them.
#
# The fortify level and the page size are the project's, 2 and 16 KiB,
# unless the builder chose its own (a board image builder's defaults are
# its choices: Buildroot's level 1, and its kernel's 4 KiB pages): then the
# check holds the file to those, and says they were the builder's. Level 1
# fortifies no printf; 2 and 3 do.
# Usage: check_hardening.sh [--expect LIST] [--fortify LEVEL[:builder]]
#                           [--page-size BYTES[:builder]] FILE...
#   LIST: ;-separated of relro, now, noexecstack, stack-protector, fortify,
#   branch-protection (default: all but the last). The alignment is always
#   checked on 64-bit ARM.
#   NM, READELF (environment): the target's binutils.
set -euo pipefail
expect="relro;now;noexecstack;stack-protector;fortify"
fortify_level=2 fortify_by=project page_size=16384 page_by=project
while [ $# -gt 0 ]; do
  case $1 in
    --expect) expect=$2 ;;
    --fortify)
      fortify_level=${2%%:*}
      [[ $2 != *:builder ]] || fortify_by=builder
      ;;
    --page-size)
      page_size=${2%%:*}
      [[ $2 != *:builder ]] || page_by=builder
      ;;
    *) break ;;
  esac
  shift 2
done
nm=${NM:-nm}
readelf=${READELF:-readelf}
status=0
wants() { [[ ";$expect;" == *";$1;"* ]]; }
# "the builder's" where the builder chose it: said beside what was found.
whose() { [ "$1" = builder ] && echo ", the builder's" || true; }

for file in "$@"; do
  failed=0 found=()
  fail() {
    echo "FAIL: $file: $*"
    failed=1
  }
  segments=$("$readelf" -lW "$file")
  dynamic=$("$readelf" -dW "$file")
  imports=$("$nm" -D --undefined-only "$file" | awk '{ print $NF }' | sed 's/@.*//')
  # musl: its libc.so (no version in the name), or its loader.
  c_library=glibc
  if grep -qE '\(NEEDED\).*\[libc\.so\]' <<<"$dynamic" || grep -q 'interpreter: /lib/ld-musl-' <<<"$segments"; then
    c_library=musl
  fi
  if wants relro; then
    grep -q GNU_RELRO <<<"$segments" && found+=("RELRO") || fail "no GNU_RELRO segment"
  fi
  if wants now; then
    grep -qE '\(BIND_NOW\)|\(FLAGS(_1)?\).* NOW' <<<"$dynamic" && found+=("BIND_NOW") || fail "no BIND_NOW"
  fi
  if wants noexecstack; then
    stack=$(grep GNU_STACK <<<"$segments" || true)
    if [ -z "$stack" ]; then
      fail "no GNU_STACK segment: the stack may be executable"
    elif awk '{ exit ($7 ~ /E/) ? 0 : 1 }' <<<"$stack"; then
      fail "the stack is executable: $stack"
    else
      found+=("non-executable stack")
    fi
  fi
  if wants stack-protector; then
    grep -qx '__stack_chk_fail' <<<"$imports" && found+=("stack protector") || fail "no __stack_chk_fail: no stack protector"
  fi
  if wants fortify && [ "$c_library" = musl ]; then
    echo "note: $file: musl has no fortified functions: printf and its kin not checked"
  elif wants fortify && [ "$fortify_level" -lt 2 ]; then
    found+=("fortify level $fortify_level$(whose "$fortify_by"), which fortifies no printf")
  elif wants fortify; then
    plain=$(grep -xE '(v?[fs]?n?printf)' <<<"$imports" | xargs || true)
    checked=$(grep -xE '__(v?[fs]?n?printf)_chk' <<<"$imports" | xargs || true)
    [ -z "$plain" ] || fail "unfortified calls at fortify level $fortify_level$(whose "$fortify_by"): $plain"
    [ -n "$checked" ] && found+=("fortify level $fortify_level$(whose "$fortify_by"): $checked") ||
      fail "no fortified printf at fortify level $fortify_level$(whose "$fortify_by")"
  fi
  # Each output is read whole before it is looked at: under pipefail, a
  # reader that stops early (grep -q, head) would kill its writer with
  # SIGPIPE, and the pipeline's status would then depend on timing.
  header=$("$readelf" -hW "$file")
  if wants branch-protection; then
    notes=$("$readelf" -nW "$file")
    entries=$(python3 "$(dirname "$0")/support/signing_instructions.py" "$file")
    # A function that saves no return address (a tail call) signs none:
    # some entry point must, and none does without -mbranch-protection.
    signed=$(sed -n 's/^signed //p' <<<"$entries")
    if [ -z "$signed" ]; then
      fail "no return address signed on entry to any of $(sed -n 's/^unsigned //p' <<<"$entries"): no -mbranch-protection"
    else
      bti="not marked for BTI: an object of the link is not (the C library's or the compiler's start files)"
      grep -qE 'AArch64 feature: .*BTI' <<<"$notes" && bti="marked for BTI"
      found+=("return addresses signed on entry to $signed, $bti")
    fi
  fi
  if grep -q 'Machine:.*AArch64' <<<"$header"; then
    smallest=$(awk '$1 == "LOAD" { print $NF }' <<<"$segments" | while read -r align; do echo $((align)); done |
      sort -n | sed -n 1p)
    pages="$((page_size / 1024)) KiB pages$(whose "$page_by")"
    if [ -z "$smallest" ] || [ "$smallest" -lt "$page_size" ]; then
      fail "a LOAD segment aligned to $(printf '0x%x' "${smallest:-0}"): devices with $pages refuse it"
    else
      found+=("LOAD aligned to $(printf '0x%x' "$smallest"), for $pages")
    fi
  fi
  if [ "$failed" -eq 0 ]; then
    summary=$(printf '%s, ' "${found[@]}")
    echo "ok: $file ($c_library): ${summary%, }"
  else
    status=1
  fi
done
exit $status
