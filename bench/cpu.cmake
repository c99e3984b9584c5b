# cpu_speed: unthrottled E cycles per second of the CPU core.
add_executable(cpu_speed ${CMAKE_CURRENT_LIST_DIR}/cpu_speed.cpp)
target_link_libraries(cpu_speed PRIVATE hc11cpu project_warnings)
