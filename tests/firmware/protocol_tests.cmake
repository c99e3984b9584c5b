# The boot programs and examples on hc11sim, with the PC's side played by
# the test.  Skipped, with a message, while the build has no hc11sim.
if(TARGET hc11sim)
  set(fw_sim "$<TARGET_FILE:hc11sim>")
else()
  set(fw_sim "")
endif()

add_executable(firmware_protocol_test protocol_test.cpp sim_session.cpp pc_side.cpp trace.cpp)
target_link_libraries(firmware_protocol_test PRIVATE fwtest_srec GTest::gtest_main project_warnings)
target_compile_definitions(firmware_protocol_test PRIVATE
  FW_SOURCE_DIR="${VARNOK_FIRMWARE_SOURCE_DIR}"
  HC11SIM="${fw_sim}")
if(TARGET hc11sim)
  add_dependencies(firmware_protocol_test hc11sim)
endif()
# Every case runs the simulator in real time for a few seconds.
gtest_discover_tests(firmware_protocol_test PROPERTIES TIMEOUT 120 LABELS firmware_sim)
