# Zintaro as an installed desktop application: the two executables, the desktop entry, the
# AppStream metainfo, the theme icons; their validation and the installed tree as tests; and
# the Debian package (cpack -G DEB).
include(GNUInstallDirs)

set(desktop_entry ${CMAKE_BINARY_DIR}/res/${ZINTARO_APP_ID}.desktop)
set(metainfo ${CMAKE_BINARY_DIR}/res/${ZINTARO_APP_ID}.metainfo.xml)
configure_file(${CMAKE_CURRENT_LIST_DIR}/zintaro.desktop.in ${desktop_entry} COPYONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/zintaro.metainfo.xml.in ${metainfo} @ONLY)

install(TARGETS zintaro-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET zintaro)
  install(TARGETS zintaro RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${desktop_entry} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(DIRECTORY ${ZINTARO_THEME_ICONS}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zintaro)

find_program(ZINTARO_DESKTOP_FILE_VALIDATE desktop-file-validate)
find_program(ZINTARO_APPSTREAMCLI appstreamcli)
if(ZINTARO_DESKTOP_FILE_VALIDATE)
  add_test(NAME desktop_entry_is_valid COMMAND ${ZINTARO_DESKTOP_FILE_VALIDATE} ${desktop_entry})
endif()
if(ZINTARO_APPSTREAMCLI)
  add_test(NAME metainfo_is_valid COMMAND ${ZINTARO_APPSTREAMCLI} validate --no-net --pedantic ${metainfo})
endif()
if(TARGET zintaro)
  string(REPLACE ";" " " sizes "${ZINTARO_ICON_SIZES}")
  add_test(NAME installed_tree
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/installed_tree_test.sh ${CMAKE_BINARY_DIR} ${ZINTARO_APP_ID}
      "${sizes}")
  set_tests_properties(installed_tree PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()

# The Debian package: library dependencies found by dpkg-shlibdeps, plus what the program
# needs at run time without linking it (the display plugins, the font its forms name, Qt's
# Japanese texts, the opener of web addresses, libheif, which it opens for HEIF pictures).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zintaro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Zintaro developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "make a 32x32, 256-colour icon from a square part of a picture")
set(CPACK_PACKAGE_DESCRIPTION
  "Zintaro opens a PNG, JPEG or BMP picture, lets you drag a square over the part you want, shows the 32x32, 256-colour preview at once and saves it as a one-image .ico or a .bmp file. zintaro-cli makes the same icon without a window.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Zintaro developers <zintaro@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PROJECT_HOMEPAGE_URL})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-ipafont-gothic, qt6-translations-l10n, xdg-utils, libheif1")
include(CPack)
