#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks the documentation as code is checked:
#   every relative link and anchor of the front page, the guides and the
#     rendered manual resolves (scripts/check-links.py);
#   docs/man is what scripts/render-man.sh makes of man/ now;
#   the Markdown is lint-clean (mdl, with .mdl_style.rb) and so are the
#     manual pages (mandoc -T lint in a manual tree of their own, so that
#     their cross-references resolve, and groff -ww).
# Usage: scripts/docs-check.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/check-common.sh

markdown=(README.md SECURITY.md docs/*.md yocto/meta-boardid/README.md)
python3 scripts/check-links.py "${markdown[@]}" docs/man/*.md || fail "links and anchors"

scripts/render-man.sh "$work/man-md"
if ! diff -ru docs/man "$work/man-md" >"$work/man.diff"; then
  head -n 40 "$work/man.diff"
  fail "docs/man is stale: run scripts/render-man.sh"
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
