# Cross build for 32-bit ARM, hard float with Debian's arm-linux-gnueabihf cross compilers; tests run
# under qemu user-mode emulation with Debian's arm-linux-gnueabihf sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

set(BOARDID_CROSS_SYSROOT /usr/arm-linux-gnueabihf CACHE PATH "Where the target's C library lives")
set(CMAKE_FIND_ROOT_PATH ${BOARDID_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L ${BOARDID_CROSS_SYSROOT})
