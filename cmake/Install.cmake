# Installing VokSetup: `cmake --install build` (the prefix with --prefix) puts
# voksetup and vokprogman, the docs, the man pages and the D-Bus activation file
# of VokProgMan in place; `cpack --config build/CPackConfig.cmake` builds a .deb.
include(GNUInstallDirs)
# Debian names the documentation folder after the package.
set(vok_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/voksetup)

# Installing needs the programs, not a build of every test first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(TARGETS voksetup RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET vokprogman)
  install(TARGETS vokprogman RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The session bus starts vokprogman from its installed place on the
  # installer's first request; the place is known when installing (--prefix).
  install(CODE "set(vok_bindir ${CMAKE_INSTALL_BINDIR})\nset(vok_datadir ${CMAKE_INSTALL_DATADIR})")
  install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/InstallServiceFile.cmake)
endif()

install(FILES README.md DESTINATION ${vok_docdir})
install(DIRECTORY docs/ DESTINATION ${vok_docdir} PATTERN man EXCLUDE)
install(FILES samples/sample.responses DESTINATION ${vok_docdir}/examples)
# The man pages, as many as docs/man holds.
file(GLOB man_pages CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/*.1)
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME voksetup)
set(CPACK_PACKAGE_VENDOR "VokSetup team")
set(CPACK_PACKAGE_CONTACT "VokSetup team <voksetup@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Installer of the VokandWIN family from its installation media, with a Program Manager service")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6widgets6 (>= 6.4), libqt6dbus6 (>= 6.4), libzip4 (>= 1.7), libxcb1, dbus")
# The installed programs run under Wine, the DOS ones in DOSBox; VokProgMan takes
# their icons with icoutils.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "wine, wine64, icoutils, dosbox")
include(CPack)

if(BUILD_TESTING OR GTest_FOUND)
  add_test(NAME deb_package
           COMMAND ${CMAKE_SOURCE_DIR}/tests/package/deb-test.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
  set_tests_properties(deb_package PROPERTIES TIMEOUT 300 RUN_SERIAL ON)
endif()
