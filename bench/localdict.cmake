# The local dictionaries on XMLittre beside sdcv; bench/run drives it.
if(TARGET vostra_localdict)
  add_executable(localdict_bench ${CMAKE_CURRENT_LIST_DIR}/localdict_bench.cpp)
  target_link_libraries(localdict_bench PRIVATE vostra_localdict)
  set_target_properties(localdict_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endif()

# A 100 MB MDict dictionary made at bench time beside StarDict on the same articles.
if(TARGET vostra_localdict)
  add_executable(mdict_bench ${CMAKE_CURRENT_LIST_DIR}/mdict_bench.cpp)
  target_include_directories(mdict_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(mdict_bench PRIVATE vostra_localdict)
  set_target_properties(mdict_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endif()
