################################################################################
#
# libboardid
#
################################################################################

# Built from the checkout this br2-external tree lies in.
LIBBOARDID_VERSION = 1.0.0
LIBBOARDID_SITE = $(BR2_EXTERNAL_BOARDID_PATH)/..
LIBBOARDID_SITE_METHOD = local
# The checkout's own build trees are no part of the package.
LIBBOARDID_OVERRIDE_SRCDIR_RSYNC_EXCLUSIONS = --exclude /build
LIBBOARDID_LICENSE = Apache-2.0
LIBBOARDID_LICENSE_FILES = LICENSE
LIBBOARDID_INSTALL_STAGING = YES
# The hardening is the configuration's (BR2_SSP_*, BR2_RELRO_*,
# BR2_FORTIFY_SOURCE_*), which the toolchain wrapper applies.
LIBBOARDID_CONF_OPTS = -DBOARDID_HARDENING=OFF

ifeq ($(BR2_PACKAGE_LIBBOARDID_TOOL),y)
LIBBOARDID_CONF_OPTS += -DBOARDID_BUILD_TOOLS=ON
else
LIBBOARDID_CONF_OPTS += -DBOARDID_BUILD_TOOLS=OFF
endif

$(eval $(cmake-package))
