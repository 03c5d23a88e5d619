#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Makes the release of a commit: libboardid-VERSION.tar.gz in OUT, the same
# bytes each time it is made from the same commit (git archive: the
# commit's files in the tree's order, owned by root, dated the commit's
# time, modes by a fixed umask; gzip without a name or a time), and the
# package files a Buildroot tree adds for it, in OUT/buildroot/libboardid/
# (Config.in, libboardid.mk, and libboardid.hash with the sha256 of the
# tarball and of LICENSE, as Buildroot checks them), whose hash lines it
# prints too. VERSION is the one of the commit's include/boardid.h; SITE is
# where the tarball is published (BOARDID_RELEASE_SITE, an example address
# by default).
# Usage: scripts/release.sh [COMMIT] [OUT]   (default: HEAD, build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
commit=$(git rev-parse --verify "${1:-HEAD}^{commit}")
out=${2:-build/release}
site=${BOARDID_RELEASE_SITE:-https://example.com/libboardid/releases}

version=$(git show "$commit:include/boardid.h" | sed -n 's/^#define BOARDID_VERSION_STRING "\(.*\)"$/\1/p')
[ -n "$version" ] || { echo "release: $commit's include/boardid.h has no BOARDID_VERSION_STRING" >&2; exit 1; }
tarball=libboardid-$version.tar.gz
mkdir -p "$out/buildroot/libboardid"
git -c tar.umask=0022 -c core.autocrlf=false archive --format=tar --prefix="libboardid-$version/" "$commit" |
  gzip -n -9 >"$out/$tarball.new"
mv "$out/$tarball.new" "$out/$tarball"

# The package as the br2-external tree has it, but for the tarball.
package=$out/buildroot/libboardid
git show "$commit:buildroot/package/libboardid/Config.in" >"$package/Config.in"
git show "$commit:buildroot/package/libboardid/libboardid.mk" |
  sed -e '/^# Built from the checkout/d' -e '/^# The checkout/d' -e '/^LIBBOARDID_SITE_METHOD = /d' \
    -e '/^LIBBOARDID_OVERRIDE_SRCDIR_/d' \
    -e "s|^LIBBOARDID_VERSION = .*|LIBBOARDID_VERSION = $version|" -e "s|^LIBBOARDID_SITE = .*|LIBBOARDID_SITE = $site|" \
    >"$package/libboardid.mk"
{
  echo "# Locally calculated (scripts/release.sh)"
  echo "sha256  $(sha256sum <"$out/$tarball" | cut -d ' ' -f 1)  $tarball"
  echo "sha256  $(git show "$commit:LICENSE" | sha256sum | cut -d ' ' -f 1)  LICENSE"
} >"$package/libboardid.hash"
echo "release: $out/$tarball, of $commit; the package for a Buildroot tree in $package, whose hashes are:" >&2
sed -n '/^sha256/p' "$package/libboardid.hash"
