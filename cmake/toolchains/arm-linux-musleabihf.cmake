# SPDX-License-Identifier: Apache-2.0
# 32-bit ARM (hard float) with musl: Debian's arm-linux-gnueabihf cross
# compilers on the sysroot that tests/support/fetch-musl.sh makes of
# Debian's armhf musl; tests run in guests of Debian's armhf kernel.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(BOARDID_MUSL_GCC_TRIPLE arm-linux-gnueabihf)
set(BOARDID_MUSL_SYSROOT ${CMAKE_CURRENT_LIST_DIR}/../../build/musl/armhf CACHE PATH "The armhf musl sysroot")
set(BOARDID_MUSL_SPECS ${BOARDID_MUSL_SYSROOT}/musl-gcc.specs)
include(${CMAKE_CURRENT_LIST_DIR}/musl.cmake)
