#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Makes the release of a commit: libboardid-VERSION.tar.gz in OUT, the same
# bytes each time it is made from the same commit (git archive: the
# commit's files in the tree's order, owned by root, dated the commit's
# time, modes by a fixed umask; gzip without a name or a time), and what
# the builders take in for it, each holding the tarball's sha256 and its
# site:
#   OUT/buildroot/libboardid/: the package for a Buildroot tree
#     (Config.in, libboardid.mk, and libboardid.hash with the sha256 of the
#     tarball and of LICENSE, as Buildroot checks them);
#   OUT/yocto/meta-boardid/: the layer, its recipe fetching the tarball
#     from the site, with its sha256, and the tree's SECURITY.md in it
#     (not for a file:// site, whose file bitbake checks no sha256 of);
#   OUT/debian/: the Debian source package, the tarball (which leaves the
#     packaging out, .gitattributes) as its .orig and the commit's debian/
#     (dpkg-source; where it is missing, said so and left out).
# It prints the hashes. VERSION is the one of the commit's
# include/boardid.h; the site, where the tarball is published, is
# BOARDID_RELEASE_SITE, which must be set: the builders fetch from it.
# Usage: BOARDID_RELEASE_SITE=URL scripts/release.sh [COMMIT] [OUT]   (default: HEAD, build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
site=${BOARDID_RELEASE_SITE:-}
if [ -z "$site" ]; then
  echo "release: set BOARDID_RELEASE_SITE to the address the tarball is published at (the directory's" \
    "URL, https://...): the Buildroot package and the Yocto recipe fetch it from there" >&2
  exit 2
fi
site=${site%/}
commit=$(git rev-parse --verify "${1:-HEAD}^{commit}")
out=${2:-build/release}

version=$(git show "$commit:include/boardid.h" | sed -n 's/^#define BOARDID_VERSION_STRING "\(.*\)"$/\1/p')
[ -n "$version" ] || { echo "release: $commit's include/boardid.h has no BOARDID_VERSION_STRING" >&2; exit 1; }
tarball=libboardid-$version.tar.gz
mkdir -p "$out"
git -c tar.umask=0022 -c core.autocrlf=false archive --format=tar --prefix="libboardid-$version/" "$commit" |
  gzip -n -9 >"$out/$tarball.new"
mv "$out/$tarball.new" "$out/$tarball"
sha256=$(sha256sum <"$out/$tarball" | cut -d ' ' -f 1)

# The Buildroot package as the br2-external tree has it, but for the tarball.
package=$out/buildroot/libboardid
rm -rf "$package"
mkdir -p "$package"
git show "$commit:buildroot/package/libboardid/Config.in" >"$package/Config.in"
git show "$commit:buildroot/package/libboardid/libboardid.mk" |
  sed -e '/^# Built from the checkout/d' -e '/^# The checkout/d' -e '/^LIBBOARDID_SITE_METHOD = /d' \
    -e '/^LIBBOARDID_OVERRIDE_SRCDIR_/d' \
    -e "s|^LIBBOARDID_VERSION = .*|LIBBOARDID_VERSION = $version|" -e "s|^LIBBOARDID_SITE = .*|LIBBOARDID_SITE = $site|" \
    >"$package/libboardid.mk"
{
  echo "# Locally calculated (scripts/release.sh)"
  echo "sha256  $sha256  $tarball"
  echo "sha256  $(git show "$commit:LICENSE" | sha256sum | cut -d ' ' -f 1)  LICENSE"
} >"$package/libboardid.hash"

# The Yocto layer as the tree has it, its recipe with the tarball's
# sha256 and the site as the default; none for a file:// site, since
# bitbake uses such a file where it lies, unchecked.
layer=$out/yocto/meta-boardid
rm -rf "$layer"
if [[ $site == file:* ]]; then
  layer="none (bitbake checks no sha256 of a file:// site's tarball: give the https:// site, and the directory as a"
  layer+=" premirror, yocto/meta-boardid/README.md)"
else
  mkdir -p "$out/yocto"
  git archive --format=tar "$commit" yocto/meta-boardid | tar -C "$out" -xf -
  # Its SECURITY.md is a link to the tree's, which goes with it.
  rm "$layer/SECURITY.md"
  git show "$commit:SECURITY.md" >"$layer/SECURITY.md"
  recipe=$layer/recipes-support/libboardid/libboardid_$version.bb
  [ -f "$recipe" ] || { echo "release: $commit has no recipe libboardid_$version.bb" >&2; exit 1; }
  sed -i -e "s|^BOARDID_RELEASE_SITE ??= .*|BOARDID_RELEASE_SITE ??= \"$site\"|" \
    -e "/^SRC_URI = /a SRC_URI[sha256sum] = \"$sha256\"" "$recipe"
  grep -qx "SRC_URI\[sha256sum\] = \"$sha256\"" "$recipe" && grep -qxF "BOARDID_RELEASE_SITE ??= \"$site\"" "$recipe" ||
    { echo "release: $recipe does not take the release's sha256 and site" >&2; exit 1; }
fi

# The Debian source package: the tarball as its .orig, the commit's
# debian/ added, as a Debian maintainer makes it.
debian=$out/debian
rm -rf "$debian"
if command -v dpkg-source >/dev/null; then
  mkdir -p "$debian"
  cp "$out/$tarball" "$debian/libboardid_$version.orig.tar.gz"
  tar -C "$debian" -xzf "$out/$tarball"
  git archive --prefix=debian/ "$commit:debian" | tar -C "$debian/libboardid-$version" -xf -
  (cd "$debian" && dpkg-source -b "libboardid-$version" >dpkg-source.log 2>&1) || {
    cat "$debian/dpkg-source.log" >&2
    echo "release: dpkg-source -b failed" >&2
    exit 1
  }
  rm -rf "$debian/libboardid-$version" "$debian/dpkg-source.log"
  dsc=$debian/$(cd "$debian" && ls libboardid_*.dsc)
else
  dsc="none (no dpkg-source here: apt-get install dpkg-dev)"
fi

echo "release: $out/$tarball, of $commit, for $site; the package for a Buildroot tree in $package, the" \
  "Yocto layer $layer and the Debian source package $dsc, whose hashes are:" >&2
sed -n '/^sha256/p' "$package/libboardid.hash"
