# Makes DEST a runnable directory for a host of one's own without writing
# into the installation: a link to each file of the runtime directory RUNTIME
# (the plug-in, the detection module, RunInfo.ini, config/, SysSetting.xml),
# and a userdata/ of DEST's own, where the plug-in keeps its local device
# file. The plug-in looks for all of them beside the host executable, which
# is DEST's own file. Run by devicemgrplugin_link_runtime() after each build:
#   cmake -DRUNTIME=<runtime directory> -DDEST=<executable's directory> -P DeviceMgrPluginLinkRuntime.cmake
file(GLOB entries RELATIVE ${RUNTIME} LIST_DIRECTORIES true ${RUNTIME}/*)
foreach(entry IN LISTS entries)
  # The installation's own host, its userdata/ and its mark as shared stay out.
  if(entry MATCHES "^(devmgr-host|devmgr-host\\.exe|devmgr-host-shared|userdata)$")
    continue()
  endif()
  if(IS_SYMLINK ${DEST}/${entry} OR NOT EXISTS ${DEST}/${entry})
    file(REMOVE ${DEST}/${entry})
    file(CREATE_LINK ${RUNTIME}/${entry} ${DEST}/${entry} SYMBOLIC)
  endif()
endforeach()
file(MAKE_DIRECTORY ${DEST}/userdata)
