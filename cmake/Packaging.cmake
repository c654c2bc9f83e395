# cpack -G DEB: a Debian package of both programs and everything `cmake --install` puts in
# place, installed under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME parvalo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${PARVALO_ABOUT_AUTHOR}")
set(CPACK_PACKAGE_CONTACT "${PARVALO_ABOUT_AUTHOR} <parvalo@example.org>" CACHE STRING "Maintainer of the Debian package")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "divide pictures into regions of similar colour")
# The long description; CPack indents it and marks the empty line as Debian wants.
set(CPACK_PACKAGE_DESCRIPTION "Parvalo opens a picture (Windows bitmap, JPEG, GIF, PNG, TIFF, WebP, icon
or Windows metafile), shows it in a pannable view and segments it in one of
two tool windows: by histogram, with thresholds typed or clicked on the
histogram of a channel, or by clustering of channel values, seeded at random
pixels and refined pass by pass. The result can be saved as a PNG, TIFF,
WebP, Windows bitmap, GIF or JPEG file.

The package also holds parvalo-batch, which runs the same conversions and
segmentations from a shell, and the program's manual.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PARVALO_HOMEPAGE}")
# The libraries the programs link, as dpkg-shlibdeps finds them; the toolkit's display
# plugins are loaded at run time, so nothing links them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
