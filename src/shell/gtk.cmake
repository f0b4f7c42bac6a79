# The GTK 3 + WebKitGTK 4.1 shell: window, page bridge, URI scheme of the embedded assets,
# plugins (dialog, opener, event, window), single instance, and its builder.
pkg_check_modules(GTK_SHELL REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 libsoup-3.0)

set(bridge_script_cpp ${CMAKE_CURRENT_BINARY_DIR}/bridge_script.cpp)
add_custom_command(
  OUTPUT ${bridge_script_cpp}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_CURRENT_SOURCE_DIR}/bridge.js
          -DOUTPUT=${bridge_script_cpp} -DSYMBOL=kBridgeScript -DHEADER=shell/bridge.h
          -P ${CMAKE_CURRENT_SOURCE_DIR}/embed_text.cmake
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bridge.js ${CMAKE_CURRENT_SOURCE_DIR}/embed_text.cmake
  COMMENT "Embedding the page bridge script")

# The parts without GTK: testable without a display.
add_library(shell_gtk_logic
  app_uri.cpp
  bridge_message.cpp
  single_instance.cpp)
target_link_libraries(shell_gtk_logic
  PUBLIC base shell_seam nlohmann_json::nlohmann_json
  PRIVATE quarrow_warnings fmt::fmt)

add_library(shell_gtk
  bridge.cpp
  ${bridge_script_cpp}
  builder.cpp
  core_plugins.cpp
  dialog.cpp
  gtk_app.cpp
  main_thread.cpp
  opener.cpp
  plugin.cpp
  single_instance_plugin.cpp
  test_hooks.cpp
  uri_scheme.cpp
  window.cpp)
if(QUARROW_TEST_HOOKS)
  target_compile_definitions(shell_gtk PRIVATE QUARROW_TEST_HOOKS)
endif()
target_link_libraries(shell_gtk
  PUBLIC shell_gtk_logic shell_seam shell_access shell_assets PkgConfig::GTK_SHELL
  PRIVATE quarrow_warnings fmt::fmt)

quarrow_test(shell_gtk_test
  app_uri_test.cpp
  bridge_message_test.cpp
  single_instance_test.cpp)
target_link_libraries(shell_gtk_test PRIVATE shell_gtk_logic fmt::fmt)

# Test tool of the program's tests under Xvfb (registered with the program): closes a window
# as a window manager's close button does.
pkg_check_modules(X11_TOOL REQUIRED IMPORTED_TARGET x11)
add_executable(x11_close_window x11_close_window.cpp)
target_link_libraries(x11_close_window PRIVATE quarrow_warnings PkgConfig::X11_TOOL)

# The page bridge in a real webview, with a test page of its own; needs a display, so it
# runs under xvfb-run (with_display.sh).
file(GLOB bridge_test_page_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bridge_test_page/*)
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/bridge_test_assets.cpp
  COMMAND embed_assets ${CMAKE_CURRENT_SOURCE_DIR}/bridge_test_page
          ${CMAKE_CURRENT_BINARY_DIR}/bridge_test_assets.cpp bridge_test_assets
  DEPENDS embed_assets ${bridge_test_page_files}
  COMMENT "Embedding the bridge test page"
  VERBATIM)
add_executable(shell_gtk_gui_test bridge_test.cpp ${CMAKE_CURRENT_BINARY_DIR}/bridge_test_assets.cpp)
target_link_libraries(shell_gtk_gui_test PRIVATE
  quarrow_warnings shell_gtk GTest::gtest GTest::gtest_main)
add_test(NAME shell_gtk_gui_test
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/with_display.sh $<TARGET_FILE:shell_gtk_gui_test>)
set_tests_properties(shell_gtk_gui_test PROPERTIES
  LABELS gui
  TIMEOUT 180
  ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0;UBSAN_OPTIONS=print_stacktrace=1:suppressions=${PROJECT_SOURCE_DIR}/src/shell/ubsan.supp")
