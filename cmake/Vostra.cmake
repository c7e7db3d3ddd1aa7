# Helpers shared by the plug-ins and the tests.

# vostra_add_plugin(<name> SOURCES ...): a plug-in library lib<name>.so in the program folder that
# exports exactly the six functions of the plug-in interface.
function(vostra_add_plugin name)
  cmake_parse_arguments(P "" "OUTPUT_DIR" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${P_SOURCES})
  target_link_libraries(${name} PRIVATE vostra_runtime ${P_LIBS})
  set(outdir ${VOSTRA_APP_DIR})
  if(P_OUTPUT_DIR)
    set(outdir ${P_OUTPUT_DIR})
  endif()
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${outdir})
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${CMAKE_SOURCE_DIR}/plugin-runtime/exports.map -Wl,--no-undefined
    -Wl,-Bsymbolic)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/plugin-runtime/exports.map)
endfunction()

# vostra_add_test(<name> SOURCES ... LIBS ... [LABELS ...]): one GoogleTest executable, its cases
# registered with CTest.
# Nothing without GoogleTest (VOSTRA_TESTS off).
function(vostra_add_test name)
  if(NOT VOSTRA_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    VOSTRA_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VOSTRA_APP_DIR="${VOSTRA_APP_DIR}"
    VOSTRA_BINARY_DIR="${CMAKE_BINARY_DIR}")
  include(GoogleTest)
  gtest_discover_tests(${name} PROPERTIES LABELS "${T_LABELS}" DISCOVERY_TIMEOUT 60)
endfunction()
