# CPack: the Debian package netkivo3_VERSION-1_ARCH.deb (scripts/package builds it).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME netkivo3)
set(CPACK_PACKAGE_VENDOR "The NetKivo3 developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "phone firmware flashing station for up to eight phones")
set(CPACK_PACKAGE_DESCRIPTION
"NetKivo3 is the station program of a phone factory or service desk. Phones
whose boot loader is in download mode connect to the PC over TCP; each gets one
of up to eight slots, and one start writes the chosen firmware into all of them
at once, with progress, PASS or FAIL and a log for every slot.
.
The package holds the station window (netkivo3), the console station
(netkivo3-cli) with a systemd unit for a headless station, a simulated phone
for trying a station without phones, an indicator lamp simulator, the
one-click packer and netkivo3-results, which reads the records the stations
keep.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})

set(KIVO_PACKAGE_MAINTAINER "NetKivo3 developers <netkivo3@example.org>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KIVO_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from the programs themselves; adduser makes the station's user.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bash-completion, logrotate")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/postinst
    ${CMAKE_CURRENT_LIST_DIR}/debian/prerm
    ${CMAKE_CURRENT_LIST_DIR}/debian/postrm
    ${CMAKE_CURRENT_LIST_DIR}/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(CPack)
