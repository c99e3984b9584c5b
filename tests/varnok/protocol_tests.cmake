# Tests of the download protocols.
find_package(Threads REQUIRED)

# The S-record reader alone: pure code, no platform.
add_executable(protocol_srecord_test ${CMAKE_CURRENT_LIST_DIR}/protocol_srecord_test.cpp)
target_link_libraries(protocol_srecord_test PRIVATE varnok_srecord GTest::gtest_main project_warnings)
target_compile_definitions(protocol_srecord_test PRIVATE FIRMWARE_DIR="${CMAKE_SOURCE_DIR}/firmware")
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

# Hex helpers, the load image and the counter on a headless PC.
add_executable(protocol_convert_test ${CMAKE_CURRENT_LIST_DIR}/protocol_convert_test.cpp)
target_link_libraries(protocol_convert_test PRIVATE varnok_lib GTest::gtest_main project_warnings)
gtest_discover_tests(protocol_convert_test)

# The loads against a scripted target on a pseudo-terminal. A thread plays
# the target, so these run under ThreadSanitizer too.
add_library(protocol_target STATIC ${CMAKE_CURRENT_LIST_DIR}/protocol_target.cpp)
target_include_directories(protocol_target PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(protocol_target PUBLIC Threads::Threads PRIVATE project_warnings)
add_executable(protocol_load_test ${CMAKE_CURRENT_LIST_DIR}/protocol_load_test.cpp)
target_link_libraries(protocol_load_test PRIVATE varnok_lib pc_internal protocol_target GTest::gtest_main project_warnings)
gtest_discover_tests(protocol_load_test PROPERTIES LABELS "tsan" DISCOVERY_TIMEOUT 30)
