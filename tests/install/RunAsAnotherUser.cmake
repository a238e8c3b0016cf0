# The unpacked packages of Install.DebianPackage as a user who is not root
# uses them: devmgr-host runs from the runtime directory with no copy step,
# keeps the user's local device file in the user's state directory across
# runs, and a host author's minimal host, built against the SDK package,
# runs from its own build directory; nothing is written into the runtime
# directory. The user is a user id with no account (setpriv), so the test
# needs root and setpriv, and says it is skipped without them.
#   -DDEB=       the Debian package test's scratch directory (unpacked packages)
#   -DWORK=      scratch directory
#   -DSETPRIV=   setpriv, or empty
#   -DGENERATOR= -DCXX= -DFLAGS=  how the minimal host is built
include(${CMAKE_CURRENT_LIST_DIR}/CheckInstall.cmake)

set(uid 65534)
execute_process(COMMAND id -u OUTPUT_VARIABLE me OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT me STREQUAL "0" OR NOT SETPRIV)
  message("DMP_TEST_SKIPPED: running as another user needs root and setpriv (user ${me}, setpriv \"${SETPRIV}\")")
  return()
endif()
set(usr ${DEB}/runtime/usr)
set(runtime ${usr}/lib/devicemgrplugin)
if(NOT EXISTS ${runtime}/devmgr-host)
  message(FATAL_ERROR "no unpacked runtime package in ${DEB}: Install.DebianPackage must run first")
endif()
set(user ${SETPRIV} --reuid=${uid} --regid=${uid} --clear-groups)
execute_process(COMMAND ${user} test -x ${runtime}/devmgr-host RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message("DMP_TEST_SKIPPED: user ${uid} cannot reach ${runtime} (a directory on the way is closed to others)")
  return()
endif()

dmp_fresh_dir(${WORK})
set(home ${WORK}/home)
file(MAKE_DIRECTORY ${home})
execute_process(COMMAND chown ${uid}:${uid} ${home})
set(as_user ${user} env -u XDG_STATE_HOME -u XDG_CONFIG_HOME HOME=${home})
file(GLOB_RECURSE before LIST_DIRECTORIES true ${runtime}/*)

# Runs the installed host as the user; out and rc in the caller's scope.
function(run_as_user)
  execute_process(COMMAND ${as_user} ${usr}/bin/devmgr-host ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out
    ERROR_VARIABLE err TIMEOUT 90)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "devmgr-host ${ARGN} as user ${uid} ended with ${rc}\n--- output\n${out}\n--- errors\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

# Two modems, the choice remembered with --keep: the first run writes the
# user's local device file, a fresh run sets it aside and puts it back, and
# the next --keep run takes the choice again.
set(scenario ${usr}/share/devicemgrplugin/scenarios/two-modems-remembered.json)
run_as_user(--check --keep ${scenario})
file(GLOB own_files ${home}/.local/state/devmgr-host/installations/*/userdata/localdeviceinfo.xml)
if(out MATCHES "no mount namespace of its own")
  # The system keeps user namespaces from users: the run goes on without
  # remembering, and still writes nothing into the installation.
  message("user namespaces are not available to user ${uid}: the runs did not remember the choice\n${out}")
  if(NOT out MATCHES "the device choice will not be remembered")
    message(FATAL_ERROR "no warning that the choice is not remembered:\n${out}")
  endif()
else()
  list(LENGTH own_files count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "no local device file of the user's own (${own_files}):\n${out}")
  endif()
  file(READ ${own_files} remembered)
  run_as_user(--check ${scenario})
  file(READ ${own_files} kept)
  if(NOT kept STREQUAL remembered)
    message(FATAL_ERROR "a fresh run changed the user's local device file:\n${remembered}\n---\n${kept}")
  endif()
  run_as_user(--check --keep ${scenario})
  foreach(file ${home}/.local/state/devmgr-host/host.log ${home}/.config/devmgr-host/settings.ini)
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "the user's ${file} is missing")
    endif()
  endforeach()
endif()
file(GLOB_RECURSE after LIST_DIRECTORIES true ${runtime}/*)
if(NOT before STREQUAL after)
  message(FATAL_ERROR "the user's runs wrote into ${runtime}:\nbefore: ${before}\nafter: ${after}")
endif()

# A host author's minimal host, built against the SDK package and owned by
# the user, runs from its build directory.
set(source ${usr}/share/doc/devicemgrplugin/examples/minimal-host)
execute_process(COMMAND ${CMAKE_COMMAND} -S ${source} -B ${WORK}/mh -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${usr}
  -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/mh RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the minimal host against the packages failed:\n${out}\n${err}")
endif()
execute_process(COMMAND chown -R ${uid}:${uid} ${WORK}/mh)
dmp_run_minimal_host(${WORK}/mh/minimal-host ${usr}/share/devicemgrplugin/scenarios/one-modem.json ${runtime}
  "${user}")
file(REMOVE_RECURSE ${WORK})
