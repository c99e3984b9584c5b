# Whole runs of varnok against hc11sim in tmux 80x25, the READMEs' command
# lines, and the robustness runs (signals, a board that dies, the chat burst). Each test case class is
# one ctest test; they share no terminal or line, so `ctest -j` runs them side
# by side. Label "whole" (with "terminal"); the slow ones also "slow".
find_package(Python3 COMPONENTS Interpreter)
find_program(TMUX_PROGRAM tmux)
if(TARGET varnok AND TARGET hc11sim AND Python3_Interpreter_FOUND AND TMUX_PROGRAM)
  set(whole_env
    "VARNOK_BIN=$<TARGET_FILE:varnok>;HC11SIM_BIN=$<TARGET_FILE:hc11sim>;PYTHONDONTWRITEBYTECODE=1")
  # name, test module.class, labels, timeout in seconds
  set(whole_tests
    "full_runs|whole_run_test.FullRuns|terminal,whole|300"
    "e_series|whole_run_test.ESeries|terminal,whole|300"
    "escapes|whole_run_test.Escapes|terminal,whole|300"
    "target_memory|whole_run_test.TargetMemory|terminal,whole|300"
    "demo|whole_run_test.Demo|terminal,whole|300"
    "readme_lines|readme_test|terminal,whole|300"
    "signal_term|robust_test.Signals.test_sigterm|terminal,whole,robust|300"
    "signal_int|robust_test.Signals.test_sigint|terminal,whole,robust|300"
    "signal_hup|robust_test.Signals.test_sighup|terminal,whole,robust|300"
    "dead_board|robust_test.DeadBoard|terminal,whole,robust|300"
    "chat_burst|robust_test.ChatBurst|terminal,whole,robust,slow|300"
  )
  # Through the benchmarks' relay and its latency models, on slow boards.
  if(TARGET e2e_relay)
    list(APPEND whole_env "E2E_RELAY_BIN=$<TARGET_FILE:e2e_relay>")
    list(APPEND whole_tests
      "latency_none|latency_run_test.NoLatency|terminal,whole,latency|400"
      "latency_ticks4|latency_run_test.BoardTicks4|terminal,whole,latency|400"
      "latency_ticks16|latency_run_test.BoardTicks16|terminal,whole,latency,slow|400"
      "relay_models|relay_test|whole,latency|120")
  endif()
  foreach(entry IN LISTS whole_tests)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 name)
    list(GET fields 1 cases)
    list(GET fields 2 labels)
    list(GET fields 3 timeout)
    string(REPLACE "," ";" labels "${labels}")
    add_test(NAME e2e_whole_${name}
      COMMAND ${Python3_EXECUTABLE} -m unittest -v ${cases}
      WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
    set_tests_properties(e2e_whole_${name} PROPERTIES
      LABELS "${labels}" TIMEOUT ${timeout} ENVIRONMENT "${whole_env}")
  endforeach()
endif()
