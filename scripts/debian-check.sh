#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The Debian source package (debian/) as Debian's own tools build, check
# and test it, in roots of their own (mmdebstrap, of this machine's
# release), so that neither the machine's packages nor its apt
# configuration change and no Build-Depends can come from the machine:
#   root: the build root, Debian's buildd set (build-essential) with what
#     apt-get build-dep gives for debian/control, natively and cross for
#     arm64 and armhf, with the cross compilers and the targets' C library
#     packages (dpkg-shlibdeps reads those; foreign architectures in the
#     root alone, as sbuild's --host builds have them); and the test root,
#     Debian's apt set with
#     autopkgtest. Both in build/debian, made again when debian/control
#     changes;
#   native: dpkg-buildpackage -us -uc in the build root, the project's
#     tests run as Debian runs them (dh_auto_test); lintian --pedantic
#     on the source and binary packages, no error and no warning but the
#     overridden ones; a second build elsewhere with DEB_BUILD_OPTIONS=
#     nocheck runs no test and gives the same bytes in every package;
#   cross-arm64, cross-armhf: dpkg-buildpackage -a ARCH -Pcross,nocheck,
#     each file of the target's architecture, lintian as above;
#   autopkgtest: debian/tests against the native build's packages,
#     installed in the test root (autopkgtest's null backend there).
# A twin (--twins) drops the overrides, and lintian must fail.
# Roots need root (mmdebstrap's own mode, a mount namespace to enter them):
# elsewhere the parts say so in one line, "skipped:" (under CI=true a
# failure).
# Usage: scripts/debian-check.sh [PART...] | --list | --twins
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/check-common.sh
source scripts/capabilities.sh
source tests/support/own-apt.sh

state=$PWD/build/debian
build_root=$state/build-root
test_root=$state/test-root
packages=$state/packages
version=$(dpkg-parsechangelog -S Version)
suite=$(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release)

# Whether the roots can be made and entered here; why not, on stdout.
cannot_make_roots() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "making and entering the Debian roots needs root (mmdebstrap's root mode, a mount namespace)"
    return 0
  fi
  can_mount_namespace >/dev/null || { can_mount_namespace; return 0; }
  return 1
}

# ROOT COMMAND...: COMMAND as root inside ROOT, entered with unshare
# --mount and pivot_root, with its own /proc, /dev, /tmp and the machine's
# resolver, in a clean environment; the tree's copy is ROOT/build.
in_root() {
  local root=$1
  shift
  unshare --mount --propagation private bash -s "$root" "$@" <<'ENTER'
set -euo pipefail
root=$1
shift
mount --bind "$root" "$root"
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount -t tmpfs tmpfs "$root/tmp"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# The old root's mount point, one of its own: other parts enter ROOT at once.
old=$(mktemp -d -p "$root" .old.XXXXXX)
cd "$root"
pivot_root . "${old##*/}"
umount -l "/${old##*/}"
rmdir "/${old##*/}"
cd /
# A clean environment, as the root's own login gives its root user: HOME
# from its passwd, PATH from its /etc/profile.
exec env -i LC_ALL=C.UTF-8 HOME="$(getent passwd 0 | cut -d : -f 6)" sh -l -c 'exec "$@"' sh "$@"
ENTER
}

# DIR: the tree, its tracked files and those the work tree adds, as a
# source package's directory DIR/libboardid-VERSION.
copy_tree() {
  local to=$1/libboardid-$version
  rm -rf "$1"
  mkdir -p "$to"
  (git ls-files --cached --others --exclude-standard -z | tar --null -T - -cf -) | tar -C "$to" -xf -
  # The twin's fault: the soname's overrides gone.
  ! planted no-overrides || rm "$to/debian/libboardid.lintian-overrides"
}

root() {
  local why
  if why=$(cannot_make_roots); then
    leave_out "the Debian roots" "$why" || failures=$((failures + 1))
    return
  fi
  local stamp
  stamp=$(cat debian/control scripts/debian-check.sh | sha256sum | cut -d ' ' -f 1)
  if [ -f "$state/roots.stamp" ] && [ "$(cat "$state/roots.stamp")" = "$stamp" ]; then
    echo "ok: the Debian roots of $suite in build/debian are those of debian/control as it is"
    return
  fi
  rm -rf "$state"
  mkdir -p "$state"
  local archive
  archive=$(own_apt_archive)
  local source="deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $archive $suite main"
  if ! mmdebstrap --variant=buildd --architectures=amd64,arm64,armhf \
    --include=mount,crossbuild-essential-arm64,crossbuild-essential-armhf,libc6-dev:arm64,libc6-dev:armhf \
    "$suite" "$build_root" "$source" \
    >"$state/build-root.log" 2>&1; then
    tail -n 20 "$state/build-root.log"
    fail "mmdebstrap of the build root"
    return
  fi
  copy_tree "$build_root/build/control"
  local arch
  if ! in_root "$build_root" sh -c "cd /build/control/libboardid-$version && apt-get -q update &&
      apt-get -q -y --no-install-recommends build-dep . &&
      for arch in arm64 armhf; do
        apt-get -q -y --no-install-recommends -a \$arch -P cross,nocheck build-dep . || exit 1
      done && apt-get clean" >>"$state/build-root.log" 2>&1; then
    tail -n 20 "$state/build-root.log"
    fail "apt-get build-dep in the build root"
    return
  fi
  if ! mmdebstrap --variant=apt --include=mount,autopkgtest "$suite" "$test_root" "$source" \
    >"$state/test-root.log" 2>&1; then
    tail -n 20 "$state/test-root.log"
    fail "mmdebstrap of the test root"
    return
  fi
  echo "$stamp" >"$state/roots.stamp"
  echo "ok: the Debian roots of $suite: build-essential with debian/control's Build-Depends, natively and for" \
    "arm64 and armhf; apt with autopkgtest"
}

# NAME DIR: the packages built in DIR of the build root, checked by
# lintian --pedantic: no error, no warning but the overridden ones.
lintian_check() {
  local name=$1 dir=$2
  local changes
  changes=$(ls "$dir"/libboardid_"${version}"_*.changes)
  # lintian leaves its index files (mldbm-elf-*) in TMPDIR: in $work, not
  # the machine's /tmp.
  mkdir -p "$work/lintian-$name"
  if ! TMPDIR=$work/lintian-$name lintian --pedantic --info --fail-on error,warning "$changes" \
    >"$dir/lintian.log" 2>&1; then
    fail "lintian: $name: $(grep -E '^[EW]: ' "$dir/lintian.log" | tr '\n' ' ')"
    return 1
  fi
  local tags
  tags=$(grep -cE '^[IP]: ' "$dir/lintian.log" || true)
  [ "$tags" -eq 0 ] || fail "lintian: $name: info or pedantic tags: $(grep -E '^[IP]: ' "$dir/lintian.log" | tr '\n' ' ')"
}

# NAME DIR ARGUMENTS...: dpkg-buildpackage -us -uc ARGUMENTS in a copy of
# the tree in the build root's DIR, with DEB_BUILD_OPTIONS from the
# environment; its log in DIR/build.log.
build_package() {
  local name=$1 dir=$2
  shift 2
  copy_tree "$build_root$dir"
  in_root "$build_root" sh -c "cd $dir/libboardid-$version && DEB_BUILD_OPTIONS='${DEB_BUILD_OPTIONS:-}' \
    dpkg-buildpackage -us -uc -J${BOARDID_CHECK_JOBS:-$(nproc)} $*" >"$build_root$dir/build.log" 2>&1 || {
    tail -n 40 "$build_root$dir/build.log"
    fail "$name: dpkg-buildpackage $*"
    return 1
  }
}

native() {
  local why
  if why=$(cannot_make_roots); then
    leave_out "the Debian packages built natively" "$why" || failures=$((failures + 1))
    return
  fi
  if planted no-overrides; then
    DEB_BUILD_OPTIONS=nocheck build_package native /build/planted && lintian_check native "$build_root/build/planted"
    return
  fi
  build_package native /build/native || return
  local tests
  tests=$(sed -n 's/^[0-9]*% tests passed, 0 tests failed out of \([0-9]*\)$/\1/p' "$build_root/build/native/build.log")
  [ -n "$tests" ] || fail "native: the build ran no test"
  lintian_check native "$build_root/build/native" || true
  # Elsewhere, without the tests: the same bytes.
  DEB_BUILD_OPTIONS=nocheck build_package native /build/again/nocheck || return
  ! grep -q 'tests passed' "$build_root/build/again/nocheck/build.log" || fail "native: nocheck ran tests"
  local deb same=0
  for deb in "$build_root"/build/native/*.deb; do
    if cmp -s "$deb" "$build_root/build/again/nocheck/$(basename "$deb")"; then
      same=$((same + 1))
    else
      fail "native: $(basename "$deb") differs between two builds"
    fi
  done
  rm -rf "$packages"
  mkdir -p "$packages"
  cp "$build_root"/build/native/*.deb "$packages/"
  [ "$failures" -ne 0 ] || echo "ok: dpkg-buildpackage natively: $tests tests run; lintian --pedantic finds nothing" \
    "but the overridden tags of the unversioned soname; with nocheck no test runs, and the $same packages are the" \
    "same bytes built elsewhere"
}

# ARCH TRIPLE MACHINE: a cross build for ARCH, its ELF files for MACHINE
# (readelf's words) in lib/TRIPLE.
cross() {
  local arch=$1 triple=$2 machine=$3 why
  if why=$(cannot_make_roots); then
    leave_out "the Debian packages cross-built for $arch" "$why" || failures=$((failures + 1))
    return
  fi
  local dir=/build/cross-$arch
  DEB_BUILD_OPTIONS=nocheck build_package "cross-$arch" "$dir" -a "$arch" -Pcross,nocheck || return
  local deb listing
  for deb in "$build_root$dir"/*_"$arch".deb; do
    listing=$(dpkg-deb -c "$deb")
    [[ $deb != *dbgsym* ]] || continue
    if [[ $(basename "$deb") == libboardid_* ]]; then
      grep -q "usr/lib/$triple/libboardid.so$" <<<"$listing" || fail "cross-$arch: no usr/lib/$triple/libboardid.so"
    fi
  done
  mkdir -p "$work/$arch"
  dpkg-deb -x "$build_root$dir/libboardid_${version}_$arch.deb" "$work/$arch"
  dpkg-deb -x "$build_root$dir/boardid_${version}_$arch.deb" "$work/$arch"
  local file
  for file in "$work/$arch/usr/lib/$triple/libboardid.so" "$work/$arch/usr/bin/boardid"; do
    grep -q "Machine: *$machine" <(readelf -h "$file") || fail "cross-$arch: ${file#"$work/$arch"/} is not for $machine"
  done
  lintian_check "cross-$arch" "$build_root$dir" || true
  [ "$failures" -ne 0 ] || echo "ok: dpkg-buildpackage -a $arch: $(ls "$build_root$dir"/*_"$arch".deb | wc -l)" \
    "packages, the library and the tool for $machine in usr/lib/$triple and usr/bin; lintian --pedantic finds" \
    "nothing but the overridden tags"
}
cross_arm64() { cross arm64 aarch64-linux-gnu AArch64; }
cross_armhf() { cross armhf arm-linux-gnueabihf ARM; }

autopkgtest() {
  local why
  if why=$(cannot_make_roots); then
    leave_out "autopkgtest of the Debian packages" "$why" || failures=$((failures + 1))
    return
  fi
  [ -n "$(ls "$packages"/*.deb 2>/dev/null)" ] || { fail "autopkgtest: no packages: the native part makes them"; return; }
  local root=$work/test-root
  mkdir -p "$root"
  cp -a "$test_root/." "$root/"
  copy_tree "$root/build/source"
  mkdir -p "$root/build/packages"
  cp "$packages"/*.deb "$root/build/packages/"
  local status=0
  in_root "$root" sh -c "apt-get -q update && autopkgtest --output-dir=/build/out \
    \$(ls /build/packages/*.deb | grep -v dbgsym) /build/source/libboardid-$version/ -- null" \
    >"$work/autopkgtest.log" 2>&1 || status=$?
  # The summary: a line a test, its name and its verdict.
  local summary
  summary=$(sed -n '/@@@@@@@@@@@@@@@@@@@@ summary$/,$p' "$work/autopkgtest.log" | grep -E '^[a-z0-9.+-]+ +[A-Z]+' || true)
  if [ "$status" -ne 0 ] || [ -z "$summary" ] || grep -qvE ' PASS$' <<<"$summary"; then
    tail -n 40 "$work/autopkgtest.log"
    fail "autopkgtest: status $status"
    return
  fi
  echo "ok: autopkgtest against the installed packages: $(tr -s ' \n' ' ' <<<"$summary")"
}

parts=(root native cross-arm64 cross-armhf autopkgtest)
twins=("native no-overrides FAIL: lintian: native: .*shared-library-lacks-version")
run_parts "$@"

[ "$failures" -eq 0 ]
