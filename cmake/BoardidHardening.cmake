# SPDX-License-Identifier: Apache-2.0
# Hardening, as Soong builds native code: a strong stack protector,
# fortified C library calls on optimised builds, full RELRO with BIND_NOW
# and a non-executable stack (Debian's dpkg-buildflags gives the stack
# protector, fortify and RELRO by default, not BIND_NOW; the stack is
# non-executable by the toolchain's default); and where the compiler has
# them, stack clash protection, control-flow protection on x86 and branch
# protection on 64-bit ARM, which Debian 12's dpkg-buildflags does not add
# (Debian 13's adds all three; Soong adds branch protection for its
# armv8-a-branchprot variant, standard from Android 12.0, pac-ret alone in
# 12L, standard again from 13, and armv9-a, from 14: build/soong's
# cc/config/arm64_device.go by release). A library loaded into other
# people's processes carries them whoever builds it. Each one is added only
# where the caller's own flags (CFLAGS, LDFLAGS, a toolchain file, an SDK)
# do not already choose it, so their choice stands; BOARDID_HARDENING=OFF
# adds none.
include_guard(GLOBAL)
include(CheckCCompilerFlag)

# Every compile or link flag the caller gave, for all build types.
function(boardid_caller_flags result kind)
  set(flags "")
  foreach(config "" _DEBUG _RELEASE _RELWITHDEBINFO _MINSIZEREL)
    if(kind STREQUAL "compile")
      string(APPEND flags " ${CMAKE_C_FLAGS${config}} ${CMAKE_CXX_FLAGS${config}}")
    else()
      string(APPEND flags " ${CMAKE_SHARED_LINKER_FLAGS${config}} ${CMAKE_EXE_LINKER_FLAGS${config}}")
    endif()
  endforeach()
  set(${result} "${flags}" PARENT_SCOPE)
endfunction()

set(BOARDID_HARDENING_COMPILE_OPTIONS "")
set(BOARDID_HARDENING_DEFINITIONS "")
set(BOARDID_HARDENING_LINK_OPTIONS "")
set(BOARDID_HARDENING_CHECKS "")  # what the ELF check is to find
set(BOARDID_HARDENING_CHECK_OPTIONS "")  # and the builder's own choices it is to hold the files to
if(BOARDID_HARDENING)
  boardid_caller_flags(_compile compile)
  boardid_caller_flags(_link link)
  if(NOT _compile MATCHES "-f(no-)?stack-protector")
    list(APPEND BOARDID_HARDENING_COMPILE_OPTIONS -fstack-protector-strong)
    list(APPEND BOARDID_HARDENING_CHECKS stack-protector)
  endif()
  if(NOT _compile MATCHES "-f(no-)?stack-clash-protection")
    check_c_compiler_flag(-fstack-clash-protection BOARDID_HAS_STACK_CLASH_PROTECTION)
    if(BOARDID_HAS_STACK_CLASH_PROTECTION)
      list(APPEND BOARDID_HARDENING_COMPILE_OPTIONS -fstack-clash-protection)
    endif()
  endif()
  if(NOT _compile MATCHES "-f(no-)?cf-protection" AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i.86)$")
    check_c_compiler_flag(-fcf-protection BOARDID_HAS_CF_PROTECTION)
    if(BOARDID_HAS_CF_PROTECTION)
      list(APPEND BOARDID_HARDENING_COMPILE_OPTIONS -fcf-protection)
    endif()
  endif()
  # 64-bit ARM's branch protection (-mbranch-protection=standard):
  # return addresses signed (PAC, a no-op on cores without it) and indirect
  # branches' targets marked (BTI). The linker marks the file as BTI's only
  # where every object of the link is, the C library's and the compiler's
  # start files too; tests/check_hardening.sh says which it found.
  if(NOT _compile MATCHES "-mbranch-protection" AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)")
    check_c_compiler_flag(-mbranch-protection=standard BOARDID_HAS_BRANCH_PROTECTION)
    if(BOARDID_HAS_BRANCH_PROTECTION)
      list(APPEND BOARDID_HARDENING_COMPILE_OPTIONS -mbranch-protection=standard)
      list(APPEND BOARDID_HARDENING_CHECKS branch-protection)
    endif()
  endif()
  # Fortified calls need optimisation, and bypass the sanitizers' own
  # versions of the functions they check. A level the caller chose stands
  # (Buildroot's default, 1, fortifies no printf). Optimised builds are
  # those of the optimising build types, and a build with none whose own
  # flags optimise (the last -O of its C and C++ flags is not -O0), as a
  # Yocto recipe's is: OE-core's default distribution before Yocto 6.0
  # passes no fortify level, and sets no build type.
  get_property(_multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  set(_optimised_without_build_type OFF)
  if(NOT _multi_config AND NOT CMAKE_BUILD_TYPE)
    set(_optimised_without_build_type ON)
    foreach(_flags "${CMAKE_C_FLAGS}" "${CMAKE_CXX_FLAGS}")
      string(REGEX MATCHALL "(^| )-O[^ ]*" _levels " ${_flags}")
      list(POP_BACK _levels _level)
      if(NOT _level OR _level MATCHES "-O0$")
        set(_optimised_without_build_type OFF)
      endif()
    endforeach()
  endif()
  if(NOT _compile MATCHES "_FORTIFY_SOURCE" AND NOT BOARDID_SANITIZE)
    if(_optimised_without_build_type)
      list(APPEND BOARDID_HARDENING_DEFINITIONS _FORTIFY_SOURCE=2)
    else()
      list(APPEND BOARDID_HARDENING_DEFINITIONS $<$<OR:$<CONFIG:Release>,$<CONFIG:RelWithDebInfo>,$<CONFIG:MinSizeRel>>:_FORTIFY_SOURCE=2>)
    endif()
    if(_optimised_without_build_type OR CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
      list(APPEND BOARDID_HARDENING_CHECKS fortify)
    endif()
  elseif(_compile MATCHES "-D *_FORTIFY_SOURCE(=([0-9]))?( |$)" AND NOT BOARDID_SANITIZE)
    set(_level 1)  # -D_FORTIFY_SOURCE alone defines it as 1
    if(CMAKE_MATCH_2)
      set(_level ${CMAKE_MATCH_2})
    endif()
    list(APPEND BOARDID_HARDENING_CHECKS fortify)
    list(APPEND BOARDID_HARDENING_CHECK_OPTIONS --fortify ${_level}:builder)
  endif()
  if(NOT _link MATCHES "relro")
    list(APPEND BOARDID_HARDENING_LINK_OPTIONS -Wl,-z,relro)
    list(APPEND BOARDID_HARDENING_CHECKS relro)
  endif()
  if(NOT _link MATCHES "(-z[ ,]*|,)(now|lazy)([ ,]|$)")
    list(APPEND BOARDID_HARDENING_LINK_OPTIONS -Wl,-z,now)
    list(APPEND BOARDID_HARDENING_CHECKS now)
  endif()
  if(NOT _link MATCHES "execstack")
    list(APPEND BOARDID_HARDENING_LINK_OPTIONS -Wl,-z,noexecstack)
    list(APPEND BOARDID_HARDENING_CHECKS noexecstack)
  endif()
endif()

# Android devices with 16 KiB pages refuse a native library whose segments
# are aligned to less: from Android 15 build/make aligns arm64 and x86_64 to
# 16 KiB by default, but for low-RAM devices and a vendor API level below 34
# (the x86_64 emulators emulate 16 KiB pages). lld aligns 64-bit ARM to 64
# KiB by itself (since lld 4.0), but NDKs before r28 had their clang driver
# pass -z max-page-size=4096 for Android, as r28 and later's flags.cmake
# does with ANDROID_SUPPORT_FLEXIBLE_PAGE_SIZES=OFF; this flag, coming
# later, undoes that. 32-bit ARM stays at 4 KiB. (The NDK's CMake flags
# bring the stack protector and _FORTIFY_SOURCE, seen above; RELRO, BIND_NOW
# and a non-executable stack come from clang's driver for Android, which no
# flag shows, so they are added as everywhere.)
if(ANDROID AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|x86_64)$"
   AND NOT "${CMAKE_SHARED_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS}" MATCHES "max-page-size")
  list(APPEND BOARDID_HARDENING_LINK_OPTIONS -Wl,-z,max-page-size=16384)
endif()
# A page size the caller's linker flags chose is the caller's: its kernel's
# (Buildroot's default for 64-bit ARM is 4 KiB).
if("${CMAKE_SHARED_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS}" MATCHES "max-page-size=(0x[0-9a-fA-F]+|[0-9]+)")
  math(EXPR _page_size "${CMAKE_MATCH_1}")
  list(APPEND BOARDID_HARDENING_CHECK_OPTIONS --page-size ${_page_size}:builder)
endif()

function(boardid_harden target)
  target_compile_options(${target} PRIVATE ${BOARDID_HARDENING_COMPILE_OPTIONS})
  target_compile_definitions(${target} PRIVATE ${BOARDID_HARDENING_DEFINITIONS})
  get_target_property(type ${target} TYPE)
  if(type MATCHES "^(SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
    target_link_options(${target} PRIVATE ${BOARDID_HARDENING_LINK_OPTIONS})
  endif()
endfunction()
