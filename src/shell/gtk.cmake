# The GTK 3 + WebKitGTK 4.1 shell: window, page bridge, URI scheme of the embedded assets,
# plugins (dialog, opener, event, window), single instance, and its builder.
add_library(shell_gtk
  app_uri.cpp
  bridge_message.cpp
  single_instance.cpp)
target_link_libraries(shell_gtk
  PUBLIC base shell_seam nlohmann_json::nlohmann_json
  PRIVATE quarrow_warnings fmt::fmt)

quarrow_test(shell_gtk_test
  app_uri_test.cpp
  bridge_message_test.cpp
  single_instance_test.cpp)
target_link_libraries(shell_gtk_test PRIVATE shell_gtk fmt::fmt)
