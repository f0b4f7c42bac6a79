# The seam between the commands and the shell: invocation, responder, managed state, runtime
# (standalone Asio thread pools), JSON texts, and the stand-in shell without display.
find_package(Threads REQUIRED)

add_library(shell_seam
  app.cpp
  invocation.cpp
  json_text.cpp
  responder.cpp
  runtime.cpp
  standin_shell.cpp)
target_include_directories(shell_seam PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(shell_seam PRIVATE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(shell_seam
  PUBLIC base nlohmann_json::nlohmann_json Threads::Threads
  PRIVATE quarrow_warnings fmt::fmt)

quarrow_test(shell_seam_test
  json_text_test.cpp
  responder_test.cpp
  runtime_test.cpp
  standin_shell_test.cpp)
target_link_libraries(shell_seam_test PRIVATE shell_seam)
