# hc11sim's speed: simulated E cycles per second of wall time unthrottled,
# and hc11sim's own CPU share running in real time and idling.
if(TARGET hc11board AND TARGET hc11sim)
  add_executable(sim_cpu_share ${CMAKE_CURRENT_LIST_DIR}/sim_cpu_share.cpp)
  target_link_libraries(sim_cpu_share PRIVATE hc11board project_warnings)
  target_compile_definitions(sim_cpu_share PRIVATE HC11SIM_PATH="$<TARGET_FILE:hc11sim>")
  add_dependencies(sim_cpu_share hc11sim)
endif()
