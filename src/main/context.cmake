# The application context (configuration, window icon, access, assets)
# and the executable's Windows resources.

# The icon group's image, compiled in for the window icon; a changed icon reconfigures.
set(quarrow_icon_file ${PROJECT_SOURCE_DIR}/icons/16x16.ico)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${quarrow_icon_file})
file(READ ${quarrow_icon_file} quarrow_icon_hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," quarrow_icon_bytes "${quarrow_icon_hex}")
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/default_icon_file.cpp @ONLY CONTENT [[
// Generated from icons/16x16.ico by src/main/context.cmake; do not edit.
#include "main/window_icon.h"

namespace app {
namespace {
constexpr std::uint8_t kIconFile[] = {@quarrow_icon_bytes@};
}  // namespace

std::span<const std::uint8_t> default_icon_file() { return kIconFile; }
}  // namespace app
]])

add_library(app_context app_context.cpp window_icon.cpp
  ${CMAKE_CURRENT_BINARY_DIR}/default_icon_file.cpp)
target_link_libraries(app_context
  PUBLIC base shell_access shell_assets
  PRIVATE quarrow_warnings app_config app_version fmt::fmt)

# The Windows resources, compiled with MinGW's windres so the tests can read them back. The
# host's C preprocessor stands in for MinGW's compiler, which windres would call by default.
find_program(QUARROW_WINDRES x86_64-w64-mingw32-windres REQUIRED)
find_program(QUARROW_CPP cpp REQUIRED)
set(quarrow_rc_dir ${CMAKE_CURRENT_SOURCE_DIR}/resources)
set(quarrow_res ${CMAKE_CURRENT_BINARY_DIR}/quarrow.res)
add_custom_command(
  OUTPUT ${quarrow_res}
  COMMAND ${QUARROW_WINDRES} --preprocessor=${QUARROW_CPP} --preprocessor-arg=-DRC_INVOKED
          --include-dir ${quarrow_rc_dir} --include-dir ${PROJECT_SOURCE_DIR}/icons
          --input ${quarrow_rc_dir}/quarrow.rc --output ${quarrow_res} --output-format res
  DEPENDS ${quarrow_rc_dir}/quarrow.rc ${quarrow_rc_dir}/quarrow.manifest ${quarrow_icon_file}
  COMMENT "Compiling the Windows resources"
  VERBATIM)
add_custom_target(quarrow_windows_resources DEPENDS ${quarrow_res})

quarrow_test(context_test app_context_test.cpp window_icon_test.cpp resources/resources_test.cpp)
add_dependencies(context_test quarrow_windows_resources)
target_compile_definitions(context_test PRIVATE
  QUARROW_RES_FILE="${quarrow_res}"
  QUARROW_ICON_FILE="${quarrow_icon_file}"
  QUARROW_MANIFEST_FILE="${quarrow_rc_dir}/quarrow.manifest")
target_link_libraries(context_test PRIVATE app_context)
