# SPDX-License-Identifier: Apache-2.0
# Shared by the musl toolchain files: Debian's gcc for BOARDID_MUSL_GCC_TRIPLE
# (glibc's compilers, the C library swapped for musl by a specs file, as
# Debian's musl-gcc does) on the musl sysroot BOARDID_MUSL_SYSROOT. ARM's
# tests run in qemu-system guests of Debian's kernels for the target
# (tests/system/guest.py).
set(CMAKE_SYSTEM_NAME Linux)
set(BOARDID_C_LIBRARY musl)

set(CMAKE_C_COMPILER ${BOARDID_MUSL_GCC_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${BOARDID_MUSL_GCC_TRIPLE}-g++)
set(CMAKE_C_FLAGS_INIT "-specs ${BOARDID_MUSL_SPECS}")
set(CMAKE_CXX_FLAGS_INIT "-specs ${BOARDID_MUSL_SPECS}")
# The library and the tool need no C++ runtime, and there is none for musl
# here: CMake's own check of the C++ compiler is to link nothing of one.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# The project's own toolchain: its tests are built (those a musl process
# can run: plain C), and they know where the target's C library lives.
set(BOARDID_CROSS_SYSROOT ${BOARDID_MUSL_SYSROOT})
set(CMAKE_FIND_ROOT_PATH ${BOARDID_MUSL_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
