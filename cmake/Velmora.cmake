# Small declarative helpers so each folder's CMakeLists.txt reads as a list of what is there.

# A module or stand-in library: a real shared library loaded by name, exporting only its extern "C" entries.
# velmora_library(Name SOURCES ... [LIBS ...])
function(velmora_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    PREFIX "lib")
  target_link_libraries(${name} PRIVATE velmora_foundation velmora_platform ${ARG_LIBS})
  target_compile_definitions(${name} PRIVATE VELMORA_LIBRARY_NAME="${name}")
endfunction()

# A test executable registered with CTest. Tests run headless.
# velmora_test(Name SOURCES ... [LIBS ...])
function(velmora_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE velmora_testsupport Qt6::Test ${ARG_LIBS})
  # Exported like the main program's, so libraries loaded by a test find the host exports of velmora_fakehost.
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests ENABLE_EXPORTS ON)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VELMORA_LIBDIR=${VELMORA_OUT}"
    TIMEOUT 600)
endfunction()
