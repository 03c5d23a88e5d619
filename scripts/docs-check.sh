#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks the documentation as code is checked:
#   every relative link and anchor of the front page, the guides and the
#     rendered manual resolves (scripts/check-links.py);
#   docs/man is what scripts/render-man.sh makes of man/ now;
#   the Markdown is lint-clean (mdl, with .mdl_style.rb) and so are the
#     manual pages (mandoc -T lint in a manual tree of their own, so that
#     their cross-references resolve, and groff -ww).
# A twin (--twins lists them) runs the check on a copy of the tree with a
# fault planted (BOARDID_PLANT): a broken anchor, a page changed but not
# rendered, a line too long for mdl, a blank line mandoc warns of.
# Usage: scripts/docs-check.sh [all] | --twins
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/check-common.sh
twins=(
  "all broken-anchor README.md:[0-9]+: docs/contributing.md#no-such-anchor: no heading makes the anchor"
  "all unrendered-page FAIL: docs/man is stale: docs/man/boardid.md differs from its page's rendering"
  "all long-line FAIL: mdl:.docs/contributing.md:[0-9]+: MD013 Line length"
  "all blank-line FAIL: mandoc: mandoc: man/genUUID.3:[0-9]+:[0-9]+: WARNING: blank line in fill mode"
)
if [ "${1:-}" = --twins ]; then
  printf '%s\n' "${twins[@]}"
  exit 0
fi
plant() {
  planted_copy "$work/planted" "$@"
  cd "$work/planted"
}
! planted broken-anchor || plant README.md 's|(docs/contributing.md#the-two-commands)|(docs/contributing.md#no-such-anchor)|'
! planted unrendered-page || plant man/boardid.1 's/^Prints one freshly generated identifier/Prints one new identifier/'
! planted long-line || plant docs/contributing.md '$a A line of the guide that runs on and on past the eighty columns that the Markdown lint allows.'
! planted blank-line || plant man/genUUID.3 's/^\.Sh DESCRIPTION$/&\n/'

markdown=(README.md SECURITY.md docs/*.md yocto/meta-boardid/README.md)
python3 scripts/check-links.py "${markdown[@]}" docs/man/*.md || fail "links and anchors"

scripts/render-man.sh "$work/man-md"
if ! diff -ru docs/man "$work/man-md" >"$work/man.diff"; then
  head -n 40 "$work/man.diff"
  fail "docs/man is stale: $(sed -n 's|^diff -ru docs/man/\([^ ]*\) .*|docs/man/\1|p' "$work/man.diff" | tr '\n' ' ')differs from" \
    "its page's rendering: run scripts/render-man.sh"
else
  echo "ok: docs/man is the rendering of man/"
fi

if lint=$(mdl --style .mdl_style.rb "${markdown[@]}" 2>&1); then
  echo "ok: mdl finds nothing in ${markdown[*]}"
else
  fail "mdl:"$'\n'"$lint"
fi

pages=(man/*.[0-9])
mkdir -p "$work/tree/man1" "$work/tree/man3"
for page in "${pages[@]}"; do cp "$page" "$work/tree/man${page##*.}/"; done
PATH=$PATH:/usr/sbin makewhatis "$work/tree"
lint=$(mandoc -M "$work/tree" -T lint -W style "${pages[@]}" 2>&1) && [ -z "$lint" ] || fail "mandoc: $lint"
for page in "${pages[@]}"; do
  lint=$(groff -ww -z -mandoc "$page" 2>&1) && [ -z "$lint" ] || fail "groff: $page: $lint"
done
[ "$failures" -ne 0 ] || echo "ok: mandoc and groff find nothing in ${pages[*]}"

[ "$failures" -eq 0 ]
