# cmake --install lays out a working installation that keeps working when
# the directory is moved or copied: every binary finds its libraries through
# $ORIGIN alone, and devmgr-host on the path is a relative link.
include(${CMAKE_CURRENT_LIST_DIR}/CheckInstall.cmake)

dmp_fresh_dir(${WORK})
dmp_install(${BUILD} ${WORK}/first)
file(RENAME ${WORK}/first ${WORK}/moved)
set(root ${WORK}/moved)
set(runtime ${RUNTIMEDIR})
dmp_expect_files(${root} ${BINDIR}/devmgr-host ${runtime}/devmgr-host ${runtime}/DeviceMgrPlugin.so
  ${runtime}/DetectDev.so ${runtime}/libdmp_emuos.so ${runtime}/RunInfo.ini ${runtime}/SysSetting.xml
  ${runtime}/config/PluginsConfig.xml ${runtime}/userdata ${INCLUDEDIR}/DeviceMgrPluginSdk.h
  ${INCLUDEDIR}/DeviceMgr.h ${CMAKEDIR}/DeviceMgrPluginConfig.cmake ${CMAKEDIR}/DeviceMgrPluginConfigVersion.cmake
  ${PKGCONFIGDIR}/devicemgrplugin.pc ${DOCDIR}/host-guide.md ${DOCDIR}/examples/minimal-host/main.cpp
  ${DOCDIR}/examples/minimal-host/CMakeLists.txt ${DOCDIR}/examples/scenarios/pin.json)
if(NOT IS_SYMLINK ${root}/${BINDIR}/devmgr-host)
  message(FATAL_ERROR "${BINDIR}/devmgr-host is not a link into the runtime directory")
endif()

# The build tree still exists: a path into it would hide a wrong search path.
foreach(file devmgr-host DeviceMgrPlugin.so DetectDev.so libdmp_emuos.so)
  execute_process(COMMAND ${READELF} -d ${root}/${runtime}/${file} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
  string(REGEX MATCHALL "\\((RPATH|RUNPATH)\\)[^\n]*" paths "${dynamic}")
  foreach(path IN LISTS paths)
    if(NOT path MATCHES "\\[\\$ORIGIN\\]$")
      message(FATAL_ERROR "${file} searches outside its directory: ${path}")
    endif()
  endforeach()
endforeach()

# Moved, and a copy of the moved one, each run a scenario through the link.
dmp_run_host(${root}/${BINDIR}/devmgr-host ${root}/${DOCDIR}/examples/scenarios/pin.json ${WORK}/home-moved)
file(COPY ${root}/ DESTINATION ${WORK}/copied)
dmp_run_host(${WORK}/copied/${BINDIR}/devmgr-host ${WORK}/copied/${DOCDIR}/examples/scenarios/one-modem.json
  ${WORK}/home-copied)

# pkg-config finds the headers of the moved installation.
if(PKG_CONFIG)
  set(ENV{PKG_CONFIG_PATH} ${WORK}/copied/${PKGCONFIGDIR})
  execute_process(COMMAND ${PKG_CONFIG} --modversion devicemgrplugin OUTPUT_VARIABLE version
    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT version STREQUAL VERSION)
    message(FATAL_ERROR "pkg-config gives version \"${version}\" (${rc}), not ${VERSION}")
  endif()
  execute_process(COMMAND ${PKG_CONFIG} --cflags devicemgrplugin OUTPUT_VARIABLE cflags
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REGEX REPLACE "^-I" "" include "${cflags}")
  if(NOT EXISTS ${include}/DeviceMgrPluginSdk.h)
    message(FATAL_ERROR "pkg-config --cflags gives ${cflags}: no DeviceMgrPluginSdk.h there")
  endif()
  execute_process(COMMAND ${PKG_CONFIG} --variable=runtimedir devicemgrplugin OUTPUT_VARIABLE runtimedir
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT EXISTS ${runtimedir}/DeviceMgrPlugin.so)
    message(FATAL_ERROR "pkg-config's runtimedir ${runtimedir} holds no plug-in")
  endif()
endif()
file(REMOVE_RECURSE ${WORK})
