# Helpers shared by every folder's CMakeLists.txt.

# Every test executable marked TSAN is built by this target; `make test` builds it in a
# ThreadSanitizer tree and runs the tests labelled "tsan" there.
if(NOT TARGET tsan_tests)
  add_custom_target(tsan_tests)
endif()
# Every test executable but those of the end-to-end cases, which need the program: what the
# AddressSanitizer pass of `make test` runs.
if(NOT TARGET tests_but_e2e)
  add_custom_target(tests_but_e2e)
endif()

# The test services (tests/services/): a private two-monitor X server, the same with a window
# manager and panels, and a dummy JACK server, started by the CTest fixtures "display",
# "desktop" and "audio". Their display number and
# server name are fixed per build tree (taken from its path), so that several build trees
# can run their suites at once; a test that names a fixture gets them in its environment.
string(MD5 kyr_build_tree_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${kyr_build_tree_hash}" 0 4 kyr_display_hash)
math(EXPR kyr_display_number "0x${kyr_display_hash} % 5000 + 100")
string(SUBSTRING "${kyr_build_tree_hash}" 0 8 kyr_server_hash)
set(HALCYRA_TEST_DISPLAY ${kyr_display_number} CACHE STRING
    "Display number of the tests' private X server")
math(EXPR kyr_desktop_number "${kyr_display_number} + 5000")
set(HALCYRA_TEST_DESKTOP_DISPLAY ${kyr_desktop_number} CACHE STRING
    "Display number of the tests' private desktop (X server, window manager, panels)")
set(HALCYRA_TEST_JACK_SERVER "halcyra-test-${kyr_server_hash}" CACHE STRING
    "Server name of the tests' private JACK server")
set(HALCYRA_SERVICES_DIR ${CMAKE_BINARY_DIR}/services)

# The environment every test of a sanitizer build runs in (tests registered without
# kyr_add_test append it themselves). Under ASan every test reads the one suppressions file
# for third-party leaks, and undefined behaviour fails the test instead of scrolling by in
# its output. ASan is kept from following __tls_get_addr: its record of the thread-local blocks of
# loaded libraries (the GL driver's) guesses a block's bounds from the bytes before it, and
# when those are the allocator's own header the exit's leak check scans a made-up range and
# crashes ("Tracer caught signal 11"). The blocks are heap blocks that each thread's TLS
# vector points to, so the check still finds what they hold.
set(KYR_SANITIZER_ENVIRONMENT "")
if(HALCYRA_SANITIZE STREQUAL "address")
  set(KYR_SANITIZER_ENVIRONMENT
      "ASAN_OPTIONS=intercept_tls_get_addr=0"
      "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/services/lsan.supp:print_suppressions=0"
      "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()

# kyr_test_services(test FIXTURES fixture... [ENVIRONMENT VAR=value...])
# Gives a registered test the test services it names and their environment: "display" the
# private X server (DISPLAY and XAUTHORITY set), "desktop" another one with a window manager
# and panels (the same variables, naming it), "audio" the private JACK server
# (JACK_DEFAULT_SERVER set). A test without "display" sees no display at all. Sanitizer builds
# add their environment.
function(kyr_test_services name)
  cmake_parse_arguments(S "" "" "FIXTURES;ENVIRONMENT" ${ARGN})
  if(S_FIXTURES)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${S_FIXTURES}")
  endif()
  # Tests on the private X server share its pointer, keyboard focus and screen contents:
  # they run one at a time.
  if("display" IN_LIST S_FIXTURES)
    set_property(TEST ${name} APPEND PROPERTY RESOURCE_LOCK halcyra_display)
  endif()
  if("desktop" IN_LIST S_FIXTURES)
    set_property(TEST ${name} APPEND PROPERTY RESOURCE_LOCK halcyra_desktop)
  endif()
  # Tests on the private JACK server play to its one pair of playback ports and listen to
  # what reaches them: another test's sound there would be heard too. One at a time.
  if("audio" IN_LIST S_FIXTURES)
    set_property(TEST ${name} APPEND PROPERTY RESOURCE_LOCK halcyra_audio)
  endif()
  # Never the developer's own display: tests see the private X server or none.
  set(display_unset "WAYLAND_DISPLAY=unset:")
  if("display" IN_LIST S_FIXTURES)
    list(APPEND S_ENVIRONMENT "DISPLAY=:${HALCYRA_TEST_DISPLAY}"
         "XAUTHORITY=${HALCYRA_SERVICES_DIR}/display/Xauthority")
  elseif("desktop" IN_LIST S_FIXTURES)
    list(APPEND S_ENVIRONMENT "DISPLAY=:${HALCYRA_TEST_DESKTOP_DISPLAY}"
         "XAUTHORITY=${HALCYRA_SERVICES_DIR}/desktop/Xauthority")
  else()
    list(APPEND display_unset "DISPLAY=unset:")
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT_MODIFICATION "${display_unset}")
  if("audio" IN_LIST S_FIXTURES)
    list(APPEND S_ENVIRONMENT "JACK_DEFAULT_SERVER=${HALCYRA_TEST_JACK_SERVER}")
  endif()
  list(APPEND S_ENVIRONMENT ${KYR_SANITIZER_ENVIRONMENT})
  if(S_ENVIRONMENT)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${S_ENVIRONMENT}")
  endif()
endfunction()

# kyr_add_test(NAME name SOURCES a.cc b.cc LIBS lib... LABELS unit|gl|display|audio|e2e
#              [TSAN] [FIXTURES fixture...] [TIMEOUT seconds] [ENVIRONMENT VAR=value...]
#              [DESKTOP])
# One GoogleTest executable registered as one CTest test with its labels, the services its
# fixtures name (kyr_test_services) and their environment. TSAN marks tests of concurrent
# code, which also run under ThreadSanitizer. DESKTOP registers it a second time, as
# name_desktop, on the desktop (window manager and panels) in place of the bare display.
function(kyr_add_test)
  cmake_parse_arguments(T "TSAN;DESKTOP" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;FIXTURES;ENVIRONMENT" ${ARGN})
  if(T_TSAN)
    list(APPEND T_LABELS tsan)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  kyr_link_code(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_precompile_headers(${T_NAME} REUSE_FROM kyr_test_pch)
  target_compile_options(${T_NAME} PRIVATE ${KYR_TEST_COMPILE_OPTIONS})
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_color=no)
  if(T_TSAN)
    add_dependencies(tsan_tests ${T_NAME})
  endif()
  if(NOT "e2e" IN_LIST T_LABELS)
    add_dependencies(tests_but_e2e ${T_NAME})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
  kyr_test_services(${T_NAME} FIXTURES ${T_FIXTURES} ENVIRONMENT ${T_ENVIRONMENT})
  if(T_DESKTOP)
    add_test(NAME ${T_NAME}_desktop COMMAND ${T_NAME} --gtest_color=no)
    set_tests_properties(${T_NAME}_desktop PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
    list(TRANSFORM T_FIXTURES REPLACE "^display$" "desktop")
    kyr_test_services(${T_NAME}_desktop FIXTURES ${T_FIXTURES} ENVIRONMENT ${T_ENVIRONMENT})
  endif()
endfunction()

# halcyra_code: the program's own libraries (kyr_add_library) linked once, as one shared library
# (libhalcyra.so, so that its log lines carry the program's name), which the tests and their
# helpers link in their place (kyr_link_code). Some 170 test executables each linking their own
# copy of the code made linking most of a build's work and most of a sanitizer tree's size.
# The program and the benchmarks keep the static libraries. Every object is loaded in a test
# now, so whatever registers itself at load is registered in every test; a test that stands
# in for a program function with its own (a fake) exports it, and the library's calls reach
# the fake. The fuzz tree (HALCYRA_FUZZ) keeps the static libraries: it builds only the
# libFuzzer programs, which link them directly as self-contained programs, so a shared library
# there would serve nothing.
if(HALCYRA_FUZZ)
  set(KYR_SHARED_CODE OFF)
else()
  set(KYR_SHARED_CODE ON)
endif()
if(KYR_SHARED_CODE AND NOT TARGET halcyra_code)
  add_library(halcyra_code SHARED)
  set_target_properties(halcyra_code PROPERTIES OUTPUT_NAME halcyra)
  # The static libraries are thin archives: they name their objects rather than copy them,
  # so that a build tree holds each object once (halcyra_code waits for them to be made).
  foreach(language C CXX)
    set(CMAKE_${language}_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
    set(CMAKE_${language}_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
  endforeach()
endif()

# Precompiled headers. Most of a source file's compile time went to parsing the standard
# headers (and, in a test, GoogleTest's) again: they are parsed once per build tree, into one
# precompiled header for the program's code and one for the tests, which every library and
# test reuses. A file whose flags differ from its header's owner (GCC checks the macros the
# headers look at, and -fpic against -fpie) is compiled without it, as before.
if(NOT TARGET kyr_code_pch)
  set(kyr_pch_anchor ${CMAKE_BINARY_DIR}/kyr_pch_anchor.cc)
  file(CONFIGURE OUTPUT ${kyr_pch_anchor} CONTENT "// The precompiled headers' owners compile only them.\n")
  set(KYR_CODE_PRECOMPILED_HEADERS
    <algorithm> <array> <atomic> <bit> <chrono> <climits> <cmath> <cstddef> <cstdint> <cstdio>
    <cstdlib> <cstring> <ctime> <functional> <limits> <map> <memory> <mutex> <numbers>
    <stdexcept> <string> <string_view> <system_error> <tuple> <unordered_map> <utility> <vector>)
  add_library(kyr_code_pch STATIC EXCLUDE_FROM_ALL ${kyr_pch_anchor})
  target_precompile_headers(kyr_code_pch PRIVATE ${KYR_CODE_PRECOMPILED_HEADERS})
  # A test executable is compiled -fpie, and sees GoogleTest's settings.
  add_executable(kyr_test_pch EXCLUDE_FROM_ALL ${kyr_pch_anchor})
  target_precompile_headers(kyr_test_pch PRIVATE ${KYR_CODE_PRECOMPILED_HEADERS}
    <condition_variable> <gtest/gtest.h> <thread>)
  target_link_libraries(kyr_test_pch PRIVATE GTest::gtest GTest::gtest_main Threads::Threads)
  # A test's own code needs no more than light optimisation; it compiles in half the time.
  # The program's code it tests keeps the build's.
  if(NOT HALCYRA_SANITIZE AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$")
    set(KYR_TEST_COMPILE_OPTIONS -O1)
    target_compile_options(kyr_test_pch PRIVATE ${KYR_TEST_COMPILE_OPTIONS})
  endif()
endif()

# kyr_add_library(name SOURCES ... LIBS ...): a static library of the program's own code
# (an interface library while a folder has no sources yet), whose objects also go into
# halcyra_code.
function(kyr_add_library name)
  cmake_parse_arguments(L "" "" "SOURCES;LIBS" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY KYR_CODE_LIBRARIES ${name})
  if(L_SOURCES)
    add_library(${name} STATIC ${L_SOURCES})
    target_link_libraries(${name} PUBLIC ${L_LIBS})
    target_precompile_headers(${name} REUSE_FROM kyr_code_pch)
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${L_LIBS})
  endif()
  if(NOT KYR_SHARED_CODE)
    return()
  endif()
  if(L_SOURCES)
    target_sources(halcyra_code PRIVATE $<TARGET_OBJECTS:${name}>)
  endif()
  # halcyra_code's users get the library's headers and the outside libraries it names (the
  # program's own are named kyr_...), here, where they are known.
  target_include_directories(halcyra_code PUBLIC
    $<TARGET_PROPERTY:${name},INTERFACE_INCLUDE_DIRECTORIES>)
  foreach(library IN LISTS L_LIBS)
    if(NOT library MATCHES "^kyr_|^\\$<TARGET_NAME_IF_EXISTS:kyr_")
      target_link_libraries(halcyra_code PUBLIC ${library})
    endif()
  endforeach()
endfunction()

# kyr_link_code(target PUBLIC|PRIVATE library...): links the libraries, with the program's own
# (kyr_add_library, also when asked for whole: $<LINK_LIBRARY:WHOLE_ARCHIVE,kyr_...>) taken
# from halcyra_code where there is one.
function(kyr_link_code target scope)
  get_property(code GLOBAL PROPERTY KYR_CODE_LIBRARIES)
  set(libraries "")
  foreach(library IN LISTS ARGN)
    if(KYR_SHARED_CODE)
      if(library MATCHES "^\\$<LINK_LIBRARY:WHOLE_ARCHIVE,([a-z_]+)>$" AND CMAKE_MATCH_1 IN_LIST code)
        set(library ${CMAKE_MATCH_1})
      endif()
      if(library IN_LIST code)
        set(library halcyra_code)
      endif()
    endif()
    list(APPEND libraries ${library})
  endforeach()
  list(REMOVE_DUPLICATES libraries)
  target_link_libraries(${target} ${scope} ${libraries})
endfunction()
