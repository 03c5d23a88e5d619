# SPDX-License-Identifier: Apache-2.0
# x86-64 with musl: Debian's gcc with the specs file of Debian's musl-dev
# (apt-get install musl-dev musl-tools). The tests run natively.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(BOARDID_MUSL_GCC_TRIPLE x86_64-linux-gnu)
set(BOARDID_MUSL_SYSROOT /usr/lib/x86_64-linux-musl)
set(BOARDID_MUSL_SPECS /usr/lib/x86_64-linux-musl/musl-gcc.specs)
include(${CMAKE_CURRENT_LIST_DIR}/musl.cmake)
