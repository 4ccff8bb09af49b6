# SPDX-License-Identifier: GPL-3.0-or-later
# Debian's hardening flags, as dpkg-buildflags gives them with every hardening
# feature on: fortified functions, the stack protector, read-only relocations
# bound at start-up. Its optimisation and debug flags are left to the build type,
# and fortification needs optimisation, so a Debug build goes without it. The
# sanitizer builds have their own instrumentation and take none of them.
option(VOK_HARDENING "Build with Debian's hardening flags (dpkg-buildflags)" ON)
if(NOT VOK_HARDENING OR VOK_SANITIZE OR VOK_TSAN)
  return()
endif()

find_program(VOK_DPKG_BUILDFLAGS dpkg-buildflags)
if(VOK_DPKG_BUILDFLAGS)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
              ${VOK_DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^(-g.*|-O.*|-f(file|debug|macro)-prefix-map=.*|-Wdate-time)$")
    set(vok_hardening_${kind} ${flags})
  endforeach()
else()
  # The same flags where dpkg is not installed.
  set(vok_hardening_CPPFLAGS -D_FORTIFY_SOURCE=2)
  set(vok_hardening_CXXFLAGS -fstack-protector-strong -Wformat -Werror=format-security)
  set(vok_hardening_LDFLAGS -Wl,-z,relro -Wl,-z,now)
endif()
message(STATUS "Hardening: ${vok_hardening_CPPFLAGS} ${vok_hardening_CXXFLAGS} ${vok_hardening_LDFLAGS}")

foreach(flag IN LISTS vok_hardening_CPPFLAGS)
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:${flag}>")
endforeach()
add_compile_options(${vok_hardening_CXXFLAGS})
add_link_options(${vok_hardening_LDFLAGS})
