# Benchmarks against the service simulator (fan-out and cancel of the plug-ins) and the page
# processing figures compared with BeautifulSoup; bench/run drives them.
if(TARGET vostra_simulator)
  add_executable(fanout_bench ${CMAKE_CURRENT_LIST_DIR}/fanout_bench.cpp)
  target_link_libraries(fanout_bench PRIVATE vostra_simulator ${CMAKE_DL_LIBS})
  set_target_properties(fanout_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endif()
add_executable(page_bench ${CMAKE_CURRENT_LIST_DIR}/page_bench.cpp)
target_link_libraries(page_bench PRIVATE vostra_runtime)
set_target_properties(page_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
