# SPDX-License-Identifier: Apache-2.0
# 32-bit ARM, hard float, with Debian's arm-linux-gnueabihf cross compilers;
# tests run under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(BOARDID_CROSS_TRIPLE arm-linux-gnueabihf)
set(BOARDID_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
