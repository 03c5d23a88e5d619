# SPDX-License-Identifier: Apache-2.0
# 32-bit ARM, hard float, with Debian's arm-linux-gnueabihf cross compilers;
# tests run in guests of Debian's armhf kernel.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(BOARDID_CROSS_TRIPLE arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
