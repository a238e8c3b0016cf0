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
  ${runtime}/config/PluginsConfig.xml ${runtime}/userdata ${runtime}/devmgr-host-shared ${INCLUDEDIR}/DeviceMgrPluginSdk.h
  ${INCLUDEDIR}/DeviceMgr.h ${INCLUDEDIR}/DetectDevExports.h ${CMAKEDIR}/DeviceMgrPluginConfig.cmake
  ${CMAKEDIR}/DeviceMgrPluginConfigVersion.cmake ${PKGCONFIGDIR}/devicemgrplugin.pc
  ${DATADIR}/scenarios/pin.json ${DATADIR}/scenarios/one-modem.json ${DATADIR}/schemas/scenario.schema.json
  ${DATADIR}/schemas/json-output.schema.json ${DOCDIR}/README.md ${DOCDIR}/docs/host-guide.md
  ${DOCDIR}/docs/scenarios.md ${DOCDIR}/docs/json-output.md ${DOCDIR}/examples/minimal-host/main.cpp
  ${DOCDIR}/examples/minimal-host/CMakeLists.txt ${DOCDIR}/examples/c-host/main.c
  ${DOCDIR}/examples/c-host/CMakeLists.txt share/man/man1/devmgr-host.1.gz share/bash-completion/completions/devmgr-host)
# The package files are the packages' own.
foreach(file ${DOCDIR}/copyright ${DOCDIR}/changelog.gz)
  if(EXISTS ${root}/${file})
    message(FATAL_ERROR "${file} is installed outside the packages")
  endif()
endforeach()
# The documents' links into docs/ and to the example scenarios resolve in
# the installation (the schemas and the scenarios through relative links to
# their home outside the doc directory).
foreach(document README.md docs/host-guide.md docs/scenarios.md docs/json-output.md docs/architecture.md)
  file(READ ${root}/${DOCDIR}/${document} text)
  get_filename_component(dir ${root}/${DOCDIR}/${document} DIRECTORY)
  string(REGEX MATCHALL "\\]\\([A-Za-z0-9_./-]+\\)" links "${text}")
  # Without the brackets, which would hold the list together.
  string(REGEX REPLACE "\\]\\(([A-Za-z0-9_./-]+)\\)" "\\1" targets "${links}")
  foreach(target IN LISTS targets)
    if(target MATCHES "^\\.\\./" OR (document STREQUAL "README.md" AND NOT target MATCHES "^(docs|examples)/"))
      continue()
    endif()
    if(NOT EXISTS ${dir}/${target})
      message(FATAL_ERROR "${document} links to ${target}, which the installation lacks")
    endif()
  endforeach()
endforeach()
foreach(link ${DOCDIR}/docs/scenario.schema.json ${DOCDIR}/docs/json-output.schema.json ${DOCDIR}/examples/scenarios)
  file(READ_SYMLINK ${root}/${link} target)
  if(NOT IS_SYMLINK ${root}/${link} OR IS_ABSOLUTE "${target}")
    message(FATAL_ERROR "${link} is not a relative link (${target})")
  endif()
endforeach()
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
dmp_run_host(${root}/${BINDIR}/devmgr-host ${root}/${DATADIR}/scenarios/pin.json ${WORK}/home-moved)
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
