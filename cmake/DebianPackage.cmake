# The .deb packages (Linux only), built by CPack from the install rules under
# /usr: devicemgrplugin (the runtime component), devicemgrplugin-dev (the SDK)
# and devicemgrplugin-dbg (the debug information split off the runtime's
# binaries, which are stripped; cmake/debian/SplitDebug.cmake). The runtime's
# dependencies come from dpkg-shlibdeps (cmake/debian/ShlibDeps.cmake).
# Each package's doc directory holds the copyright file and the changelog,
# which only the packages install; lintian overrides, where a package has
# them, give the reason of each tag kept.
set(DMP_DEBIAN_DIR ${CMAKE_CURRENT_LIST_DIR}/debian)
set(DMP_DEBIAN_BUILD_DIR ${CMAKE_BINARY_DIR}/package/debian)
file(MAKE_DIRECTORY ${DMP_DEBIAN_BUILD_DIR})

# The changelog, compressed as Debian wants it: gzip -9, no name or time.
configure_file(${DMP_DEBIAN_DIR}/changelog.in ${DMP_DEBIAN_BUILD_DIR}/changelog @ONLY)
find_program(DMP_GZIP gzip REQUIRED)
execute_process(COMMAND ${DMP_GZIP} -9nf ${DMP_DEBIAN_BUILD_DIR}/changelog RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip ${DMP_DEBIAN_BUILD_DIR}/changelog failed (${rc})")
endif()
set(DMP_DEBIAN_COMPONENTS runtime dev dbg)
set(DMP_DEBIAN_PACKAGES ${DMP_PACKAGE_NAME} ${DMP_PACKAGE_NAME}-dev ${DMP_PACKAGE_NAME}-dbg)
foreach(component package IN ZIP_LISTS DMP_DEBIAN_COMPONENTS DMP_DEBIAN_PACKAGES)
  install(FILES ${DMP_DEBIAN_DIR}/copyright ${DMP_DEBIAN_BUILD_DIR}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
  if(EXISTS ${DMP_DEBIAN_DIR}/${package}.lintian-overrides)
    install(FILES ${DMP_DEBIAN_DIR}/${package}.lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
      RENAME ${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
  endif()
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${DMP_PACKAGE_NAME})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${DMP_DEBIAN_COMPONENTS})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${DMP_PACKAGE_NAME})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION misc)
find_program(DMP_SHLIBDEPS dpkg-shlibdeps)
find_program(DMP_OBJCOPY objcopy)
find_program(DMP_READELF readelf)
set(CPACK_DMP_SHLIBDEPS ${DMP_SHLIBDEPS})
set(CPACK_DMP_OBJCOPY ${DMP_OBJCOPY})
set(CPACK_DMP_READELF ${DMP_READELF})
set(CPACK_PRE_BUILD_SCRIPTS ${DMP_DEBIAN_DIR}/ShlibDeps.cmake ${DMP_DEBIAN_DIR}/SplitDebug.cmake)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "device-manager plug-in for USB mobile-broadband modems
DeviceMgrPlugin.so drives USB mobile-broadband modems (3G data cards with a
SIM or UIM card) for its host: activation, SIM detection, PIN operations,
SIM-lock check and the list of modems. This package holds the plug-in, an
emulated detection module whose modems a scenario file describes, and
devmgr-host, a host program that runs such scenarios, with the example
scenarios and the schemas of the scenario format and of the JSON output.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${DMP_PACKAGE_NAME}-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${DMP_PACKAGE_NAME} (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_DEV_DESCRIPTION
  "SDK for hosts of the device-manager plug-in
The headers of the interfaces a host of DeviceMgrPlugin.so uses (the plug-in
is loaded at run time, there is nothing to link), the emulated detection
module's control header, the CMake package (find_package(DeviceMgrPlugin))
and the pkg-config file, with a minimal host as an example.")

set(CPACK_DEBIAN_DBG_PACKAGE_NAME ${DMP_PACKAGE_NAME}-dbg)
set(CPACK_DEBIAN_DBG_PACKAGE_SECTION debug)
set(CPACK_DEBIAN_DBG_PACKAGE_DEPENDS "${DMP_PACKAGE_NAME} (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_DBG_DESCRIPTION
  "debug symbols of the device-manager plug-in
The debug information of the plug-in, the emulated detection module, the
emulated operating system's library and devmgr-host of the devicemgrplugin
package, found by build id.")

include(CPack)
