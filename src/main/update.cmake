# The update check and version parsing.
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)

add_library(app_version version.cpp)
target_link_libraries(app_version PUBLIC base PRIVATE quarrow_warnings)

add_library(app_update update_check.cpp)
if(QUARROW_TEST_HOOKS)
  # Lets the end-to-end runs set the manifest address and trusted authority (see the source).
  target_compile_definitions(app_update PRIVATE QUARROW_TEST_HOOKS)
endif()
target_link_libraries(app_update
  PUBLIC base shell_seam app_version app_config
  PRIVATE quarrow_warnings CURL::libcurl nlohmann_json::nlohmann_json fmt::fmt)

quarrow_test(update_test version_test.cpp update_check_test.cpp test_https_server.cpp)
target_link_libraries(update_test PRIVATE app_update nlohmann_json::nlohmann_json fmt::fmt
  OpenSSL::SSL OpenSSL::Crypto)
