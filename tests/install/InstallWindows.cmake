# Windows: cmake --install lays out the installation a host author gets:
# bin/ holds the host, the plug-in, the detection module, the compiler's
# runtime DLLs they import and the installation files, and nothing else (the
# emulated operating system's DLL only on the emu backend); every DLL an
# installed binary imports is a system one or in bin/; the SDK holds the
# headers, the .def and both example hosts; the installed host runs a
# scenario of the installation, also from a copy elsewhere.
#   -DBUILD= -DWORK= -DOBJDUMP= -DEMULATOR= -DSHIP_EMUOS=ON|OFF
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/CheckInstall.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/WindowsLayout.cmake)

dmp_fresh_dir(${WORK})
dmp_install(${BUILD} ${WORK}/installed)
dmp_expect_windows_layout(${WORK}/installed)

file(COPY ${WORK}/installed/ DESTINATION ${WORK}/copied)
foreach(root installed copied)
  dmp_wine_path(scenario ${WORK}/${root}/share/devicemgrplugin/scenarios/pin.json)
  dmp_run_host(${WORK}/${root}/bin/devmgr-host.exe ${scenario} ${WORK}/home-${root})
endforeach()
file(REMOVE_RECURSE ${WORK})
