# The downloader's run in tmux 80x25: screens, usage box, COM port, loads
# against a scripted target, chat mode. Each file is one ctest test.
find_package(Python3 COMPONENTS Interpreter)
find_program(TMUX_PROGRAM tmux)
if(TARGET varnok AND Python3_Interpreter_FOUND AND TMUX_PROGRAM)
  foreach(name screens usage target)
    add_test(NAME e2e_run_${name}
      COMMAND ${Python3_EXECUTABLE} -m unittest -v run_${name}_test
      WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
    set_tests_properties(e2e_run_${name} PROPERTIES
      LABELS terminal
      TIMEOUT 240
      ENVIRONMENT "VARNOK_BIN=$<TARGET_FILE:varnok>;VARNOK_VERSION=${PROJECT_VERSION};PYTHONDONTWRITEBYTECODE=1")
  endforeach()
endif()
