# The MC68HC11 CPU core: no knowledge of the board, memory through hc11::Bus.
add_library(hc11cpu STATIC
  ${CMAKE_CURRENT_LIST_DIR}/cpu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/opcodes.cpp)
target_include_directories(hc11cpu PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(hc11cpu PRIVATE project_warnings)
