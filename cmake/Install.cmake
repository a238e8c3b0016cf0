# What `cmake --install` lays out, and the .deb packages that CPack builds
# from it. Two components, one package each:
#
#   runtime (devicemgrplugin)
#   <prefix>/lib/devicemgrplugin/   the runtime directory: devmgr-host, the
#                                   plug-in, DetectDev, libdmp_emuos,
#                                   RunInfo.ini, config/, SysSetting.xml,
#                                   userdata/ (the plug-in looks for all of
#                                   them beside the host executable) and
#                                   devmgr-host-shared, which marks the
#                                   installation as every user's
#   <prefix>/bin/devmgr-host        a relative link into the runtime directory
#   <prefix>/share/man/man1/devmgr-host.1.gz   its manual page
#   <prefix>/share/bash-completion/completions/devmgr-host  its bash completion
#   <prefix>/share/devicemgrplugin/scenarios/  the example scenarios
#   <prefix>/share/devicemgrplugin/schemas/    the scenario and JSON-output schemas
#   <prefix>/share/doc/devicemgrplugin/        README.md and docs/ as in the
#                                   sources (links to the schemas), with
#                                   examples/scenarios a link to the scenarios
#   dev (devicemgrplugin-dev)
#   <prefix>/include/DeviceMgrPlugin/   the SDK headers and the emulator's
#                                   control header (DetectDevExports.h)
#   <prefix>/share/cmake/DeviceMgrPlugin/  find_package(DeviceMgrPlugin)
#   <prefix>/share/pkgconfig/devicemgrplugin.pc
#   <prefix>/share/doc/devicemgrplugin/examples/minimal-host/, c-host/
#
# The .deb packages (cmake/DebianPackage.cmake) add the Debian files to
# each package's own doc directory, strip the binaries and put their debug
# information in a third package, devicemgrplugin-dbg. Small images drop
# /usr/share/doc: what a run needs lives elsewhere.
#
# On Windows the runtime directory is bin/ itself, with the compiler's
# runtime DLLs; lib/DeviceMgrPlugin.def (the plug-in's export, for an import
# library of another toolchain) and examples/c-host/ go with the SDK; the
# emulated operating system's DLL ships only with the emu backend (on win32
# no shipped binary imports it). CPack makes a ZIP and an NSIS installer of
# the whole installation (cmake/WindowsPackage.cmake). On Linux every binary
# finds its libraries through $ORIGIN, in the build tree and installed, so
# that an installation keeps working wherever it is copied or moved.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(DMP_PACKAGE_NAME devicemgrplugin)
set(CMAKE_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${DMP_PACKAGE_NAME})
if(WIN32)
  set(DMP_INSTALL_RUNTIMEDIR ${CMAKE_INSTALL_BINDIR})
else()
  set(DMP_INSTALL_RUNTIMEDIR ${CMAKE_INSTALL_LIBDIR}/${DMP_PACKAGE_NAME})
endif()
set(DMP_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/DeviceMgrPlugin)
set(DMP_INSTALL_CMAKEDIR ${CMAKE_INSTALL_DATADIR}/cmake/DeviceMgrPlugin)
set(DMP_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_DATADIR}/pkgconfig)
set(DMP_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/${DMP_PACKAGE_NAME})
set(DMP_INSTALL_SCENARIODIR ${DMP_INSTALL_DATADIR}/scenarios)
set(DMP_INSTALL_SCHEMADIR ${DMP_INSTALL_DATADIR}/schemas)
set(DMP_SCHEMAS ${CMAKE_SOURCE_DIR}/docs/scenario.schema.json ${CMAKE_SOURCE_DIR}/docs/json-output.schema.json)

# The emulated operating system's library ships with the emu backend only:
# the win32 tree builds it for its tests, but no shipped binary imports it.
set(DMP_SHIP_EMUOS OFF)
if(TARGET dmp_emuos AND DMP_OS_BACKEND STREQUAL "emu")
  set(DMP_SHIP_EMUOS ON)
endif()

# The shipped binaries: their own directory first, nothing of the build tree.
set(DMP_SHIPPED_TARGETS devmgr-host DeviceMgrPlugin emu_detectdev_module minimal-host)
if(DMP_SHIP_EMUOS)
  list(APPEND DMP_SHIPPED_TARGETS dmp_emuos)
endif()
if(NOT WIN32)
  set_target_properties(${DMP_SHIPPED_TARGETS} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN")
endif()

# The runtime directory.
set(DMP_INSTALL_RUNTIME_TARGETS devmgr-host DeviceMgrPlugin emu_detectdev_module)
if(DMP_SHIP_EMUOS)
  list(APPEND DMP_INSTALL_RUNTIME_TARGETS dmp_emuos)
endif()
install(TARGETS ${DMP_INSTALL_RUNTIME_TARGETS} COMPONENT runtime
  RUNTIME DESTINATION ${DMP_INSTALL_RUNTIMEDIR}
  LIBRARY DESTINATION ${DMP_INSTALL_RUNTIMEDIR}
  ARCHIVE DESTINATION ${DMP_INSTALL_RUNTIMEDIR} EXCLUDE_FROM_ALL)
if(WIN32 AND DMP_RUNTIME_DLLS)
  install(FILES ${DMP_RUNTIME_DLLS} DESTINATION ${DMP_INSTALL_RUNTIMEDIR} COMPONENT runtime)
endif()
set(DMP_SAMPLE_DIR ${CMAKE_SOURCE_DIR}/examples/install)
install(FILES ${DMP_SAMPLE_DIR}/RunInfo.ini ${DMP_SAMPLE_DIR}/SysSetting.xml DESTINATION ${DMP_INSTALL_RUNTIMEDIR}
  COMPONENT runtime)
install(FILES ${DMP_SAMPLE_DIR}/config/PluginsConfig.xml DESTINATION ${DMP_INSTALL_RUNTIMEDIR}/config
  COMPONENT runtime)
install(FILES ${DMP_SAMPLE_DIR}/userdata/README DESTINATION ${DMP_INSTALL_RUNTIMEDIR}/userdata COMPONENT runtime)
# An installation is shared by every user: devmgr-host never writes into it,
# and gives each user a userdata/ of their own in its place. On Windows the
# ZIP and cmake --install make a directory of one's own; the installer marks
# an installation for all users itself (WindowsPackage.cmake), and there
# each user's runs use a copy of the user's under %LOCALAPPDATA%.
if(NOT WIN32)
  file(WRITE ${CMAKE_BINARY_DIR}/package/devmgr-host-shared
    "This installation is shared by its users. devmgr-host writes nothing here: each user's userdata/\n"
    "is in the user's state directory ($XDG_STATE_HOME/devmgr-host/installations/), in the place of\n"
    "the one here for the user's runs alone.\n")
  install(FILES ${CMAKE_BINARY_DIR}/package/devmgr-host-shared DESTINATION ${DMP_INSTALL_RUNTIMEDIR} COMPONENT runtime)
endif()

# The example scenarios and the schemas: data a run and a validator use, out
# of /usr/share/doc.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/scenarios/ DESTINATION ${DMP_INSTALL_SCENARIODIR} COMPONENT runtime)
install(FILES ${DMP_SCHEMAS} DESTINATION ${DMP_INSTALL_SCHEMADIR} COMPONENT runtime)

# Relative links of the installation, made in the build tree and installed
# as they are, so that the installation moves as a whole.
set(DMP_LINK_DIR ${CMAKE_BINARY_DIR}/install-links)
file(MAKE_DIRECTORY ${DMP_LINK_DIR})
function(dmp_install_link from to destination component)
  get_filename_component(name ${from} NAME)
  get_filename_component(from_dir ${from} DIRECTORY)
  file(RELATIVE_PATH target /prefix/${from_dir} /prefix/${to})
  file(MAKE_DIRECTORY ${DMP_LINK_DIR}/${from_dir})
  file(CREATE_LINK ${target} ${DMP_LINK_DIR}/${from} SYMBOLIC)
  install(FILES ${DMP_LINK_DIR}/${from} DESTINATION ${destination} COMPONENT ${component})
endfunction()

if(NOT WIN32)
  # devmgr-host on the path. The host follows the link to the runtime
  # directory.
  dmp_install_link(${CMAKE_INSTALL_BINDIR}/devmgr-host ${DMP_INSTALL_RUNTIMEDIR}/devmgr-host ${CMAKE_INSTALL_BINDIR}
    runtime)
  # Its manual page (compressed as Debian wants it: gzip -9, no name or
  # time) and its bash completion, where bash-completion looks for it.
  set(DMP_MAN_BUILD_DIR ${CMAKE_BINARY_DIR}/package/man)
  file(MAKE_DIRECTORY ${DMP_MAN_BUILD_DIR})
  configure_file(${CMAKE_SOURCE_DIR}/host/share/devmgr-host.1 ${DMP_MAN_BUILD_DIR}/devmgr-host.1 COPYONLY)
  find_program(DMP_GZIP gzip REQUIRED)
  execute_process(COMMAND ${DMP_GZIP} -9nf ${DMP_MAN_BUILD_DIR}/devmgr-host.1 RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${DMP_MAN_BUILD_DIR}/devmgr-host.1 failed (${rc})")
  endif()
  install(FILES ${DMP_MAN_BUILD_DIR}/devmgr-host.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
  install(FILES ${CMAKE_SOURCE_DIR}/host/share/devmgr-host.bash
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME devmgr-host COMPONENT runtime)
endif()

# The SDK: headers, the emulator's control header, the imported target and
# the pkg-config file.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/ DESTINATION ${DMP_INSTALL_INCLUDEDIR} COMPONENT dev
  FILES_MATCHING PATTERN "*.h")
install(FILES ${CMAKE_SOURCE_DIR}/emulator/detectdev/include/DetectDevExports.h DESTINATION ${DMP_INSTALL_INCLUDEDIR}
  COMPONENT dev)
set_target_properties(dmp_sdk PROPERTIES EXPORT_NAME headers)
target_include_directories(dmp_sdk INTERFACE $<INSTALL_INTERFACE:${DMP_INSTALL_INCLUDEDIR}>)
install(TARGETS dmp_sdk EXPORT DeviceMgrPluginTargets COMPONENT dev)
if(WIN32)
  # The plug-in's export table as a .def file: another toolchain makes an
  # import library from it (lib /def:, dlltool -d), though a host normally
  # loads the plug-in at run time and links nothing.
  install(FILES ${CMAKE_SOURCE_DIR}/src/DeviceMgrPlugin/exports/DeviceMgrPlugin.def DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT dev)
endif()
install(EXPORT DeviceMgrPluginTargets NAMESPACE DeviceMgrPlugin:: DESTINATION ${DMP_INSTALL_CMAKEDIR} COMPONENT dev)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/DeviceMgrPluginConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/DeviceMgrPluginConfig.cmake
  INSTALL_DESTINATION ${DMP_INSTALL_CMAKEDIR}
  PATH_VARS DMP_INSTALL_RUNTIMEDIR DMP_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/DeviceMgrPluginConfigVersion.cmake
  COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${CMAKE_BINARY_DIR}/package/DeviceMgrPluginConfig.cmake
  ${CMAKE_BINARY_DIR}/package/DeviceMgrPluginConfigVersion.cmake ${CMAKE_CURRENT_LIST_DIR}/DeviceMgrPluginLinkRuntime.cmake
  DESTINATION ${DMP_INSTALL_CMAKEDIR} COMPONENT dev)
# pkg-config finds the prefix from the file's own place.
file(RELATIVE_PATH DMP_PC_TO_PREFIX /prefix/${DMP_INSTALL_PKGCONFIGDIR} /prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/devicemgrplugin.pc.in ${CMAKE_BINARY_DIR}/package/${DMP_PACKAGE_NAME}.pc
  @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/${DMP_PACKAGE_NAME}.pc DESTINATION ${DMP_INSTALL_PKGCONFIGDIR}
  COMPONENT dev)

# The documents, laid out as in the sources so that the README's links hold:
# README.md, docs/ (the schemas as links to their home) and
# examples/scenarios (a link); the minimal host goes with the SDK.
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs COMPONENT runtime
  FILES_MATCHING PATTERN "*.md")
if(WIN32)
  # Windows installations are copied about as plain files: copies, no links.
  install(FILES ${DMP_SCHEMAS} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs COMPONENT runtime)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/scenarios DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
    COMPONENT runtime)
else()
  foreach(schema IN LISTS DMP_SCHEMAS)
    get_filename_component(name ${schema} NAME)
    dmp_install_link(${CMAKE_INSTALL_DOCDIR}/docs/${name} ${DMP_INSTALL_SCHEMADIR}/${name}
      ${CMAKE_INSTALL_DOCDIR}/docs runtime)
  endforeach()
  dmp_install_link(${CMAKE_INSTALL_DOCDIR}/examples/scenarios ${DMP_INSTALL_SCENARIODIR}
    ${CMAKE_INSTALL_DOCDIR}/examples runtime)
endif()
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/minimal-host ${CMAKE_SOURCE_DIR}/examples/c-host
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT dev)

# What every package says of itself.
set(CPACK_PACKAGE_VENDOR "DeviceMgrPlugin developers")
set(CPACK_PACKAGE_CONTACT "DeviceMgrPlugin developers <devicemgrplugin@example.org>")
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsPackage.cmake)
else()
  include(${CMAKE_CURRENT_LIST_DIR}/DebianPackage.cmake)
endif()
