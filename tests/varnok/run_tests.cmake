# Tests of the program flow: command line, usage exits, keys, credits, help.
add_executable(run_tests
  ${CMAKE_CURRENT_LIST_DIR}/run_arguments_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/run_credits_test.cpp
)
target_link_libraries(run_tests PRIVATE varnok_lib GTest::gtest_main project_warnings)
gtest_discover_tests(run_tests)
if(TARGET varnok)
  # The credits test reads the program file itself.
  target_compile_definitions(run_tests PRIVATE VARNOK_PROGRAM="$<TARGET_FILE:varnok>")
  add_dependencies(run_tests varnok)
endif()
