#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Renders the manual pages of man/ as Markdown into docs/man/ with mandoc,
# for readers without man (a browser, a code host). The pages in man/ are
# the source; scripts/docs-check.sh fails when docs/man is not what this
# script makes of them.
# Usage: scripts/render-man.sh [DIR]   (default: docs/man)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/man}
mkdir -p "$out"
for page in man/*.[0-9]; do
  name=$(basename "$page")
  {
    echo "<!-- Rendered from man/$name by scripts/render-man.sh: edit that page, not this file. -->"
    echo
    mandoc -T markdown -I os=libboardid "$page"
  } >"$out/${name%.*}.md"
done
