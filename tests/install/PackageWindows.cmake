# Windows: CPack's ZIP holds the installation as cmake --install lays it
# out; the NSIS installer, run silently under Wine, installs the same files
# (and its uninstaller) into the prefix's Program Files, with its uninstall
# entry, its vendor key and its start-menu folder, and marks it as shared
# (Wine's user is an administrator: the installation is for all users); the
# installed host runs a scenario of the installation from the user's copy
# of it and writes nothing into the installation; the silent uninstaller
# then leaves none of it behind.
#   -DBUILD= -DWORK= -DCPACK= -DOBJDUMP= -DEMULATOR= -DSHIP_EMUOS=ON|OFF -DVERSION=
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/CheckInstall.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/WindowsLayout.cmake)

if(NOT DEFINED ENV{WINEPREFIX})
  message(FATAL_ERROR "WINEPREFIX is not set: the test installs into that prefix")
endif()
set(wine_prefix $ENV{WINEPREFIX})
set(name DeviceMgrPlugin-${VERSION}-win32)
set(key DeviceMgrPlugin)
set(install_dir "${wine_prefix}/drive_c/Program Files/DeviceMgrPlugin")
set(uninstall_key "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\${key}")
set(vendor_key "HKLM\\Software\\DeviceMgrPlugin developers")
set(start_menu "${wine_prefix}/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/DeviceMgrPlugin ${VERSION}")
# The user's copy of the installation's bin\, named after its path.
file(GLOB user_copies "${wine_prefix}/drive_c/users/*/AppData/Local/devmgr-host/installations")
set(user_copy_name "C%3A%5CProgram%20Files%5CDeviceMgrPlugin%5Cbin")

# The files under a directory, relative to it, sorted.
function(dmp_list_files out root)
  file(GLOB_RECURSE files RELATIVE ${root} ${root}/*)
  list(SORT files)
  set(${out} "${files}" PARENT_SCOPE)
endfunction()

function(dmp_reg_exists out key)
  execute_process(COMMAND ${EMULATOR} reg query "${key}" RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(rc EQUAL 0)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# What an interrupted run left in the prefix goes first.
function(dmp_remove_installation)
  file(REMOVE_RECURSE "${install_dir}" "${start_menu}")
  foreach(dir IN LISTS user_copies)
    file(REMOVE_RECURSE "${dir}/${user_copy_name}")
  endforeach()
  foreach(k "${uninstall_key}" "${vendor_key}")
    execute_process(COMMAND ${EMULATOR} reg delete "${k}" /f OUTPUT_QUIET ERROR_QUIET)
  endforeach()
endfunction()

dmp_fresh_dir(${WORK})
dmp_remove_installation()
dmp_install(${BUILD} ${WORK}/staged)
dmp_list_files(staged ${WORK}/staged)

execute_process(COMMAND ${CPACK} --config ${BUILD}/CPackConfig.cmake -G "ZIP;NSIS" -B ${WORK}/packages
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack failed (${rc}):\n${out}\n${err}")
endif()

# The ZIP: one top directory holding the installation.
file(ARCHIVE_EXTRACT INPUT ${WORK}/packages/${name}.zip DESTINATION ${WORK}/zip)
dmp_list_files(zipped ${WORK}/zip/${name})
if(NOT zipped STREQUAL staged)
  message(FATAL_ERROR "${name}.zip holds\n  ${zipped}\nnot what cmake --install lays out:\n  ${staged}")
endif()
dmp_expect_windows_layout(${WORK}/zip/${name})

# The installer, silent, into the default directory.
execute_process(COMMAND ${EMULATOR} ${WORK}/packages/${name}.exe /S RESULT_VARIABLE rc TIMEOUT 120)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${name}.exe /S ended with ${rc}")
endif()
dmp_list_files(installed "${install_dir}")
set(expected ${staged} Uninstall.exe bin/devmgr-host-shared)
list(SORT expected)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "the installer laid out\n  ${installed}\nnot\n  ${expected}")
endif()
dmp_expect_windows_layout("${install_dir}" devmgr-host-shared)
foreach(k "${uninstall_key}" "${vendor_key}")
  dmp_reg_exists(found "${k}")
  if(NOT found)
    message(FATAL_ERROR "the installer wrote no ${k}")
  endif()
endforeach()
if(NOT EXISTS "${start_menu}/Uninstall.lnk")
  message(FATAL_ERROR "the installer made no start-menu link at ${start_menu}")
endif()

# The installed host, on a scenario of the installation, as a user runs it.
set(program "C:\\Program Files\\DeviceMgrPlugin")
dmp_run_host("${program}\\bin\\devmgr-host.exe" "${program}\\share\\devicemgrplugin\\scenarios\\pin.json" ${WORK}/home)
file(GLOB user_copy "${wine_prefix}/drive_c/users/*/AppData/Local/devmgr-host/installations/${user_copy_name}")
if(NOT user_copy OR NOT EXISTS "${user_copy}/devmgr-host.exe" OR NOT IS_DIRECTORY "${user_copy}/userdata")
  message(FATAL_ERROR "the run made no copy of the installation of the user's own (${user_copy_name})")
endif()
file(REMOVE_RECURSE "${user_copy}")

# The uninstaller copies itself away and removes the installation from
# there: its end is seen as the directory's removal.
execute_process(COMMAND ${EMULATOR} "${program}\\Uninstall.exe" /S RESULT_VARIABLE rc TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "Uninstall.exe /S ended with ${rc}")
endif()
foreach(attempt RANGE 600)
  if(NOT EXISTS "${install_dir}")
    break()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 0.1)
endforeach()
if(EXISTS "${install_dir}")
  dmp_list_files(left "${install_dir}")
  message(FATAL_ERROR "the uninstaller left ${install_dir}: ${left}")
endif()
foreach(k "${uninstall_key}" "${vendor_key}")
  dmp_reg_exists(found "${k}")
  if(found)
    message(FATAL_ERROR "the uninstaller left ${k}")
  endif()
endforeach()
if(EXISTS "${start_menu}")
  message(FATAL_ERROR "the uninstaller left ${start_menu}")
endif()
file(REMOVE_RECURSE ${WORK})
