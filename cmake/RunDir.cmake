# dmp_add_run_dir(<target> DIR <name> MODULE <module target> COMMENT <text>
#                 [FILES <file>...] [DEPENDS <target>...])
#
# The target <target> (built by default) lays out a runnable installation in
# the directory <name> of the build tree, beside bin/: devmgr-host, the
# plug-in, RunInfo.ini and SysSetting.xml of examples/install, its
# config/PluginsConfig.xml, an empty userdata/, and the detection module
# <module target> under the name the plug-in loads, DetectDev.so
# (DetectDev.dll). The compiler's runtime DLLs (Windows) and the emulated
# operating system's library (emu backend) go beside them, as in bin/; FILES
# are more files for the same directory, DEPENDS the targets that make them.
function(dmp_add_run_dir target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "DIR;MODULE;COMMENT" "FILES;DEPENDS")
  if(NOT ARG_DIR OR NOT ARG_MODULE OR NOT ARG_COMMENT OR ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "dmp_add_run_dir(${target}): DIR, MODULE and COMMENT, then FILES and DEPENDS only")
  endif()
  set(dir ${CMAKE_BINARY_DIR}/${ARG_DIR})
  set(sample ${CMAKE_SOURCE_DIR}/examples/install)
  set(files ${DMP_RUNTIME_DLLS} ${ARG_FILES})
  set(depends ${ARG_MODULE} devmgr-host DeviceMgrPlugin ${ARG_DEPENDS})
  if(TARGET dmp_emuos AND DMP_OS_BACKEND STREQUAL "emu")
    list(APPEND files $<TARGET_FILE:dmp_emuos>)
    list(APPEND depends dmp_emuos)
  endif()
  add_custom_target(${target} ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}/config ${dir}/userdata
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:devmgr-host> $<TARGET_FILE:DeviceMgrPlugin>
      ${sample}/RunInfo.ini ${sample}/SysSetting.xml ${files} ${dir}/
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${sample}/config/PluginsConfig.xml ${dir}/config/
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${ARG_MODULE}>
      ${dir}/DetectDev${CMAKE_SHARED_MODULE_SUFFIX}
    DEPENDS ${depends}
    COMMENT "Laying out ${ARG_COMMENT} in ${dir}")
endfunction()
