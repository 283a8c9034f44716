# What `cmake --install` puts on a system, and the Debian package CPack makes of it.
include(GNUInstallDirs)
set(QV_PACKAGING ${PROJECT_SOURCE_DIR}/app/packaging)
set(QV_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/quorvale-desktop)

# The version is the configuration's: files that only state it are made from
# it; the release histories (changelog, metainfo) must name it as their newest.
configure_file(${QV_PACKAGING}/quorvale-desktop.1.in ${CMAKE_BINARY_DIR}/quorvale-desktop.1 @ONLY)
configure_file(${QV_PACKAGING}/Info.plist.in ${CMAKE_BINARY_DIR}/macos/Info.plist @ONLY)
file(STRINGS ${QV_PACKAGING}/changelog qv_changelog_top LIMIT_COUNT 1)
if(NOT qv_changelog_top MATCHES "^quorvale-desktop \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "app/packaging/changelog: the newest entry is not ${PROJECT_VERSION}")
endif()
file(STRINGS ${QV_PACKAGING}/com.quorvale.desktop.metainfo.xml qv_releases REGEX "<release ")
list(GET qv_releases 0 qv_newest_release)
if(NOT qv_newest_release MATCHES "version=\"${PROJECT_VERSION}\"")
  message(FATAL_ERROR "app/packaging/com.quorvale.desktop.metainfo.xml: the newest release is not "
    "${PROJECT_VERSION}")
endif()

# The entry users start, and the full program it becomes, in a private folder
# (the top CMakeLists.txt).
install(TARGETS quorvale-desktop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS quorvale-desktop-full RUNTIME DESTINATION ${QV_PRIVATE_DIR})
# The backend's own programs and modules are installed by its folder
# (shell/src/platform/CMakeLists.txt for GTK).
install(FILES ${QV_PACKAGING}/com.quorvale.desktop.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${QV_PACKAGING}/com.quorvale.desktop.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/app/icons/128x128.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps RENAME com.quorvale.desktop.png)
install(FILES ${PROJECT_SOURCE_DIR}/app/icons/scalable.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME com.quorvale.desktop.svg)
install(FILES ${QV_PACKAGING}/copyright DESTINATION ${QV_DOC_DIR})

# Debian wants these compressed reproducibly (no name, no time stamp).
set(QV_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/changelog.gz)
set(QV_MANPAGE_GZ ${CMAKE_BINARY_DIR}/quorvale-desktop.1.gz)
add_custom_command(OUTPUT ${QV_CHANGELOG_GZ}
  COMMAND gzip -9 -n -c ${QV_PACKAGING}/changelog > ${QV_CHANGELOG_GZ}
  DEPENDS ${QV_PACKAGING}/changelog VERBATIM)
add_custom_command(OUTPUT ${QV_MANPAGE_GZ}
  COMMAND gzip -9 -n -c ${CMAKE_BINARY_DIR}/quorvale-desktop.1 > ${QV_MANPAGE_GZ}
  DEPENDS ${CMAKE_BINARY_DIR}/quorvale-desktop.1 VERBATIM)
add_custom_target(qv_packaging_files ALL DEPENDS ${QV_CHANGELOG_GZ} ${QV_MANPAGE_GZ})
install(FILES ${QV_CHANGELOG_GZ} DESTINATION ${QV_DOC_DIR})
install(FILES ${QV_MANPAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvale-desktop)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quorvale LLC")
set(CPACK_PACKAGE_CONTACT "Quorvale LLC <desktop@quorvale.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Quorvale web application in a window of its own")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quorvale Desktop opens the Quorvale web application in a native window, with
an offline page while the network is missing, one running copy, and
quorvale: links handled by the desktop.")
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quorvale.com/")
# Dependencies come from the libraries the executables link, never a hand-kept list.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
