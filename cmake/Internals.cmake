# dmp_internals(<target> [dirs...]): the target <target>_internals, an
# interface library that opens <target>'s own headers (its folder, or the
# folders named) to the tests, benchmarks and tools that link it.
function(dmp_internals target)
  set(dirs ${ARGN})
  if(NOT dirs)
    set(dirs ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  add_library(${target}_internals INTERFACE)
  target_include_directories(${target}_internals INTERFACE ${dirs})
  target_link_libraries(${target}_internals INTERFACE ${target})
endfunction()
