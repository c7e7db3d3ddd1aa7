# The desktop program's memory and start-up benchmark (bench/desk_memory): a bare one-view
# Qt WebEngine window to compare with, and the tool that prepares VostraDesk's program folder.
if(TARGET VostraDesk)
  find_package(Qt6 REQUIRED COMPONENTS WebEngineWidgets)
  add_executable(bare_webview ${CMAKE_CURRENT_LIST_DIR}/bare_webview.cpp)
  target_link_libraries(bare_webview PRIVATE Qt6::WebEngineWidgets)
  add_executable(desk_prepare ${CMAKE_CURRENT_LIST_DIR}/desk_prepare.cpp)
  target_link_libraries(desk_prepare PRIVATE vostra_host_core)
  set_target_properties(bare_webview desk_prepare PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endif()
