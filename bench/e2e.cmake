# The end-to-end benchmark: the real varnok in tmux against hc11sim, through
# a timing relay. Run it with `cmake --build <dir> --target bench-e2e`, or
#   python3 bench/e2e_bench.py --varnok <dir>/varnok --hc11sim <dir>/hc11sim --relay <dir>/e2e_relay
add_executable(e2e_relay ${CMAKE_CURRENT_LIST_DIR}/e2e_relay.cpp)
target_link_libraries(e2e_relay PRIVATE project_warnings)
add_executable(bare_load ${CMAKE_CURRENT_LIST_DIR}/bare_load.cpp)
target_link_libraries(bare_load PRIVATE project_warnings)
if(TARGET varnok AND TARGET hc11sim)
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_Interpreter_FOUND)
    add_custom_target(bench-e2e
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/e2e_bench.py
        --varnok $<TARGET_FILE:varnok> --hc11sim $<TARGET_FILE:hc11sim> --relay $<TARGET_FILE:e2e_relay>
      DEPENDS varnok hc11sim e2e_relay
      USES_TERMINAL
      COMMENT "varnok against hc11sim: load times, gaps, CPU")
    # Both loads through the relay's latency models, varnok beside the bare
    # one-behind client:  python3 bench/latency_bench.py --build <dir>
    add_custom_target(bench-latency
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/latency_bench.py --build ${CMAKE_BINARY_DIR}
      DEPENDS varnok hc11sim e2e_relay bare_load
      USES_TERMINAL
      COMMENT "both loads through each latency model, 5 runs each")
  endif()
endif()
