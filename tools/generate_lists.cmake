# The generic list's instantiations, generated at build time from tools/list_types.txt by
# tools/generate_lists.py into <build>/generated/type/list/.
#
#   kyr_generate_lists(<sources-variable> <include-dir-variable>)
#
# sets the first variable to the generated sources and headers (to be added to a target) and
# the second to the include folder that makes "type/list/KyrList_KyrText.h" resolve.

find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(kyr_generate_lists sources_var include_var)
  set(table ${CMAKE_SOURCE_DIR}/tools/list_types.txt)
  set(generator ${CMAKE_SOURCE_DIR}/tools/generate_lists.py)
  set(generator_module ${CMAKE_SOURCE_DIR}/tools/generated_files.py)
  set(out ${CMAKE_BINARY_DIR}/generated)
  # A changed table, or an element type's header that appears, runs CMake again.
  file(GLOB type_headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/type/*.h)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table} ${generator} ${generator_module})
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${generator} ${table} ${CMAKE_SOURCE_DIR} ${out} --list
    OUTPUT_VARIABLE list_sources ERROR_VARIABLE waiting
    RESULT_VARIABLE result OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "tools/generate_lists.py: ${waiting}")
  endif()
  if(waiting)
    message(STATUS "Generic lists not instantiated yet:\n${waiting}")
  endif()
  set(headers ${out}/type/list/KyrListTypes.h ${out}/type/list/KyrLists.h)
  foreach(source IN LISTS list_sources)
    string(REGEX REPLACE "\\.cc$" ".h" header ${source})
    list(APPEND headers ${header})
  endforeach()
  add_custom_command(
    OUTPUT ${list_sources} ${headers}
    COMMAND ${Python3_EXECUTABLE} ${generator} ${table} ${CMAKE_SOURCE_DIR} ${out}
    DEPENDS ${table} ${generator} ${generator_module}
    COMMENT "Generating the generic list instantiations"
    VERBATIM)
  set(${sources_var} ${list_sources} ${headers} PARENT_SCOPE)
  set(${include_var} ${out} PARENT_SCOPE)
endfunction()
