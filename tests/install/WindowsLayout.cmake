# The Windows installation's contents, shared by the tests of cmake --install
# and of the packages. Needs OBJDUMP and SHIP_EMUOS.

set(DMP_WINDOWS_RUNTIME_FILES devmgr-host.exe DeviceMgrPlugin.dll DetectDev.dll libgcc_s_dw2-1.dll
  libwinpthread-1.dll RunInfo.ini SysSetting.xml config/PluginsConfig.xml userdata/README)
if(SHIP_EMUOS)
  list(APPEND DMP_WINDOWS_RUNTIME_FILES dmp_emuos.dll)
endif()

# Further files of bin/ (the installer's mark of a shared installation)
# follow root.
function(dmp_expect_windows_layout root)
  dmp_expect_runtime_dir(${root} ${DMP_WINDOWS_RUNTIME_FILES} ${ARGN})
  set(doc share/doc/devicemgrplugin)
  set(headers BaseInterface.h CmeErrors.h DetectDev.h DetectDevExports.h DeviceInfo.h DeviceMgr.h
    DeviceMgrPluginSdk.h MultiDeviceMgr.h PluginHost.h UniCommCodes.h)
  list(TRANSFORM headers PREPEND include/DeviceMgrPlugin/)
  dmp_expect_files(${root} ${headers} lib/DeviceMgrPlugin.def share/cmake/DeviceMgrPlugin/DeviceMgrPluginConfig.cmake
    share/devicemgrplugin/scenarios/one-modem.json share/devicemgrplugin/schemas/scenario.schema.json
    ${doc}/README.md ${doc}/docs/host-guide.md ${doc}/docs/scenario.schema.json ${doc}/examples/scenarios/pin.json
    ${doc}/examples/minimal-host/main.cpp ${doc}/examples/c-host/main.c ${doc}/examples/c-host/CMakeLists.txt)
  # The .def names the one export, undecorated.
  file(STRINGS ${root}/lib/DeviceMgrPlugin.def def)
  if(NOT def MATCHES "EXPORTS;[ ]*CreatePlugin$")
    message(FATAL_ERROR "lib/DeviceMgrPlugin.def does not export CreatePlugin alone: ${def}")
  endif()
  if(SHIP_EMUOS)
    dmp_check_imports(${root} ${OBJDUMP})
  else()
    dmp_check_imports(${root} ${OBJDUMP} FORBIDDEN dmp_emuos.dll)
  endif()
endfunction()
