# Tests of the simulated board: the line model, the SCI, the timer, modes
# and the boot loader through the board library, and hc11sim itself over a
# pseudo-terminal, playing the PC.
set(board_tests_dir ${CMAKE_CURRENT_LIST_DIR})
add_executable(board_tests
  ${board_tests_dir}/board_line_test.cpp
  ${board_tests_dir}/board_test.cpp
  ${board_tests_dir}/board_trace_test.cpp)
target_link_libraries(board_tests PRIVATE hc11board GTest::gtest_main project_warnings)
gtest_discover_tests(board_tests TEST_PREFIX "hc11board." DISCOVERY_TIMEOUT 30)

add_executable(board_pty_tests ${board_tests_dir}/board_pty_test.cpp)
target_link_libraries(board_pty_tests PRIVATE GTest::gtest_main project_warnings)
target_compile_definitions(board_pty_tests PRIVATE HC11SIM_PATH="$<TARGET_FILE:hc11sim>")
add_dependencies(board_pty_tests hc11sim)
gtest_discover_tests(board_pty_tests TEST_PREFIX "hc11sim." DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 120)
