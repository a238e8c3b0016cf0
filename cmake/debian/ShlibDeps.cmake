# CPack pre-build script: the runtime package's dependencies, from
# dpkg-shlibdeps on the staged binaries. (CPack's own shlibdeps option would
# also add ldconfig maintainer scripts, which a private library directory
# does not need.) The libraries of the runtime directory itself are found
# through $ORIGIN, inside the package, and need no package.
if(NOT CPACK_DMP_SHLIBDEPS)
  message(FATAL_ERROR "dpkg-shlibdeps was not found when the project was configured (Debian dpkg-dev)")
endif()
set(stage ${CPACK_TEMPORARY_DIRECTORY}/runtime)
file(GLOB_RECURSE candidates LIST_DIRECTORIES false ${stage}/*)
set(binaries "")
foreach(file IN LISTS candidates)
  if(NOT IS_SYMLINK ${file})
    file(READ ${file} magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
      list(APPEND binaries ${file})
    endif()
  endif()
endforeach()
if(NOT binaries)
  message(FATAL_ERROR "no binaries in ${stage}")
endif()

# dpkg-shlibdeps wants a debian/control where it runs, and a DEBIAN
# directory at the package's root to resolve $ORIGIN within it.
set(scratch ${CPACK_TEMPORARY_DIRECTORY}/shlibdeps)
file(MAKE_DIRECTORY ${scratch}/debian ${stage}/DEBIAN)
file(WRITE ${scratch}/debian/control "")
execute_process(COMMAND ${CPACK_DMP_SHLIBDEPS} -O ${binaries} WORKING_DIRECTORY ${scratch}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
file(REMOVE_RECURSE ${scratch} ${stage}/DEBIAN)
if(NOT rc EQUAL 0 OR NOT out MATCHES "^shlibs:Depends=(.+)$")
  message(FATAL_ERROR "dpkg-shlibdeps failed (${rc}):\n${out}\n${err}")
endif()
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
if(err)
  message(WARNING "dpkg-shlibdeps: ${err}")
endif()
