# cmake -DCOMMAND=prog|arg|... -DEXPECT=regex -P ExpectOutput.cmake
# Runs COMMAND and passes when it exits 0 with standard output matching EXPECT.
string(REPLACE "|" ";" COMMAND "${COMMAND}")
execute_process(COMMAND ${COMMAND} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${COMMAND} exited with ${status}\n${out}${err}")
endif()
if(NOT out MATCHES "${EXPECT}")
  message(FATAL_ERROR "${COMMAND} printed:\n${out}\nnot matching: ${EXPECT}")
endif()
