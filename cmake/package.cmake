# The Debian package (make package, CPack's DEB generator): the installation for /usr, with the
# machine hive written and the control modules registered while the package is made. CPack stages
# the installation below DESTDIR with the prefix /usr, so the installation step registers the
# modules by their final paths (quorell-regsvr --staging-folder); no maintainer script edits files.

# The version the About box shows.
file(STRINGS ${PROJECT_SOURCE_DIR}/shell/dialogs/about_dlg.h _about_version
     REGEX "kAboutVersionSuffix = \" Version [0-9.]+\"")
string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" QUORELL_VERSION "${_about_version}")
if(NOT QUORELL_VERSION)
  message(FATAL_ERROR "The program's version was not found in shell/dialogs/about_dlg.h")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvalaquorell)
set(CPACK_PACKAGE_VERSION ${QUORELL_VERSION})
set(CPACK_PACKAGE_VENDOR "Ostrel")
set(CPACK_PACKAGE_CONTACT "Ostrel <support@ostrel.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "design, simulate, commission and maintain DALI lighting networks")
# CPack puts the summary above it as the description's first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "CorvalaQuorell is the engineering tool for DALI (IEC 62386) lighting networks
of up to 63 devices of the Ostrel range. Offline it simulates the whole line;
online it drives a real line through a DALI interface on a serial port or
USB HID, discovers and addresses the devices and reads and writes their
memory. Networks are saved as .dal files.")
# The installation step sees DESTDIR (the staging folder) and the final prefix apart.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries from the binaries (dpkg-shlibdeps); the platform and control libraries are the
# package's own. Qt finds its X11 platform plugin in qt6-qpa-plugins, which no binary links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/platform ${CMAKE_BINARY_DIR}/controls/common)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# The help opens in the program's own window when no browser launcher is there.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# CPack adds the ldconfig call of a package with libraries below /usr/lib itself; nothing else
# runs when the package is installed or removed.
include(CPack)
