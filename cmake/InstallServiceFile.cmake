# SPDX-License-Identifier: GPL-3.0-or-later
# Run when installing: writes VokProgMan's D-Bus activation file naming the
# installed vokprogman. vok_bindir and vok_datadir are set by Install.cmake.
set(program "${CMAKE_INSTALL_PREFIX}/${vok_bindir}/vokprogman")
# The bus splits Exec as a shell does: a place with other characters goes in
# single quotes.
if(NOT program MATCHES "^[A-Za-z0-9/._+-]+$")
  string(REPLACE "'" "'\\''" program "${program}")
  set(program "'${program}'")
endif()
set(service "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${vok_datadir}/dbus-1/services/org.vokand.dde.progman.service")
message(STATUS "Installing: ${service}")
file(WRITE "${service}" "[D-BUS Service]\nName=org.vokand.dde.progman\nExec=${program}\n")
