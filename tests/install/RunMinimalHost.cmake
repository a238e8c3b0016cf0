# Runs the minimal host in a fresh copy of a runnable directory on a scenario
# that the emulated detection module finds in DMP_EMU_SCENARIO (or the
# variable ENV_NAME names), and checks that it lists the device, reaches
# ready and stops.
#   -DRUN_DIR=  directory with the host, the modules and the installation files
#   -DHOST=     file name of the host in it (default: minimal-host)
#   -DWORK=     scratch directory (removed first)
#   -DSCENARIO= scenario file, as the host's system names it
#   -DEMULATOR= optional program the host runs under (Wine)
#   -DEXPECT=   ';'-separated lines the output must hold
#   -DENV_NAME= the variable that names the scenario (default DMP_EMU_SCENARIO)
if(NOT HOST)
  set(HOST minimal-host)
endif()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(COPY ${RUN_DIR}/ DESTINATION ${WORK})
# A local device file of an earlier run in that directory must not count.
file(REMOVE ${WORK}/userdata/localdeviceinfo.xml)
if(NOT ENV_NAME)
  set(ENV_NAME DMP_EMU_SCENARIO)
endif()
unset(ENV{DMP_EMU_SCENARIO})
unset(ENV{DMP_SIM_SCENARIO})
set(ENV{${ENV_NAME}} ${SCENARIO})
execute_process(COMMAND ${EMULATOR} ${WORK}/${HOST} 20000 WORKING_DIRECTORY ${WORK}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 90)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${HOST} ended with ${rc}\n--- output\n${out}\n--- errors\n${err}")
endif()
foreach(line IN LISTS EXPECT)
  string(FIND "${out}" "${line}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no line \"${line}\" in the output of ${HOST}:\n${out}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
