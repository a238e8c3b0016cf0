# CPack builds the Debian packages from the install rules: the runtime
# (devicemgrplugin), the SDK (devicemgrplugin-dev) and the debug information
# (devicemgrplugin-dbg). Each holds its own files and the Debian ones, the
# runtime's dependencies are dpkg-shlibdeps' and its binaries are stripped
# with a debug link to the debug package's files, lintian finds no error,
# and the unpacked packages run a scenario and serve pkg-config.
include(${CMAKE_CURRENT_LIST_DIR}/CheckInstall.cmake)

dmp_fresh_dir(${WORK})
execute_process(COMMAND ${CPACK} --config ${BUILD}/CPackConfig.cmake -G DEB -B ${WORK}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack failed (${rc}):\n${out}\n${err}")
endif()
file(GLOB debs RELATIVE ${WORK} ${WORK}/*.deb ${WORK}/*.ddeb)
list(SORT debs)
file(GLOB runtime_debs RELATIVE ${WORK} ${WORK}/devicemgrplugin_${VERSION}_*.deb)
if(NOT runtime_debs MATCHES "^devicemgrplugin_${VERSION}_([a-z0-9]+)\\.deb$")
  message(FATAL_ERROR "no runtime package among \"${debs}\":\n${out}")
endif()
set(arch ${CMAKE_MATCH_1})
set(runtime_deb devicemgrplugin_${VERSION}_${arch}.deb)
set(dev_deb devicemgrplugin-dev_${VERSION}_all.deb)
set(dbg_deb devicemgrplugin-dbg_${VERSION}_${arch}.deb)
set(expected ${runtime_deb} ${dev_deb} ${dbg_deb})
list(SORT expected)
if(NOT debs STREQUAL expected)
  message(FATAL_ERROR "cpack made \"${debs}\", not \"${expected}\":\n${out}")
endif()

# Each package: its entries, what it must not hold, its control fields.
set(lib ./usr/lib/devicemgrplugin)
set(share ./usr/share/devicemgrplugin)
set(doc ./usr/share/doc/devicemgrplugin)
set(runtime_entries ${lib}/devmgr-host ${lib}/DeviceMgrPlugin.so ${lib}/DetectDev.so ${lib}/libdmp_emuos.so
  ${lib}/RunInfo.ini ${lib}/SysSetting.xml ${lib}/config/PluginsConfig.xml ${lib}/userdata/
  ${lib}/devmgr-host-shared
  "./usr/bin/devmgr-host -> ../lib/devicemgrplugin/devmgr-host" ${share}/scenarios/one-modem.json
  ${share}/scenarios/no-sim.json ${share}/schemas/scenario.schema.json ${share}/schemas/json-output.schema.json
  ${doc}/README.md ${doc}/docs/host-guide.md ${doc}/docs/scenarios.md ${doc}/docs/json-output.md
  "${doc}/docs/scenario.schema.json -> ../../../devicemgrplugin/schemas/scenario.schema.json"
  "${doc}/docs/json-output.schema.json -> ../../../devicemgrplugin/schemas/json-output.schema.json"
  "${doc}/examples/scenarios -> ../../../devicemgrplugin/scenarios" ${doc}/copyright ${doc}/changelog.gz
  ./usr/share/man/man1/devmgr-host.1.gz ./usr/share/bash-completion/completions/devmgr-host)
set(runtime_foreign ./usr/include/ ./usr/share/cmake/ ./usr/share/pkgconfig/ ./usr/lib/debug/ ${doc}/examples/minimal-host/
  ${doc}/examples/c-host/)
set(runtime_fields "Package: devicemgrplugin\nVersion: ${VERSION}\nArchitecture: ${arch}\n")
set(dev_entries ./usr/include/DeviceMgrPlugin/DeviceMgrPluginSdk.h ./usr/include/DeviceMgrPlugin/DeviceMgr.h
  ./usr/include/DeviceMgrPlugin/DetectDevExports.h ./usr/share/cmake/DeviceMgrPlugin/DeviceMgrPluginConfig.cmake
  ./usr/share/cmake/DeviceMgrPlugin/DeviceMgrPluginTargets.cmake ./usr/share/pkgconfig/devicemgrplugin.pc
  ${doc}/examples/minimal-host/main.cpp ${doc}/examples/minimal-host/CMakeLists.txt
  ${doc}/examples/c-host/main.c ${doc}/examples/c-host/CMakeLists.txt
  ./usr/share/doc/devicemgrplugin-dev/copyright ./usr/share/doc/devicemgrplugin-dev/changelog.gz)
set(dev_foreign ./usr/lib/ ./usr/bin/ ${share}/ ${doc}/README.md ./usr/share/man/ ./usr/share/bash-completion/)
set(dev_fields "Package: devicemgrplugin-dev\nVersion: ${VERSION}\nArchitecture: all\nDepends: devicemgrplugin \\(= ${VERSION}\\)\n")
set(dbg_entries ./usr/lib/debug/.build-id/ ./usr/share/doc/devicemgrplugin-dbg/copyright
  ./usr/share/doc/devicemgrplugin-dbg/changelog.gz)
set(dbg_foreign ${lib}/ ./usr/bin/ ./usr/include/ ${share}/ ${doc}/)
set(dbg_fields "Package: devicemgrplugin-dbg\nVersion: ${VERSION}\nArchitecture: ${arch}\nDepends: devicemgrplugin \\(= ${VERSION}\\)\n")
foreach(package runtime dev dbg)
  set(deb ${WORK}/${${package}_deb})
  execute_process(COMMAND ${DPKG_DEB} -c ${deb} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -c ${deb} failed")
  endif()
  foreach(entry IN LISTS ${package}_entries)
    string(FIND "${listing}" " ${entry}\n" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${${package}_deb} lacks ${entry}:\n${listing}")
    endif()
  endforeach()
  foreach(entry IN LISTS ${package}_foreign)
    string(FIND "${listing}" " ${entry}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${${package}_deb} holds ${entry}, which is not its own:\n${listing}")
    endif()
  endforeach()
  execute_process(COMMAND ${DPKG_DEB} -f ${deb} Package Version Architecture Depends OUTPUT_VARIABLE fields)
  if(NOT fields MATCHES "^${${package}_fields}")
    message(FATAL_ERROR "unexpected control fields of ${${package}_deb}:\n${fields}")
  endif()
  # No maintainer script: nothing is made writable for every user, and the
  # private library directory needs no ldconfig.
  execute_process(COMMAND ${DPKG_DEB} -e ${deb} ${WORK}/control-${package})
  foreach(script preinst postinst prerm postrm)
    if(EXISTS ${WORK}/control-${package}/${script})
      message(FATAL_ERROR "${${package}_deb} has a ${script} script")
    endif()
  endforeach()
  execute_process(COMMAND ${DPKG_DEB} -x ${deb} ${WORK}/${package} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -x ${deb} failed")
  endif()
endforeach()

# The dependencies dpkg-shlibdeps finds: the libraries the binaries link.
execute_process(COMMAND ${DPKG_DEB} -f ${WORK}/${runtime_deb} Depends OUTPUT_VARIABLE depends)
foreach(library "libc6 \\(>= [0-9.]+\\)" "libedit2( |,|$)" "libgcc-s1( |,|$)" "libpugixml1v5( |,|$)"
    "libstdc\\+\\+6 \\(>= [0-9]+\\)")
  if(NOT depends MATCHES "(^|, )${library}")
    message(FATAL_ERROR "the runtime package's Depends lack ${library}: ${depends}")
  endif()
endforeach()

# Stripped binaries, each linked by build id and debug link to its debug file.
foreach(binary devmgr-host DeviceMgrPlugin.so DetectDev.so libdmp_emuos.so)
  set(file ${WORK}/runtime/usr/lib/devicemgrplugin/${binary})
  execute_process(COMMAND ${READELF} -S -W ${file} OUTPUT_VARIABLE sections)
  if(sections MATCHES "\\.debug_|\\.symtab" OR NOT sections MATCHES "\\.gnu_debuglink")
    message(FATAL_ERROR "${binary} is not stripped with a debug link:\n${sections}")
  endif()
  execute_process(COMMAND ${READELF} -n ${file} OUTPUT_VARIABLE notes)
  if(NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
    message(FATAL_ERROR "${binary} has no build id")
  endif()
  set(debug_file ${WORK}/dbg/usr/lib/debug/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug)
  set(debug_name ${CMAKE_MATCH_2}.debug)
  if(NOT EXISTS ${debug_file})
    message(FATAL_ERROR "the debug package has no ${debug_file} for ${binary}")
  endif()
  execute_process(COMMAND ${READELF} -S -W ${debug_file} OUTPUT_VARIABLE sections)
  if(NOT sections MATCHES "\\.debug_info")
    message(FATAL_ERROR "${debug_file} of ${binary} holds no debug information:\n${sections}")
  endif()
  execute_process(COMMAND ${READELF} --string-dump=.gnu_debuglink ${file} OUTPUT_VARIABLE link)
  string(FIND "${link}" "${debug_name}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the debug link of ${binary} does not name ${debug_name}:\n${link}")
  endif()
endforeach()

# lintian: no error (the warnings are listed in the test's output).
execute_process(COMMAND ${LINTIAN} --fail-on error ${runtime_deb} ${dev_deb} ${dbg_deb} WORKING_DIRECTORY ${WORK}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR out MATCHES "(^|\n)E: ")
  message(FATAL_ERROR "lintian reports errors (${rc}):\n${out}\n${err}")
endif()
message(STATUS "lintian:\n${out}")

# The unpacked runtime runs from wherever it lies; with the SDK beside it,
# pkg-config gives its headers and its runtime directory.
dmp_run_host(${WORK}/runtime/usr/bin/devmgr-host ${WORK}/runtime/usr/share/devicemgrplugin/scenarios/no-sim.json
  ${WORK}/home)
execute_process(COMMAND ${DPKG_DEB} -x ${WORK}/${dev_deb} ${WORK}/runtime)
if(PKG_CONFIG)
  set(ENV{PKG_CONFIG_PATH} ${WORK}/runtime/usr/share/pkgconfig)
  execute_process(COMMAND ${PKG_CONFIG} --cflags devicemgrplugin OUTPUT_VARIABLE cflags
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${PKG_CONFIG} --variable=runtimedir devicemgrplugin OUTPUT_VARIABLE runtimedir
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REGEX REPLACE "^-I" "" include "${cflags}")
  if(NOT EXISTS ${include}/DetectDevExports.h OR NOT EXISTS ${runtimedir}/DeviceMgrPlugin.so)
    message(FATAL_ERROR "pkg-config of the unpacked packages gives ${cflags} and ${runtimedir}")
  endif()
endif()
# The unpacked runtime and SDK stay for Install.DebianPackageRunsAsAnotherUser.
file(REMOVE_RECURSE ${WORK}/dbg ${WORK}/dev ${WORK}/home)
