# SPDX-License-Identifier: Apache-2.0
# Shared by the cross toolchain files: Debian's cross compilers for
# BOARDID_CROSS_TRIPLE. The tests run in qemu-system guests of Debian's
# kernels for the target (tests/system/guest.py), which take the target's C
# libraries from the sysroot.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${BOARDID_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${BOARDID_CROSS_TRIPLE}-g++)

set(BOARDID_CROSS_SYSROOT /usr/${BOARDID_CROSS_TRIPLE} CACHE PATH "Where the target's C library lives")
set(CMAKE_FIND_ROOT_PATH ${BOARDID_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
