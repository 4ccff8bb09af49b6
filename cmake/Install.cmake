# SPDX-License-Identifier: GPL-3.0-or-later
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

# The docs a package user reads: the user's README (the developers' README
# stays in the sources), the guides, their pictures and the examples.
install(FILES docs/package/README.md DESTINATION ${vok_docdir})
install(FILES docs/user-guide.md docs/response-files.md docs/install-log.md docs/progman.md
              docs/many-machines.md docs/manifest.md
        DESTINATION ${vok_docdir})
install(DIRECTORY docs/images DESTINATION ${vok_docdir})
install(DIRECTORY docs/examples/ DESTINATION ${vok_docdir}/examples)
install(FILES samples/sample.responses DESTINATION ${vok_docdir}/examples)
# The sample media, the two disks the guides' examples install, are made when
# the package is built (with the family's programs built for Windows where the
# cross compiler is there) and go beside the examples, as documents.
install(CODE "
  file(REMOVE_RECURSE \"${CMAKE_BINARY_DIR}/sample-media\")
  execute_process(COMMAND \"${CMAKE_SOURCE_DIR}/tools/make-sample-media.sh\"
                          \"${CMAKE_BINARY_DIR}/sample-media\"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)")
install(DIRECTORY ${CMAKE_BINARY_DIR}/sample-media/ DESTINATION ${vok_docdir}/examples/media
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES debian/copyright DESTINATION ${vok_docdir})
install(FILES debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        RENAME voksetup)

# The man pages (as many as docs/man holds) and the package's changelog go
# compressed as Debian has them: gzip -9n, no name or time in the header.
function(vok_gzipped source target)
  add_custom_command(OUTPUT ${target}
    COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" gzip ${source} ${target}
    DEPENDS ${source} VERBATIM)
endfunction()
file(GLOB man_pages CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/*.1)
set(vok_gzipped_files)
foreach(page IN LISTS man_pages)
  get_filename_component(name ${page} NAME)
  vok_gzipped(${page} ${CMAKE_BINARY_DIR}/man/${name}.gz)
  list(APPEND vok_gzipped_files ${CMAKE_BINARY_DIR}/man/${name}.gz)
  install(FILES ${CMAKE_BINARY_DIR}/man/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/man)
vok_gzipped(${CMAKE_SOURCE_DIR}/debian/changelog ${CMAKE_BINARY_DIR}/changelog.Debian.gz)
list(APPEND vok_gzipped_files ${CMAKE_BINARY_DIR}/changelog.Debian.gz)
install(FILES ${CMAKE_BINARY_DIR}/changelog.Debian.gz DESTINATION ${vok_docdir})
add_custom_target(vok_gzipped_docs ALL DEPENDS ${vok_gzipped_files})

# Stripped as Debian strips: also the compiler's .comment and .note sections.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program voksetup vokprogman)
      set(file \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\")
      if(EXISTS \"\${file}\")
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                                \"\${file}\" COMMAND_ERROR_IS_FATAL ANY)
      endif()
    endforeach()
  endif()")

# The package's version: the project's, with the Debian revision of the
# changelog's newest entry.
file(STRINGS ${CMAKE_SOURCE_DIR}/debian/changelog vok_changelog_top LIMIT_COUNT 1)
if(NOT vok_changelog_top MATCHES "^voksetup \\(${PROJECT_VERSION}-([0-9]+)\\)")
  message(FATAL_ERROR "debian/changelog: the newest entry is not of version ${PROJECT_VERSION}-N: "
                      "${vok_changelog_top}")
endif()
set(CPACK_DEBIAN_PACKAGE_RELEASE ${CMAKE_MATCH_1})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME voksetup)
set(CPACK_PACKAGE_VENDOR "VokSetup team")
set(VOK_PACKAGE_CONTACT "VokSetup team <voksetup@vokand.org>"
    CACHE STRING "The package's maintainer, as in debian/changelog")
set(CPACK_PACKAGE_CONTACT "${VOK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "installer of the VokandWIN family from its media, for Wine")
# The synopsis above is its first line; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [[VokSetup installs the VokandWIN family of vehicle-body engineering programs
(Windows and DOS programs, teaching and demo editions, help files, manuals)
and the chassis data of the truck and accessory makers from the family's
installation media (a set of floppy disks, a CD or a folder) into a Wine
prefix, as the family's own Windows setup program did: the same dialogs,
messages, file rules, update lists, settings files and program groups.
It runs with a person at the screen, or unattended from a response file,
and can write an install log.
.
The package also holds vokprogman, a Program Manager for Linux desktops:
started by the session bus on the installer's first request, it keeps the
program groups and shows them as submenus of the desktop's application menu,
whose entries start the installed programs under Wine.]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The libraries the programs link come from the programs themselves.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The session bus that starts vokprogman.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "default-dbus-session-bus | dbus-session-bus")
# The installed programs run under Wine, the DOS ones in DOSBox; VokProgMan takes
# their icons with icoutils.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "wine, wine64, icoutils, dosbox")
include(CPack)

if(BUILD_TESTING OR GTest_FOUND)
  # A sanitizer build's package has the sanitizers' instrumentation instead of
  # Debian's hardening: the test says so and leaves those tags out.
  if(VOK_SANITIZE)
    set(vok_package_build sanitized)
  else()
    set(vok_package_build release)
  endif()
  add_test(NAME deb_package
           COMMAND ${CMAKE_SOURCE_DIR}/tests/package/deb-test.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR}
                   ${vok_package_build})
  set_tests_properties(deb_package PROPERTIES TIMEOUT 300 RUN_SERIAL ON)
endif()
