# Sound card capture: the buffer bookkeeping (plain C++), the ALSA devices and the recorded
# input. Included from hardware/CMakeLists.txt.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
if(NOT TARGET PkgConfig::ALSA)
  pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET GLOBAL alsa)
endif()
if(NOT TARGET PkgConfig::SNDFILE)
  pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
endif()
if(NOT TARGET PkgConfig::SOXR)
  pkg_check_modules(SOXR REQUIRED IMPORTED_TARGET soxr)
endif()

add_library(varlo_capture STATIC
  ${CMAKE_CURRENT_LIST_DIR}/capture_device.cpp
  ${CMAKE_CURRENT_LIST_DIR}/capture_queue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound_capture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/alsa_capture_device.cpp
  ${CMAKE_CURRENT_LIST_DIR}/recorded_input.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rate_converter.cpp)
target_include_directories(varlo_capture PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(varlo_capture
  PUBLIC varlo_engine Threads::Threads
  PRIVATE PkgConfig::ALSA PkgConfig::SNDFILE PkgConfig::SOXR)
