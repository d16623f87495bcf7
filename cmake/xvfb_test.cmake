# Tests that need a real X display run under xvfb-run on a server of their own; where
# xvfb-run is missing they are left out and the offscreen tests still run.
find_program(XVFB_RUN xvfb-run)

# varlo_add_xvfb_test(NAME name SCREEN WxHxD TIMEOUT seconds [ENVIRONMENT A=1 B=2 ...]
#                     COMMAND program args...)
function(varlo_add_xvfb_test)
  cmake_parse_arguments(T "" "NAME;SCREEN;TIMEOUT" "ENVIRONMENT;COMMAND" ${ARGN})
  if(NOT XVFB_RUN)
    return()
  endif()
  add_test(NAME ${T_NAME} COMMAND ${XVFB_RUN} -a -s "-screen 0 ${T_SCREEN}" ${T_COMMAND})
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_ENVIRONMENT)
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
endfunction()
