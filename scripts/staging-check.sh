#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds and stages libboardid as board image builders do, with what each
# passes, by release, as their sources write it (Buildroot's
# package/pkg-cmake.mk, support/misc/toolchainfile.cmake.in and
# toolchain/toolchain-wrapper.c; OE-core's cmake.bbclass and
# security_flags.inc), and checks what they get. For 64-bit and 32-bit ARM,
# into a sysroot of the target's C library (with the kernel's headers) and
# nothing else:
#   yocto-4.0: as OE-core's cmake.bbclass of Yocto 4.0 to 4.0.9, 4.1 and
#     4.2 does with a recipe that adds nothing: its kind of toolchain file
#     (find root path ONLY for packages, programs, libraries and includes,
#     the programs in a native sysroot, CMAKE_BUILD_RPATH_USE_ORIGIN), the
#     distribution's flags, Ninja, every CMAKE_INSTALL_*DIR given, no build
#     type and no BUILD_TESTING, then DESTDIR=... cmake --build ... --target
#     install;
#   yocto-4.3: as from Yocto 4.0.10 and in 4.3: the toolchain file sets
#     CMAKE_SYSROOT too (OE-core 1105c67d55 and eb51e30e17);
#   yocto-5.0: as from Yocto 5.0 on: the install is DESTDIR=... cmake
#     --install ... (OE-core 72388593d6);
#   yocto-5.0-testing-off: the same with EXTRA_OECMAKE = -DBUILD_TESTING=OFF;
#   yocto-5.0-nodistro: as yocto-5.0 with OE-core's own default
#     distribution before Yocto 6.0, which passes no security flags
#     (security_flags.inc: from 6.0, defaultsetup.conf takes it in, OE-core
#     4c2d64c10a); the project's own hardening then stands, fortify too
#     with no build type;
#   buildroot: as Buildroot's pkg-cmake does by default from 2024.02 on
#     (2023.11 installs so too, with -Os: Buildroot 292949c638 made it -O2):
#     its toolchain file (CMAKE_SYSTEM_NAME Buildroot with its platform
#     file, the build type, its CFLAGS with -O2 -g0 and BR2_FORTIFY_SOURCE_1's
#     -D_FORTIFY_SOURCE=1, Release flags of -DNDEBUG alone), its compiler
#     wrapper (the sysroot, the CPU, the stack protector, -z now, -z relro
#     and, on arm64, BR2_ARM64_PAGE_SIZE_4K's page size), Unix Makefiles,
#     its switches (BUILD_DOC(S), BUILD_EXAMPLE(S), BUILD_TEST(S),
#     BUILD_TESTING off, BUILD_SHARED_LIBS on) and the package's
#     (BOARDID_HARDENING off, the tool on), the build in its copy of the
#     source, two installs, to staging and to target, with cmake --install
#     (Buildroot 4cf79d9b71), and the target's files stripped;
#   buildroot-fortify-2, buildroot-fortify-3: the same where the builder
#     chose BR2_FORTIFY_SOURCE_2 and 16 KiB pages, or _3 and 64 KiB pages;
#   buildroot-2023.02: as Buildroot before 2023.11 does: -Os, the build with
#     make -C, and the installs with make DESTDIR=... install/fast;
#   buildroot-musl: as buildroot, on a sysroot of Debian's musl for the
#     target (tests/support/fetch-musl.sh) and Debian's cross compilers
#     given its specs file, as a musl image would have it;
#   isolated: clang with --target and --sysroot and lld, whose sysroot
#     holds the GCC runtime files too and is the only place it takes
#     headers and libraries from (and the same build with the C library
#     taken out of that sysroot must fail).
# Each summary line names the builder's releases its kind stands for.
# (Buildroot's Ninja backend, which a package may choose, tests CMake's
# generator, not this tree: the Yocto kinds build with Ninja.)
# The Yocto and Buildroot kinds use Debian's cross compilers, which read their
# own /usr/<triple> (the target's C library as Debian installs it) whatever
# --sysroot says: they show that nothing of the build host's own
# (/usr/include, /usr/local/include, /usr/src: GoogleTest's sources, say) is
# opened, not that the sysroot alone sufficed. The isolated staging
# shows that, with strace: no file outside the sysroot, the trees and the
# compiler's own installation is opened by the compiler or the linker.
# And x86-64 as a Debian package build does, into DESTDIR.
# For each: no test configured or built; exactly the expected files
# installed; the library and the tool hardened, by tests/check_hardening.sh
# and by Debian's hardening-check, held to the fortify level and page size
# the builder chose where it chose them; on ARM, staged into the sysroot,
# pkg-config gives directories inside it, and consumers built against the
# staged copy in the builder's environment, a C one through pkg-config and
# CMake ones through find_package and pkg_check_modules, run under qemu.
# pkg-config is Debian's pkgconf in every kind, given the sysroot and its
# search path as the builder gives them: not the builder's own pkgconf,
# whose rules differ by release (docs/building-for-boards.md names those
# tried for real). One summary line each. NAME... runs those
# named alone (arm64-buildroot, say), each a test of its own
# (scripts/CMakeLists.txt); with none, all run in turn.
# Usage: scripts/staging-check.sh [NAME...] | --list
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD
jobs=${BOARDID_CHECK_JOBS:-$(nproc)}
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

# NAME DESTDIR LIBDIR CONFIG NM READELF FORTIFY [HARDENING-OPTION...]: the
# files and their hardening. FORTIFY: fortified, unfortified (the library's
# printf is plain: clang's C++ where glibc does not fortify for clang, or a
# builder's level 1), or musl.
check_staged() {
  local name=$1 destdir=$2 libdir=$3 config=$4 nm=$5 readelf=$6 fortified=$7
  shift 7
  local files
  files=$(cd "$destdir" && find . -type f -o -type l | sed 's|^\./||' | sort)
  [ "$files" = "$(expected_files "$libdir" "$config")" ] ||
    fail "$name: installed files differ from the expected ones:"$'\n'"$(diff <(expected_files "$libdir" "$config") <(echo "$files"))"
  local library=$destdir/usr/$libdir/libboardid.so tool=$destdir/usr/bin/boardid
  local checks="relro;now;noexecstack;stack-protector" library_options=() tool_options=()
  # Branch protection is the project's on 64-bit ARM, but where the builder
  # hardens alone (Buildroot's package; its toolchain wrapper adds none).
  [[ $("$readelf" -hW "$library") != *AArch64* || ${branch_protection:-project} != project ]] ||
    checks+=";branch-protection"
  local library_checks=$checks
  if [ "$fortified" = unfortified ]; then
    library_options=(--nofortify)
  else
    library_checks+=";fortify"
  fi
  checks+=";fortify"
  if [ "$fortified" = musl ] || [[ " $* " == *" --fortify 1:builder "* ]]; then
    # check_hardening.sh says why itself; hardening-check finds plain printf.
    library_options=(--nofortify)
    tool_options=(--nofortify)
  fi
  { NM=$nm READELF=$readelf bash tests/check_hardening.sh --expect "$library_checks" "$@" "$library" &&
    NM=$nm READELF=$readelf bash tests/check_hardening.sh --expect "$checks" "$@" "$tool"; } >"$work/$name.hardening" 2>&1 || {
    sed "s|$destdir/||" "$work/$name.hardening"
    fail "$name: the ELF check of the hardening"
  }
  sed -n "s|^ok: $destdir/|  |p" "$work/$name.hardening" >"$work/$name.hardening-summary"
  # Held to the project's level 2 and 16 KiB pages instead, a builder's
  # level 1 (where the C library fortifies) or 4 KiB pages must fail (the
  # guide's command line says why).
  local below=no
  [[ $fortified == musl || " $* " != *" 1:builder "* ]] || below=yes
  [[ " $* " != *" 4096:builder "* ]] || below=yes
  if [ $below = yes ] &&
    NM=$nm READELF=$readelf bash tests/check_hardening.sh --expect "$library_checks" "$library" >/dev/null 2>&1; then
    fail "$name: the ELF check passes the library without the builder's choices, which it then cannot hold it to"
  fi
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
  done >"$sysroot.files"
  # Files as their contents (--dereference): unstable's linux-libc-dev
  # cross packages hold their headers as relative links into /usr/include,
  # which would dangle in the sysroot.
  tar -C "/usr/$triple" --no-recursion --dereference -cf - -T "$sysroot.files" | tar -C "$sysroot/usr" -xf -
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

# A copy of the source, as Buildroot builds a package in its copy (the
# tracked files and those the work tree adds, the build trees left out).
copy_source() {
  local to=$1
  mkdir -p "$to"
  if [ "$tree" = "$source" ]; then
    (git ls-files --cached --others --exclude-standard -z | tar --null -T - -cf -) | tar -C "$to" -xf -
  else
    cp -a "$tree/." "$to"
  fi
}

# The tree the stagings build: this one, or for a twin a copy with a fault
# planted in FILE by SED-PROGRAM (plant_in FILE SED-PROGRAM).
tree=$source
plant_in() {
  tree=$work/planted
  planted_copy "$tree" "$@"
}

# ---- what each builder passes ------------------------------------------------------

# KIND: the fortify level and (64-bit ARM) page size a Buildroot
# configuration of that kind chose: BR2_FORTIFY_SOURCE_1 and
# BR2_ARM64_PAGE_SIZE_4K by default.
buildroot_fortify() {
  case $1 in
    buildroot-fortify-2) echo 2 ;;
    buildroot-fortify-3) echo 3 ;;
    *) echo 1 ;;
  esac
}
buildroot_page_size() {
  case $1 in
    buildroot-fortify-2) echo 16384 ;;
    buildroot-fortify-3) echo 65536 ;;
    *) echo 4096 ;;
  esac
}

# KIND TRIPLE ARCH PROCESSOR HOST STAGING: Buildroot's host directory for
# the kind: its compiler wrapper (HOST/bin), its toolchain file and its
# platform file (HOST/share/buildroot), as its sources write them, for a
# Debian cross compiler taken as an external toolchain.
write_buildroot_host() {
  local kind=$1 triple=$2 arch=$3 processor=$4 host=$5 staging=$6
  local fortify page_size optimisation=-O2 cpu wrapped="" tool
  [ "$processor" != arm ] || processor=armv7l  # uname -m of an ARMv7-A board, as Buildroot names it
  fortify=$(buildroot_fortify "$kind")
  page_size=$(buildroot_page_size "$kind")
  [ "$kind" != buildroot-2023.02 ] || optimisation=-Os
  case $arch in
    arm64) cpu="-mcpu=cortex-a53 -mabi=lp64 -Wl,-z,max-page-size=$page_size -Wl,-z,common-page-size=$page_size" ;;
    armhf) cpu="-mcpu=cortex-a7 -mabi=aapcs-linux -mfpu=neon-vfpv4 -mfloat-abi=hard" ;;
  esac
  local musl=""
  if [ "$kind" = buildroot-musl ]; then
    # Debian's musl keeps its headers and libraries in <triple>
    # directories of usr/include and usr/lib, where its specs file points;
    # a musl toolchain's sysroot, as Buildroot's, has them in usr/include
    # and usr/lib, with those of the packages staged there.
    wrapped="-specs $staging/musl-gcc.specs -idirafter $staging/usr/include -L$staging/usr/lib"
    # No C++ runtime for musl here: CMake's check of the C++ compiler is not
    # to link one.
    musl="set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)"
  fi
  mkdir -p "$host/bin" "$host/share/buildroot/Platform"
  for tool in gcc g++; do
    cat >"$host/bin/$triple-$tool" <<EOF
#!/bin/sh
exec /usr/bin/$triple-$tool --sysroot=$staging $wrapped $cpu -fstack-protector-strong -Wl,-z,now -Wl,-z,relro "\$@"
EOF
    chmod +x "$host/bin/$triple-$tool"
  done
  # The platform file impersonates Linux.
  cat >"$host/share/buildroot/Platform/Buildroot.cmake" <<'EOF'
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM ${CMAKE_SYSTEM_NAME})
include(Platform/Linux)
set_property(GLOBAL PROPERTY FIND_LIBRARY_USE_LIB32_PATHS FALSE)
set_property(GLOBAL PROPERTY FIND_LIBRARY_USE_LIB64_PATHS FALSE)
EOF
  echo 'include(Platform/Linux-Initialize OPTIONAL)' >"$host/share/buildroot/Platform/Buildroot-Initialize.cmake"
  local cflags="-D_LARGEFILE_SOURCE -D_LARGEFILE64_SOURCE -D_FILE_OFFSET_BITS=64 $optimisation -g0 -D_FORTIFY_SOURCE=$fortify"
  cat >"$host/share/buildroot/toolchainfile.cmake" <<EOF
list(APPEND CMAKE_MODULE_PATH \${CMAKE_CURRENT_LIST_DIR})
set(CMAKE_SYSTEM_NAME Buildroot)
set(CMAKE_SYSTEM_VERSION 1)
set(CMAKE_SYSTEM_PROCESSOR $processor)
set(CMAKE_C_FLAGS_DEBUG "" CACHE STRING "Debug CFLAGS")
set(CMAKE_C_FLAGS_RELEASE " -DNDEBUG" CACHE STRING "Release CFLAGS")
set(CMAKE_BUILD_TYPE Release CACHE STRING "Buildroot build configuration")
set(CMAKE_C_FLAGS "$cflags" CACHE STRING "Buildroot CFLAGS")
set(CMAKE_EXE_LINKER_FLAGS "" CACHE STRING "Buildroot LDFLAGS for executables")
set(CMAKE_SHARED_LINKER_FLAGS "" CACHE STRING "Buildroot LDFLAGS for shared libraries")
set(CMAKE_MODULE_LINKER_FLAGS "" CACHE STRING "Buildroot LDFLAGS for module libraries")
set(CMAKE_INSTALL_SO_NO_EXE 0)
set(CMAKE_PROGRAM_PATH "$host/bin")
set(CMAKE_SYSROOT "$staging")
set(CMAKE_FIND_ROOT_PATH "$staging")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(ENV{PKG_CONFIG_SYSROOT_DIR} "$staging")
set(CMAKE_C_COMPILER "$host/bin/$triple-gcc")
set(CMAKE_CXX_FLAGS_DEBUG "" CACHE STRING "Debug CXXFLAGS")
set(CMAKE_CXX_FLAGS_RELEASE " -DNDEBUG" CACHE STRING "Release CXXFLAGS")
set(CMAKE_CXX_FLAGS "$cflags" CACHE STRING "Buildroot CXXFLAGS")
set(CMAKE_CXX_COMPILER "$host/bin/$triple-g++")
$musl
EOF
}

# KIND TRIPLE PROCESSOR SYSROOT FILE: a Yocto toolchain file, or the
# isolated staging's.
write_toolchain_file() {
  local kind=$1 triple=$2 processor=$3 sysroot=$4 file=$5
  case $kind in
    yocto*)
      local sysroot_line=""
      [ "$kind" = yocto-4.0 ] || sysroot_line="set(CMAKE_SYSROOT \"$sysroot\")"
      # Programs are found under the root path alone, as in a recipe's
      # native sysroot: the cross tools and the build tools, linked there.
      local native=$sysroot.native tool
      mkdir -p "$native/usr/bin"
      for tool in /usr/bin/"$triple"-* /usr/bin/ninja /usr/bin/make; do ln -sf "$tool" "$native/usr/bin/"; done
      # Debian's pkgconf stands in for OE-core's pkg-config.
      ln -sf /usr/bin/pkgconf "$native/usr/bin/pkg-config"
      # Yocto's flags for a target recipe: the distribution's optimisation
      # and its security flags (security_flags.inc; none in OE-core's own
      # default distribution before 6.0), the sysroot given to the
      # compiler, and on 64-bit ARM, from Yocto 4.3, the tune's branch
      # protection (TUNE_CCARGS, OE-core 8905639d1c).
      local cflags="-O2 -pipe -g -feliminate-unused-debug-types" ldflags="-Wl,-O1 -Wl,--hash-style=gnu -Wl,--as-needed"
      if [[ $kind != *-nodistro ]]; then
        cflags+=" -fstack-protector-strong -D_FORTIFY_SOURCE=2 -Wformat -Wformat-security -Werror=format-security"
        ldflags+=" -fstack-protector-strong -Wl,-z,relro,-z,now"
      fi
      [[ $kind != yocto-5.0* || $processor != aarch64 ]] || cflags+=" -mbranch-protection=standard"
      cflags+=" --sysroot=$sysroot"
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
    isolated)
      # The sysroot has no C++ runtime, and nothing here needs one:
      # -nostdlib++, or CMake's own check of the C++ compiler would look
      # for libstdc++ to link its test program with.
      cat >"$file" <<EOF
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR $processor)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET $triple)
set(CMAKE_CXX_COMPILER_TARGET $triple)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -nostdlib++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-fuse-ld=lld -nostdlib++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-fuse-ld=lld -nostdlib++")
set(CMAKE_SYSROOT $sysroot)
set(CMAKE_FIND_ROOT_PATH $sysroot)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_C_FLAGS "-O2" CACHE STRING "")
set(CMAKE_CXX_FLAGS "-O2" CACHE STRING "")
set(CMAKE_BUILD_TYPE Release CACHE STRING "")
EOF
      ;;
  esac
}

# KIND: what the builder passes when it configures.
configure_arguments() {
  case $1 in
    yocto*)
      echo -G Ninja -DCMAKE_MAKE_PROGRAM=ninja -DCMAKE_INSTALL_PREFIX:PATH=/usr -DCMAKE_INSTALL_BINDIR:PATH=bin \
        -DCMAKE_INSTALL_SBINDIR:PATH=sbin -DCMAKE_INSTALL_LIBEXECDIR:PATH=libexec \
        -DCMAKE_INSTALL_SYSCONFDIR:PATH=/etc -DCMAKE_INSTALL_SHAREDSTATEDIR:PATH=../com \
        -DCMAKE_INSTALL_LOCALSTATEDIR:PATH=/var -DCMAKE_INSTALL_LIBDIR:PATH=lib \
        -DCMAKE_INSTALL_INCLUDEDIR:PATH=include -DCMAKE_INSTALL_DATAROOTDIR:PATH=share \
        -DPYTHON_EXECUTABLE:PATH=/usr/bin/python3 -DPython_EXECUTABLE:PATH=/usr/bin/python3 \
        -DPython3_EXECUTABLE:PATH=/usr/bin/python3 -DLIB_SUFFIX= \
        -DCMAKE_INSTALL_SO_NO_EXE=0 -DCMAKE_NO_SYSTEM_FROM_IMPORTED=1 -DCMAKE_EXPORT_NO_PACKAGE_REGISTRY=ON \
        -DFETCHCONTENT_FULLY_DISCONNECTED=ON -Wno-dev
      [[ $1 != *-testing-off ]] || echo -DBUILD_TESTING=OFF
      ;;
    isolated)
      echo -G Ninja -DCMAKE_MAKE_PROGRAM=ninja -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF
      ;;
    buildroot*)
      echo -G "'Unix Makefiles'" -DCMAKE_MAKE_PROGRAM=make -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_RUNSTATEDIR=/run \
        -DCMAKE_COLOR_MAKEFILE=OFF -DBUILD_DOC=OFF -DBUILD_DOCS=OFF -DBUILD_EXAMPLE=OFF -DBUILD_EXAMPLES=OFF \
        -DBUILD_TEST=OFF -DBUILD_TESTS=OFF -DBUILD_TESTING=OFF -DBUILD_SHARED_LIBS=ON \
        -DBOARDID_HARDENING=OFF -DBOARDID_BUILD_TOOLS=ON  # the package's own
      ;;
  esac
}

# KIND ARCH: the builder's releases a kind stands for, and what it chose.
stands_for() {
  local pages=""
  [ "$2" != arm64 ] || pages=" and $(($(buildroot_page_size "$1") / 1024)) KiB pages"
  case $1 in
    yocto-4.0) echo "as Yocto 4.0 to 4.0.9, 4.1 and 4.2 stage it" ;;
    yocto-4.3) echo "as Yocto 4.0.10 and later 4.0 releases, and 4.3, stage it" ;;
    yocto-5.0) echo "as Yocto 5.0 and later stage it" ;;
    yocto-5.0-testing-off) echo "as Yocto 5.0 and later stage it, with -DBUILD_TESTING=OFF" ;;
    yocto-5.0-nodistro) echo "as OE-core's own default distribution of Yocto 5.0 to 5.3 stages it (no security flags)" ;;
    buildroot) echo "as Buildroot 2024.02 and later stage it by default (fortify level 1$pages)" ;;
    buildroot-fortify-[23]) echo "as Buildroot 2024.02 and later stage it with fortify level $(buildroot_fortify "$1")$pages" ;;
    buildroot-2023.02) echo "as Buildroot before 2023.11 stages it by default (2023.02: -Os, fortify level 1$pages)" ;;
    buildroot-musl) echo "as Buildroot 2024.02 and later stage it for musl" ;;
    isolated) echo "in a sysroot that is all the compiler has" ;;
  esac
}

# KIND: how the builder builds, given DIR (the staging's directory) and the
# build directory.
build_command() {
  case $1 in
    buildroot-2023.02) echo 'make -C "$2" -j"$3"' ;;
    *) echo 'cmake --build "$2" --parallel "$3"' ;;
  esac
}

# KIND: how it installs into each of the given directories.
install_command() {
  case $1 in
    yocto-4.0 | yocto-4.3) echo 'DESTDIR="$1/target" cmake --build "$2" --target install' ;;
    yocto*) echo 'DESTDIR="$1/target" cmake --install "$2"' ;;
    buildroot-2023.02)
      echo 'make -C "$2" DESTDIR="$4" install/fast && make -C "$2" DESTDIR="$1/target" install/fast'
      ;;
    buildroot*) echo 'DESTDIR="$4" cmake --install "$2" && DESTDIR="$1/target" cmake --install "$2"' ;;
    isolated) echo 'DESTDIR="$1/target" cmake --install "$2"' ;;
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

# KIND DIR SYSROOT: the environment in which the builder runs a package's
# configure, for pkg-config: Buildroot's PATH, its host directory first,
# with the staging directory as sysroot and search path, as its pkg-config
# wrapper sets them (package/pkgconf/pkg-config.in); the variables bitbake
# exports to a Yocto recipe's tasks (bitbake.conf), pkg-config being found
# in the recipe's native sysroot; for the isolated staging, the sysroot
# and its search path.
builder_environment() {
  local kind=$1 dir=$2 sysroot=$3
  case $kind in
    buildroot*)
      echo "PATH=$dir/host/bin:$PATH PKG_CONFIG_SYSROOT_DIR=$sysroot"
      echo "PKG_CONFIG_LIBDIR=$sysroot/usr/lib/pkgconfig:$sysroot/usr/share/pkgconfig"
      ;;
    yocto*)
      echo "PKG_CONFIG_DIR=$sysroot/usr/lib/pkgconfig PKG_CONFIG_LIBDIR=$sysroot/usr/lib/pkgconfig"
      echo "PKG_CONFIG_PATH=$sysroot/usr/lib/pkgconfig:$sysroot/usr/share/pkgconfig PKG_CONFIG_SYSROOT_DIR=$sysroot"
      echo "PKG_CONFIG_DISABLE_UNINSTALLED=yes PKG_CONFIG_SYSTEM_LIBRARY_PATH=/lib:/usr/lib"
      echo "PKG_CONFIG_SYSTEM_INCLUDE_PATH=/usr/include"
      ;;
    *) echo "PKG_CONFIG_SYSROOT_DIR=$sysroot PKG_CONFIG_LIBDIR=$sysroot/usr/lib/pkgconfig" ;;
  esac
}

# NAME KIND TRIPLE DIR SYSROOT TOOLCHAIN QEMU: what the next package of the
# image builds against the staged library, in the builder's environment: a
# C consumer through pkg-config's flags, and CMake consumers through
# find_package and through pkg_check_modules' imported target; each runs
# under QEMU.
consumers() {
  local name=$1 kind=$2 triple=$3 dir=$4 sysroot=$5 toolchain=$6 qemu=$7
  local environment flags flag
  read -ra environment <<<"$(builder_environment "$kind" "$dir" "$sysroot" | tr '\n' ' ')"
  flags=$(env "${environment[@]}" pkg-config --cflags --libs boardid) ||
    fail "$name: pkg-config finds no boardid in the sysroot"
  for flag in $flags; do
    case $flag in
      -I* | -L*)
        [[ $(realpath -m "${flag:2}") == "$sysroot/"* && -d ${flag:2} ]] ||
          fail "$name: pkg-config gives $flag, no directory in the sysroot"
        ;;
    esac
  done
  # The builder's compiler: Buildroot's wrapper, as a Makefile package gets
  # it (TARGET_CC).
  local cc=("$triple-gcc" --sysroot="$sysroot")
  [ "$kind" != isolated ] || cc=(clang --target="$triple" --sysroot="$sysroot" -fuse-ld=lld)
  [[ $kind != buildroot* ]] || cc=("$dir/host/bin/$triple-gcc")
  # shellcheck disable=SC2086
  "${cc[@]}" -std=c99 -Wall -Wextra -pedantic -Werror tests/consumer/consumer.c $flags \
    -o "$dir/pkg-config-consumer" || fail "$name: the consumer does not build through pkg-config"
  local with build
  for with in find_package pkg_check_modules; do
    build=$dir/consumer-$with
    env "${environment[@]}" cmake -S tests/consumer -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCONSUMER_WITH_PKG_CONFIG="$([ $with = find_package ] && echo OFF || echo ON)" >"$build.log" 2>&1 &&
      env "${environment[@]}" cmake --build "$build" >>"$build.log" 2>&1 || {
      cat "$build.log"
      fail "$name: the consumer does not build through $with"
    }
  done
  local consumer output
  for consumer in "$dir/pkg-config-consumer" "$dir/consumer-find_package/consumer" \
    "$dir/consumer-pkg_check_modules/consumer"; do
    [ -x "$consumer" ] || continue
    output=$("$qemu" -L "$sysroot" "$consumer") && grep -qx 'consumer: ok' <<<"$output" ||
      fail "$name: ${consumer#"$dir"/} fails under $qemu"
  done
}

# ---- one staging ---------------------------------------------------------------------

# NAME KIND TRIPLE ARCH PROCESSOR QEMU BASE: one staging, from a copy of
# the sysroot BASE.
staging() {
  local name=$1 kind=$2 triple=$3 arch=$4 processor=$5 qemu=$6 base=$7
  local dir=$work/$name before=$failures
  local sysroot=$dir/sysroot build=$dir/build src=$tree toolchain=$dir/toolchain.cmake
  mkdir -p "$dir"
  if [[ $kind == buildroot* ]]; then
    # Buildroot's staging directory is its host directory's sysroot; it
    # builds in its copy of the source.
    sysroot=$dir/host/$triple/sysroot
    src=$dir/src
    build=$src
    toolchain=$dir/host/share/buildroot/toolchainfile.cmake
    copy_source "$src"
  fi
  mkdir -p "$(dirname "$sysroot")"
  cp -a "$base" "$sysroot"
  # A musl sysroot's specs file names where it lies.
  [ ! -f "$sysroot/musl-gcc.specs" ] || sed -i "s|$base/|$sysroot/|g" "$sysroot/musl-gcc.specs"
  if [[ $kind == buildroot* ]]; then
    write_buildroot_host "$kind" "$triple" "$arch" "$processor" "$dir/host" "$sysroot"
  else
    write_toolchain_file "$kind" "$triple" "$processor" "$sysroot" "$toolchain"
  fi
  local arguments
  arguments=$(configure_arguments "$kind" | tr '\n' ' ')
  # Every file the configure, build and install open, to show that none is
  # the build host's.
  if ! strace -f -qq -e trace=open,openat,execve -s 256 -o "$dir/opened" \
    sh -c "cmake -S \"\$5\" -B \"\$2\" -DCMAKE_TOOLCHAIN_FILE=\"\$6\" $arguments && $(build_command "$kind") &&
           $(install_command "$kind")" \
    sh "$dir" "$build" "$jobs" "$sysroot" "$src" "$toolchain" >"$dir/build.log" 2>&1; then
    cat "$dir/build.log"
    fail "$name: configure, build or install"
    return
  fi
  local host_files
  if [ "$kind" = isolated ]; then
    host_files=$(opened_outside "$dir/opened" "$sysroot" "$dir" | sed -n 1,5p)
    [ -z "$host_files" ] || fail "$name: the compiler or linker opened files outside the sysroot:"$'\n'"$host_files"
  else
    host_files=$(grep -E '"/usr/(local/)?(include|src)/' "$dir/opened" | grep -v ' = -1 ' | sed -E 's/^[0-9]+ +//' |
      sed -n 1,5p || true)
    [ -z "$host_files" ] || fail "$name: the build opened the build host's files:"$'\n'"$host_files"
  fi
  no_tests_built "$name" "$build"
  local config=release fortified=fortified hardening=() branch_protection=project
  [[ $kind != buildroot* ]] || branch_protection=builder
  [[ $kind != yocto* ]] || config=noconfig
  [[ $kind != yocto* || $kind == *-nodistro ]] || hardening=(--fortify 2:builder)
  if [[ $kind == buildroot* ]]; then
    hardening=(--fortify "$(buildroot_fortify "$kind")":builder)
    [ "$arch" != arm64 ] || hardening+=(--page-size "$(buildroot_page_size "$kind")":builder)
  fi
  if [ "$kind" = isolated ] && ! grep -q '__fortify_use_clang' "$sysroot/usr/include/sys/cdefs.h"; then
    fortified=unfortified  # glibc's C++ printf is fortified for clang from 2.40 alone
  fi
  [ "$kind" != buildroot-musl ] || fortified=musl
  # Buildroot strips the target's programs and libraries (BR2_STRIP_strip,
  # its default: STRIPCMD in package/Makefile.in); checked as the image
  # holds them.
  [[ $kind != buildroot* ]] || "$triple-strip" --remove-section=.comment --remove-section=.note \
    "$dir/target/usr/lib/libboardid.so" "$dir/target/usr/bin/boardid"
  check_staged "$name" "$dir/target" lib "$config" "$triple-nm" "$triple-readelf" "$fortified" "${hardening[@]}"

  # Staged into the sysroot, as the next package of the image finds it:
  # Buildroot installed it there itself.
  [[ $kind == buildroot* ]] || cp -a "$dir/target/." "$sysroot/"
  consumers "$name" "$kind" "$triple" "$dir" "$sysroot" "$toolchain" "$qemu"
  local opened="none of the build host's headers or sources opened"
  [ "$kind" != isolated ] ||
    opened="nothing opened by the compiler or linker outside the sysroot, the trees and their own installation"
  local said=""
  if [[ $kind = yocto-4.[03] || $kind = yocto-5.0 || $kind = yocto-5.0-nodistro ]]; then
    grep -q 'libboardid: no tests in a cross build' "$dir/build.log" && said=" (configure said why in one line)" ||
      fail "$name: configure did not say why there are no tests"
  fi
  [ "$failures" -ne "$before" ] || {
    echo "ok: $name, $(stands_for "$kind" "$arch"): no test built$said, $opened, $(expected_files lib "$config" | wc -l)" \
      "files installed as expected, hardening-check content; Debian's pkgconf inside the sysroot; consumers built in the" \
      "builder's environment through pkg-config, find_package and pkg_check_modules run under $qemu"
    cat "$work/$name.hardening-summary"
  }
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

debian() {
  local name=x86_64 dir=$work/x86_64 before=$failures
  if ! {
    cmake -S "$tree" -B "$dir/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF &&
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
  check_staged "$name" "$dir/target" "$libdir" release nm readelf fortified
  [ "$failures" -ne "$before" ] ||
    echo "ok: $name, as a Debian package build builds it: no test built, $(expected_files "$libdir" release | wc -l)" \
      "files installed as expected (the library in /usr/$libdir), hardening-check content"
}

# ---- all of them -------------------------------------------------------------------------

kinds=(yocto-4.0 yocto-4.3 yocto-5.0 yocto-5.0-testing-off yocto-5.0-nodistro buildroot buildroot-fortify-2 buildroot-fortify-3
  buildroot-2023.02 buildroot-musl isolated)
# Each staging's name: ARCH-KIND; and x86_64, Debian's.
names=(x86_64)
for arch in arm64 armhf; do
  for kind in "${kinds[@]}"; do names+=("$arch-$kind"); done
  names+=("$arch-isolated-without-libc")
done
# The twins, of the checks every kind shares (faults planted below); the
# isolated kind holds its own.
twins=(
  "x86_64 unhardened FAIL: usr/lib/x86_64-linux-gnu/libboardid.so: no BIND_NOW"
  "arm64-yocto-5.0 extra-file FAIL: arm64-yocto-5.0: installed files differ from the expected ones:.*> usr/share/doc/boardid/README.md"
  "arm64-buildroot host-headers FAIL: arm64-buildroot: the build opened the build host's files:.openat.AT_FDCWD, ./usr/include/"
  "armhf-yocto-4.0 pc-destdir FAIL: armhf-yocto-4.0: pkg-config gives -I.*/sysroot/.*/target/usr/include, no directory in the sysroot"
)
if [ "${1:-}" = --list ]; then
  printf '%s\n' "${names[@]}"
  exit 0
fi
if [ "${1:-}" = --twins ]; then
  printf '%s\n' "${twins[@]}"
  exit 0
fi
wanted=("$@")
[ ${#wanted[@]} -gt 0 ] || wanted=("${names[@]}")
for name in "${wanted[@]}"; do
  [[ " ${names[*]} " == *" $name "* ]] || { echo "staging-check: no staging named $name; they are: ${names[*]}" >&2; exit 2; }
done
wants() { [[ " ${wanted[*]} " == *" $1 "* ]]; }

# The twins' faults, each in the project, for the checks every kind shares:
# the hardening gone, a file the install was not to put, the build host's
# headers in the compiler's search path, an installed boardid.pc whose
# prefix holds DESTDIR.
! planted unhardened || plant_in CMakeLists.txt 's/^\(option(BOARDID_HARDENING .*\) ON)$/\1 OFF)/'
! planted extra-file || plant_in CMakeLists.txt '$a install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})'
! planted host-headers || plant_in CMakeLists.txt 's|^include(GNUInstallDirs)$|&\nadd_compile_options(-isystem /usr/include)|'
! planted pc-destdir || plant_in cmake/boardid-pc.cmake.in 's|prefix=${CMAKE_INSTALL_PREFIX}|prefix=$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}|'

board() {
  local triple=$1 arch=$2 processor=$3 qemu=$4
  local base=$work/$arch-sysroot isolated=$work/$arch-isolated-sysroot kind
  [[ " ${wanted[*]} " == *" $arch-"* ]] || return 0
  fill_sysroot "$triple" "$arch" "$base" libc6 libc6-dev linux-libc-dev
  cp -a "$base" "$isolated"
  add_gcc_runtime "$triple" "$arch" "$isolated"
  for kind in "${kinds[@]}"; do
    wants "$arch-$kind" || continue
    case $kind in
      isolated) staging "$arch-$kind" "$kind" "$triple" "$arch" "$processor" "$qemu" "$isolated" ;;
      buildroot-musl) staging "$arch-$kind" "$kind" "$triple" "$arch" "$processor" "$qemu" "$source/build/musl/$arch" ;;
      *) staging "$arch-$kind" "$kind" "$triple" "$arch" "$processor" "$qemu" "$base" ;;
    esac
  done
  ! wants "$arch-isolated-without-libc" || isolated_needs_the_c_library "$arch-isolated" "$triple" "$arch" "$processor"
}

if wants arm64-buildroot-musl || wants armhf-buildroot-musl; then
  tests/support/fetch-musl.sh build/musl
fi
board aarch64-linux-gnu arm64 aarch64 qemu-aarch64
board arm-linux-gnueabihf armhf arm qemu-arm
! wants x86_64 || debian

[ "$failures" -eq 0 ]
