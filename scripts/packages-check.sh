#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Finds every Debian package the project installs (scripts/packages.txt,
# for the build host) or fetches for itself (the ARM targets' musl and
# kernels; the Debian check's qemu-aarch64, the sbuild root's iproute2, the
# arm64 image's init and C library) in Debian 12 (bookworm) and Debian 13
# (trixie), so that the two commands install on both. apt runs with a
# state of its own (tests/support/own-apt.sh), on the archive the
# machine's sources name: about 60 MB of package lists, nothing installed.
# Usage: scripts/packages-check.sh | --twins   (its twin is in its own look-up)
set -euo pipefail
cd "$(dirname "$0")/.."
[ "${1:-}" != --twins ] || exit 0
source scripts/check-common.sh
source tests/support/own-apt.sh

host=$(dpkg --print-architecture)
packages=()
while read -r package; do
  packages+=("$package:$host")
done < <(sed -n 's/^\([a-z0-9][^ ]*\).*/\1/p' scripts/packages.txt)
packages+=(musl:arm64 musl-dev:arm64 musl:armhf musl-dev:armhf linux-image-cloud-arm64:arm64 linux-image-armmp:armhf
  qemu-user-static:"$host" iproute2:"$host" systemd-sysv:arm64 libc6-dev:arm64)
# And one that no release has, which the look-up must find missing: the
# check's own twin, in the same look-up.
absent=boardid-no-such-package:$host

for release in bookworm trixie; do
  OWN_APT_ARCHITECTURES="$host armhf arm64" own_apt_init "$work/$release" "$release"
  # One look-up for all: what the release has of them, as name:architecture.
  found=$(own_apt_cache show --no-all-versions "${packages[@]}" "$absent" 2>/dev/null |
    awk '/^Package: / { name = $2 } /^Architecture: / { print name ":" $2 }' || true)
  missing=()
  for package in "${packages[@]}"; do
    grep -qxF "$package" <<<"$found" || grep -qxF "${package%:*}:all" <<<"$found" || missing+=("$package")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    fail "$release has no ${missing[*]}"
  elif grep -qxF "$absent" <<<"$found"; then
    fail "$release has $absent, which no release has: the look-up cannot see a package missing"
  else
    echo "ok: $release has all ${#packages[@]} packages, and not $absent"
  fi
  rm -rf "$work/$release"
done
[ "$failures" -eq 0 ]
