#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The Debian source package (debian/) as Debian builds, checks and tests
# it. The source package is the one scripts/release.sh makes of the work
# tree: the release tarball as its .orig, debian/ beside it. sbuild builds
# it in its unshare mode, as Debian's buildds do, on chroot tarballs that
# mmdebstrap makes of this machine's release and, on Debian 12, of Debian
# 13 as well; each release's own sbuild builds for it (Debian 13's in a
# root of its own, entered with unshare --mount and pivot_root), and
# sbuild runs the chroot's own lintian. Nothing changes on the machine:
# its apt, dpkg, binfmt and /etc/subuid stay as they are (root's
# subordinate ids are bound over /etc/subuid in a mount namespace of the
# check's own).
#   roots: the chroot tarballs (buildd), Debian 13's root with its sbuild
#     where needed, the build root of a checkout and the test root (apt
#     with autopkgtest), in build/debian, made again when debian/control
#     or this script changes;
#   SUITE-native: built by a build user who is not root, as on the
#     buildds; the tests run, and those that cannot run there say why;
#     lintian --pedantic --info shows nothing but the two overridden tags,
#     each with its own reason;
#   SUITE-native-root: the same, built by root, where the tests that need
#     root run; the packages the same bytes as the build user's;
#   SUITE-cross-arm64, SUITE-cross-armhf: sbuild --host=ARCH with the tests
#     on (the cross profile, without nocheck): those that read the built
#     files run, the others say that the target's programs cannot run
#     here; every file for the target; lintian as above;
#   checkout: dpkg-buildpackage -b from a copy of the work tree (no .orig),
#     with nocheck, in the build root; this machine's lintian as above; the
#     same bytes as sbuild's build;
#   autopkgtest: debian/tests against the packages of this release's
#     native build, installed in a fresh copy of the test root (the null
#     backend) with the library's debug symbols, the project's whole suite
#     among them, none of it skipped;
#   image-root, image: the newest release's arm64 packages in a minimal
#     arm64 image of that release (mmdebstrap, its foreign packages'
#     scripts run by qemu-aarch64 through a binfmt_misc of a user
#     namespace's own; the root without them kept in build/debian), booted
#     under qemu-system-aarch64 with the release's own kernel and initrd
#     and a uid= on the command line: a unit ordered before
#     local-fs-pre.target runs boardid uid --json, and a C program built
#     against the image's libboardid-dev runs; both must answer with that
#     uid, as the pages say.
# Three tags are kept out of lintian's report: two that a maintainer
# outside Debian cannot act on, initial-upload-closes-no-bugs (no ITP bug
# is filed) and no-homepage-field (no public site); and
# newer-standards-version, which an older release's lintian gives a
# package of today's Policy (Debian 12's knows 4.6.2), while Debian 13's,
# which every run has, holds it to its own.
# Who runs what: root, everything; a user with subordinate ids in
# /etc/subuid and /etc/subgid, this release's sbuild parts; elsewhere the
# parts say why in one line, "skipped:" (under CI=true a failure).
# Twins (--twins): the overrides dropped, and lintian must fail; the early
# boot tests made to fail where /dev cannot be emptied, and the root build
# must fail; python3 without :native, and the cross build's dependencies
# must not install; the image's unit ordered after the local file
# systems, and the image must fail.
# Usage: scripts/debian-check.sh [PART...] | --list | --twins
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/check-common.sh
source scripts/capabilities.sh
source tests/support/own-apt.sh

state=$PWD/build/debian
version=$(dpkg-parsechangelog -S Version)
upstream=${version%-*}
machine=$(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release)
suites=("$machine")
[ "$machine" != bookworm ] || suites+=(trixie)
jobs=${BOARDID_CHECK_JOBS:-$(nproc)}
lintian_options=(--pedantic --info --show-overrides
  --suppress-tags initial-upload-closes-no-bugs,no-homepage-field,newer-standards-version)
overrides=(debian/*.lintian-overrides)

# Whether the user running this has subordinate ids, which sbuild's and
# mmdebstrap's unshare modes map.
subordinate_ids() {
  local user
  user=$(id -un)
  grep -q "^$user:" /etc/subuid 2>/dev/null && grep -q "^$user:" /etc/subgid 2>/dev/null
}

# SUITE: why sbuild cannot build for SUITE here, on stdout.
cannot_sbuild() {
  local suite=$1 why
  if [ "$suite" != "$machine" ]; then
    if [ "$(id -u)" -ne 0 ]; then
      echo "Debian $suite's sbuild runs in a root of its own, and entering it needs root"
      return 0
    fi
    why=$(can_mount_namespace) || { echo "$why"; return 0; }
  fi
  why=$(can_user_namespace) || { echo "sbuild's unshare mode needs a user namespace: $why"; return 0; }
  if [ "$(id -u)" -ne 0 ] && ! subordinate_ids; then
    echo "sbuild's unshare mode maps subordinate ids, and $(id -un) has none in /etc/subuid and /etc/subgid" \
      "(as root: usermod --add-subuids 100000-165535 --add-subgids 100000-165535 $(id -un))"
    return 0
  fi
  return 1
}

# Why the roots that root alone makes and enters (the checkout's build
# root, the test root) cannot be had here, on stdout.
cannot_enter_roots() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "making and entering the Debian roots needs root (mmdebstrap's root mode, a mount namespace)"
    return 0
  fi
  can_mount_namespace >/dev/null || { can_mount_namespace; return 0; }
  return 1
}

# ROOT COMMAND...: COMMAND as root inside ROOT, entered with unshare
# --mount and pivot_root, with its own /proc, /tmp, the machine's /dev and
# /sys and resolver, in a clean environment.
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
mount --rbind /sys "$root/sys"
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
# source package's directory DIR/libboardid-UPSTREAM.
copy_tree() {
  local to=$1/libboardid-$upstream
  rm -rf "$1"
  mkdir -p "$to"
  (git ls-files --cached --others --exclude-standard -z | tar --null -T - -cf -) | tar -C "$to" -xf -
}

# DIR [TREE]: the Debian source package that scripts/release.sh makes of
# the work tree (or of TREE, a planted copy): a commit of its files (the
# tracked ones and those it adds), released into DIR. Prints the .dsc.
source_package() {
  local dir=$1 tree=${2:-$PWD} index commit
  index=$(mktemp -p "$work")
  cp "$(git rev-parse --git-path index)" "$index"
  GIT_INDEX_FILE=$index git --work-tree="$tree" add -A
  commit=$(GIT_AUTHOR_NAME=debian-check GIT_AUTHOR_EMAIL=check@invalid GIT_COMMITTER_NAME=debian-check \
    GIT_COMMITTER_EMAIL=check@invalid git commit-tree -p HEAD -m "the work tree" \
    "$(GIT_INDEX_FILE=$index git write-tree)")
  BOARDID_RELEASE_SITE=https://release.invalid scripts/release.sh "$commit" "$dir" >"$dir.log" 2>&1 || {
    cat "$dir.log"
    return 1
  }
  echo "$dir/debian/libboardid_$version.dsc"
}

# FAULT: a copy of the tree in $work/planted with FAULT planted.
plant() {
  case $1 in
    no-overrides) planted_copy "$work/planted" debian/libboardid.lintian-overrides '/^libboardid:/d' ;;
    early-boot-fails)
      planted_copy "$work/planted" tests/tool_test.cpp \
        's|^        sandboxUnavailable(std::string("neither / nor /dev|        _exit(125); (void)(std::string("neither / nor /dev|'
      ;;
    python3-for-the-host) planted_copy "$work/planted" debian/control 's/python3:native/python3/' ;;
  esac
}

roots() {
  local suite why made=0 left=0
  for suite in "${suites[@]}"; do
    if why=$(cannot_sbuild "$suite"); then
      leave_out "the Debian $suite chroot tarball" "$why" || failures=$((failures + 1))
      left=$((left + 1))
      continue
    fi
    tarball "$suite" && made=$((made + 1))
  done
  if why=$(cannot_enter_roots); then
    leave_out "the Debian roots of a checkout's build and of autopkgtest" "$why" || failures=$((failures + 1))
    # Nothing at all made: the part is left out.
    [ "$left" -ne ${#suites[@]} ] || part_left_out=1
    return
  fi
  machine_roots
  [ "$failures" -ne 0 ] || echo "ok: the chroot tarballs of ${suites[*]} for sbuild ($made made or current)," \
    "the roots of a checkout's build and of autopkgtest"
}

# SUITE: mmdebstrap's sources for SUITE.
sources() {
  echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $(own_apt_archive) $1 main"
}

# NAME...: whether the roots in $state/NAME... are those of this
# debian/control and this script (made again otherwise); marks them so
# with "made".
stamp_of() { cat debian/control scripts/debian-check.sh | sha256sum | cut -d ' ' -f 1; }
current() { [ -f "$state/$1.stamp" ] && [ "$(cat "$state/$1.stamp")" = "$(stamp_of)" ]; }
made() { stamp_of >"$state/$1.stamp"; }

# SUITE: the buildd chroot tarball of SUITE, as sbuild's unshare mode
# takes it, and for a release not the machine's, a root with that
# release's sbuild, in which root has subordinate ids of its own.
tarball() {
  local suite=$1 dir=$state/$1
  current "$suite" && return 0
  rm -rf "$dir"
  mkdir -p "$dir"
  if ! mmdebstrap --variant=buildd --skip=output/dev "$suite" "$dir/buildd.tar" "$(sources "$suite")" \
    >"$dir/buildd.log" 2>&1; then
    tail -n 20 "$dir/buildd.log"
    fail "mmdebstrap of the $suite chroot tarball"
    return 1
  fi
  if [ "$suite" != "$machine" ]; then
    if ! mmdebstrap --variant=apt --include=sbuild,uidmap,mount,iproute2 "$suite" "$dir/tools" "$(sources "$suite")" \
      >"$dir/tools.log" 2>&1; then
      tail -n 20 "$dir/tools.log"
      fail "mmdebstrap of the root with $suite's sbuild"
      return 1
    fi
    echo "root:100000:65536" >"$dir/tools/etc/subuid"
    echo "root:100000:65536" >"$dir/tools/etc/subgid"
    echo "127.0.0.1 localhost $(cat "$dir/tools/etc/hostname")" >"$dir/tools/etc/hosts"
  fi
  made "$suite"
}

# The build root of a checkout (the buildd set of this release with what
# apt-get build-dep gives for debian/control) and the test root (apt with
# autopkgtest).
machine_roots() {
  current roots && return 0
  local build_root=$state/checkout-root test_root=$state/test-root
  rm -rf "$build_root" "$test_root"
  if ! mmdebstrap --variant=buildd --include=mount "$machine" "$build_root" "$(sources "$machine")" \
    >"$state/checkout-root.log" 2>&1; then
    tail -n 20 "$state/checkout-root.log"
    fail "mmdebstrap of the build root"
    return 1
  fi
  copy_tree "$build_root/build/control"
  if ! in_root "$build_root" sh -c "cd /build/control/libboardid-$upstream && apt-get -q update &&
      apt-get -q -y --no-install-recommends build-dep . && apt-get -q -y --no-install-recommends install lintian &&
      apt-get clean" >>"$state/checkout-root.log" 2>&1; then
    tail -n 20 "$state/checkout-root.log"
    fail "apt-get build-dep in the build root"
    return 1
  fi
  if ! mmdebstrap --variant=apt --include=mount,autopkgtest "$machine" "$test_root" "$(sources "$machine")" \
    >"$state/test-root.log" 2>&1; then
    tail -n 20 "$state/test-root.log"
    fail "mmdebstrap of the test root"
    return 1
  fi
  made roots
}

# The directory a part of SUITE builds in, a twin's in one of its own; for
# a release not the machine's, inside the root with its sbuild, at
# /build/PART there.
part_dir() {
  local part=$2${BOARDID_PLANT:+.$BOARDID_PLANT}
  if [ "$1" = "$machine" ]; then echo "$state/$1/$part"; else echo "$state/$1/tools/build/$part"; fi
}

# SUITE PART BUILDER [SBUILD-OPTION...]: sbuild of the source package (of
# the planted tree, where a twin plants a fault) in PART's directory, by
# BUILDER (root, or user: the buildds' kind), with DEB_BUILD_OPTIONS from
# the environment; the log in DIR/build.log.
sbuild_part() {
  local suite=$1 part=$2 builder=$3
  shift 3
  local dir inside tree=$PWD dsc
  dir=$(part_dir "$suite" "$part")
  inside=$dir
  [ "$suite" = "$machine" ] || inside=/build/${dir##*/}
  part=$part${BOARDID_PLANT:+.$BOARDID_PLANT}
  rm -rf "$dir"
  mkdir -p "$dir"
  if [ -n "${BOARDID_PLANT:-}" ]; then
    plant "$BOARDID_PLANT"
    tree=$work/planted
  fi
  dsc=$(source_package "$dir/release" "$tree") || { fail "$suite-$part: scripts/release.sh"; return 1; }
  local build_user=
  if [ "$builder" = root ]; then
    build_user="\$build_user = 'root';"
  elif [ "$(id -u)" -eq 0 ]; then
    build_user="\$build_user = 'sbuild';"
  fi
  # sbuild unpacks the chroot where its root (a subordinate id) can reach
  # it: in the root with another release's sbuild, beside the build; here,
  # in /tmp, sbuild's own place, since a checkout may lie where only its
  # owner can go (root's home).
  local unpack=
  [ "$suite" = "$machine" ] || unpack="\$unshare_tmpdir_template = '$inside/chroot.XXXXXX';"
  cat >"$dir/sbuildrc" <<EOF
\$chroot_mode = 'unshare';
$build_user
$unpack
\$run_lintian = 1;
\$lintian_opts = [$(printf "'%s', " "${lintian_options[@]}")];
\$run_autopkgtest = 0;
\$run_piuparts = 0;
1;
EOF
  local tarball=$state/$suite/buildd.tar
  [ "$suite" = "$machine" ] || tarball=/buildd.tar
  local command=(env SBUILD_CONFIG="$inside/sbuildrc" sbuild --chroot="$tarball" --dist=unstable -j"$jobs"
    "$@" "${dsc/#$dir/$inside}")
  local status=0
  if [ "$suite" != "$machine" ]; then
    ln -f "$state/$suite/buildd.tar" "$state/$suite/tools/buildd.tar"
    in_root "$state/$suite/tools" sh -c 'cd "$1" && shift && DEB_BUILD_OPTIONS="$1" && shift &&
      if [ -n "$DEB_BUILD_OPTIONS" ]; then export DEB_BUILD_OPTIONS; fi && exec "$@"' sh \
      "$inside" "${DEB_BUILD_OPTIONS:-}" "${command[@]}" >"$dir/sbuild.log" 2>&1 || status=$?
  elif [ "$(id -u)" -eq 0 ]; then
    # Root's subordinate ids, for this namespace alone.
    echo "root:100000:65536" >"$dir/subids"
    (cd "$dir" && unshare --mount --propagation private sh -c \
      'mount --bind "$1" /etc/subuid && mount --bind "$1" /etc/subgid && shift && exec "$@"' sh \
      "$dir/subids" "${command[@]}") >"$dir/sbuild.log" 2>&1 || status=$?
  else
    (cd "$dir" && "${command[@]}") >"$dir/sbuild.log" 2>&1 || status=$?
  fi
  local log
  log=$(ls "$dir"/libboardid_"$version"_*.build 2>/dev/null | grep -v -- '-[0-9T:Z-]*\.build$' | sed -n 1p)
  if [ "$status" -ne 0 ] || [ -z "$log" ]; then
    tail -n 40 "${log:-$dir/sbuild.log}"
    # Where it stopped, and the first thing that went wrong there.
    local why=
    if [ -n "$log" ]; then
      why=", stopped at $(sed -n 's/^Fail-Stage: //p' "$log")"
      if grep -q 'tests passed' "$log"; then
        why+=": $(python3 scripts/debian-log.py tests "$log" | tail -n 1)"
      elif grep -q '^dpkg: error processing' "$log"; then
        why+=": $(grep -m 1 '^dpkg: error processing' "$log")"
      fi
    fi
    fail "$suite-$part: sbuild $* (status $status, the log: ${log:-$dir/sbuild.log})$why"
    return 1
  fi
  ln -sf "$log" "$dir/build.log"
}

# SUITE PART: what the build's log says of its tests and of lintian.
judge_log() {
  local said log label=$1-$2${BOARDID_PLANT:+.$BOARDID_PLANT}
  log=$(part_dir "$1" "$2")/build.log
  if ! planted no-overrides; then
    said=$(python3 scripts/debian-log.py tests "$log") || fail "$label: the tests: $said"
    echo "$said"
  fi
  said=$(python3 scripts/debian-log.py lintian "$log" "${overrides[@]}") || fail "$label: $said"
  echo "$said"
}

# SUITE ROOT-OR-USER: the native build of SUITE.
native() {
  local suite=$1 builder=$2 part=native why
  [ "$builder" = user ] || part=native-root
  if why=$(cannot_sbuild "$suite"); then
    skip_part "the Debian packages built by sbuild for $suite ($builder)" "$why"
    return
  fi
  # The twin of the overrides needs no tests.
  local options=
  ! planted no-overrides || options=nocheck
  DEB_BUILD_OPTIONS=$options sbuild_part "$suite" "$part" "$builder" || return
  judge_log "$suite" "$part"
  [ -z "${BOARDID_PLANT:-}" ] || return 0
  local dir deb same=0
  dir=$(part_dir "$suite" "$part")
  if [ "$builder" = root ]; then
    # Root runs what the chroot gives a build user no namespace for.
    local skips user_skips
    skips=$(python3 scripts/debian-log.py tests "$dir/build.log" | sed -n 's/.*; \([0-9]*\) test runs skipped in all$/\1/p')
    user_skips=$(python3 scripts/debian-log.py tests "$(BOARDID_PLANT= part_dir "$suite" native)/build.log" |
      sed -n 's/.*; \([0-9]*\) test runs skipped in all$/\1/p')
    [ "${skips:-0}" -lt "${user_skips:-0}" ] ||
      fail "$suite-$part: root skipped ${skips:-?} test runs, the build user ${user_skips:-?}: root runs no more"
    for deb in "$(BOARDID_PLANT= part_dir "$suite" native)"/*.deb; do
      if cmp -s "$deb" "$dir/$(basename "$deb")"; then
        same=$((same + 1))
      else
        fail "$suite-$part: $(basename "$deb") differs from the build user's"
      fi
    done
    [ "$same" -gt 0 ] || fail "$suite-$part: no packages of the build user's to compare"
  fi
  local alike=
  [ "$builder" = user ] || alike=", the same bytes as the build user's, $skips test runs skipped to the build user's $user_skips"
  [ "$failures" -ne 0 ] || echo "ok: sbuild for $suite, built by $builder: $(ls "$dir"/*.deb | wc -l) packages$alike"
}

# SUITE ARCH TRIPLE MACHINE: a cross build for ARCH with the tests on,
# its ELF files for MACHINE (readelf's words) in lib/TRIPLE.
cross() {
  local suite=$1 arch=$2 triple=$3 elf=$4 part=cross-$2 why
  if why=$(cannot_sbuild "$suite"); then
    skip_part "the Debian packages cross-built by sbuild for $suite $arch" "$why"
    return
  fi
  # Set, so that sbuild adds no nocheck: the tests are built and run.
  DEB_BUILD_OPTIONS=parallel=$jobs sbuild_part "$suite" "$part" user --host="$arch" --profiles=cross || return
  local dir
  dir=$(part_dir "$suite" "$part")
  judge_log "$suite" "$part"
  grep -q "skipped: a cross build for $triple\|skipped: a cross build for ${triple%%-*}" "$dir/build.log" ||
    fail "$suite-$part: no test says that the target's programs cannot run here"
  mkdir -p "$work/$suite-$arch"
  dpkg-deb -x "$dir/libboardid_${version}_$arch.deb" "$work/$suite-$arch"
  dpkg-deb -x "$dir/boardid_${version}_$arch.deb" "$work/$suite-$arch"
  local file
  for file in "$work/$suite-$arch/usr/lib/$triple/libboardid.so" "$work/$suite-$arch/usr/bin/boardid"; do
    grep -q "Machine: *$elf" <(readelf -h "$file") || fail "$suite-$part: ${file#"$work/$suite-$arch"/} is not for $elf"
  done
  [ "$failures" -ne 0 ] || echo "ok: sbuild --host=$arch for $suite with the tests: $(ls "$dir"/*_"$arch".deb | wc -l)" \
    "packages, the library and the tool for $elf in usr/lib/$triple and usr/bin"
}

checkout() {
  local why
  if why=$(cannot_enter_roots); then
    skip_part "the Debian packages built from a checkout" "$why"
    return
  fi
  local root=$state/checkout-root dir=/build/checkout
  copy_tree "$root$dir"
  in_root "$root" sh -c "cd $dir/libboardid-$upstream && DEB_BUILD_OPTIONS=nocheck \
    dpkg-buildpackage -b -us -uc -J$jobs" >"$root$dir/build.log" 2>&1 || {
    tail -n 40 "$root$dir/build.log"
    fail "checkout: dpkg-buildpackage -b"
    return
  }
  ! grep -q 'tests passed' "$root$dir/build.log" || fail "checkout: nocheck ran tests"
  # lintian of this release, on the binary packages, as sbuild runs it.
  in_root "$root" sh -c "cd $dir && lintian $(printf "'%s' " "${lintian_options[@]}") libboardid_${version}_*.changes" \
    >"$root$dir/lintian.log" 2>&1 || true
  local said
  said=$(python3 scripts/debian-log.py lintian "$root$dir/lintian.log" "${overrides[@]}") || fail "checkout: $said"
  local deb same=0
  for deb in "$(BOARDID_PLANT= part_dir "$machine" native)"/*.deb; do
    if cmp -s "$deb" "$root$dir/$(basename "$deb")"; then
      same=$((same + 1))
    else
      fail "checkout: $(basename "$deb") differs from sbuild's"
    fi
  done
  [ "$failures" -ne 0 ] || echo "ok: dpkg-buildpackage -b from a checkout, without the .orig, with nocheck (no test" \
    "run); $said; the $same packages the same bytes as sbuild's"
}

autopkgtest() {
  local why
  if why=$(cannot_enter_roots); then
    skip_part "autopkgtest of the Debian packages" "$why"
    return
  fi
  local packages
  packages=$(BOARDID_PLANT= part_dir "$machine" native)
  [ -n "$(ls "$packages"/*.deb 2>/dev/null)" ] || { fail "autopkgtest: no packages: $machine-native makes them"; return; }
  local root=$work/test-root
  mkdir -p "$root"
  cp -a "$state/test-root/." "$root/"
  mkdir -p "$root/build/packages"
  cp "$packages"/*.deb "$root/build/packages/"
  (cd "$root/build" && dpkg-source -x "$packages/release/debian/libboardid_$version.dsc" source >/dev/null 2>&1)
  local status=0 out=$state/autopkgtest
  rm -rf "$out"
  # With the library's debug symbols, as a developer has them: the ELF
  # check names what runs at load from them.
  in_root "$root" sh -c "apt-get -q update && apt-get -q -y install /build/packages/libboardid_${version}_*.deb \
    /build/packages/libboardid-dbgsym_${version}_*.deb && autopkgtest --output-dir=/build/out \
    \$(ls /build/packages/*.deb | grep -v dbgsym) /build/source/ -- null" \
    >"$work/autopkgtest.log" 2>&1 || status=$?
  # What it wrote stays, for a reader: the test root goes.
  mv "$root/build/out" "$out" && mv "$work/autopkgtest.log" "$out/"
  # The summary: a line a test, its name and its verdict.
  local summary
  summary=$(sed -n '/@@@@@@@@@@@@@@@@@@@@ summary$/,$p' "$out/autopkgtest.log" | grep -E '^[a-z0-9.+-]+ +[A-Z]+' || true)
  if [ "$status" -ne 0 ] || [ -z "$summary" ] || grep -qvE ' PASS$' <<<"$summary"; then
    tail -n 40 "$out/autopkgtest.log"
    fail "autopkgtest: status $status (its output: $out)"
    return
  fi
  # The suite tested the installed packages, and all of it ran.
  local suite=$out/suite-stdout said
  grep -q "testing the installed /usr/lib/.*/libboardid.so and /usr/bin/boardid" "$suite" ||
    fail "autopkgtest: the suite did not say it tested the installed library and tool"
  said=$(python3 scripts/debian-log.py tests "$suite") || fail "autopkgtest: the suite: $said"
  grep -q "; 0 test runs skipped in all$" <<<"$said" || fail "autopkgtest: the suite skipped tests: $said"
  [ "$failures" -ne 0 ] || echo "ok: autopkgtest against the installed packages: $(tr -s ' \n' ' ' <<<"$summary");" \
    "the suite: ${said%%$'\n'*}"
}

# The emulation of 64-bit ARM for an image's foreign packages: a static
# qemu-aarch64 of this release's (qemu-user-static's on Debian 12,
# qemu-user's from 13), fetched with an apt of our own, not installed.
# Prints its path.
static_qemu() {
  local dir=$state/qemu package binary
  for binary in "$dir"/usr/bin/qemu-aarch64-static "$dir"/usr/bin/qemu-aarch64; do
    [ -x "$binary" ] && ! readelf -l "$binary" | grep INTERP >/dev/null && { echo "$binary"; return 0; }
  done
  OWN_APT_ARCHITECTURES=$(dpkg --print-architecture) own_apt_init "$work/qemu-apt" >/dev/null || return 1
  mkdir -p "$work/qemu"
  (cd "$work/qemu" && own_apt download qemu-user-static qemu-user) || return 1
  for package in "$work"/qemu/*.deb; do dpkg-deb -x "$package" "$dir"; done
  for binary in "$dir"/usr/bin/qemu-aarch64-static "$dir"/usr/bin/qemu-aarch64; do
    [ -x "$binary" ] && ! readelf -l "$binary" | grep INTERP >/dev/null && { echo "$binary"; return 0; }
  done
  echo "no static qemu-aarch64 in qemu-user-static or qemu-user" >&2
  return 1
}

# QEMU COMMAND...: COMMAND as root of a user namespace whose ids are the
# machine's (0 to 65535, root's subordinate ids in a mount namespace of
# its own), with a binfmt_misc of its own (Linux 6.7 and later) that runs
# 64-bit ARM programs with QEMU: the machine's binfmt stays as it was.
emulating() {
  local qemu=$1
  shift
  echo "root:0:65536" >"$work/ids"
  unshare --mount --propagation private sh -c 'mount --bind "$1" /etc/subuid && mount --bind "$1" /etc/subgid &&
    shift && exec unshare --map-users=0,0,65536 --map-groups=0,0,65536 --mount --pid --fork "$@"' sh "$work/ids" \
    sh -c 'mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc &&
      printf ":qemu-aarch64:M::%s:%s:%s:F\n" \
        "\\x7fELF\\x02\\x01\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x02\\x00\\xb7\\x00" \
        "\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\x00\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xfe\\xff\\xff\\xff" \
        "$1" >/proc/sys/fs/binfmt_misc/register && shift && exec "$@"' sh "$qemu" "$@"
}

# The image's own units: the tool's JSON answer before the local file
# systems, then a report of what was answered on the serial console, and
# the guest powers off.
image_units() {
  local root=$1 system=$1/etc/systemd/system
  mkdir -p "$system/sysinit.target.wants" "$system/multi-user.target.wants" "$root/usr/local/sbin"
  cat >"$system/boardid-early.service" <<'UNIT'
[Unit]
Description=The device's identifier, before the local file systems
DefaultDependencies=no
Wants=local-fs-pre.target
Before=local-fs-pre.target

[Service]
Type=oneshot
RemainAfterExit=yes
ExecStart=/usr/bin/boardid uid --json
StandardOutput=file:/run/boardid-early.json
UNIT
  cat >"$system/boardid-report.service" <<'UNIT'
[Unit]
Description=What libboardid answered, on the serial console
After=boardid-early.service local-fs.target
SuccessAction=poweroff-force
FailureAction=poweroff-force

[Service]
Type=oneshot
ExecStart=/usr/local/sbin/boardid-report
StandardOutput=tty
TTYPath=/dev/ttyAMA0
UNIT
  cat >"$root/usr/local/sbin/boardid-report" <<'REPORT'
#!/bin/sh
line() { printf 'boardid-image %s: %s\n' "$1" "$2"; }
line early "$(cat /run/boardid-early.json)"
line early-ended "$(systemctl show -P ExecMainExitTimestampMonotonic boardid-early.service)"
line local-fs-pre "$(systemctl show -P ActiveEnterTimestampMonotonic local-fs-pre.target)"
line local-fs "$(systemctl show -P ActiveEnterTimestampMonotonic local-fs.target)"
line hardware "$(sed -n 's/^Hardware[[:space:]]*: //p' /proc/cpuinfo | sed -n 1p)"
/usr/local/bin/boardid-consumer >/run/consumer.out 2>&1
status=$?
while IFS= read -r text; do line consumer "$text"; done </run/consumer.out
line consumer-status "$status"
line end ""
REPORT
  chmod 0755 "$root/usr/local/sbin/boardid-report"
  ln -sf ../boardid-early.service "$system/sysinit.target.wants/"
  ln -sf ../boardid-report.service "$system/multi-user.target.wants/"
  echo "/dev/vda / ext4 defaults 0 1" >"$root/etc/fstab"
}

# Why the image cannot be made here, on stdout.
cannot_image() {
  local why qemu
  if why=$(cannot_enter_roots); then
    echo "$why"
    return 0
  fi
  qemu=$(static_qemu) || { echo "no static qemu-aarch64 could be fetched"; return 0; }
  if ! why=$(emulating "$qemu" true 2>&1); then
    echo "a binfmt_misc of a user namespace's own (Linux 6.7 and later) runs its foreign packages' scripts, and" \
      "this kernel ($(uname -r)) refuses it: $why"
    return 0
  fi
  return 1
}

# The command that makes the image's root: the newest release's set and
# its kernel, with an initrd of the modules a virt machine's disk needs.
# Emulated, the initrd takes half a minute, and the kernel's configure and
# initramfs-tools' trigger would each make one: INITRD=No keeps the kernel's
# hook from it, and the initrd is made once, at the end. Without udev's
# hardware database (its compiling takes as long) the guest still boots.
image_root_command() {
  local suite=${suites[-1]}
  image_root_words=(env INITRD=No mmdebstrap --mode=root --arch=arm64 --variant=essential --skip=output/dev
    --skip=chroot/mount/sys --include=systemd-sysv,linux-image-cloud-arm64,libc6-dev
    --dpkgopt='path-exclude=/usr/share/man/*' --dpkgopt='path-exclude=/usr/share/doc/*'
    --dpkgopt='path-exclude=/usr/share/locale/*' --dpkgopt='path-exclude=/usr/lib/udev/hwdb.d/*'
    --essential-hook='mkdir -p "$1/etc/initramfs-tools/conf.d" "$1/usr/share/initramfs-tools/modules.d" &&
      printf "MODULES=list\nCOMPRESS=gzip\n" >"$1/etc/initramfs-tools/conf.d/boardid-image" &&
      printf "virtio_pci\nvirtio_blk\n" >"$1/usr/share/initramfs-tools/modules.d/boardid-image"'
    --customize-hook='chroot "$1" update-initramfs -c -k all'
    "$suite" "$state/image/base" "$(sources "$suite")")
  image_stamp=$(printf '%s\n' "${image_root_words[@]}" | sha256sum | cut -d ' ' -f 1)
}

# The image's root, without the packages, kept while the command that
# makes it stays as it is: it takes minutes, most of them emulated.
image_root() {
  local why qemu
  if why=$(cannot_image); then
    skip_part "the arm64 Debian image" "$why"
    return
  fi
  local dir=$state/image
  image_root_command
  mkdir -p "$dir"
  if [ -d "$dir/base" ] && [ "$(cat "$dir/base.stamp" 2>/dev/null)" = "$image_stamp" ]; then
    echo "ok: the arm64 ${suites[-1]} root of the image in build/debian/image is that of this script"
    return
  fi
  rm -rf "$dir/base"
  qemu=$(static_qemu)
  if ! emulating "$qemu" "${image_root_words[@]}" >"$dir/base.log" 2>&1; then
    tail -n 20 "$dir/base.log"
    fail "image-root: mmdebstrap of the arm64 ${suites[-1]} set"
    return
  fi
  echo "$image_stamp" >"$dir/base.stamp"
  echo "ok: the arm64 ${suites[-1]} root of the image: $(du -sh "$dir/base" | cut -f 1)," \
    "$(ls "$dir"/base/boot/vmlinuz-* | sed 's|.*/vmlinuz-||')"
}

image() {
  local suite=${suites[-1]} why qemu
  if why=$(cannot_image); then
    skip_part "the arm64 Debian image with the packages" "$why"
    return
  fi
  local packages dir=$state/image
  packages=$(BOARDID_PLANT= part_dir "$suite" cross-arm64)
  [ -n "$(ls "$packages"/*_arm64.deb 2>/dev/null)" ] || { fail "image: no packages: $suite-cross-arm64 makes them"; return; }
  image_root_command
  [ -d "$dir/base" ] && [ "$(cat "$dir/base.stamp" 2>/dev/null)" = "$image_stamp" ] ||
    { fail "image: no root of this script's in $dir/base: image-root makes it"; return; }
  qemu=$(static_qemu)
  # Each run in a directory of its own, a twin's too.
  local run=$dir/run${BOARDID_PLANT:+.$BOARDID_PLANT}
  local root=$run/root
  rm -rf "$run"
  mkdir -p "$run"
  cp -a "$dir/base" "$root"
  mkdir -p "$root/tmp/packages"
  cp $(ls "$packages"/*_arm64.deb | grep -v dbgsym) "$root/tmp/packages/"
  emulating "$qemu" chroot "$root" sh -c 'dpkg -i /tmp/packages/*.deb && rm -r /tmp/packages' >"$run/install.log" 2>&1 || {
    tail -n 20 "$run/install.log"
    fail "image: dpkg -i of the packages"
    return
  }
  # A C program of an integrator's, built against the image's
  # libboardid-dev, as its pkg-config file gives it.
  local flags
  flags=$(PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_LIBDIR=$root/usr/lib/aarch64-linux-gnu/pkgconfig \
    pkg-config --cflags --libs boardid)
  # shellcheck disable=SC2086
  aarch64-linux-gnu-gcc --sysroot="$root" -std=c99 -O2 -o "$root/usr/local/bin/boardid-consumer" \
    tests/consumer/consumer.c $flags >"$run/consumer.log" 2>&1 || { cat "$run/consumer.log"; fail "image: the C program"; return; }
  image_units "$root"
  # The twin's unit waits for the local file systems.
  ! planted late-unit || sed -i 's/^DefaultDependencies=no$/After=local-fs.target/; /^Before=local-fs-pre.target$/d' \
    "$root/etc/systemd/system/boardid-early.service"
  rm -f "$run/disk.raw"
  mke2fs -q -t ext4 -d "$root" -L root "$run/disk.raw" 1G >"$run/mke2fs.log" 2>&1 || {
    cat "$run/mke2fs.log"
    fail "image: mke2fs"
    return
  }
  # Booted with the release's own kernel and initrd, and a uid= of its own.
  local uid=IMG-$RANDOM$RANDOM status=0
  timeout 300 qemu-system-aarch64 -M virt -cpu cortex-a53 -smp 2 -m 1024 -display none -nic none -no-reboot \
    -serial "file:$run/console.log" -kernel "$(ls "$root"/boot/vmlinuz-*)" -initrd "$(ls "$root"/boot/initrd.img-*)" \
    -append "root=/dev/vda rw console=ttyAMA0 uid=$uid panic=-1 loglevel=1 systemd.show_status=false" \
    -drive "file=$run/disk.raw,format=raw,if=virtio" >"$run/qemu.log" 2>&1 || status=$?
  rm -f "$run/disk.raw"
  local said
  said=$(python3 - "$run/console.log" "$uid" <<'JUDGE'
import json, re, sys
console, uid = open(sys.argv[1], "rb").read().decode("utf-8", "replace"), sys.argv[2]
lines = {}
for name, text in re.findall(r"boardid-image ([a-z-]+): (.*?)\r?$", console, re.M):
    lines.setdefault(name, []).append(text)
problems = []
if "end" not in lines:
    print("FAIL: the guest's report did not end (console: %s)" % sys.argv[1])
    sys.exit(1)
early = json.loads(lines["early"][0])["uid"]
want = {"value": uid, "source": "cmdline", "reason": None, "result": 0,
        "messages": "uid len=0\ngetUUID 0, [%s]" % uid}
if early != want:
    problems.append("the early unit's boardid uid --json gave %s, not %s" % (json.dumps(early), json.dumps(want)))
ended, reached, mounted = (int(lines[name][0] or 0) for name in ("early-ended", "local-fs-pre", "local-fs"))
if not 0 < ended < reached <= mounted:
    problems.append("the early unit ended at %d us, local-fs-pre.target was reached at %d us, local-fs.target at %d us"
                    % (ended, reached, mounted))
name = "".join(lines["hardware"][0].split()).lower()[:31]
platform = "1" if name.startswith("sun") else "0"
consumer = ([] if platform == "1" else ["unsupported platform, [%s]" % name]) + ["isPlatform: %s" % platform]
if lines.get("consumer", [])[:len(consumer)] != consumer or "uid len=0" not in lines.get("consumer", []) or \
        "getUUID 0, [%s]" % uid not in lines["consumer"] or "getUUID: 0, %s" % uid not in lines["consumer"] or \
        lines["consumer"][-1] != "consumer: ok" or lines["consumer-status"] != ["0"]:
    problems.append("the C program said %s" % lines.get("consumer"))
for problem in problems:
    print("FAIL: %s" % problem)
if not problems:
    print("the early unit answered %s from the kernel's command line, %.1f s before local-fs-pre.target; the C "
          "program %s" % (uid, (reached - ended) / 1e6, "; ".join(lines["consumer"])))
sys.exit(1 if problems else 0)
JUDGE
  ) || { fail "image: $said"; return; }
  [ "$status" -eq 0 ] || fail "image: qemu-system-aarch64 ended with status $status ($run/qemu.log)"
  [ "$failures" -ne 0 ] || echo "ok: an arm64 Debian $suite image with the packages, booted with its kernel" \
    "$(ls "$root"/boot/vmlinuz-* | sed 's|.*/vmlinuz-||') and initrd: $said"
}

parts=(roots)
for suite in "${suites[@]}"; do
  parts+=("$suite-native" "$suite-native-root" "$suite-cross-arm64" "$suite-cross-armhf")
  eval "${suite}_native() { native $suite user; }
    ${suite}_native_root() { native $suite root; }
    ${suite}_cross_arm64() { cross $suite arm64 aarch64-linux-gnu AArch64; }
    ${suite}_cross_armhf() { cross $suite armhf arm-linux-gnueabihf ARM; }"
done
parts+=(checkout autopkgtest image-root image)
twins=("$machine-native no-overrides FAIL: $machine-native.no-overrides: .*lintian: [EW]: libboardid: shared-library-lacks-version"
  "$machine-native-root early-boot-fails FAIL: $machine-native-root.early-boot-fails: sbuild .*, stopped at build: FAIL: tests failed: .*boardid_host_tests"
  "$machine-cross-arm64 python3-for-the-host FAIL: $machine-cross-arm64.python3-for-the-host: sbuild .*: dpkg: error processing package python3.*:arm64"
  "image late-unit FAIL: image: FAIL: the early unit ended at [0-9]+ us, local-fs-pre.target was reached at")
run_parts "$@"

[ "$failures" -eq 0 ]
