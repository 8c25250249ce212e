# Where the program goes on `cmake --install` (XDG places under the prefix), and the Debian
# package CPack makes of the same files. The stand-in service, the tests and the benchmarks are
# never installed.
include(GNUInstallDirs)

# The program keeps its own file name (the running-copy rule looks for it) in a folder of its
# own; the command people type is a relative symlink to it, so that the tree can be moved
# (a DESTDIR, a package unpacked anywhere).
set(ORV_PROGRAM_DIR lib/orvane-shell)
install(TARGETS orvane_shell RUNTIME DESTINATION ${ORV_PROGRAM_DIR})
set(ORV_COMMAND_LINK ${PROJECT_BINARY_DIR}/install-links/orvane-shell)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/install-links)
file(CREATE_LINK "../${ORV_PROGRAM_DIR}/智能Orvane窗口" ${ORV_COMMAND_LINK} SYMBOLIC)
install(FILES ${ORV_COMMAND_LINK} DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES resources/${ORV_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES resources/${ORV_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES resources/icons/${ORV_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size IN LISTS ORV_ICON_SIZES)
  install(FILES ${ORV_ICON_DIR}/${size}x${size}/apps/${ORV_APP_ID}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# `cpack -G DEB` in the build folder. Its dependencies are the Debian packages of the shared
# libraries the program links (dpkg-shlibdeps), plus what it runs or looks up by name.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvane-shell)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Orvane)
set(CPACK_PACKAGE_CONTACT "Orvane desktop team <desktop@orvane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Orvane desktop shell for merchants")
set(CPACK_PACKAGE_DESCRIPTION
    "Shows the Orvane service's interface, keeps the merchant's shop back offices open and logged in, reads them when the service asks, and keeps running in the background.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The icons' theme; the relaunch runs /bin/sh, which every system has.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "hicolor-icon-theme")
# notify-send: the notifications' way out when no notification server answers.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libnotify-bin")
set(ORV_CPACK_TOOLS ${PROJECT_BINARY_DIR}/cpack-tools)
file(CONFIGURE OUTPUT ${ORV_CPACK_TOOLS}/file CONTENT "#!/bin/sh\nexec /usr/bin/file --raw \"$@\"\n")
file(CHMOD ${ORV_CPACK_TOOLS}/file PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
     GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
configure_file(${CMAKE_CURRENT_LIST_DIR}/cpack_project.cmake.in ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake
               @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake)
include(CPack)
