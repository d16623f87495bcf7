# The monitor list's model and the new-message dispatch: plain C++ on the store and the
# matcher. Included from list/CMakeLists.txt.
add_library(varlo_dispatch STATIC
  ${CMAKE_CURRENT_LIST_DIR}/monitor_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/monitor_sort.cpp
  ${CMAKE_CURRENT_LIST_DIR}/background_sort.cpp
  ${CMAKE_CURRENT_LIST_DIR}/repeat_index.cpp
  ${CMAKE_CURRENT_LIST_DIR}/filter_stage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dispatch.cpp)
target_include_directories(varlo_dispatch PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(varlo_dispatch PUBLIC varlo_store varlo_matcher Threads::Threads)
