# SPDX-License-Identifier: Apache-2.0
SUMMARY = "Board platform check and device identifier"
DESCRIPTION = "A small shared library whose calls tell whether the board is \
the supported platform (the Hardware line of /proc/cpuinfo) and what its \
identifier is (the uid= parameter of /proc/cmdline), and the boardid tool."
LICENSE = "Apache-2.0"
LIC_FILES_CHKSUM = "file://LICENSE;md5=3b83ef96387f14655fc854ddc3c6bd57"

# Built from the checkout this layer lies in (OE-core's externalsrc). A
# recipe of a release takes its tarball instead, with the sha256 that
# scripts/release.sh prints, and neither line of externalsrc:
#   SRC_URI = "https://example.com/libboardid/releases/libboardid-${PV}.tar.gz"
#   SRC_URI[sha256sum] = "<sha256 of libboardid-${PV}.tar.gz>"
inherit cmake externalsrc
EXTERNALSRC = "${@os.path.abspath(os.path.join(d.getVar('FILE_DIRNAME'), '../../../..'))}"

# No tests in an image's build: they need GoogleTest and qemu for the target.
EXTRA_OECMAKE += "-DBUILD_TESTING=OFF"
# The soname is libboardid.so, unversioned: the library is the main
# package's, not -dev's.
FILES:${PN} += "${libdir}/libboardid.so"
FILES_SOLIBSDEV = ""
