# Tests of the MC68HC11 core. Test programs are assembled at run time with
# binutils-m68hc1x (m68hc11-as, -ld, -objcopy, -objdump), which the test
# script installs.
find_program(HC11_AS m68hc11-as)
set(cpu_tests_dir ${CMAKE_CURRENT_LIST_DIR})
add_executable(cpu_tests
  ${cpu_tests_dir}/cpu_harness.cpp
  ${cpu_tests_dir}/cpu_instructions_test.cpp
  ${cpu_tests_dir}/cpu_interrupts_test.cpp
  ${cpu_tests_dir}/cpu_encoding_test.cpp)
target_link_libraries(cpu_tests PRIVATE hc11cpu GTest::gtest_main project_warnings)
target_compile_definitions(cpu_tests PRIVATE
  HC11_FORMS_SOURCE="${cpu_tests_dir}/cpu_all_forms.s")
if(HC11_AS)
  get_filename_component(hc11_tool_dir ${HC11_AS} DIRECTORY)
  target_compile_definitions(cpu_tests PRIVATE HC11_TOOL_DIR="${hc11_tool_dir}")
endif()
gtest_discover_tests(cpu_tests TEST_PREFIX "hc11cpu." DISCOVERY_TIMEOUT 30)
