# The Windows packages, built by CPack from the whole installation (every
# component in one package):
#
#   DeviceMgrPlugin-<version>-win32.zip   the installation as plain files,
#                                         unpacked anywhere
#   DeviceMgrPlugin-<version>-win32.exe   an NSIS installer (makensis, Debian
#                                         nsis); /S installs silently, /D=DIR
#                                         (last, unquoted) picks the directory
#
# The installer (default directory $PROGRAMFILES\DeviceMgrPlugin) writes the
# directory's uninstaller, Uninstall.exe, its entry DeviceMgrPlugin under
# ...\CurrentVersion\Uninstall, the vendor's key with the directory and a
# start-menu folder "DeviceMgrPlugin <version>" with the uninstaller's link.
# Installed for all users (an administrator's installation, into Program
# Files by default), it writes bin\devmgr-host-shared, the mark of a shared
# installation: devmgr-host then writes nothing into it, and each user's
# runs use a copy of the user's own under
# %LOCALAPPDATA%\devmgr-host\installations\. Installed for one user, it is
# that user's directory and used as it is.
# The uninstaller removes all of it, and the local device file that the
# plug-in writes into bin\userdata\ (the state of that installation, not of
# a user); a host's own settings and copies elsewhere (devmgr-host's
# %APPDATA%\devmgr-host\ and %LOCALAPPDATA%\devmgr-host\) stay.
set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_MONOLITHIC_INSTALL ON)
set(CPACK_PACKAGE_NAME DeviceMgrPlugin)
set(CPACK_PACKAGE_INSTALL_DIRECTORY DeviceMgrPlugin)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY DeviceMgrPlugin)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Device-manager plug-in for USB mobile-broadband modems, with its SDK and host")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_LIST_DIR}/debian/copyright)
set(CPACK_NSIS_DISPLAY_NAME "DeviceMgrPlugin ${PROJECT_VERSION}")
set(CPACK_NSIS_PACKAGE_NAME "DeviceMgrPlugin ${PROJECT_VERSION}")
set(CPACK_NSIS_CONTACT ${CPACK_PACKAGE_CONTACT})
# Written as NSIS reads them (no second escaping by CPack).
set(CPACK_VERBATIM_VARIABLES ON)
# The mark of a shared installation, for all users alone ($SV_ALLUSERS is
# the template's choice between all users and the one).
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "StrCmp $SV_ALLUSERS \"AllUsers\" 0 dmp_not_shared
  FileOpen $0 \"$INSTDIR\\bin\\devmgr-host-shared\" w
  FileWrite $0 \"This installation is shared by its users. devmgr-host writes nothing here: each user's runs$\\r$\\n\"
  FileWrite $0 \"use a copy of the user's own, with a userdata\\ of the user's, in$\\r$\\n\"
  FileWrite $0 \"%LOCALAPPDATA%\\devmgr-host\\installations\\.$\\r$\\n\"
  FileClose $0
  dmp_not_shared:")
# The mark, and the files runs make in userdata\: the plug-in's local device
# file with its temporaries, and the host's run lock and set-aside file.
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "Delete \"$INSTDIR\\bin\\devmgr-host-shared\"
  Delete \"$INSTDIR\\bin\\userdata\\localdeviceinfo.xml\"
  Delete \"$INSTDIR\\bin\\userdata\\localdeviceinfo.xml.tmp-*\"
  Delete \"$INSTDIR\\bin\\userdata\\.devmgr-host.lock\"
  Delete \"$INSTDIR\\bin\\userdata\\.localdeviceinfo.xml.devmgr-host-saved\"")
# After the uninstaller has deleted the installation's key below the
# vendor's: the vendor's key too, once it is empty.
set(CPACK_NSIS_DELETE_ICONS_EXTRA "DeleteRegKey /ifempty SHCTX \"Software\\${CPACK_PACKAGE_VENDOR}\"")
include(CPack)
