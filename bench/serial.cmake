# One byte out and its echo back over a pseudo-terminal, and the CPU time of
# a receive wait.
add_executable(serial_roundtrip ${CMAKE_CURRENT_LIST_DIR}/serial_roundtrip.cpp)
target_link_libraries(serial_roundtrip PRIVATE sisr varnok_rx_queue pc_internal project_warnings)
