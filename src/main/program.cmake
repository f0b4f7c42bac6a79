# The executable quarrow: start-up only; the shell, the commands and the context come from
# their libraries.
add_executable(quarrow main.cpp)
set_target_properties(quarrow PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_link_libraries(quarrow PRIVATE
  quarrow_warnings app_config shell_gtk app_commands app_context quarrow_assets fmt::fmt)

# The program that scripts/run.sh builds carries no test switch (configured and partly
# compiled in a tree of the test's own).
add_test(NAME gui_release_tree
  COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/release_tree_test.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(gui_release_tree PROPERTIES LABELS gui TIMEOUT 300)

# The real program under Xvfb (src/shell/gui_test.sh): one test per case. Each case gives its
# starts an instance name of their own, which only the test build honours, so the cases run
# side by side and beside the user's own window. Screenshots land in this folder.
if(NOT QUARROW_TEST_HOOKS)
  return()
endif()
set(gui_cases window renders second-start close killed beside squatted no-display)
foreach(gui_case IN LISTS gui_cases)
  add_test(NAME gui_${gui_case}
    COMMAND bash ${PROJECT_SOURCE_DIR}/src/shell/gui_test.sh $<TARGET_FILE:quarrow>
            $<TARGET_FILE:x11_close_window> ${CMAKE_CURRENT_BINARY_DIR} ${gui_case})
  set_tests_properties(gui_${gui_case} PROPERTIES
    LABELS gui
    TIMEOUT 180
    # WebKit and GTK keep caches for the process's life, which LeakSanitizer would report.
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0;UBSAN_OPTIONS=print_stacktrace=1:suppressions=${PROJECT_SOURCE_DIR}/src/shell/ubsan.supp")
endforeach()
