# SPDX-License-Identifier: GPL-3.0-or-later
# The test programs: one per folder under tests/, its sources named. A folder's
# tests link the library they test (and what it uses), so a test of a layer or
# subsystem cannot lean on code above it.
add_library(vok_test_main STATIC ${CMAKE_SOURCE_DIR}/tests/support/TestMain.cpp)
target_include_directories(vok_test_main PUBLIC ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(vok_test_main PUBLIC Qt6::Widgets GTest::gtest PkgConfig::XCB)

# vok_test(folder UNDER library [NEEDS_VOKSETUP] [LOCK] [ENV ...] SOURCES ...)
#   NEEDS_VOKSETUP: the tests start the voksetup program (VOKSETUP_EXE)
#   LOCK: the tests own the Program Manager's bus name and run one at a time
function(vok_test folder)
  cmake_parse_arguments(arg "NEEDS_VOKSETUP;LOCK" "UNDER" "ENV;SOURCES" ${ARGN})
  string(REPLACE "/" "_" name "test_${folder}")
  list(TRANSFORM arg_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/tests/${folder}/)
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_UNDER} vok_test_main GTest::gmock Qt6::Test)
  target_compile_definitions(${name} PRIVATE VOK_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  if(arg_NEEDS_VOKSETUP)
    add_dependencies(${name} voksetup)
    target_compile_definitions(${name} PRIVATE VOKSETUP_EXE="$<TARGET_FILE:voksetup>")
  endif()
  set(lock "")
  if(arg_LOCK)
    set(lock RESOURCE_LOCK progman_bus_name)
  endif()
  if(NOT arg_ENV)
    set(arg_ENV "QT_QPA_PLATFORM=offscreen")
  endif()
  # Test names from the name generators only: no parameter bytes in them.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
    PROPERTIES ENVIRONMENT "${arg_ENV}" TIMEOUT 300 ${lock})
endfunction()

vok_test(platform/text UNDER vok_text SOURCES TextTest.cpp WildcardTest.cpp)
vok_test(platform/dos UNDER vok_dos
  SOURCES AttributesTest.cpp CopyAheadTest.cpp FilesTest.cpp FreeSpaceTest.cpp KnownFoldersTest.cpp ListingPrefetchTest.cpp
          ListingTest.cpp
          ImageDriveTest.cpp
          PermissionTest.cpp ResolutionTest.cpp TextFileTest.cpp WholeFilesTest.cpp)
vok_test(platform/forms UNDER vok_forms
  SOURCES ControlsTest.cpp RuntimeTest.cpp WindowActivationTest.cpp)
vok_test(log UNDER vok_log SOURCES ContractTest.cpp InstallLogTest.cpp)
vok_test(platform/answers UNDER vok_answers
  SOURCES AnswersTest.cpp DocsExamplesTest.cpp PersonAnswersTest.cpp ResponseFileTest.cpp)
vok_test(platform/unzip UNDER vok_unzip
  SOURCES InflateAheadTest.cpp MemberNamesTest.cpp UnzipControlTest.cpp)
vok_test(platform/dde UNDER vok_dde SOURCES SessionBusTest.cpp)
vok_test(platform/prefix UNDER vok_prefix SOURCES PrefixTest.cpp)
vok_test(platform/image UNDER vok_image
  SOURCES
    CueImageTest.cpp
    FatImageTest.cpp
    IsoFuzzReplayTest.cpp
    IsoImageTest.cpp)
# The image fuzz target's own checks, run over its seeds by the replay test.
target_sources(test_platform_image PRIVATE ${CMAKE_SOURCE_DIR}/tests/fuzz/FuzzImage.cpp)

vok_test(dialogs UNDER vok_dialogs SOURCES PathDlgTest.cpp PathValidationTest.cpp)
vok_test(media UNDER vok_media
  SOURCES ChassisFilesTest.cpp ChooseFilesTest.cpp ChosenMarkTest.cpp ExtractArchiveTest.cpp
          ScanMediaTest.cpp)
vok_test(copy UNDER vok_copy
  SOURCES CopyMediaPassFaultsTest.cpp CopyMediaPassTest.cpp DiskSpaceTest.cpp FileHelpersTest.cpp
          UpdateListsTest.cpp)
# The shell's tests drive it through the program groups of the install as well.
vok_test(shell UNDER vok_setup NEEDS_VOKSETUP LOCK
  SOURCES ProgramManagerTest.cpp SilentBusRunTest.cpp)
# The main window's screenshots show the notice as well: the install's library.
vok_test(setup UNDER vok_setup
  SOURCES MainWindowLookTest.cpp MainWindowScreenshotsTest.cpp MainWindowTest.cpp
          ProductCatalogueTest.cpp ProgressTest.cpp)
vok_test(install UNDER vok_setup
  SOURCES NoticeTest.cpp SettingsFilesTest.cpp SettingsFilesWholeTest.cpp StartupFactsTest.cpp)
vok_test(frontend UNDER vok_frontend SOURCES OptionsTest.cpp RecorderTest.cpp SessionPlatformTest.cpp)
vok_test(runs UNDER vok_frontend NEEDS_VOKSETUP LOCK
  SOURCES CdImageRunsTest.cpp DocExamplesTest.cpp FaultRunsTest.cpp ImageRunsTest.cpp
          InstallRunsTest.cpp OddMediaRunsTest.cpp
          OpenRecordRunTest.cpp OwnPrefixTest.cpp PrefixRunsTest.cpp ProgramTest.cpp)
# The real-display tests show their windows on X servers of their own.
vok_test(display UNDER vok_frontend NEEDS_VOKSETUP ENV "VOK_OWN_DISPLAY=openbox"
  SOURCES ChooseFilesAndNoticeTest.cpp ControlsOnDisplayTest.cpp DiskSetRunTest.cpp HarnessTest.cpp
          HighDpiTest.cpp MainWindowTest.cpp MessageBoxTest.cpp NoMediumTest.cpp PathDialogTest.cpp
          PointerPicture.cpp RecordedRunTest.cpp ScreenshotsTest.cpp UninstallOnDisplayTest.cpp
          UnpackPaintTest.cpp WindowButtonsTest.cpp WindowManagerTest.cpp)
# The pointer's picture as the display shows it (XFixes).
pkg_check_modules(XFIXES REQUIRED IMPORTED_TARGET x11 xfixes)
target_link_libraries(test_display PRIVATE PkgConfig::XFIXES PkgConfig::LIBZIP)
# VokProgMan's window beside the installer's notice.
add_dependencies(test_display vokprogman)
target_compile_definitions(test_display PRIVATE VOKPROGMAN_EXE="$<TARGET_FILE:vokprogman>")
# The same tier once more under metacity, which honours the windows' hints
# (openbox draws its buttons whatever they say); the tests' names end in
# ".metacity".
gtest_discover_tests(test_display DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES TEST_SUFFIX .metacity
  PROPERTIES ENVIRONMENT "VOK_OWN_DISPLAY=metacity" LABELS metacity TIMEOUT 300)
# VokProgMan's tests: progman/CMakeLists.txt links its library into them.
vok_test(progman UNDER vok_dde LOCK
  SOURCES ActivationTest.cpp CommandsTest.cpp DosLaunchTest.cpp MenuReadersTest.cpp
          KillSweepTest.cpp PrefixGroupsTest.cpp ServiceTest.cpp StoreAndMenuTest.cpp)
# The manifests, and whole installs taken away again: each run on a session
# bus of its own, where VokProgMan is started by activation.
vok_test(uninstall UNDER vok_uninstall NEEDS_VOKSETUP
  SOURCES BoundsRunsTest.cpp ManifestReadTest.cpp ManifestRecordTest.cpp ManifestTest.cpp
          UninstallKillSweepTest.cpp UninstallRunsTest.cpp)
add_dependencies(test_uninstall vokprogman vok_killat)
target_compile_definitions(test_uninstall PRIVATE VOKPROGMAN_EXE="$<TARGET_FILE:vokprogman>"
                                                  KILLAT_LIBRARY="$<TARGET_FILE:vok_killat>")

# The Wayland tiers: sway and mutter headless, each started by the tier
# itself; keys through one long-lived virtual keyboard of the suite's own
# (zwp_virtual_keyboard_v1 with a full xkb keymap).
enable_language(C)
pkg_check_modules(WAYLAND_KEYS REQUIRED IMPORTED_TARGET wayland-client xkbcommon)
find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)
set(input_generated ${CMAKE_BINARY_DIR}/tests/wayland/generated)
set(input_sources ${CMAKE_SOURCE_DIR}/tests/wayland/VirtualKeyboard.cpp)
foreach(protocol virtual-keyboard-unstable-v1 wlr-virtual-pointer-unstable-v1)
  set(xml ${CMAKE_SOURCE_DIR}/tests/wayland/${protocol}.xml)
  add_custom_command(
    OUTPUT ${input_generated}/${protocol}-client-protocol.h ${input_generated}/${protocol}-protocol.c
    COMMAND ${CMAKE_COMMAND} -E make_directory ${input_generated}
    COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${input_generated}/${protocol}-client-protocol.h
    COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${input_generated}/${protocol}-protocol.c
    DEPENDS ${xml})
  list(APPEND input_sources ${input_generated}/${protocol}-protocol.c
                            ${input_generated}/${protocol}-client-protocol.h)
endforeach()
add_executable(vok_virtual_keyboard ${input_sources})
target_include_directories(vok_virtual_keyboard PRIVATE ${input_generated})
target_link_libraries(vok_virtual_keyboard PRIVATE PkgConfig::WAYLAND_KEYS)
vok_test(wayland UNDER vok_frontend NEEDS_VOKSETUP SOURCES WaylandTierTest.cpp)
add_dependencies(test_wayland vokprogman vok_virtual_keyboard)
target_compile_definitions(test_wayland PRIVATE
  VOKPROGMAN_EXE="$<TARGET_FILE:vokprogman>"
  VIRTUAL_KEYBOARD_EXE="$<TARGET_FILE:vok_virtual_keyboard>")
# mutter's keys go by keysym: their names through xkbcommon.
target_link_libraries(test_wayland PRIVATE PkgConfig::WAYLAND_KEYS Qt6::DBus)

# Every source file carries the licence's SPDX line.
add_test(NAME licence_headers
         COMMAND ${CMAKE_SOURCE_DIR}/tests/package/licence-headers.sh ${CMAKE_SOURCE_DIR})
