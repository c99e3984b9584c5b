# Tests of the download protocols.

# The S-record reader alone: pure code, no platform.
add_executable(protocol_srecord_test ${CMAKE_CURRENT_LIST_DIR}/protocol_srecord_test.cpp)
target_link_libraries(protocol_srecord_test PRIVATE varnok_srecord GTest::gtest_main project_warnings)
gtest_discover_tests(protocol_srecord_test)

# Fuzzing the reader (clang, -DVARNOK_FUZZ=ON); run it by hand, e.g.
#   build-fuzz/protocol_srecord_fuzz -max_total_time=60
if(VARNOK_FUZZ)
  # The reader is compiled in here so the fuzzer sees its branches.
  add_executable(protocol_srecord_fuzz ${CMAKE_CURRENT_LIST_DIR}/protocol_srecord_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/src/varnok/srecord.cpp)
  target_include_directories(protocol_srecord_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(protocol_srecord_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(protocol_srecord_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(protocol_srecord_fuzz PRIVATE project_warnings)
endif()
