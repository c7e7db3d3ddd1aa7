# The local dictionaries on XMLittre beside sdcv; bench/run drives it.
if(TARGET vostra_localdict)
  add_executable(localdict_bench ${CMAKE_CURRENT_LIST_DIR}/localdict_bench.cpp)
  target_link_libraries(localdict_bench PRIVATE vostra_localdict)
  set_target_properties(localdict_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endif()
