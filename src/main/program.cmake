# The executable build/quarrow: start-up only; the shell, the commands and the context come
# from their libraries.
add_executable(quarrow main.cpp)
set_target_properties(quarrow PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_link_libraries(quarrow PRIVATE
  quarrow_warnings app_config shell_gtk app_commands app_context quarrow_assets fmt::fmt)

# The real program under Xvfb (src/shell/gui_test.sh): one test per case, one at a time,
# since all of them claim the same single-instance name. Screenshots land in this folder.
set(gui_cases window renders second-start close killed no-display)
foreach(gui_case IN LISTS gui_cases)
  add_test(NAME gui_${gui_case}
    COMMAND bash ${PROJECT_SOURCE_DIR}/src/shell/gui_test.sh $<TARGET_FILE:quarrow>
            $<TARGET_FILE:x11_close_window> ${CMAKE_CURRENT_BINARY_DIR} ${gui_case})
  set_tests_properties(gui_${gui_case} PROPERTIES
    LABELS gui
    RESOURCE_LOCK quarrow_single_instance
    TIMEOUT 180
    # WebKit and GTK keep caches for the process's life, which LeakSanitizer would report.
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0;UBSAN_OPTIONS=print_stacktrace=1:suppressions=${PROJECT_SOURCE_DIR}/src/shell/ubsan.supp")
endforeach()
