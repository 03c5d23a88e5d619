#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks that every place showing the library's version shows the public
# header's: its own string, CMake's project version, the CMake package
# version file, boardid.pc and `boardid --version`.
# Usage: check_version.sh HEADER PROJECT_VERSION CONFIG_VERSION_FILE PC_FILE [[EMULATOR...] TOOL]
#   no TOOL: a build without the tool; the rest is checked.
set -euo pipefail
header=$1 project=$2 config_version=$3 pc=$4
shift 4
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

[ $status -eq 0 ] && echo "ok: version $version in the header, the CMake package, boardid.pc and [$tool]"
exit $status
