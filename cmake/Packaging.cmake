# `make deb` (cpack -G DEB): one Debian package, kadrello_<version>_<arch>.deb,
# with everything `make install` installs, under /usr. Its dependencies are
# the packages of the shared libraries the programs load (dpkg-shlibdeps) and
# those of what they find at run time: the Korean font of the information
# band and Qt's Korean translations.

set(KADRELLO_PACKAGE_MAINTAINER "Kadrello developers <kadrello@localhost>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kadrello)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${KADRELLO_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "contact sheets of video files")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The debugging information stays in the build; the package gets the code.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The long description; CPack puts the summary before it and indents it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Kadrello turns video files into contact sheets: for each video it grabs
frames spread over the running time, skips black, faded and flat frames,
lays them out in a grid on one JPEG with each frame's time in a corner, and
adds a band of media information under the grid.

The package holds the window (Kadrello), the command-line batch tool
(kadrello-cli) and the sheet engine library (libtavolix) with its header.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-nanum, qt6-translations-l10n")
# Opening a finished sheet goes through xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)

include(CPack)
