# SPDX-License-Identifier: Apache-2.0
SUMMARY = "Board platform check and device identifier"
DESCRIPTION = "A small shared library whose calls tell whether the board is \
the supported platform (the Hardware line of /proc/cpuinfo) and what its \
identifier is (the uid= parameter of /proc/cmdline), and the boardid tool."
# The project's address is where its releases are published; a checkout
# built with externalsrc is its own.
HOMEPAGE = "${@d.getVar('BOARDID_RELEASE_SITE') or 'file://' + (d.getVar('EXTERNALSRC') or '')}"
SECTION = "libs"
LICENSE = "Apache-2.0"
LIC_FILES_CHKSUM = "file://LICENSE;md5=3b83ef96387f14655fc854ddc3c6bd57"

# The release's tarball, as scripts/release.sh makes it, from where the
# releases are published. Only the layer scripts/release.sh writes for a
# release holds its sha256 (and that site as the default): the layer of a
# checkout builds that checkout, with externalsrc.
BOARDID_RELEASE_SITE ??= ""
SRC_URI = "${@oe.utils.conditional('BOARDID_RELEASE_SITE', '', '', '${BOARDID_RELEASE_SITE}/libboardid-${PV}.tar.gz', d)}"
UPSTREAM_CHECK_URI = "${BOARDID_RELEASE_SITE}/"
UPSTREAM_CHECK_REGEX = "libboardid-(?P<pver>\d+(\.\d+)+)\.tar\.gz"

python () {
    if d.getVar('EXTERNALSRC'):
        return
    if not d.getVarFlag('SRC_URI', 'sha256sum'):
        raise bb.parse.SkipRecipe("this layer is a checkout's, without a release's sha256: build the checkout "
                                  "with externalsrc, or add the layer scripts/release.sh writes (meta-boardid's README)")
    site = d.getVar('BOARDID_RELEASE_SITE') or ''
    if not site:
        raise bb.parse.SkipRecipe("set BOARDID_RELEASE_SITE to where libboardid's release tarballs are published")
    if site.startswith('file:'):
        # bitbake uses a file:// file where it lies, checking no sha256.
        raise bb.parse.SkipRecipe("BOARDID_RELEASE_SITE is a file:// site, whose tarball bitbake does not check: "
                                  "give the https:// site and PREMIRRORS for a local copy (meta-boardid's README)")
}

# The tool in a package of its own, libboardid-bin.
inherit cmake lib_package

# The project's suite as a ptest (DISTRO_FEATURES "ptest"), where meta-oe
# (openembedded-layer) gives GoogleTest and nlohmann's JSON to build it
# with: the GoogleTest programs, their data and run-ptest, which runs them
# on the installed library and tool. Otherwise no tests are built.
BOARDID_PTEST = "${@'ptest' if 'openembedded-layer' in (d.getVar('BBFILE_COLLECTIONS') or '').split() else ''}"
inherit ${BOARDID_PTEST}
DEPENDS:append = "${@bb.utils.contains('PTEST_ENABLED', '1', ' googletest nlohmann-json', '', d)}"
EXTRA_OECMAKE += "${@bb.utils.contains('PTEST_ENABLED', '1', \
    '-DBOARDID_BUILD_TESTS=ON -DBOARDID_BUILD_BENCHMARKS=OFF -DBOARDID_INSTALL_TESTS=ON \
     -DBOARDID_TESTS_INSTALL_DIR=${PTEST_PATH} -DBOARDID_NLOHMANN_JSON_DIR=${STAGING_INCDIR}', \
    '-DBUILD_TESTING=OFF', d)}"
RDEPENDS:${PN}-ptest += "${PN}-bin"
# The tool's tests load a libboardid.so of their own, which no package links.
PRIVATE_LIBS:${PN}-ptest = "libboardid.so"
# The soname is libboardid.so, unversioned: the library is the main
# package's, not -dev's.
FILES:${PN} += "${libdir}/libboardid.so"
FILES_SOLIBSDEV = ""
