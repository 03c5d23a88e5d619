# Cross build for 64-bit ARM with Debian's aarch64-linux-gnu cross compilers; tests run
# under qemu user-mode emulation with Debian's aarch64-linux-gnu sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(BOARDID_CROSS_SYSROOT /usr/aarch64-linux-gnu CACHE PATH "Where the target's C library lives")
set(CMAKE_FIND_ROOT_PATH ${BOARDID_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${BOARDID_CROSS_SYSROOT})
