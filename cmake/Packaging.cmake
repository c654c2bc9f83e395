# cpack -G DEB: two Debian packages of everything `cmake --install` puts in place, installed
# under /usr: parvalo, both programs and all that goes with them, and python3-parvalo, the
# Python module.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL parvalo python)
set(CPACK_DEBIAN_PARVALO_PACKAGE_NAME parvalo)
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-parvalo)
set(CPACK_PACKAGE_NAME parvalo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${PARVALO_ABOUT_AUTHOR}")
set(CPACK_PACKAGE_CONTACT "${PARVALO_ABOUT_AUTHOR} <parvalo@example.org>" CACHE STRING "Maintainer of the Debian package")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# The long description; CPack indents it and marks the empty line as Debian wants.
set(CPACK_PACKAGE_DESCRIPTION "Parvalo opens a picture (Windows bitmap, JPEG, GIF, PNG, TIFF, WebP, icon
or Windows metafile), shows it in a pannable view and segments it in one of
two tool windows: by histogram, with thresholds typed or clicked on the
histogram of a channel, or by clustering of channel values, seeded at random
pixels and refined pass by pass. The result can be saved as a PNG, TIFF,
WebP, Windows bitmap, GIF or JPEG file.

The package also holds parvalo-batch, which runs the same conversions and
segmentations from a shell, and the program's manual.")
# Each package's description begins with its own summary line: CPack would put the one
# summary of CPACK_PACKAGE_DESCRIPTION_SUMMARY before both.
set(CPACK_DEBIAN_PARVALO_DESCRIPTION "divide pictures into regions of similar colour\n${CPACK_PACKAGE_DESCRIPTION}")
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

# The module links the same libraries as parvalo-batch, which dpkg-shlibdeps finds, and runs
# in the Python it was built for, with that Python's NumPy; it draws offscreen, with the
# plugin of the toolkit's own library.
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "${PARVALO_PYTHON_DEPENDS}")
set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "python3-dask, python3-distributed")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "divide pictures into regions of similar colour, from Python
The Python module parvalo reads every picture Parvalo opens into NumPy arrays,
writes them in its formats, and segments them as Parvalo does: by histogram
thresholds (typed, or suggested by multi-level Otsu) or by clustering of
channel values, with the region statistics of the result. The results are
those of parvalo-batch to the bit; the work runs on every core without
holding the interpreter's lock.

The module parvalo.dask spreads the same work over Dask arrays and over the
workers of a Dask cluster.")
include(CPack)
