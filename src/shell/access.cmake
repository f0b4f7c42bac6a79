# The page's access tables and decision, and the embedded-asset table with its serving rule.
add_library(shell_access manifests.cpp access.cpp)
target_link_libraries(shell_access
  PUBLIC base nlohmann_json::nlohmann_json
  PRIVATE quarrow_warnings fmt::fmt)

quarrow_test(shell_access_test access_test.cpp)
target_link_libraries(shell_access_test PRIVATE shell_access shell_seam)

pkg_check_modules(QUARROW_BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
add_library(shell_assets assets.cpp)
target_link_libraries(shell_assets
  PUBLIC base
  PRIVATE quarrow_warnings PkgConfig::QUARROW_BROTLIDEC)

# The tests run against a small page folder of their own (embedded by the same tool as the
# program's page) and against the page compiled into the program.
set(QUARROW_PAGE_FIXTURE ${PROJECT_SOURCE_DIR}/testdata/page_dist)
file(GLOB_RECURSE page_fixture_files CONFIGURE_DEPENDS ${QUARROW_PAGE_FIXTURE}/*)
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/fixture_assets.cpp
  COMMAND embed_assets ${QUARROW_PAGE_FIXTURE} ${CMAKE_CURRENT_BINARY_DIR}/fixture_assets.cpp
          fixture_assets
  DEPENDS embed_assets ${page_fixture_files}
  COMMENT "Embedding the test page"
  VERBATIM)
find_package(OpenSSL REQUIRED)
quarrow_test(shell_assets_test assets_test.cpp ${CMAKE_CURRENT_BINARY_DIR}/fixture_assets.cpp)
target_compile_definitions(shell_assets_test PRIVATE
  QUARROW_PAGE_FIXTURE="${QUARROW_PAGE_FIXTURE}")
target_link_libraries(shell_assets_test PRIVATE shell_assets quarrow_assets OpenSSL::Crypto)
