# SPDX-License-Identifier: Apache-2.0
# 64-bit ARM with musl: Debian's aarch64-linux-gnu cross compilers on the
# sysroot that tests/support/fetch-musl.sh makes of Debian's arm64 musl;
# tests run in guests of Debian's arm64 kernel.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(BOARDID_MUSL_GCC_TRIPLE aarch64-linux-gnu)
set(BOARDID_MUSL_SYSROOT ${CMAKE_CURRENT_LIST_DIR}/../../build/musl/arm64 CACHE PATH "The arm64 musl sysroot")
set(BOARDID_MUSL_SPECS ${BOARDID_MUSL_SYSROOT}/musl-gcc.specs)
include(${CMAKE_CURRENT_LIST_DIR}/musl.cmake)
