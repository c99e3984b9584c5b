# The program flow: settings and command line, usage box, credits, help pages.
# main.cpp (the main sequence) is built into the executable itself.
list(APPEND VARNOK_RUN_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/arguments.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/credits.cpp
  ${CMAKE_CURRENT_LIST_DIR}/help_pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/windows.cpp
)
