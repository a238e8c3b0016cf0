# What `cmake --install` lays out, and the .deb that CPack builds from it.
#
#   <prefix>/lib/devicemgrplugin/   the runtime directory: devmgr-host, the
#                                   plug-in, DetectDev, libdmp_emuos,
#                                   RunInfo.ini, config/, SysSetting.xml,
#                                   userdata/ (the plug-in looks for all of
#                                   them beside the host executable)
#   <prefix>/bin/devmgr-host        a relative link into the runtime directory
#   <prefix>/include/DeviceMgrPlugin/   the SDK headers
#   <prefix>/share/cmake/DeviceMgrPlugin/  find_package(DeviceMgrPlugin)
#   <prefix>/share/pkgconfig/devicemgrplugin.pc
#   <prefix>/share/doc/devicemgrplugin/    the host guide and the examples
#
# On Windows the runtime directory is bin/ itself. Every binary finds its
# libraries through $ORIGIN, in the build tree and installed, so that an
# installation keeps working wherever it is copied or moved.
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

# The shipped binaries: their own directory first, nothing of the build tree.
set(DMP_SHIPPED_TARGETS devmgr-host DeviceMgrPlugin emu_detectdev_module minimal-host)
if(TARGET dmp_emuos)
  list(APPEND DMP_SHIPPED_TARGETS dmp_emuos)
endif()
if(NOT WIN32)
  set_target_properties(${DMP_SHIPPED_TARGETS} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN")
endif()

# The runtime directory.
set(DMP_INSTALL_RUNTIME_TARGETS devmgr-host DeviceMgrPlugin emu_detectdev_module)
if(TARGET dmp_emuos)
  list(APPEND DMP_INSTALL_RUNTIME_TARGETS dmp_emuos)
endif()
install(TARGETS ${DMP_INSTALL_RUNTIME_TARGETS}
  RUNTIME DESTINATION ${DMP_INSTALL_RUNTIMEDIR}
  LIBRARY DESTINATION ${DMP_INSTALL_RUNTIMEDIR}
  ARCHIVE DESTINATION ${DMP_INSTALL_RUNTIMEDIR} EXCLUDE_FROM_ALL)
if(WIN32 AND DMP_RUNTIME_DLLS)
  install(FILES ${DMP_RUNTIME_DLLS} DESTINATION ${DMP_INSTALL_RUNTIMEDIR})
endif()
set(DMP_SAMPLE_DIR ${CMAKE_SOURCE_DIR}/examples/install)
install(FILES ${DMP_SAMPLE_DIR}/RunInfo.ini ${DMP_SAMPLE_DIR}/SysSetting.xml DESTINATION ${DMP_INSTALL_RUNTIMEDIR})
install(FILES ${DMP_SAMPLE_DIR}/config/PluginsConfig.xml DESTINATION ${DMP_INSTALL_RUNTIMEDIR}/config)
install(FILES ${DMP_SAMPLE_DIR}/userdata/README DESTINATION ${DMP_INSTALL_RUNTIMEDIR}/userdata)

if(NOT WIN32)
  # devmgr-host on the path: a relative link, so that the installation moves
  # as a whole. The host follows it to the runtime directory.
  file(RELATIVE_PATH DMP_HOST_LINK_TARGET /prefix/${CMAKE_INSTALL_BINDIR}
    /prefix/${DMP_INSTALL_RUNTIMEDIR}/devmgr-host)
  set(DMP_HOST_LINK ${CMAKE_BINARY_DIR}/install-links/devmgr-host)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/install-links)
  file(CREATE_LINK ${DMP_HOST_LINK_TARGET} ${DMP_HOST_LINK} SYMBOLIC)
  install(FILES ${DMP_HOST_LINK} DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The SDK: headers, the imported target and the pkg-config file.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/ DESTINATION ${DMP_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")
set_target_properties(dmp_sdk PROPERTIES EXPORT_NAME headers)
target_include_directories(dmp_sdk INTERFACE $<INSTALL_INTERFACE:${DMP_INSTALL_INCLUDEDIR}>)
install(TARGETS dmp_sdk EXPORT DeviceMgrPluginTargets)
install(EXPORT DeviceMgrPluginTargets NAMESPACE DeviceMgrPlugin:: DESTINATION ${DMP_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/DeviceMgrPluginConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/DeviceMgrPluginConfig.cmake
  INSTALL_DESTINATION ${DMP_INSTALL_CMAKEDIR}
  PATH_VARS DMP_INSTALL_RUNTIMEDIR DMP_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/DeviceMgrPluginConfigVersion.cmake
  COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${CMAKE_BINARY_DIR}/package/DeviceMgrPluginConfig.cmake
  ${CMAKE_BINARY_DIR}/package/DeviceMgrPluginConfigVersion.cmake DESTINATION ${DMP_INSTALL_CMAKEDIR})
# pkg-config finds the prefix from the file's own place.
file(RELATIVE_PATH DMP_PC_TO_PREFIX /prefix/${DMP_INSTALL_PKGCONFIGDIR} /prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/devicemgrplugin.pc.in ${CMAKE_BINARY_DIR}/package/${DMP_PACKAGE_NAME}.pc
  @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/${DMP_PACKAGE_NAME}.pc DESTINATION ${DMP_INSTALL_PKGCONFIGDIR})

# The guide and the examples.
install(FILES ${CMAKE_SOURCE_DIR}/docs/host-guide.md ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The .deb (Linux only): the same install rules under /usr.
if(NOT WIN32)
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME ${DMP_PACKAGE_NAME})
  set(CPACK_PACKAGE_VENDOR "DeviceMgrPlugin developers")
  set(CPACK_PACKAGE_CONTACT "DeviceMgrPlugin developers <devicemgrplugin@example.org>")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "device-manager plug-in for USB mobile-broadband modems, with a simulated detection module and a host")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION misc)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1, libpugixml1v5")
  # The installed files stay root's: a user who is not root runs a copy of
  # the runtime directory (the local device file is written beside the host).
  include(CPack)
endif()
