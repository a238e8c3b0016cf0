# CPack builds the .deb from the install rules; its contents hold the
# runtime directory, the link on the path, the SDK and the guide, and the
# extracted package runs a scenario.
include(${CMAKE_CURRENT_LIST_DIR}/CheckInstall.cmake)

dmp_fresh_dir(${WORK})
execute_process(COMMAND ${CPACK} --config ${BUILD}/CPackConfig.cmake -G DEB -B ${WORK}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(GLOB debs ${WORK}/*.deb)
list(LENGTH debs count)
if(NOT rc EQUAL 0 OR NOT count EQUAL 1)
  message(FATAL_ERROR "cpack failed (${rc}, ${count} packages):\n${out}\n${err}")
endif()

execute_process(COMMAND ${DPKG_DEB} -c ${debs} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -c ${debs} failed")
endif()
set(runtime ./usr/lib/devicemgrplugin)
foreach(entry ${runtime}/devmgr-host ${runtime}/DeviceMgrPlugin.so ${runtime}/DetectDev.so
    ${runtime}/libdmp_emuos.so ${runtime}/RunInfo.ini ${runtime}/SysSetting.xml ${runtime}/config/PluginsConfig.xml
    ${runtime}/userdata/ "./usr/bin/devmgr-host -> ../lib/devicemgrplugin/devmgr-host"
    ./usr/include/DeviceMgrPlugin/DeviceMgrPluginSdk.h ./usr/share/cmake/DeviceMgrPlugin/DeviceMgrPluginConfig.cmake
    ./usr/share/pkgconfig/devicemgrplugin.pc ./usr/share/doc/devicemgrplugin/docs/host-guide.md ./usr/share/devicemgrplugin/scenarios/no-sim.json
    ./usr/include/DeviceMgrPlugin/DetectDevExports.h
    ./usr/share/doc/devicemgrplugin/examples/minimal-host/main.cpp)
  string(FIND "${listing}" " ${entry}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the package lacks ${entry}:\n${listing}")
  endif()
endforeach()
execute_process(COMMAND ${DPKG_DEB} -f ${debs} Package Version OUTPUT_VARIABLE fields)
if(NOT fields MATCHES "Package: devicemgrplugin\nVersion: ${VERSION}\n")
  message(FATAL_ERROR "unexpected control fields:\n${fields}")
endif()
# No maintainer script: nothing is made writable for every user.
execute_process(COMMAND ${DPKG_DEB} -e ${debs} ${WORK}/control)
if(EXISTS ${WORK}/control/postinst)
  message(FATAL_ERROR "the package has a postinst script")
endif()

# The unpacked package runs from wherever it lies.
execute_process(COMMAND ${DPKG_DEB} -x ${debs} ${WORK}/root RESULT_VARIABLE rc)
dmp_run_host(${WORK}/root/usr/bin/devmgr-host ${WORK}/root/usr/share/devicemgrplugin/scenarios/no-sim.json
  ${WORK}/home)
file(REMOVE_RECURSE ${WORK})
