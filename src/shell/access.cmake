# The page's access tables and decision, and the embedded-asset table with its serving rule.
add_library(shell_access manifests.cpp access.cpp)
target_link_libraries(shell_access
  PUBLIC base nlohmann_json::nlohmann_json
  PRIVATE quarrow_warnings fmt::fmt)

quarrow_test(shell_access_test access_test.cpp)
target_link_libraries(shell_access_test PRIVATE shell_access)
