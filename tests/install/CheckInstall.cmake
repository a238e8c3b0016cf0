# Helpers of the installation tests.

# Empties a test's scratch directory: a run that was interrupted leaves its
# files there, which must not make the next run fail or pass.
function(dmp_fresh_dir dir)
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
endfunction()

# Installs the build tree into a fresh prefix.
function(dmp_install build prefix)
  file(REMOVE_RECURSE ${prefix})
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${build} --prefix ${prefix}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}\n${err}")
  endif()
endfunction()

# Fails unless every file of the list (relative to root) exists.
function(dmp_expect_files root)
  foreach(file IN LISTS ARGN)
    if(NOT EXISTS ${root}/${file} AND NOT IS_SYMLINK ${root}/${file})
      message(FATAL_ERROR "missing from the installation: ${file} (in ${root})")
    endif()
  endforeach()
endfunction()

# Runs devmgr-host (given as a path, a link is fine) on a scenario with --check,
# settings and log of the run's own and the state directory in scratch; the
# installation is shared, so the run writes nothing into it.
function(dmp_run_host host scenario scratch)
  file(MAKE_DIRECTORY ${scratch})
  file(REAL_PATH ${host} real)
  get_filename_component(runtime ${real} DIRECTORY)
  file(GLOB_RECURSE before LIST_DIRECTORIES true ${runtime}/*)
  set(ENV{XDG_STATE_HOME} ${scratch}/state)
  execute_process(COMMAND ${host} --check --settings ${scratch}/settings.ini --log ${scratch}/host.log ${scenario}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 90)
  unset(ENV{XDG_STATE_HOME})
  if(NOT rc EQUAL 0 OR NOT out MATCHES "as the scenario expects")
    message(FATAL_ERROR "${host} ended with ${rc}\n--- output\n${out}\n--- errors\n${err}")
  endif()
  file(GLOB_RECURSE after LIST_DIRECTORIES true ${runtime}/*)
  if(NOT before STREQUAL after)
    message(FATAL_ERROR "the run wrote into ${runtime}:\nbefore: ${before}\nafter: ${after}")
  endif()
endfunction()

# Runs a host author's minimal host (built with devicemgrplugin_link_runtime)
# from its build directory on a scenario, optionally through a command
# (another user's), and checks that it reaches ready and that the runtime
# directory is the same after the run as before.
function(dmp_run_minimal_host host scenario runtime launcher)
  file(GLOB_RECURSE before LIST_DIRECTORIES true ${runtime}/*)
  get_filename_component(dir ${host} DIRECTORY)
  execute_process(COMMAND ${launcher} env DMP_EMU_SCENARIO=${scenario} ${host} 20000 WORKING_DIRECTORY ${dir}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 90)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "ready on port 5")
    message(FATAL_ERROR "${host} ended with ${rc}\n--- output\n${out}\n--- errors\n${err}")
  endif()
  if(NOT IS_SYMLINK ${dir}/DeviceMgrPlugin.so OR NOT IS_DIRECTORY ${dir}/userdata OR IS_SYMLINK ${dir}/userdata)
    message(FATAL_ERROR "${dir} lacks the links to the runtime or a userdata/ of its own")
  endif()
  file(GLOB_RECURSE after LIST_DIRECTORIES true ${runtime}/*)
  if(NOT before STREQUAL after)
    message(FATAL_ERROR "the minimal host wrote into ${runtime}:\nbefore: ${before}\nafter: ${after}")
  endif()
endfunction()
