# SPDX-License-Identifier: Apache-2.0
SUMMARY = "Board platform check and device identifier"
DESCRIPTION = "A small shared library whose calls tell whether the board is \
the supported platform (the Hardware line of /proc/cpuinfo) and what its \
identifier is (the uid= parameter of /proc/cmdline), and the boardid tool."
# The project's address is where its releases are published.
HOMEPAGE = "${BOARDID_RELEASE_SITE}"
SECTION = "libs"
LICENSE = "Apache-2.0"
LIC_FILES_CHKSUM = "file://LICENSE;md5=3b83ef96387f14655fc854ddc3c6bd57"

# The release's tarball, as scripts/release.sh makes it, from where the
# layer's user says the releases are published. The layer of a release
# (scripts/release.sh) holds its sha256 here, and the site it was made for.
BOARDID_RELEASE_SITE ??= ""
SRC_URI = "${@oe.utils.conditional('BOARDID_RELEASE_SITE', '', '', '${BOARDID_RELEASE_SITE}/libboardid-${PV}.tar.gz', d)}"

python () {
    # A checkout built with externalsrc (the layer's README) needs no site.
    if not d.getVar('BOARDID_RELEASE_SITE') and not d.getVar('EXTERNALSRC'):
        raise bb.parse.SkipRecipe("set BOARDID_RELEASE_SITE to where libboardid's release tarballs are "
                                  "published, or build a checkout with externalsrc (meta-boardid's README)")
}

# The tool in a package of its own, libboardid-bin.
inherit cmake lib_package

# No tests in an image's build: they need GoogleTest and qemu for the target.
EXTRA_OECMAKE += "-DBUILD_TESTING=OFF"
# The soname is libboardid.so, unversioned: the library is the main
# package's, not -dev's.
FILES:${PN} += "${libdir}/libboardid.so"
FILES_SOLIBSDEV = ""
