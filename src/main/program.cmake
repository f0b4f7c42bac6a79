# The executable build/quarrow: start-up only; the shell, the commands and the context come
# from their libraries. Its tests under Xvfb are registered beside the shell's sources.
add_executable(quarrow main.cpp)
set_target_properties(quarrow PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_link_libraries(quarrow PRIVATE
  quarrow_warnings shell_gtk app_commands app_context quarrow_assets fmt::fmt)
# shell_seam and shell_access both define shell::command_not_found (the same text) until one
# of them drops it; the linker keeps the first.
target_link_options(quarrow PRIVATE -Wl,--allow-multiple-definition)
