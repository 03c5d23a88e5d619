#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds and stages libboardid as board image builders do, and checks what
# they get. For 64-bit and 32-bit ARM, into a sysroot of the target's C
# library (with the kernel's headers) and nothing else:
#   yocto-4.3: as OE-core's cmake.bbclass of Yocto 4.0 to 4.3 does with a
#     recipe that adds nothing: its kind of toolchain file (find root path
#     ONLY for packages, programs, libraries and includes, the programs in a
#     native sysroot, CMAKE_BUILD_RPATH_USE_ORIGIN), its flags, Ninja, every
#     CMAKE_INSTALL_*DIR given, no build type and no BUILD_TESTING, then
#     DESTDIR=... cmake --build ... --target install;
#   yocto-5.0: as from Yocto 5.0 on: the toolchain file also sets
#     CMAKE_SYSROOT, and the install is DESTDIR=... cmake --install ...;
#   yocto-5.0-testing-off: the same with EXTRA_OECMAKE = -DBUILD_TESTING=OFF;
#   buildroot: as Buildroot's pkg-cmake does by default from 2023.11: its
#     toolchain file with the build type in it, Unix Makefiles,
#     -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF and its other
#     switches, then cmake --install;
#   buildroot-ninja: the same for a package that sets
#     <PKG>_CMAKE_BACKEND = ninja;
#   buildroot-before-2023.11: Unix Makefiles, then
#     make DESTDIR=... install/fast;
#   isolated: clang with --target and --sysroot and lld, whose sysroot
#     holds the GCC runtime files too and is the only place it takes
#     headers and libraries from (and the same build with the C library
#     taken out of that sysroot must fail);
#   buildroot-musl: as buildroot, on a sysroot of Debian's musl for the
#     target (tests/support/fetch-musl.sh) and Debian's cross compilers
#     given its specs file, as a musl image would have it.
# Each summary line names the builder's releases its kind stands for.
# The Yocto and Buildroot kinds use Debian's cross compilers, which read their
# own /usr/<triple> (the target's C library as Debian installs it) whatever
# --sysroot says: they show that nothing of the build host's own
# (/usr/include, /usr/local/include, /usr/src: GoogleTest's sources, say) is
# opened, not that the sysroot alone sufficed. The isolated staging
# shows that, with strace: no file outside the sysroot, the trees and the
# compiler's own installation is opened by the compiler or the linker.
# And x86-64 as a Debian package build does, into DESTDIR.
# For each: no test configured or built; exactly the expected files
# installed; the library and the tool hardened (and 64-bit ARM's aligned
# for 16 KiB pages), by tests/check_hardening.sh and by Debian's
# hardening-check; on ARM, staged into the sysroot, pkg-config with
# PKG_CONFIG_SYSROOT_DIR gives paths inside it, and a C consumer built
# against the staged copy, through pkg-config and through find_package,
# runs under qemu. One summary line each. The stagings run side by side.
# Usage: scripts/staging-check.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD
jobs=$(nproc)
source scripts/check-common.sh

# What an install puts into DESTDIR, LIBDIR being the library directory
# and CONFIG the build type's name in the CMake package's file.
expected_files() {
  local libdir=$1 config=$2
  sort <<EOF
usr/bin/boardid
usr/include/boardid.h
usr/$libdir/cmake/boardid/boardidConfig.cmake
usr/$libdir/cmake/boardid/boardidConfigVersion.cmake
usr/$libdir/cmake/boardid/boardidTargets-$config.cmake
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

# NAME DESTDIR LIBDIR CONFIG NM READELF [unfortified]: the files and their
# hardening. unfortified: the library's printf is plain (clang's C++ on
# glibc 2.36 gets no fortified printf).
check_staged() {
  local name=$1 destdir=$2 libdir=$3 config=$4 nm=$5 readelf=$6 fortified=${7:-fortified}
  local files
  files=$(cd "$destdir" && find . -type f -o -type l | sed 's|^\./||' | sort)
  [ "$files" = "$(expected_files "$libdir" "$config")" ] ||
    fail "$name: installed files differ from the expected ones:"$'\n'"$(diff <(expected_files "$libdir" "$config") <(echo "$files"))"
  local library=$destdir/usr/$libdir/libboardid.so tool=$destdir/usr/bin/boardid
  local library_checks=relro\;now\;noexecstack\;stack-protector\;fortify library_options=() tool_options=()
  if [ "$fortified" = unfortified ]; then
    library_checks=relro\;now\;noexecstack\;stack-protector
    library_options=(--nofortify)
  elif [ "$fortified" = musl ]; then  # check_hardening.sh says why itself
    library_options=(--nofortify)
    tool_options=(--nofortify)
  fi
  { NM=$nm READELF=$readelf bash tests/check_hardening.sh --expect "$library_checks" "$library" &&
    NM=$nm READELF=$readelf bash tests/check_hardening.sh "$tool"; } >"$work/$name.hardening" 2>&1 || {
    sed "s|$destdir/||" "$work/$name.hardening"
    fail "$name: the ELF check of the hardening"
  }
  # Debian's own check; control-flow protection needs every object of the
  # link to carry it, and Debian's C library start files do not.
  { debian_hardening_check "$readelf" "$library" "${library_options[@]}" &&
    debian_hardening_check "$readelf" "$tool" "${tool_options[@]}"; } >"$work/$name.hardening-check" 2>&1 || {
    cat "$work/$name.hardening-check"
    fail "$name: hardening-check"
  }
}

# READELF FILE [OPTION...]: Debian's hardening-check of FILE. Debian 13's
# (devscripts 2.25) also asks every file for 64-bit ARM's branch
# protection, found in the file's notes only where every object of the link
# carries it, which Debian 12's start files do not and no other target has:
# asked for only where the notes show it (tests/check_hardening.sh checks
# the signing itself).
debian_hardening_check() {
  local readelf=$1 file=$2 notes
  shift 2
  local options=(--nocfprotection "$@")
  notes=$("$readelf" -nW "$file")
  if [[ $hardening_check_help == *--nobranchprotection* ]] && ! grep -q 'AArch64 feature: BTI, PAC' <<<"$notes"; then
    options+=(--nobranchprotection)
  fi
  hardening-check "${options[@]}" "$file"
}
hardening_check_help=$(hardening-check --help 2>&1 || true)

no_tests_built() {
  local name=$1 build=$2
  local listing count
  # Tests found by running their programs cannot even be listed where the
  # build host cannot run them: that is a failure too, not the end of it.
  if ! listing=$(ctest --test-dir "$build" -N 2>&1); then
    fail "$name: tests are configured, and ctest cannot list them: $(grep -a -m 1 'Error' <<<"$listing")"
  else
    count=$(sed -n 's/^Total Tests: //p' <<<"$listing")
    [ "${count:-0}" -eq 0 ] || fail "$name: $count tests are configured"
  fi
  local programs
  programs=$(find "$build" -name '*_tests' -type f)
  [ -z "$programs" ] || fail "$name: test programs were built: $(echo $programs)"
}

# TRIPLE ARCH SYSROOT PACKAGE...: the files of the target's cross packages
# of Debian, laid out as in a board's sysroot.
fill_sysroot() {
  local triple=$1 arch=$2 sysroot=$3
  shift 3
  mkdir -p "$sysroot/usr"
  local package
  for package in "$@"; do
    dpkg -L "$package-$arch-cross" | sed -n "s|^/usr/$triple/||p"
  done >"$work/$arch.files"
  # Files as their contents (--dereference): unstable's linux-libc-dev
  # cross packages hold their headers as relative links into /usr/include,
  # which would dangle in the sysroot.
  tar -C "/usr/$triple" --no-recursion --dereference -cf - -T "$work/$arch.files" | tar -C "$sysroot/usr" -xf -
  # The C library's linker scripts name their files where Debian keeps them.
  grep -l '^GROUP' "$sysroot"/usr/lib/*.so 2>/dev/null | xargs -r sed -i "s|/usr/$triple/lib/|/usr/lib/|g" || true
  [ -e "$sysroot/lib" ] || ln -s usr/lib "$sysroot/lib"  # a merged /usr, where the loader is looked for
}

# The target's GCC runtime files (start files, libgcc) where a compiler
# given only --sysroot looks for them: usr/lib/gcc/TRIPLE/VERSION.
add_gcc_runtime() {
  local triple=$1 arch=$2 sysroot=$3
  local version
  version=$("$triple-gcc" -dumpversion)
  fill_sysroot "$triple" "$arch" "$sysroot" libgcc-s1
  mkdir -p "$sysroot/usr/lib/gcc/$triple/$version"
  dpkg -L "libgcc-$version-dev-$arch-cross" | grep -E "/usr/lib/gcc-cross/$triple/$version/(crt[^/]*\.o|libgcc[^/]*)$" |
    xargs cp -t "$sysroot/usr/lib/gcc/$triple/$version/"
}

# KIND TRIPLE PROCESSOR SYSROOT FILE: a toolchain file of the kind each
# builder writes.
write_toolchain_file() {
  local kind=$1 triple=$2 processor=$3 sysroot=$4 file=$5
  case $kind in
    yocto*)
      local sysroot_line=""
      [[ $kind != yocto-5.0* ]] || sysroot_line="set(CMAKE_SYSROOT \"$sysroot\")"
      # Programs are found under the root path alone, as in a recipe's
      # native sysroot: the cross tools and the build tools, linked there.
      local native=$sysroot.native tool
      mkdir -p "$native/usr/bin"
      for tool in /usr/bin/"$triple"-* /usr/bin/ninja /usr/bin/make; do ln -sf "$tool" "$native/usr/bin/"; done
      # Yocto's flags for a target recipe: the distribution's optimisation
      # and its security flags, the sysroot given to the compiler.
      local cflags="-O2 -pipe -g -feliminate-unused-debug-types -fstack-protector-strong -D_FORTIFY_SOURCE=2"
      cflags+=" -Wformat -Wformat-security -Werror=format-security --sysroot=$sysroot"
      local ldflags="-Wl,-O1 -Wl,--hash-style=gnu -Wl,--as-needed -fstack-protector-strong -Wl,-z,relro,-z,now"
      ldflags+=" --sysroot=$sysroot"
      cat >"$file" <<EOF
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR $processor)
set(CMAKE_C_COMPILER $triple-gcc)
set(CMAKE_CXX_COMPILER $triple-g++)
set(CMAKE_C_FLAGS "$cflags" CACHE STRING "CFLAGS")
set(CMAKE_CXX_FLAGS "$cflags -fvisibility-inlines-hidden" CACHE STRING "CXXFLAGS")
set(CMAKE_C_FLAGS_RELEASE "-DNDEBUG" CACHE STRING "CFLAGS for release")
set(CMAKE_CXX_FLAGS_RELEASE "-DNDEBUG" CACHE STRING "CXXFLAGS for release")
set(CMAKE_C_LINK_FLAGS "$ldflags" CACHE STRING "LDFLAGS")
set(CMAKE_CXX_LINK_FLAGS "$ldflags" CACHE STRING "LDFLAGS")
set(CMAKE_SHARED_LINKER_FLAGS "$ldflags" CACHE STRING "LDFLAGS")
set(CMAKE_EXE_LINKER_FLAGS "$ldflags" CACHE STRING "LDFLAGS")
set(CMAKE_FIND_ROOT_PATH $sysroot $native)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_PROGRAM_PATH "/")
$sysroot_line
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)
EOF
      ;;
    buildroot* | isolated)
      local cc=$triple-gcc cxx=$triple-g++ extra="" flags=""
      if [ "$kind" = buildroot-musl ]; then
        # No C++ runtime for musl here: CMake's check of the C++ compiler
        # is not to link one.
        flags="-specs $sysroot/musl-gcc.specs "
        extra="set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)"
      fi
      if [ "$kind" = isolated ]; then
        cc=clang cxx=clang++
        # The sysroot has no C++ runtime, and nothing here needs one:
        # -nostdlib++, or CMake's own check of the C++ compiler would look
        # for libstdc++ to link its test program with.
        extra="set(CMAKE_C_COMPILER_TARGET $triple)
set(CMAKE_CXX_COMPILER_TARGET $triple)
set(CMAKE_EXE_LINKER_FLAGS_INIT \"-fuse-ld=lld -nostdlib++\")
set(CMAKE_SHARED_LINKER_FLAGS_INIT \"-fuse-ld=lld -nostdlib++\")
set(CMAKE_MODULE_LINKER_FLAGS_INIT \"-fuse-ld=lld -nostdlib++\")"
      fi
      cat >"$file" <<EOF
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR $processor)
set(CMAKE_C_COMPILER $cc)
set(CMAKE_CXX_COMPILER $cxx)
$extra
set(CMAKE_SYSROOT $sysroot)
set(CMAKE_FIND_ROOT_PATH $sysroot)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_C_FLAGS "$flags-D_LARGEFILE_SOURCE -D_LARGEFILE64_SOURCE -D_FILE_OFFSET_BITS=64 -O2 -g0" CACHE STRING "")
set(CMAKE_CXX_FLAGS "$flags-D_LARGEFILE_SOURCE -D_LARGEFILE64_SOURCE -D_FILE_OFFSET_BITS=64 -O2 -g0" CACHE STRING "")
set(CMAKE_INSTALL_SO_NO_EXE 0)
set(CMAKE_BUILD_TYPE Release CACHE STRING "Buildroot build configuration")
EOF
      ;;
  esac
}

# What each builder passes when it configures, and how it installs.
configure_arguments() {
  case $1 in
    yocto*)
      echo -G Ninja -DCMAKE_MAKE_PROGRAM=ninja -DCMAKE_INSTALL_PREFIX:PATH=/usr -DCMAKE_INSTALL_BINDIR:PATH=bin \
        -DCMAKE_INSTALL_SBINDIR:PATH=sbin -DCMAKE_INSTALL_LIBEXECDIR:PATH=libexec \
        -DCMAKE_INSTALL_SYSCONFDIR:PATH=/etc -DCMAKE_INSTALL_SHAREDSTATEDIR:PATH=../com \
        -DCMAKE_INSTALL_LOCALSTATEDIR:PATH=/var -DCMAKE_INSTALL_LIBDIR:PATH=lib \
        -DCMAKE_INSTALL_INCLUDEDIR:PATH=include -DCMAKE_INSTALL_DATAROOTDIR:PATH=share \
        -DCMAKE_INSTALL_SO_NO_EXE=0 -DCMAKE_NO_SYSTEM_FROM_IMPORTED=1 -DCMAKE_EXPORT_NO_PACKAGE_REGISTRY=ON \
        -DFETCHCONTENT_FULLY_DISCONNECTED=ON
      [[ $1 != *-testing-off ]] || echo -DBUILD_TESTING=OFF
      ;;
    buildroot-ninja | isolated)
      echo -G Ninja -DCMAKE_MAKE_PROGRAM=ninja $(configure_arguments buildroot-switches)
      ;;
    buildroot | buildroot-musl | buildroot-before-2023.11)
      echo -G "'Unix Makefiles'" -DCMAKE_MAKE_PROGRAM=make $(configure_arguments buildroot-switches)
      ;;
    buildroot-switches)
      echo -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_RUNSTATEDIR=/run -DCMAKE_COLOR_MAKEFILE=OFF -DBUILD_DOC=OFF -DBUILD_DOCS=OFF \
        -DBUILD_EXAMPLE=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TEST=OFF -DBUILD_TESTS=OFF -DBUILD_TESTING=OFF \
        -DBUILD_SHARED_LIBS=ON
      ;;
  esac
}

# The builder's releases a kind stands for.
stands_for() {
  case $1 in
    yocto-4.3) echo "as Yocto 4.0 to 4.3 stage it" ;;
    yocto-5.0) echo "as Yocto 5.0 and later stage it" ;;
    yocto-5.0-testing-off) echo "as Yocto 5.0 and later stage it, with -DBUILD_TESTING=OFF" ;;
    buildroot) echo "as Buildroot 2023.11 and later stage it by default" ;;
    buildroot-ninja) echo "as Buildroot 2023.11 and later stage a package of the Ninja backend" ;;
    buildroot-before-2023.11) echo "as Buildroot before 2023.11 stages it" ;;
    buildroot-musl) echo "as Buildroot 2023.11 and later stage it for musl" ;;
    isolated) echo "in a sysroot that is all the compiler has" ;;
  esac
}

install_command() {
  case $1 in
    yocto-4.3) echo 'DESTDIR="$1/target" cmake --build "$1/build" --target install' ;;
    buildroot-before-2023.11) echo 'make -C "$1/build" DESTDIR="$1/target" install/fast' ;;
    *) echo 'DESTDIR="$1/target" cmake --install "$1/build"' ;;
  esac
}

# Files the compiler and linker processes of a trace opened, outside the
# sysroot, the source and build trees, /tmp and the compiler's own
# installation (clang's and lld's programs and libraries, and the build
# host's shared libraries they run with), and CMake's own modules, which it
# compiles to learn about the compiler. Not counted either, as they hold no
# header or library a compile for the target uses: directories opened to
# be listed (clang 19's driver lists the build host's GCC installations);
# the files by which clang's driver tells the distribution it runs on
# (/etc/os-release and the like), and the CUDA and ROCm installations it
# looks for on every run (/usr/local/cuda*, /opt); and whatever a compiler
# run on a header of CMake's own opens: CMake 3.30 and later preprocess
# CXX-DetectStdlib.h to learn the C++ library, without the target or the
# sysroot, and nothing of the build comes of it.
opened_outside() {
  local trace=$1 sysroot=$2 dir=$3
  awk -v sysroot="$sysroot/" -v dir="$dir/" -v source="$source/" '
    $2 ~ /^execve\(/ {
      split($2, call, "\"")
      program = call[2]
      compiler[$1] = program ~ /\/(clang[^\/]*|ld\.lld[^\/]*|lld[^\/]*)$/ && $0 !~ /"\/usr\/share\/cmake-[0-9.]+\/Modules\//
    }
    compiler[$1] && $2 ~ /^open(at)?\(/ && $0 !~ / = -1 / && $0 !~ /O_DIRECTORY/ {
      split($0, quoted, "\"")
      path = quoted[2]
      if (index(path, sysroot) == 1 || index(path, dir) == 1 || index(path, source) == 1) next
      if (path !~ /^\// && path !~ /(^|\/)\.\.\//) next  # below the build directory it runs in
      if (path ~ /^\/(tmp|proc|dev)\// || path == "/etc/ld.so.cache") next
      if (path ~ /^\/etc\/([a-z]+[-_]release|debian_version)$/) next
      if (path ~ /^\/usr\/local\/cuda[^\/]*\// || path == "/opt" || path ~ /^\/opt\/rocm/) next
      if (path ~ /^\/usr\/share\/cmake-[0-9.]+\/Modules\//) next
      if (path ~ /^\/usr\/lib\/llvm-[0-9]+\// || path ~ /^\/usr\/bin\//) next
      if (path ~ /^(\/usr)?\/lib\/x86_64-linux-gnu\/.*\.so[.0-9]*$/) next
      print path
    }' "$trace" | sort -u
}

# NAME KIND TRIPLE ARCH PROCESSOR QEMU BASE: one staging, from a copy of
# the sysroot BASE.
staging() {
  local name=$1 kind=$2 triple=$3 arch=$4 processor=$5 qemu=$6 base=$7
  local dir=$work/$name before=$failures
  mkdir -p "$dir"
  cp -a "$base" "$dir/sysroot"
  # A musl sysroot's specs file names where it lies.
  [ ! -f "$dir/sysroot/musl-gcc.specs" ] || sed -i "s|$base/|$dir/sysroot/|g" "$dir/sysroot/musl-gcc.specs"
  write_toolchain_file "$kind" "$triple" "$processor" "$dir/sysroot" "$dir/toolchain.cmake"
  local arguments
  arguments=$(configure_arguments "$kind" | tr '\n' ' ')
  # Every file the configure, build and install open, to show that none is
  # the build host's.
  if ! strace -f -qq -e trace=open,openat,execve -s 256 -o "$dir/opened" \
    sh -c "cmake -S \"\$2\" -B \"\$1/build\" -DCMAKE_TOOLCHAIN_FILE=\"\$1/toolchain.cmake\" $arguments &&
           cmake --build \"\$1/build\" --parallel \"\$3\" && $(install_command "$kind")" \
    sh "$dir" "$source" "$jobs" >"$dir/build.log" 2>&1; then
    cat "$dir/build.log"
    fail "$name: configure, build or install"
    return
  fi
  local host_files
  if [ "$kind" = isolated ]; then
    host_files=$(opened_outside "$dir/opened" "$dir/sysroot" "$dir" | sed -n 1,5p)
    [ -z "$host_files" ] || fail "$name: the compiler or linker opened files outside the sysroot:"$'\n'"$host_files"
  else
    host_files=$(grep -E '"/usr/(local/)?(include|src)/' "$dir/opened" | grep -v ' = -1 ' | sed 's/^[0-9]* //' |
      sed -n 1,5p || true)
    [ -z "$host_files" ] || fail "$name: the build opened the build host's files:"$'\n'"$host_files"
  fi
  no_tests_built "$name" "$dir/build"
  local config=release fortified=fortified
  [[ $kind != yocto* ]] || config=noconfig
  [ "$kind" != isolated ] || fortified=unfortified
  [ "$kind" != buildroot-musl ] || fortified=musl
  check_staged "$name" "$dir/target" lib "$config" "$triple-nm" "$triple-readelf" "$fortified"

  # Staged into the sysroot, as the next package of the image finds it.
  cp -a "$dir/target/." "$dir/sysroot/"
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
  local cc=("$triple-gcc" --sysroot="$dir/sysroot")
  [ "$kind" != isolated ] || cc=(clang --target="$triple" --sysroot="$dir/sysroot" -fuse-ld=lld)
  [ "$kind" != buildroot-musl ] || cc+=(-specs "$dir/sysroot/musl-gcc.specs")
  # shellcheck disable=SC2086
  "${cc[@]}" -std=c99 -Wall -Wextra -pedantic -Werror tests/consumer/consumer.c $flags \
    -o "$dir/pkg-config-consumer" || fail "$name: the consumer does not build through pkg-config"
  cmake -S tests/consumer -B "$dir/consumer" -DCMAKE_TOOLCHAIN_FILE="$dir/toolchain.cmake" >"$dir/consumer.log" 2>&1 &&
    cmake --build "$dir/consumer" >>"$dir/consumer.log" 2>&1 || {
    cat "$dir/consumer.log"
    fail "$name: the consumer does not build through find_package"
  }
  for consumer in "$dir/pkg-config-consumer" "$dir/consumer/consumer"; do
    [ -x "$consumer" ] || continue
    local output
    output=$("$qemu" -L "$dir/sysroot" "$consumer") && grep -qx 'consumer: ok' <<<"$output" ||
      fail "$name: ${consumer#"$dir"/} fails under $qemu"
  done
  local opened="none of the build host's headers or sources opened"
  [ "$kind" != isolated ] ||
    opened="nothing opened by the compiler or linker outside the sysroot, the trees and their own installation"
  local said=""
  if [[ $kind = yocto-4.3 || $kind = yocto-5.0 ]]; then
    grep -q 'libboardid: no tests in a cross build' "$dir/build.log" && said=" (configure said why in one line)" ||
      fail "$name: configure did not say why there are no tests"
  fi
  [ "$failures" -ne "$before" ] ||
    echo "ok: $name, $(stands_for "$kind"): no test built$said, $opened, $(expected_files lib "$config" | wc -l) files installed as" \
      "expected, hardening-check content; pkg-config inside the sysroot; consumers built through" \
      "pkg-config and find_package run under $qemu"
}

# The isolated build must need the sysroot's C library: without it, it
# cannot even configure.
isolated_needs_the_c_library() {
  local name=$1 triple=$2 arch=$3 processor=$4
  local dir=$work/$name-without-libc
  mkdir -p "$dir"
  fill_sysroot "$triple" "$arch" "$dir/sysroot" linux-libc-dev
  add_gcc_runtime "$triple" "$arch" "$dir/sysroot"
  write_toolchain_file isolated "$triple" "$processor" "$dir/sysroot" "$dir/toolchain.cmake"
  if cmake -S . -B "$dir/build" -DCMAKE_TOOLCHAIN_FILE="$dir/toolchain.cmake" -DBUILD_TESTING=OFF \
    >"$dir/build.log" 2>&1 && cmake --build "$dir/build" >>"$dir/build.log" 2>&1; then
    fail "$name: built without the C library in its sysroot: the sysroot is not what it takes from"
  else
    echo "ok: $name: without the C library in its sysroot the build fails:" \
      "$(grep -m 1 -oE 'ld\.lld: error: .*|fatal error: .* file not found' "$dir/build.log" || echo "see its log")"
  fi
}

# The stagings are independent of each other: they run side by side
# (run_apart, from check-common.sh).
board() {
  local triple=$1 arch=$2 processor=$3 qemu=$4
  run_apart "$arch" echo "-- $arch: as Yocto and Buildroot stage it"
  local base=$work/$arch-sysroot isolated=$work/$arch-isolated-sysroot
  fill_sysroot "$triple" "$arch" "$base" libc6 libc6-dev linux-libc-dev
  cp -a "$base" "$isolated"
  add_gcc_runtime "$triple" "$arch" "$isolated"
  local kind
  for kind in yocto-4.3 yocto-5.0 yocto-5.0-testing-off buildroot buildroot-ninja buildroot-before-2023.11; do
    run_apart "$arch-$kind" staging "$arch-$kind" "$kind" "$triple" "$arch" "$processor" "$qemu" "$base"
  done
  run_apart "$arch-isolated" staging "$arch-isolated" isolated "$triple" "$arch" "$processor" "$qemu" "$isolated"
  run_apart "$arch-isolated-without-libc" isolated_needs_the_c_library "$arch-isolated" "$triple" "$arch" "$processor"
  run_apart "$arch-buildroot-musl" staging "$arch-buildroot-musl" buildroot-musl "$triple" "$arch" "$processor" \
    "$qemu" "$source/build/musl/$arch"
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
  check_staged "$name" "$dir/target" "$libdir" release nm readelf
  [ "$failures" -ne "$before" ] ||
    echo "ok: $name: no test built, $(expected_files "$libdir" release | wc -l) files installed as expected" \
      "(the library in /usr/$libdir), hardening-check content"
}

tests/support/fetch-musl.sh build/musl
board aarch64-linux-gnu arm64 aarch64 qemu-aarch64
board arm-linux-gnueabihf armhf arm qemu-arm
run_apart x86_64 debian
collect_apart

[ "$failures" -eq 0 ]
