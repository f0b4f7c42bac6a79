# The command driver: one page call through the real command handler on the stand-in shell.
if(TARGET app_commands)
  add_executable(invoke invoke.cpp)
  target_link_libraries(invoke PRIVATE app_commands base shell_seam nlohmann_json::nlohmann_json
    quarrow_warnings)
  set_target_properties(invoke PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
endif()
