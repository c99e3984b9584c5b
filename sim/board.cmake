# The simulated board (memory map, registers, SCI, timer, boot loader) and
# the hc11sim program that puts it on a pseudo-terminal.
add_library(hc11board STATIC
  ${CMAKE_CURRENT_LIST_DIR}/board.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bootrom.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sci.cpp
  ${CMAKE_CURRENT_LIST_DIR}/timer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wire.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pty_line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/trace.cpp)
target_include_directories(hc11board PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(hc11board PUBLIC hc11cpu PRIVATE project_warnings)

add_executable(hc11sim ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(hc11sim PRIVATE hc11board project_warnings)
install(TARGETS hc11sim)
