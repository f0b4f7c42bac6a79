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
  uri_scheme.cpp
  window.cpp)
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
