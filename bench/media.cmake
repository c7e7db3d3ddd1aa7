# Screen text recognition and speech, beside the tesseract command; bench/run drives it.
if(TARGET vostra_media)
  find_package(Qt6 REQUIRED COMPONENTS Gui)
  add_executable(media_bench ${CMAKE_CURRENT_LIST_DIR}/media_bench.cpp)
  target_link_libraries(media_bench PRIVATE vostra_media Qt6::Gui)
  set_target_properties(media_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endif()
