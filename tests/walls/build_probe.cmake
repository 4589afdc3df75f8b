# A build whose lower part includes an upper part's header fails at the walls, naming the file,
# the line and the include, before any of its code is compiled; and parts declared in a circle
# are refused at configuration.
#   cmake -DSOURCE=<project root> -DWORK=<an empty folder> -DGENERATOR=<generator>
#         -P build_probe.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE}/tests/walls/probe -B ${WORK} -G ${GENERATOR}
          -DVELDORIK_SOURCE_DIR=${SOURCE}
  RESULT_VARIABLE status OUTPUT_VARIABLE printed ERROR_VARIABLE said)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the probe did not configure:\n${printed}${said}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK} --target veldorik_high
  RESULT_VARIABLE status OUTPUT_VARIABLE printed ERROR_VARIABLE said)
string(CONCAT expect "${SOURCE}/tests/walls/probe/low/Low.cpp:3: error: "
                     "#include \"high/High.h\": low/ may include no other part, not high/")
string(FIND "${printed}${said}" "${expect}" at)
if(status EQUAL 0 OR at EQUAL -1)
  message(FATAL_ERROR "the build (status ${status}) did not stop saying\n${expect}\n"
                      "it said:\n${printed}${said}")
endif()
file(GLOB_RECURSE objects "${WORK}/*.o")
if(objects)
  message(FATAL_ERROR "compiled before the walls were checked: ${objects}")
endif()

execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE}/tests/walls/probe -B ${WORK}-circle -G ${GENERATOR}
          -DVELDORIK_SOURCE_DIR=${SOURCE} -DPROBE_CIRCLE=ON
  RESULT_VARIABLE status OUTPUT_VARIABLE printed ERROR_VARIABLE said)
file(REMOVE_RECURSE "${WORK}-circle")
set(expect "veldorik_part: low uses high, which is not declared before it")
string(FIND "${said}" "${expect}" at)
if(status EQUAL 0 OR at EQUAL -1)
  message(FATAL_ERROR "parts in a circle (status ${status}) were not refused saying\n${expect}\n"
                      "it said:\n${printed}${said}")
endif()
