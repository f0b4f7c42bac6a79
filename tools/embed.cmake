# The asset embedder, and quarrow_assets: the page compiled into the program.
pkg_check_modules(QUARROW_BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
find_package(OpenSSL REQUIRED)

add_executable(embed_assets embed_assets.cpp)
target_link_libraries(embed_assets PRIVATE
  quarrow_warnings base fmt::fmt PkgConfig::QUARROW_BROTLIENC OpenSSL::Crypto)

# The page's build (frontend/, added after this folder) names its output folder in
# QUARROW_DIST_DIR, builds it with the target frontend_dist and touches QUARROW_DIST_STAMP; so
# the table is defined once the whole tree is read. Without the page the test page stands in.
function(quarrow_define_embedded_assets)
  set(out ${PROJECT_BINARY_DIR}/tools/embedded_assets.cpp)
  if(QUARROW_DIST_DIR AND QUARROW_DIST_STAMP AND TARGET frontend_dist)
    set(dist ${QUARROW_DIST_DIR})
    # The stamp is touched after every build of the page; frontend_dist orders that build first.
    set(inputs ${QUARROW_DIST_STAMP} frontend_dist)
  else()
    set(dist ${PROJECT_SOURCE_DIR}/testdata/page_dist)
    file(GLOB_RECURSE inputs CONFIGURE_DEPENDS ${dist}/*)
    message(STATUS "quarrow_assets: no page build (frontend_dist); embedding ${dist}")
  endif()
  add_custom_command(
    OUTPUT ${out}
    COMMAND embed_assets ${dist} ${out}
    DEPENDS embed_assets ${inputs}
    COMMENT "Embedding the page from ${dist}"
    VERBATIM)
  add_library(quarrow_assets ${out})
  target_link_libraries(quarrow_assets PUBLIC shell_assets)
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL quarrow_define_embedded_assets)
