# The download protocols: S-record reading, the two loaders, the counter.
list(APPEND VARNOK_PROTOCOL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/srecord.cpp
  ${CMAKE_CURRENT_LIST_DIR}/convert.cpp
  ${CMAKE_CURRENT_LIST_DIR}/download_boot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/download_user.cpp
  ${CMAKE_CURRENT_LIST_DIR}/counter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/load_steps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/echo_check.cpp
)

# The S-record reader alone: pure code, for its unit tests and fuzzing.
add_library(varnok_srecord STATIC ${CMAKE_CURRENT_LIST_DIR}/srecord.cpp)
target_include_directories(varnok_srecord PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(varnok_srecord PRIVATE project_warnings)
