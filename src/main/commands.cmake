# The page's commands and the split job: job control, the command handler, existing outputs,
# progress texts, splitter_file and run_split_job.
add_library(app_commands
  command_args.cpp
  existing_outputs.cpp
  invoke_handler.cpp
  job_control.cpp
  progress_texts.cpp
  split_job.cpp
  splitter_file.cpp)
target_link_libraries(app_commands
  PUBLIC shell_seam splitter transcode base nlohmann_json::nlohmann_json
  PRIVATE quarrow_warnings fmt::fmt app_update)

quarrow_test(app_test
  command_args_test.cpp
  existing_outputs_test.cpp
  invoke_driver_test.cpp
  invoke_handler_test.cpp
  progress_texts_test.cpp
  split_job_test.cpp
  splitter_file_test.cpp
  test_folder.cpp)
target_link_libraries(app_test PRIVATE app_commands fmt::fmt)
# The driver tests run the command driver (tools/) as a process of its own.
add_dependencies(app_test invoke)
target_compile_definitions(app_test PRIVATE QUARROW_INVOKE_FILE="$<TARGET_FILE:invoke>")
