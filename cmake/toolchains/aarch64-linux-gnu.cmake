# SPDX-License-Identifier: Apache-2.0
# 64-bit ARM, with Debian's aarch64-linux-gnu cross compilers; tests run in
# guests of Debian's arm64 kernel.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(BOARDID_CROSS_TRIPLE aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
