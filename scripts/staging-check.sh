#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds and stages libboardid as board image builders do, and checks what
# they get:
#   64-bit and 32-bit ARM as Buildroot and Yocto build them: their kind of
#     toolchain file, a sysroot that holds only the C library, a Release
#     build with -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF, then
#     DESTDIR=... cmake --install, once into an empty target directory and
#     once into the sysroot (staging);
#   x86-64 as a Debian package build does, into DESTDIR.
# For each: no test is configured or built; on ARM nothing is opened under
# the build host's /usr/include, /usr/local/include or /usr/src; exactly the
# expected files are installed; the library and the tool are hardened (and
# 64-bit ARM's aligned for 16 KiB pages), by tests/check_hardening.sh and by
# Debian's hardening-check; on ARM, pkg-config with PKG_CONFIG_SYSROOT_DIR
# gives paths inside the sysroot, and a C consumer built against the staged
# copy, through pkg-config and through find_package, runs under qemu.
# Usage: scripts/staging-check.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
jobs=$(nproc)
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# What an install puts into DESTDIR, LIBDIR being the library directory.
expected_files() {
  local libdir=$1
  sort <<EOF
usr/bin/boardid
usr/include/boardid.h
usr/$libdir/cmake/boardid/boardidConfig.cmake
usr/$libdir/cmake/boardid/boardidConfigVersion.cmake
usr/$libdir/cmake/boardid/boardidTargets-release.cmake
usr/$libdir/cmake/boardid/boardidTargets.cmake
usr/$libdir/libboardid.so
usr/$libdir/pkgconfig/boardid.pc
usr/share/doc/boardid/LICENSE
usr/share/man/man1/boardid.1
usr/share/man/man3/genUUID.3
usr/share/man/man3/getUUID.3
usr/share/man/man3/isPlatform.3
usr/share/man/man3/libboardid.3
EOF
}

check_staged() {
  local name=$1 destdir=$2 libdir=$3 nm=$4 readelf=$5
  local files
  files=$(cd "$destdir" && find . -type f -o -type l | sed 's|^\./||' | sort)
  [ "$files" = "$(expected_files "$libdir")" ] ||
    fail "$name: installed files differ from the expected ones:"$'\n'"$(diff <(expected_files "$libdir") <(echo "$files"))"
  NM=$nm READELF=$readelf bash tests/check_hardening.sh "$destdir/usr/$libdir/libboardid.so" "$destdir/usr/bin/boardid" |
    sed "s|$destdir/||" || fail "$name: the ELF check of the hardening"
  # Debian's own check; control-flow protection needs every object of the
  # link to carry it, and Debian's C library start files do not.
  hardening-check --nocfprotection "$destdir/usr/$libdir/libboardid.so" "$destdir/usr/bin/boardid" \
    >"$work/$name.hardening-check" 2>&1 || {
    cat "$work/$name.hardening-check"
    fail "$name: hardening-check"
  }
}

no_tests_built() {
  local name=$1 build=$2
  local count
  count=$(ctest --test-dir "$build" -N 2>/dev/null | sed -n 's/^Total Tests: //p')
  [ "${count:-0}" -eq 0 ] || fail "$name: $count tests are configured with -DBUILD_TESTING=OFF"
  if find "$build" -name '*_tests' -type f | grep -q .; then
    fail "$name: test programs were built: $(find "$build" -name '*_tests' -type f | xargs)"
  fi
}

# A sysroot as a board build has it before this package: the target's C
# library (with the kernel's headers) and nothing else.
make_sysroot() {
  local triple=$1 arch=$2 sysroot=$3
  mkdir -p "$sysroot/usr"
  dpkg -L "libc6-$arch-cross" "libc6-dev-$arch-cross" "linux-libc-dev-$arch-cross" |
    sed -n "s|^/usr/$triple/||p" >"$work/$arch.files"
  tar -C "/usr/$triple" --no-recursion -cf - -T "$work/$arch.files" | tar -C "$sysroot/usr" -xf -
  # The C library's linker scripts name their files where Debian keeps them.
  grep -l '^GROUP' "$sysroot"/usr/lib/*.so | xargs sed -i "s|/usr/$triple/lib/|/usr/lib/|g"
  ln -s usr/lib "$sysroot/lib"  # a merged /usr, where the loader is looked for
}

# A toolchain file of the kind Buildroot writes for its CMake packages.
write_toolchain_file() {
  local triple=$1 processor=$2 sysroot=$3 file=$4
  cat >"$file" <<EOF
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR $processor)
set(CMAKE_C_COMPILER $triple-gcc)
set(CMAKE_CXX_COMPILER $triple-g++)
set(CMAKE_SYSROOT $sysroot)
set(CMAKE_FIND_ROOT_PATH $sysroot)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_C_FLAGS "-D_LARGEFILE_SOURCE -D_LARGEFILE64_SOURCE -D_FILE_OFFSET_BITS=64 -O2 -g0" CACHE STRING "")
set(CMAKE_CXX_FLAGS "-D_LARGEFILE_SOURCE -D_LARGEFILE64_SOURCE -D_FILE_OFFSET_BITS=64 -O2 -g0" CACHE STRING "")
set(CMAKE_INSTALL_SO_NO_EXE 0)
EOF
}

board() {
  local triple=$1 arch=$2 processor=$3 qemu=$4
  local name=$arch dir=$work/$arch before=$failures
  echo "-- $name: as Buildroot and Yocto build it"
  mkdir -p "$dir"
  make_sysroot "$triple" "$arch" "$dir/sysroot"
  write_toolchain_file "$triple" "$processor" "$dir/sysroot" "$dir/toolchain.cmake"
  # Every file the configure, build and install open, to show that none is
  # the build host's.
  if ! strace -f -qq -e trace=open,openat,execve -o "$dir/opened" \
    sh -c 'cmake -S "$1" -B "$2/build" -DCMAKE_TOOLCHAIN_FILE="$2/toolchain.cmake" -DCMAKE_BUILD_TYPE=Release \
             -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF &&
           cmake --build "$2/build" --parallel "$3" &&
           DESTDIR="$2/target" cmake --install "$2/build"' sh "$source" "$dir" "$jobs" >"$dir/build.log" 2>&1; then
    cat "$dir/build.log"
    fail "$name: configure, build or install"
    return
  fi
  local host_files
  host_files=$(grep -E '"/usr/(local/)?(include|src)/' "$dir/opened" | grep -v ' = -1 ' | sed 's/^[0-9]* //' | head -n 5 || true)
  [ -z "$host_files" ] || fail "$name: the build opened the build host's files:"$'\n'"$host_files"
  no_tests_built "$name" "$dir/build"
  check_staged "$name" "$dir/target" lib "$triple-nm" "$triple-readelf"

  # Staged into the sysroot, as the next package of the image finds it.
  DESTDIR="$dir/sysroot" cmake --install "$dir/build" >/dev/null
  local flags
  flags=$(PKG_CONFIG_SYSROOT_DIR="$dir/sysroot" PKG_CONFIG_LIBDIR="$dir/sysroot/usr/lib/pkgconfig" \
    pkg-config --cflags --libs boardid) || fail "$name: pkg-config finds no boardid in the sysroot"
  for flag in $flags; do
    case $flag in
      -I* | -L*)
        [[ $(realpath -m "${flag:2}") == "$dir/sysroot/"* ]] || fail "$name: pkg-config gives $flag, outside the sysroot"
        ;;
    esac
  done
  echo "ok: $name: pkg-config --cflags --libs: ${flags//$dir/<work>}"
  # shellcheck disable=SC2086
  "$triple-gcc" --sysroot="$dir/sysroot" -std=c99 -Wall -Wextra -pedantic -Werror tests/consumer/consumer.c $flags \
    -o "$dir/pkg-config-consumer" || fail "$name: the consumer does not build through pkg-config"
  cmake -S tests/consumer -B "$dir/consumer" -DCMAKE_TOOLCHAIN_FILE="$dir/toolchain.cmake" >"$dir/consumer.log" 2>&1 &&
    cmake --build "$dir/consumer" >>"$dir/consumer.log" 2>&1 || {
    cat "$dir/consumer.log"
    fail "$name: the consumer does not build through find_package"
  }
  for consumer in "$dir/pkg-config-consumer" "$dir/consumer/consumer"; do
    [ -x "$consumer" ] || continue
    "$qemu" -L "$dir/sysroot" "$consumer" | grep -qx 'consumer: ok' ||
      fail "$name: ${consumer#"$dir"/} fails under $qemu"
  done
  [ "$failures" -ne "$before" ] ||
    echo "ok: $name: no test built, none of the build host's headers or sources opened," \
      "$(expected_files lib | wc -l) files installed as expected, hardening-check content;" \
      "consumers built through pkg-config and find_package run under $qemu"
}

debian() {
  local name=x86_64 dir=$work/x86_64 before=$failures
  echo "-- $name: as a Debian package build builds it"
  if ! {
    cmake -S . -B "$dir/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF &&
      cmake --build "$dir/build" --parallel "$jobs" &&
      DESTDIR="$dir/target" cmake --install "$dir/build"
  } >"$work/$name.log" 2>&1; then
    cat "$work/$name.log"
    fail "$name: configure, build or install"
    return
  fi
  local libdir
  libdir=lib/$(gcc -print-multiarch)
  no_tests_built "$name" "$dir/build"
  check_staged "$name" "$dir/target" "$libdir" nm readelf
  [ "$failures" -ne "$before" ] ||
    echo "ok: $name: no test built, $(expected_files "$libdir" | wc -l) files installed as expected" \
      "(the library in /usr/$libdir), hardening-check content"
}

board aarch64-linux-gnu arm64 aarch64 qemu-aarch64
board arm-linux-gnueabihf armhf arm qemu-arm
debian

[ "$failures" -eq 0 ]
