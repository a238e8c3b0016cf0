# What a host author does: build examples/minimal-host of an installed
# package with find_package(DeviceMgrPlugin) and run it on a scenario from
# its build directory, where devicemgrplugin_link_runtime() links the
# runtime's files; the installation is not written.
include(${CMAKE_CURRENT_LIST_DIR}/CheckInstall.cmake)

dmp_fresh_dir(${WORK})
dmp_install(${BUILD} ${WORK}/prefix)
set(source ${WORK}/prefix/${DOCDIR}/examples/minimal-host)
execute_process(COMMAND ${CMAKE_COMMAND} -S ${source} -B ${WORK}/build -G ${GENERATOR}
  -DCMAKE_PREFIX_PATH=${WORK}/prefix -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Debug
  "-DCMAKE_CXX_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the example against the package failed:\n${out}\n${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/build RESULT_VARIABLE rc OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the example against the package failed:\n${out}\n${err}")
endif()
dmp_run_minimal_host(${WORK}/build/minimal-host ${WORK}/prefix/${DATADIR}/scenarios/one-modem.json
  ${WORK}/prefix/${RUNTIMEDIR} "")
file(REMOVE_RECURSE ${WORK})
