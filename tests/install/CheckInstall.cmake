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
# settings and log of the run's own and the state directory in scratch; under
# the program EMULATOR names (Wine), when the script sets it, with the paths
# as the host names them. A shared installation (on Linux every one, on
# Windows one with the mark) must be left as it was: the run writes nothing
# into it.
function(dmp_run_host host scenario scratch)
  file(MAKE_DIRECTORY ${scratch})
  set(own ${scratch})
  if(EMULATOR)
    dmp_wine_path(own ${scratch})
    set(own "${own}\\")
  else()
    set(own "${own}/")
  endif()
  file(REAL_PATH ${host} real)
  get_filename_component(runtime ${real} DIRECTORY)
  file(GLOB_RECURSE before LIST_DIRECTORIES true ${runtime}/*)
  set(ENV{XDG_STATE_HOME} ${scratch}/state)
  execute_process(COMMAND ${EMULATOR} ${host} --check --settings ${own}settings.ini --log ${own}host.log ${scenario}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 90)
  unset(ENV{XDG_STATE_HOME})
  if(NOT rc EQUAL 0 OR NOT out MATCHES "as the scenario expects")
    message(FATAL_ERROR "${host} ended with ${rc}\n--- output\n${out}\n--- errors\n${err}")
  endif()
  file(GLOB_RECURSE after LIST_DIRECTORIES true ${runtime}/*)
  if((NOT EMULATOR OR EXISTS ${runtime}/devmgr-host-shared) AND NOT before STREQUAL after)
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
  if(NOT EMULATOR AND NOT before STREQUAL after)
    message(FATAL_ERROR "the minimal host wrote into ${runtime}:\nbefore: ${before}\nafter: ${after}")
  endif()
endfunction()

# Windows: the files of bin/, the runtime directory, are exactly those named
# (relative to bin/, compared without letter case).
function(dmp_expect_runtime_dir root)
  file(GLOB_RECURSE found RELATIVE ${root}/bin ${root}/bin/*)
  string(TOLOWER "${found}" found)
  string(TOLOWER "${ARGN}" expected)
  list(SORT found)
  list(SORT expected)
  if(NOT found STREQUAL expected)
    message(FATAL_ERROR "bin/ of ${root} holds\n  ${found}\nnot\n  ${expected}")
  endif()
endfunction()

# Windows: every module that an installed binary of bin/ imports is a system
# DLL or lies in bin/ itself, and none imports a module named in FORBIDDEN.
function(dmp_check_imports root objdump)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "FORBIDDEN")
  set(system advapi32.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll setupapi.dll shell32.dll user32.dll)
  file(GLOB binaries RELATIVE ${root}/bin ${root}/bin/*.dll ${root}/bin/*.exe)
  file(GLOB shipped RELATIVE ${root}/bin ${root}/bin/*.dll)
  string(TOLOWER "${shipped}" shipped)
  foreach(binary IN LISTS binaries)
    execute_process(COMMAND ${objdump} -p ${root}/bin/${binary} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${objdump} -p ${binary} failed (${rc})")
    endif()
    string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
    if(NOT imports)
      message(FATAL_ERROR "${binary} imports nothing: not a PE image read right")
    endif()
    foreach(line IN LISTS imports)
      string(REGEX REPLACE "^DLL Name: " "" module "${line}")
      string(STRIP "${module}" module)
      string(TOLOWER "${module}" module)
      if(module IN_LIST arg_FORBIDDEN)
        message(FATAL_ERROR "${binary} imports ${module}")
      endif()
      if(NOT module IN_LIST system AND NOT module IN_LIST shipped)
        message(FATAL_ERROR "${binary} imports ${module}, which is neither a system DLL nor in bin/")
      endif()
    endforeach()
  endforeach()
endfunction()

# Windows: a path as a Windows program under Wine names it (Z: is the root).
function(dmp_wine_path out path)
  string(REPLACE "/" "\\" path "Z:${path}")
  set(${out} "${path}" PARENT_SCOPE)
endfunction()
