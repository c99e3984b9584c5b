# The two loads through a pseudo-terminal against a paced echo target.
if(TARGET varnok_lib)
  find_package(Threads REQUIRED)
  add_executable(load_bench ${CMAKE_CURRENT_LIST_DIR}/load_bench.cpp
    ${CMAKE_SOURCE_DIR}/tests/varnok/protocol_target.cpp)
  target_include_directories(load_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/varnok)
  target_compile_definitions(load_bench PRIVATE FIRMWARE_DIR="${CMAKE_SOURCE_DIR}/firmware")
  target_link_libraries(load_bench PRIVATE varnok_lib Threads::Threads project_warnings)
endif()
