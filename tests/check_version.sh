#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks that every place showing the library's version shows the public
# header's: its own string, CMake's project version, the CMake package
# version file, boardid.pc and `boardid --version`, which the build derives
# from it; and the copies written by hand, which nothing derives: the
# Yocto recipe's name and the Buildroot package's version, the manual's
# JSON example, and the versions that the README's and the consumer's
# find_package ask for (the same major version, and no later minor one).
# Usage: check_version.sh [--source DIR] HEADER PROJECT_VERSION CONFIG_VERSION_FILE PC_FILE [[EMULATOR...] TOOL]
#   DIR: the source tree (default: the one HEADER lies in).
#   no TOOL: a build without the tool; the rest is checked.
set -euo pipefail
source=
if [ "$1" = --source ]; then
  source=$2
  shift 2
fi
header=$1 project=$2 config_version=$3 pc=$4
shift 4
[ -n "$source" ] || source=$(dirname "$(dirname "$header")")
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

define() { sed -n "s/^#define BOARDID_VERSION_$1 \\(.*\\)$/\\1/p" "$header"; }
major=$(define MAJOR) minor=$(define MINOR) patch=$(define PATCH)
string=$(define STRING | tr -d '"')
[[ $major =~ ^[0-9]+$ && $minor =~ ^[0-9]+$ && $patch =~ ^[0-9]+$ ]] ||
  fail "the header's version numbers are [$major] [$minor] [$patch]"
version=$major.$minor.$patch

[ "$string" = "$version" ] || fail "BOARDID_VERSION_STRING is [$string], the numbers say [$version]"
[ "$project" = "$version" ] || fail "CMake's project version is [$project]"
package=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$config_version" | sed -n 1p)
[ "$package" = "$version" ] || fail "the CMake package version file says [$package]"
pkgconfig=$(sed -n 's/^Version: //p' "$pc")
[ "$pkgconfig" = "$version" ] || fail "boardid.pc says [$pkgconfig]"
tool="no tool built"
if [ $# -gt 0 ]; then
  tool=$("$@" --version)
  [ "$tool" = "boardid $version" ] || fail "boardid --version prints [$tool]"
fi

# FILE TEXT: the version written by hand in FILE, as TEXT shows it.
written() {
  grep -qF -- "$2" "$source/$1" || fail "$1 does not say [$2]: its version is not the header's $version"
}
[ -f "$source/yocto/meta-boardid/recipes-support/libboardid/libboardid_$version.bb" ] ||
  fail "yocto/meta-boardid has no recipe libboardid_$version.bb: its version is not the header's $version"
written buildroot/package/libboardid/libboardid.mk "LIBBOARDID_VERSION = $version"
written debian/changelog "libboardid ($version-"
written man/boardid.1 "{\"version\":\"$version\""
for file in README.md tests/consumer/CMakeLists.txt; do
  asked=$(sed -n 's/.*find_package(boardid \([0-9]*\)\.\([0-9]*\) .*/\1 \2/p' "$source/$file")
  read -r asked_major asked_minor <<<"${asked:-x x}"
  [ "$asked_major" = "$major" ] && [ "$asked_minor" -le "$minor" ] 2>/dev/null ||
    fail "$file asks find_package for boardid [$asked_major.$asked_minor], which $version does not give"
done

[ $status -eq 0 ] && echo "ok: version $version in the header, the CMake package, boardid.pc and [$tool]," \
  "and as the Yocto recipe, the Buildroot package, the Debian changelog, the manual and find_package in the README" \
  "and the consumer write it"
exit $status
