# Helpers shared by every folder's CMakeLists.txt.

# Every test executable marked TSAN is built by this target; `make test` builds it in a
# ThreadSanitizer tree and runs the tests labelled "tsan" there.
if(NOT TARGET tsan_tests)
  add_custom_target(tsan_tests)
endif()

# kyr_add_test(NAME name SOURCES a.cc b.cc LIBS lib... LABELS unit|gl|display|audio|e2e
#              [TSAN] [FIXTURES fixture...] [TIMEOUT seconds] [ENVIRONMENT VAR=value...])
# One GoogleTest executable registered as one CTest test with its labels. Tests that need
# the virtual display or the audio server name the fixture that starts it. TSAN marks
# tests of concurrent code, which also run under ThreadSanitizer.
function(kyr_add_test)
  cmake_parse_arguments(T "TSAN" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;FIXTURES;ENVIRONMENT" ${ARGN})
  if(T_TSAN)
    list(APPEND T_LABELS tsan)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_color=no)
  if(T_TSAN)
    add_dependencies(tsan_tests ${T_NAME})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
  if(T_FIXTURES)
    set_tests_properties(${T_NAME} PROPERTIES FIXTURES_REQUIRED "${T_FIXTURES}")
  endif()
  if(T_ENVIRONMENT)
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
endfunction()

# kyr_add_library(name SOURCES ... LIBS ...): a static library of the program's own code
# (an interface library while a folder has no sources yet).
function(kyr_add_library name)
  cmake_parse_arguments(L "" "" "SOURCES;LIBS" ${ARGN})
  if(L_SOURCES)
    add_library(${name} STATIC ${L_SOURCES})
    target_link_libraries(${name} PUBLIC ${L_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${L_LIBS})
  endif()
endfunction()
