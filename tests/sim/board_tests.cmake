# Tests of the simulated board: the line model, the SCI, the timer, modes
# and the boot loader through the board library, and hc11sim itself over a
# pseudo-terminal, playing the PC.
set(board_tests_dir ${CMAKE_CURRENT_LIST_DIR})
add_executable(board_tests
  ${board_tests_dir}/board_line_test.cpp
  ${board_tests_dir}/board_test.cpp)
target_link_libraries(board_tests PRIVATE hc11board GTest::gtest_main project_warnings)
gtest_discover_tests(board_tests TEST_PREFIX "hc11board." DISCOVERY_TIMEOUT 30)
