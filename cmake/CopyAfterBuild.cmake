# dmp_copy_after_build(target dir file...): copies the files into dir each
# time the target is built. The links of several targets run at once and copy
# the same runtime DLLs into one directory; two copies of one file into one
# place at once can fail ("Error copying file"). So each file goes through a
# temporary name of the target's own and a rename, which replaces the file
# whole; a file already the same is left alone. Files may be generator
# expressions ($<TARGET_FILE:...>).
#
# Run as a script (-P) it copies one file: -DSRC=file -DDIR=dir -DTAG=name.
if(CMAKE_SCRIPT_MODE_FILE)
  get_filename_component(name "${SRC}" NAME)
  set(dest "${DIR}/${name}")
  if(EXISTS "${dest}")
    file(SHA256 "${SRC}" have)
    file(SHA256 "${dest}" there)
    if(have STREQUAL there)
      return()
    endif()
  endif()
  set(part "${DIR}/.${name}.${TAG}.part")
  file(REMOVE_RECURSE "${part}")
  file(COPY "${SRC}" DESTINATION "${part}")
  file(RENAME "${part}/${name}" "${dest}")
  file(REMOVE_RECURSE "${part}")
  return()
endif()

set(DMP_COPY_AFTER_BUILD_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(dmp_copy_after_build target dir)
  set(commands)
  foreach(file IN LISTS ARGN)
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -DSRC=${file} -DDIR=${dir} -DTAG=${target} -P
         ${DMP_COPY_AFTER_BUILD_SCRIPT})
  endforeach()
  if(commands)
    add_custom_command(TARGET ${target} POST_BUILD ${commands} VERBATIM)
  endif()
endfunction()
